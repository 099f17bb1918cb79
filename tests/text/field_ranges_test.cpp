// A field range's text forms, flagged runs and laid-out geometry, the text
// under a press or the pointer, and what a write over a range redraws.
// Measured by the fixture's double font: a character 7 pixels wide, a
// space 4.
#include "tests/text/text_test_support.h"

#include <string>
#include <vector>

#include "engine/core/engine_result.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/field_attributes.h"
#include "engine/text/field_links.h"
#include "engine/text/field_range_rows.h"
#include "engine/text/text_style.h"
#include "foundation/kv_data.h"
#include "tests/support/system_test_support.h"

namespace {


// Calls the functions that read and write properties of a range of a field's text, and checks
// their answers, the messages sent and the area marked for redrawing. The fixture opens a field on
// a card and passes each range as a KvPropertyTarget, with an execution context that carries the
// failure status. Ranges count from 0 and leave out their end, while flagged runs and "char 4 to
// 5" answers count from 1 and include it. Pixel positions follow from a character being 7 wide and
// a space 4. Presses go through setLastMouse, mouseDown and mouseUp in that order, and the click
// functions then answer from the last press.
KvTextStyle Bold() {
    KvTextStyle style = kKvTextStylePlain;
    KvTextStyleSetCode(style, kKvTextStyleCodeBold, true);
    return style;
}

class FieldRangesTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        stack->open();
        field->setNameFromCString("F");
        field->setOwner(card);
        field->open();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    // The global handles are cleared while the field still exists, so no later test finds a field
    // that is gone. The open count is checked because one test closes the field itself.
    void TearDown() override {
        KvObjectHandleClear(g_clickField);
        KvObjectHandleClear(g_activeField);
        if (field->getOpenCount() > 0)
            field->close();
        TextFixture::TearDown();
    }
    void setText(const char *text) {
        KvAutoString string(TestString(text));
        ASSERT_TRUE(field->setText(0, string, false));
    }
    // The end is left out: in "ab cd", range(3, 5) is "cd".
    KvPropertyTarget range(int32_t start, int32_t end) { return KvPropertyTarget{field, 0, nullptr, start, end}; }
    std::string flagged(int32_t start, int32_t end) {
        // The pointer starts null and stays so if no list is handed back. A list that is handed
        // back belongs to this helper, which deletes it once the pairs are written out; deleting
        // null does nothing.
        KvFieldRanges ranges{nullptr};
        KvFieldGetFlaggedRangesOfRange(context, range(start, end), &ranges);
        std::string text;
        for (size_t i = 0; ranges.pairs != nullptr && i + 1 < ranges.pairs->size(); i += 2)
            text += (text.empty() ? "" : " ") + std::to_string((*ranges.pairs)[i]) + "-" +
                    std::to_string((*ranges.pairs)[i + 1]);
        delete ranges.pairs;
        return text;
    }
    // Taken by value, because the call gets a pointer to the vector: the list is this helper's own
    // and goes when it returns.
    void setFlagged(int32_t start, int32_t end, std::vector<int32_t> pairs) {
        KvFieldRanges ranges{&pairs};
        KvFieldSetFlaggedRangesOfRange(context, range(start, end), &ranges);
    }
    std::string text() {
        KvAutoString plain;
        EXPECT_TRUE(field->exportAsPlainText(0, 0, 0x7FFFFFFF, plain.OutRef()));
        return TextOf(plain);
    }
    // The style is written through the pointer in mixed. It is only read when the range isn't
    // mixed, since then one style holds for the whole range.
    std::string bold(int32_t start, int32_t end) {
        KvTextStyle style = 0;
        KvPropertyMixed mixed{false, &style};
        KvFieldGetTextStyleOfRange(context, range(start, end), &mixed);
        return mixed.isMixed ? "mixed" : KvTextStyleHasCode(style, kKvTextStyleCodeBold) ? "bold" : "plain";
    }
    KvRectangle dirtied() { return stack->getView().updateRegion; }
    // The height of a line of the text.
    int32_t line() { return field->getParagraphs()->getHeight(field->getFixedLineHeight()); }

