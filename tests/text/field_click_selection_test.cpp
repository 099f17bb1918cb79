// Presses, drags and releases selecting in an open field, each paragraph
// choosing its share as the focus walks to the point: words, paragraphs,
// drags across paragraphs and past the text, and Shift extensions.
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "tests/support/open_field_fixture.h"
#include "tests/support/system_test_support.h"

namespace {

// The tests call a field's startSelection, extendSelection and endSelection directly, so no mouse
// event or dispatcher takes part. Text indices are turned into card points first, and the
// resulting selection is read back as indices into the whole text, where each line end counts as
// one. Shift reaches the field only through the global g_lastModifiers, which has to be set before
// the call and cleared after it. One test compares final ranges for a table of gestures; the other
// looks at the paragraphs' state bits while a drag is still under way.
constexpr uint16_t kShift = 0x1;

// "one two three" (0-13), "four five" (14-23), "six" (24-27).
constexpr const char *kText = "one two three\nfour five\nsix";

class FieldClickSelectionTest : public OpenFieldFixture {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        field = placeField(new KvField(), {10, 10, 300, 100});
        field->open();
        KvAutoString text(TestString(kText));
        ASSERT_TRUE(field->setText(0, text, false));
    }
    void TearDown() override {
        // The modifiers are a global that outlives the fixture, so a Shift left set would turn the
        // next test's first press into an extension.
        g_lastModifiers = 0;
        OpenFieldFixture::TearDown();
    }
    std::pair<int32_t, int32_t> selection() {
        // No expected range holds -1, so a call that fills in nothing cannot pass for an empty
        // selection at 0.
        int32_t start = -1, end = -1;
        field->getSelectionRange(false, start, end, true, false);
        return {start, end};
    }
    // The card point in the middle of the caret at an index, moved by dy.
    std::pair<int32_t, int32_t> pointOf(int32_t index, int32_t dy) {
        // indexToParagraph rewrites offset to count from the start of the paragraph it returns:
        // index 16 becomes offset 2 in the second paragraph, which begins at 14.
        int32_t offset = index;
        KvParagraph *paragraph = KvField::indexToParagraph(field->getParagraphs(), offset);
        KvRectangle32 caret = paragraph->getCursorRect(offset, field->getFixedLineHeight(), false, 0);
        return {field->getTextLeft() + caret.x,
                field->getTextTop() + field->getParagraphY(paragraph) + caret.y + caret.height / 2 + dy};
    }
    // Counts from 1 and checks no bound, so with kText the number must be 1 to 3.
    KvParagraph *paragraph(int number) {
        KvParagraph *p = field->getParagraphs();
        while (--number > 0)
            p = p->next();
        return p;
    }

    KvField *field = nullptr;
};

// p: press (unit 0 characters, 1 words, 2 paragraphs), d: drag, r:
// release, s: select the range index..unit by indices.
struct Step {
    char op;
    int32_t index;
    uint32_t unit = 0;
    int32_t dy = 0;
    uint16_t modifiers = 0;
};

