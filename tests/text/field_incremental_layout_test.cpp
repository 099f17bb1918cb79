// Typing and deleting lay out only the edited paragraph and keep an index
// of where each paragraph starts: after every edit the field must answer
// as it does after laying out its whole text again (extent, text height,
// insertion index, paragraph tops, the paragraph under a point).
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/open_field_fixture.h"
#include "tests/support/system_test_support.h"

namespace {

constexpr uint32_t kBackspace = 0xff08;
constexpr uint32_t kDelete = 0xffff;

// The paragraph under a point is the mouse code's.
class ProbedField : public KvField {
public:
    using KvField::paragraphAtY;
};

// What the field reports of its layout, read one way or the other.
struct Reading {
    int32_t textWidth, fixedAscent, largestDescent;
    uint32_t textHeight;
    int32_t insertion;
    std::vector<int32_t> tops;
    std::vector<int32_t> located;
    std::vector<int32_t> underPoints;
    bool operator==(const Reading &other) const {
        return textWidth == other.textWidth && fixedAscent == other.fixedAscent &&
               largestDescent == other.largestDescent && textHeight == other.textHeight &&
               insertion == other.insertion && tops == other.tops && located == other.located &&
               underPoints == other.underPoints;
    }
};

// Measured in DejaVu Sans through the font cache.
class FieldIncrementalLayoutTest : public OpenFieldFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        field = placeField(new ProbedField(), {10, 10, 200, 120});
        field->changeFlags(GetParam(), kKvFieldFlagFixedLineHeight | kKvFieldFlagDontWrap);
        field->open();
        field->focusIn();
    }
    Reading read() {
        Reading r{field->getTextWidth(), field->getFixedAscent(), field->getLargestDescent(),
                  field->getTextHeightTotal(), field->getInsertionIndex(), {}, {}, {}};
        KvParagraph *first = field->getParagraphs();
        int32_t length = field->getParagraphsLength(nullptr);
        KvParagraphEach(first, [&](KvParagraph *p) { r.tops.push_back(field->getParagraphY(p)); });
        for (int32_t i = 0; i <= length; i += 3) {
            int32_t at = i;
            KvParagraph *p = field->shownParagraphAt(at);
            r.located.push_back(field->shownParagraphStart(p) + at);
        }
        int32_t top = field->getTextTop();
        for (int32_t y = top - 5; y < top + int32_t(field->getTextHeightTotal()) + 20; y += 4) {
            int32_t start = 0, paragraphTop = 0;
            field->paragraphAtY(y, start, paragraphTop);
            r.underPoints.push_back(start);
            r.underPoints.push_back(paragraphTop);
        }
        return r;
    }
    // The same reading after the whole text is laid out again, with the
    // paragraphs found by walking them.
    Reading readRelaidOut() {
        field->relayout(true);
        KvParagraphNoteEdit();
        EXPECT_FALSE(field->paragraphIndexIsCurrent());
        Reading walked = read();
        field->relayout(false);
        return walked;
    }

    ProbedField *field = nullptr;
};

TEST_P(FieldIncrementalLayoutTest, EditsAnswerAsAFullLayoutDoes) {
    KvAutoString text(TestString("short\nthe longest line of them all by far\nmid line\n\nlast"));
    ASSERT_TRUE(field->setText(0, text, false));
    struct Step {
        int32_t at;
        const char *typed;
        uint32_t key;
    } steps[] = {
        {2, "x", 0},
        // The widest line grows, then shrinks back below the others.
        {20, "wider and wider still", 0},
        {50, nullptr, kBackspace},
        {9, nullptr, kDelete},
        {75, "into the empty line", 0},
        // A line end typed or deleted changes the paragraphs: laid out whole.
        {3, "\n", 0},
        {4, nullptr, kBackspace},
        {0, "at the very start, long enough to wrap in a narrow field", 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::to_string(step.at) + (step.typed != nullptr ? step.typed : "key"));
        field->selectRange(step.at, step.at, false, false);
        if (step.typed != nullptr) {
            KvAutoString typed(TestString(step.typed));
            field->insertText(typed);
        } else {
            KvAutoString none(TestString(""));
            field->keyDown(none, step.key);
        }
        Reading incremental = read();
        EXPECT_TRUE(incremental == readRelaidOut());
    }
    // Deleting the widest line's text character by character keeps the
    // extent right at every step.
    field->selectRange(60, 60, false, false);
    for (int i = 0; i < 30; i++) {
        KvAutoString none(TestString(""));
        field->keyDown(none, kBackspace);
        Reading incremental = read();
        ASSERT_TRUE(incremental == readRelaidOut()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(LineHeights, FieldIncrementalLayoutTest,
                         ::testing::Values(uint32_t(0), uint32_t(kKvFieldFlagFixedLineHeight),
                                           uint32_t(kKvFieldFlagDontWrap)));

// The index against walking the list: every index and y of a text.
TEST(ParagraphIndexTest, LocatesAsTheWalkDoes) {
    std::vector<int32_t> lengths = {0, 3, 0, 0, 7, 1, 0};
    std::vector<KvParagraph *> paragraphs;
    KvParagraph *head = nullptr;
    for (int32_t length : lengths) {
        auto *p = new KvParagraph();
        KvAutoString text(TestString(std::string(size_t(length), 'a').c_str()));
        p->setText(text);
        KvDLListAppend(p, head);
        paragraphs.push_back(p);
    }
    KvParagraphIndex index;
    ASSERT_TRUE(index.rebuild(head, 0, 1));
    EXPECT_TRUE(index.isCurrent(head, 1));
    EXPECT_FALSE(index.isCurrent(head, 2));
    int32_t total = 0;
    for (int32_t length : lengths)
        total += length + 1;
    for (int32_t i = -2; i <= total + 2; i++) {
        SCOPED_TRACE(i);
        int32_t walked = i, indexed = i;
        KvParagraph *expected = KvField::indexToParagraph(head, walked);
        EXPECT_EQ(index.atIndex(indexed), expected);
        EXPECT_EQ(indexed, walked);
    }
    EXPECT_EQ(index.totalLength(), total);
    // One paragraph edited and updated moves the starts after it.
    KvAutoString longer(TestString("abcdefgh"));
    paragraphs[1]->setText(longer);
    index.update(paragraphs[1]);
    EXPECT_TRUE(index.isCurrent(head, 1));
    EXPECT_EQ(index.totalLength(), total + 5);
    int64_t start = 0;
    for (KvParagraph *p : paragraphs) {
        EXPECT_EQ(index.startOf(p), start);
        start += p->getLength() + 1;
    }
    // Any change to a paragraph, here a new one, makes the index stale.
    auto *extra = new KvParagraph();
    EXPECT_FALSE(index.isCurrent(head, 1));
    EXPECT_FALSE(index.contains(extra));
    delete extra;
    while (head != nullptr) {
        KvParagraph *next = head->IsLone() ? nullptr : head->next();
        delete head;
        head = next;
    }
}

} // namespace