    // Shared by every property call in a test, so an error status set in it lasts until it is put
    // back.
    KvExecutionContext context{};
};

TEST_P(FieldRangesTest, GeometryOfARangeInTheOpenField) {
    setText("ab cd\nef gh ij\n\nlast");
    const int32_t kLine = line();
    int32_t left = field->getTextLeft(), top = field->getTextTop() + field->getTopMargin();
    struct Case {
        const char *what;
        int32_t start, end;
        KvFieldRangeBox box;
    } cases[] = {
        {"a word", 3, 5, {left + 18, top, 14, kLine}},
        {"a word of line 2", 9, 11, {left + 18, top + kLine, 14, kLine}},
        {"a whole line", 0, 5, {left, top, 32, kLine}},
        // Over a line end the next line's text starts the extent.
        {"two lines", 3, 8, {left, top, 32, 2 * kLine}},
        {"a line with its line end", 0, 6, {left, top, 32, kLine}},
        {"an empty range has no width", 4, 4, {left + 25, top, 0, kLine}},
        {"an empty range at a line's end", 14, 14, {left + 50, top + kLine, 0, kLine}},
        {"an empty line", 15, 15, {left, top + 2 * kLine, 0, kLine}},
        {"past the text", 100, 200, {left + 28, top + 3 * kLine, 0, kLine}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KvFieldRangeBox box{0, 0, 0, 0};
        EXPECT_TRUE(KvFieldGetRangeBox(field, 0, c.start, c.end, box));
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.width, c.box.width);
        EXPECT_EQ(box.height, c.box.height);
    }
    // The rectangle row is the same box.
    KvRectangle32 rect{-1, -1, -1, -1};
    KvFieldGetFormattedRectOfRange(context, range(3, 5), &rect);
    EXPECT_EQ(rect.x, left + 18);
    EXPECT_EQ(rect.y, top);
    EXPECT_EQ(rect.width, 14);
    EXPECT_EQ(rect.height, kLine);
}

TEST_P(FieldRangesTest, AClosedFieldAnswersZeros) {
    setText("ab cd");
    // TearDown sees the open count at 0 after this and doesn't close the field again.
    field->close();
    int32_t value = -1;
    KvFieldGetFormattedTopOfRange(context, range(3, 5), &value);
    EXPECT_EQ(value, 0);
    KvFieldGetFormattedLeftOfRange(context, range(3, 5), &value);
    EXPECT_EQ(value, 0);
    KvFieldGetFormattedWidthOfRange(context, range(3, 5), &value);
    EXPECT_EQ(value, 0);
    KvFieldGetFormattedHeightOfRange(context, range(3, 5), &value);
    EXPECT_EQ(value, 0);
    // Filled with -1 so that the zeros below must have been written by the call.
    KvRectangle32 rect{-1, -1, -1, -1};
    KvFieldGetFormattedRectOfRange(context, range(3, 5), &rect);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 0);
}

TEST_P(FieldRangesTest, UnicodeTextIsUtf16InHostOrder) {
    setText("xab");
    KvDataRef data = nullptr;
    KvFieldGetUnicodeTextOfRange(context, range(1, 3), &data);
    ASSERT_NE(data, nullptr);
    // Two characters of two bytes each. The length is asserted first because the next lines read
    // four bytes. The order expected, 0x61 before 0x00, is that of a host that stores the low byte
    // first.
    ASSERT_EQ(KvDataGetLength(data), 4u);
    const uint8_t *bytes = KvDataGetBytePtr(data);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x61, 0x00, 0x62, 0x00}));
    // The getter hands over a reference, which the caller has to release.
    KvValueRelease(data);
}