// Ranges follow from the offsets of kText. A word press at 5 takes "two" (4 to 7); dragging back
// to 1 adds "one" and still keeps the pressed word, giving 0 to 7, while dragging on to 16 adds
// "four" and gives 4 to 18.
TEST_F(FieldClickSelectionTest, PressesAndDrags) {
    struct Case {
        const char *what;
        std::vector<Step> steps;
        std::pair<int32_t, int32_t> selected;
    } cases[] = {
        {"a double press on a space selects nothing", {{'p', 3, 1}, {'r', 0}}, {3, 3}},
        {"a double press on a word selects it", {{'p', 5, 1}, {'r', 0}}, {4, 7}},
        {"a drag into the next paragraph", {{'p', 5}, {'d', 16}}, {5, 16}},
        {"a drag back above the press", {{'p', 16}, {'d', 5}}, {5, 16}},
        {"a drag there and back again", {{'p', 5}, {'d', 25}, {'d', 2}}, {2, 5}},
        {"a drag above the text selects to its start", {{'p', 5}, {'d', 0, 0, -200}}, {0, 5}},
        {"a drag below the text selects to its end", {{'p', 5}, {'d', 26, 0, 200}}, {5, 27}},
        {"a word drag back keeps the pressed word", {{'p', 5, 1}, {'d', 1}}, {0, 7}},
        {"a word drag on takes whole words", {{'p', 5, 1}, {'d', 10}}, {4, 13}},
        {"a word drag into the next paragraph takes its word", {{'p', 5, 1}, {'d', 16}}, {4, 18}},
        {"a paragraph drag takes whole paragraphs, with the last line end", {{'p', 5, 2}, {'d', 16}}, {0, 24}},
        {"a paragraph press takes its line end at the release", {{'p', 5, 2}, {'r', 0}}, {0, 14}},
        {"a press above the text goes to its start", {{'p', 5, 0, -200}, {'r', 0}}, {0, 0}},
        {"a press below the text goes to its end", {{'p', 26, 0, 200}, {'r', 0}}, {27, 27}},
        {"shift extends from the insertion point", {{'p', 5}, {'r', 0}, {'p', 9, 0, 0, kShift}}, {5, 9}},
        {"shift before the anchor keeps the end", {{'s', 4, 9}, {'p', 1, 0, 0, kShift}}, {1, 9}},
        {"a shift press above a downward selection in one paragraph keeps its end",
         {{'s', 16, 19}, {'p', 5, 0, 0, kShift}},
         {5, 19}},
        {"a shift press below an upward selection keeps its start",
         {{'p', 19}, {'d', 16}, {'r', 0}, {'p', 25, 0, 0, kShift}},
         {16, 25}},
    };
    for (const Case &c : cases) {
        // One field serves the whole table, so each case starts from an insertion point at 0
        // instead of the previous case's selection and anchor.
        field->unselect(true, true);
        field->selectRange(0, 0, false, false);
        for (const Step &step : c.steps) {
            // The point is worked out for each step, though a release and a selection by indices
            // make no use of it.
            auto [x, y] = pointOf(step.index, step.dy);
            g_lastModifiers = step.modifiers;
            switch (step.op) {
            case 'p': field->startSelection(x, y, step.unit); break;
            case 'd': field->extendSelection(x, y); break;
            case 's': field->selectRange(step.index, int32_t(step.unit), false, false); break;
            default: field->endSelection(); break;
            }
            g_lastModifiers = 0;
        }
        // Cases that finish with a drag are released here. The release matters to the result: a
        // paragraph selection takes in its line end only then, so the first line's 13 characters
        // become 0 to 14.
        field->endSelection();
        EXPECT_EQ(selection(), c.selected) << c.what;
    }
}

// The bits are read before the release. With a drag from 5 to 16 the first paragraph is selected
// from its middle through its end, and the second from its start to offset 2, so each carries
// exactly one of the two bits.
TEST_F(FieldClickSelectionTest, ADragAcrossParagraphsMarksWhereTheSelectionRunsOn) {
    auto [x, y] = pointOf(5, 0);
    field->startSelection(x, y, 0);
    auto [x2, y2] = pointOf(16, 0);
    field->extendSelection(x2, y2);
    EXPECT_EQ(paragraph(1)->getState() & kKvParagraphStateSelectedToEnd, kKvParagraphStateSelectedToEnd);
    EXPECT_EQ(paragraph(1)->getState() & kKvParagraphStateSelectedFromStart, 0);
    EXPECT_EQ(paragraph(2)->getState() & kKvParagraphStateSelectedFromStart, kKvParagraphStateSelectedFromStart);
    EXPECT_EQ(paragraph(2)->getState() & kKvParagraphStateSelectedToEnd, 0);
    // Back into the first paragraph: the second one keeps nothing.
    auto [x3, y3] = pointOf(2, 0);
    field->extendSelection(x3, y3);
    EXPECT_EQ(paragraph(2)->getState() & (kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd), 0);
    EXPECT_EQ(paragraph(2)->getSelectionStart(), kKvParagraphNoIndex);
    field->endSelection();
    EXPECT_EQ(selection(), std::make_pair(2, 5));
}

} // namespace