TEST_P(FieldRangesTest, FlaggedRunsCountFromTheRangesFirstCharacter) {
    setText("abcdefghijklmnopqrst");
    // Characters 12 to 15 of the text, read from character 10.
    setFlagged(11, 15, {1, 4});
    EXPECT_EQ(flagged(9, 20), "3-6");
    EXPECT_EQ(flagged(0, 0x7FFFFFFF), "12-15");
    EXPECT_EQ(flagged(12, 14), "1-2");
    // A write clears the range first and flags only inside it.
    setFlagged(9, 20, {1, 1, 5, 30});
    EXPECT_EQ(flagged(0, 0x7FFFFFFF), "10-10 14-20");

    // Paragraph ends count one character; each paragraph gives its runs.
    setText("ab\ncd\nef");
    // Characters 2 to 5 are "b", the line end, "c" and "d". The line end counts as character 3 but
    // isn't reported as flagged, so the run comes back in two parts.
    setFlagged(0, 0x7FFFFFFF, {2, 5});
    EXPECT_EQ(flagged(0, 0x7FFFFFFF), "2-2 4-5");
    EXPECT_EQ(flagged(3, 0x7FFFFFFF), "1-2");

    // A cluster of two code units is one character.
    setText("");
    KvAutoString combined(U16(u"e\u0301xyz"));
    field->setText(0, combined, false);
    // "e" and its accent are code units 0 and 1 but one character, so characters 2 and 3 are "x"
    // and "y" at code units 2 and 3. Ranges count code units while pairs count characters, which
    // is why the index asked for at code unit 2 is also 2.
    setFlagged(0, 0x7FFFFFFF, {2, 3});
    EXPECT_EQ(flagged(0, 0x7FFFFFFF), "2-3");
    EXPECT_EQ(flagged(2, 5), "1-2");
    uint32_t index = 0;
    KvFieldGetCharIndexOfRange(context, range(2, 3), &index);
    EXPECT_EQ(index, 2u);
}

TEST_P(FieldRangesTest, AnHtmlWriteDuringAnImportChangesNothing) {
    setText("one two");
    // The first argument holds the new bits and the second says which bits to change, so this sets
    // the state and the call with 0 further down clears it.
    field->changeState(kKvFieldStateSettingText, kKvFieldStateSettingText);
    KvAutoString html(TestString("<p>x</p>"));
    KvValueRef value = html.Get();
    KvFieldSetHtmlTextOfRange(context, range(4, 7), &value);
    // The refusal is no script error: the context stays unfailed and only the result carries the
    // message.
    EXPECT_FALSE(context.isFailed());
    EXPECT_EQ(text(), "one two");
    EXPECT_EQ(TextOf(KvStringRef(KvEngineResultGet())), "can't set HTMLtext while images are loading");
    field->changeState(0, kKvFieldStateSettingText);
    // The same value is accepted once the state is clear: "two" at 4 to 7 becomes "x", with no new
    // paragraph for the p element. The write must not leave the state set behind it, or the next
    // one would be refused.
    KvFieldSetHtmlTextOfRange(context, range(4, 7), &value);
    EXPECT_EQ(text(), "one x");
    EXPECT_FALSE(field->getStateFlag(kKvFieldStateSettingText));
}

TEST_P(FieldRangesTest, ClickAndMouseFunctionsAfterAPress) {
    setText("ab cd\nef");
    const int32_t kLine = line();
    field->changeFlags(kKvFieldFlagLockText, kKvFieldFlagLockText);
    int32_t left = field->getTextLeft(), top = field->getTextTop() + field->getTopMargin();
    auto press = [this](int32_t x, int32_t y) {
        field->setLastMouse(int16_t(x), int16_t(y));
        field->mouseDown(1);
        field->mouseUp(1, false);
        EXPECT_EQ(KvObjectHandleGet(g_clickField), field);
    };
    auto answer = [this](KvField::PointForm form, bool click) {
        KvAutoString text;
        EXPECT_TRUE(field->getPointText(form, click, text.OutRef()));
        return TextOf(text);
    };
    // On "cd".
    press(left + 20, top + 3);
    EXPECT_EQ(answer(KvField::kPointChunk, true), "char 4 to 5 of field 1");
    EXPECT_EQ(answer(KvField::kPointText, true), "cd");
    EXPECT_EQ(answer(KvField::kPointChar, true), "c");
    EXPECT_EQ(answer(KvField::kPointCharChunk, true), "char 4 to 4 of field 1");
    EXPECT_EQ(answer(KvField::kPointLine, true), "line 1 of field 1");
    int32_t start = 0, end = 0;
    EXPECT_TRUE(field->getPointRange(KvField::kPointChunk, true, start, end));
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 5);
    // Below the last line nothing is there.
    press(left + 20, top + 5 * kLine);
    EXPECT_EQ(answer(KvField::kPointLine, true), "");
    EXPECT_EQ(answer(KvField::kPointChunk, true), "");
    EXPECT_EQ(answer(KvField::kPointChar, true), "");
    // The mouse functions follow the pointer, not the press.
    g_mousePosition = KvPoint{int16_t(left + 3), int16_t(top + kLine + 3)};
    EXPECT_EQ(answer(KvField::kPointLine, false), "line 2 of field 1");
    EXPECT_EQ(answer(KvField::kPointChunk, false), "char 7 to 8 of field 1");
    EXPECT_EQ(answer(KvField::kPointLine, true), "");
}

TEST_P(FieldRangesTest, APressOnALinkTakesTheWholeLinkAndItsReleaseClicksIt) {
    setText("see the docs here");
    const int32_t kLine = line();
    field->changeFlags(kKvFieldFlagLockText, kKvFieldFlagLockText);
    KvTextStyle link = kKvTextStylePlain;
    KvTextStyleSetCode(link, kKvTextStyleCodeLink, true);
    KvFieldSetTextStyleOfRange(context, range(4, 12), &link);
    // A second run of the same link.
    KvTextStyleSetCode(link, kKvTextStyleCodeBold, true);
    // The link style now has bold as well, which splits "the docs" into two blocks: 4 to 8 plain
    // and 8 to 12 bold. A press on either has to find both.
    KvFieldSetTextStyleOfRange(context, range(8, 12), &link);
    int32_t left = field->getTextLeft(), top = field->getTextTop() + field->getTopMargin();
    // Drops the messages about pointer movement, so the comparisons below see only presses,
    // releases, clicks and focus.
    auto events = [](std::vector<std::string> log) {
        std::vector<std::string> kept;
        for (const std::string &entry : log)
            if (entry.find("mouseMove") == std::string::npos && entry.find("mouseEnter") == std::string::npos &&
                entry.find("mouseLeave") == std::string::npos)
                kept.push_back(entry);
        return kept;
    };

    // Pressed on "the": the runs of "the docs" are pressed.
    TestLog().clear();
    // "the" starts at 3 * 7 + 4 = 25, so 27 is on its first letter. The pressed link's box covers
    // "the docs", seven letters and a space, 53 wide.
    field->setLastMouse(int16_t(left + 27), int16_t(top + 3));
    field->mouseDown(1);
    KvRectangle rect{0, 0, 0, 0};
    KvBlock *first = nullptr, *last = nullptr;
    ASSERT_TRUE(KvFieldGetPressedLink(field, rect, first, last));
    EXPECT_EQ(first->getIndex(), 4);
    EXPECT_EQ(last->getEnd(), 12);
    EXPECT_EQ(rect.x, left + 25);
    EXPECT_EQ(rect.width, 7 * 7 + 4);
    EXPECT_EQ(rect.y, top);
    EXPECT_EQ(rect.height, kLine);
    EXPECT_TRUE(first->getFlag(kKvBlockFlagLinkPressed));
    EXPECT_TRUE(last->getFlag(kKvBlockFlagLinkPressed));
    // Released over it: visited, and "linkClicked" with its characters.
    field->mouseUp(1, false);
    EXPECT_EQ(events(TestLog()),
              (std::vector<std::string>{"F mouseDown(1)", "F linkClicked(the docs)", "F mouseUp(1)"}));
    // The release clears the pressed flag and marks both blocks visited, and no pressed link is
    // left to find.
    EXPECT_FALSE(first->getFlag(kKvBlockFlagLinkPressed));
    EXPECT_TRUE(first->getFlag(kKvBlockFlagLinkVisited));
    EXPECT_TRUE(last->getFlag(kKvBlockFlagLinkVisited));
    EXPECT_FALSE(KvFieldGetPressedLink(field, rect, first, last));

    // Moved off the link before the release: no click.
    TestLog().clear();
    // The last mouse position is still on the link from the first press. The move then goes to
    // 110, past the link's right edge at 25 + 53 = 78, and setLastMouse puts the release there
    // too.
    field->mouseDown(1);
    field->mouseMove(left + 110, top + 3);
    field->setLastMouse(int16_t(left + 110), int16_t(top + 3));
    field->mouseUp(1, false);
    EXPECT_EQ(events(TestLog()), (std::vector<std::string>{"F mouseDown(1)", "F mouseUp(1)"}));

    // A press beside the link is no link press.
    TestLog().clear();
    field->setLastMouse(int16_t(left + 3), int16_t(top + 3));
    field->mouseDown(1);
    EXPECT_FALSE(KvFieldGetPressedLink(field, rect, first, last));
    field->mouseUp(1, false);
    // Here the field gets the focus on the press. The two link presses above logged no "focusIn".
    EXPECT_EQ(events(TestLog()), (std::vector<std::string>{"F focusIn", "F mouseDown(1)", "F mouseUp(1)"}));
}

TEST_P(FieldRangesTest, ALocalWriteRedrawsOnlyItsParagraphsBand) {
    setText("one\ntwo\nthree");
    const int32_t kLine = line();
    stack->setRequestedStackRect(KvRectangle{0, 0, 600, 400});
    // Cleared after the text is set, so the region read below comes from the style write alone.
    stack->clearUpdateRegion();
    KvTextStyle style = Bold();
    KvFieldSetTextStyleOfRange(context, range(4, 7), &style);
    EXPECT_EQ(bold(4, 7), "bold");
    // The band is the second paragraph's line across the whole text area, not just the width of
    // "two". The bold text keeps the line's height, so the paragraphs below don't move and aren't
    // redrawn.
    KvRectangle band = dirtied();
    KvRectangle area = field->getTextArea();
    EXPECT_EQ(band.y, field->getTextTop() + field->getTopMargin() + kLine);
    EXPECT_EQ(band.height, kLine);
    EXPECT_EQ(band.x, area.x);
    EXPECT_EQ(band.width, area.width);
}

TEST_P(FieldRangesTest, ARelayoutAllWriteKeepsScrollAndSelection) {
    std::string lines;
    for (int i = 0; i < 40; i++)
        lines += "line " + std::to_string(i) + "\n";
    setText(lines.c_str());
    const int32_t kLine = line();
    field->focusIn();
    ASSERT_TRUE(field->selectRange(8, 12, false, false));
    // Measured with the line height from before the size changes. The same number of pixels must
    // come back afterwards, although the lines may then have another height.
    ASSERT_TRUE(field->setScroll(false, 3 * kLine));
    uint32_t size = 9;
    KvFieldSetTextSizeOfRange(context, range(0, 0x7FFFFFFF), &size);
    EXPECT_EQ(field->getVScroll(), 3 * kLine);
    int32_t start = 0, end = 0;
    EXPECT_TRUE(field->getSelectionRange(false, start, end, false, false));
    EXPECT_EQ(start, 8);
    EXPECT_EQ(end, 12);
    field->focusOut();
}

TEST_P(FieldRangesTest, AFailingWalkKeepsWhatItWroteAndEndsItsBracket) {
    setText("one\ntwo");
    // The context fails before the walk starts: the first paragraph is
    // written, the walk stops after it.
    context.status = kKvEngineStatusError;
    KvTextStyle style = Bold();
    KvFieldSetTextStyleOfRange(context, range(0, 7), &style);
    context.status = kKvEngineStatusNormal;
    EXPECT_EQ(bold(0, 3), "bold");
    EXPECT_EQ(bold(4, 7), "plain");
    // The bracket ended: the written paragraph is laid out.
    EXPECT_FALSE(field->getParagraphs()->needsLayout());
}

// Only the double font is listed, because the pixel numbers above rest on its widths of 7 and 4; a
// real font would give others.
INSTANTIATE_TEST_SUITE_P(Fonts, FieldRangesTest, ::testing::Values(TextFont::kDouble), TextFontName);

} // namespace
