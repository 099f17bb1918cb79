// A field's text in and out: the export walker's events, the plain,
// labelled and wrapped text, the import builder and the whole-text and
// range setters, on fields of a card.
#include <string>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_export.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/system_test_support.h"

namespace {

// Puts text into a field on a card through its setters and compares what the exporters give back.
// Each test starts with a fresh field from the fixture, which also has helpers to set the text,
// reach a paragraph by number and export a range. The walk helper hands Collect a vector as its
// context, so a whole sequence of export events can be compared in one step. The import builder
// tests work on paragraph lists of their own, apart from the field's text.
struct Event {
    uint32_t kind;
    std::string text;
    bool hasRunStyle;
    int32_t listNumber;
    bool operator==(const Event &other) const {
        return kind == other.kind && text == other.text && hasRunStyle == other.hasRunStyle &&
               listNumber == other.listNumber;
    }
};

// The test library prints events with this when two sequences differ, so a failure shows kinds and
// texts instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Event &event) {
    return out << "{" << event.kind << ",\"" << event.text << "\"," << event.hasRunStyle << "," << event.listNumber
               << "}";
}

// The context must be a vector of Event, as walk passes it. Each call appends one entry, so the
// vector keeps the order in which the walker reported.
bool Collect(void *context, uint32_t kind, const KvExportEvent &data) {
    // Characters are narrowed to one byte each below, so walked texts have to stay within ASCII to
    // compare correctly. Events other than runs keep this string empty.
    std::string text;
    bool run = kind == kKvExportEventNativeRun || kind == kKvExportEventUnicodeRun;
    // A run is a slice of a longer string: count characters beginning at data.start, not at 0.
    if (run)
        for (int32_t i = 0; i < data.count; i++)
            text += char(KvStringGetCharAtIndex(data.text, uint32_t(data.start + i)));
    // Run styles mean something only in run events.
    static_cast<std::vector<Event> *>(context)->push_back({kind, text, run && data.hasRunStyle, data.listNumber});
    return true;
}

class FieldTextTest : public ControlEditFixture {
protected:
    // The base set-up comes first because stack and card are used right after it. The field joins
    // both the stack's and the card's controls, and it has its id, rectangle and owner before it
    // is opened. Nothing in this class deletes it afterwards.
    void SetUp() override {
        ControlEditFixture::SetUp();
        stack->open();
        field = new KvField();
        field->setNameFromCString("F");
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->applyRect({10, 10, 300, 200});
        field->setOwner(card);
        field->open();
    }
    // Card id 0 addresses the text the field is showing; the last test uses another id for a
    // separate text. A failed ASSERT_TRUE leaves only this helper, so the calling test still goes
    // on.
    void setText(const char *text, bool formatted = false) {
        KvAutoString string(TestString(text));
        ASSERT_TRUE(field->setText(0, string, formatted));
    }
    // The default end lies far beyond any test text, so calling it without arguments exports
    // everything. It checks with EXPECT_TRUE because a fatal assertion cannot be used in a
    // function that returns a value.
    std::string plain(int32_t start = 0, int32_t end = 0x7FFFFFFF) {
        KvAutoString text;
        EXPECT_TRUE(field->exportAsPlainText(0, start, end, text.OutRef()));
        return TextOf(text);
    }
    // Unlike plain, the result carries the list labels, such as the number, full stop and tab
    // before an item.
    std::string labelled(int32_t start = 0, int32_t end = 0x7FFFFFFF) {
        KvAutoString text;
        EXPECT_TRUE(field->exportAsFormattedText(0, start, end, text.OutRef()));
        return TextOf(text);
    }
    std::vector<Event> walk(uint32_t flags, int32_t start, int32_t end) {
        std::vector<Event> events;
        EXPECT_TRUE(field->exportText(flags, field->getParagraphs(), start, end, Collect, &events));
        return events;
    }
    // The list is circular, so a number past the end wraps round instead of reaching null: with
    // two paragraphs, 2 gives the first one again.
    KvParagraph *paragraph(int32_t n) {
        KvParagraph *p = field->getParagraphs();
        while (n-- > 0)
            p = p->next();
        return p;
    }
    // Counts until the walk is back at the head. The test stands at the bottom of the loop because
    // the walk starts at the head; tested at the top it would count 0.
    int32_t paragraphCount() {
        int32_t count = 0;
        KvParagraph *p = field->getParagraphs();
        do {
            count++;
            p = p->next();
        } while (p != field->getParagraphs());
        return count;
    }
    void list(int32_t n, uint32_t style, uint32_t depth) {
        paragraph(n)->setListStyle(style);
        paragraph(n)->setListDepth(depth);
    }

    KvField *field = nullptr;
};

// Ranges include start and exclude end, and the line feed between paragraphs counts as one index.
// In "hello\nworld" the feed is index 5 and "w" is 6, so 3 to 8 takes "lo", the feed and "wo",
// while 5 to 6 takes the feed alone.
TEST_F(FieldTextTest, PlainTextOfRanges) {
    struct Case {
        const char *text;
        int32_t start, end;
        const char *expected;
    } cases[] = {
        {"", 0, 0x7FFFFFFF, ""},
        {"\n", 0, 0x7FFFFFFF, "\n"},
        {"ab\ncd\n", 0, 0x7FFFFFFF, "ab\ncd\n"},
        {"hello\nworld", 1, 4, "ell"},
        {"hello\nworld", 7, 9, "or"},
        {"hello\nworld", 3, 8, "lo\nwo"},
        {"hello\nworld", 5, 6, "\n"},
        // Past the text: the end of the last paragraph.
        {"hello\nworld", 50, 60, ""},
        {"a\rb", 0, 0x7FFFFFFF, "a\rb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.start));
        setText(c.text);
        EXPECT_EQ(plain(c.start, c.end), c.expected);
    }
}

// Unformatted text starts a paragraph at each line feed. Formatted text joins lines over a single
// feed with a space and breaks at a pair; in "a\n\n\nb" the first two feeds make the break and the
// third becomes the space before "b".
TEST_F(FieldTextTest, SettingTextMakesParagraphs) {
    struct Case {
        const char *text;
        bool formatted;
        std::vector<std::string> paragraphs;
    } cases[] = {
        {"", false, {""}},
        {"a\n", false, {"a", ""}},
        {"a\nb", false, {"a", "b"}},
        {"a\nb", true, {"a b"}},
        {"a\n\nb", true, {"a", "b"}},
        {"a\n\n\nb", true, {"a", " b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        setText(c.text, c.formatted);
        std::vector<std::string> got;
        for (int32_t i = 0; i < paragraphCount(); i++)
            got.push_back(TextOf(paragraph(i)->peekText()));
        EXPECT_EQ(got, c.paragraphs);
    }
}

// The range 1 to 1 lies inside "abc" and holds no characters, so no run event can come from it in
// either half of the test.
TEST_F(FieldTextTest, EmptyRangesReportOnlyParagraphsWithAttributes) {
    setText("abc");
    EXPECT_TRUE(walk(kKvExportPlainText, 1, 1).empty());
    // The indent gives the paragraph an attribute, and the same empty range now yields a begin and
    // an end with nothing between them.
    paragraph(0)->setFirstIndent(4);
    EXPECT_EQ(walk(kKvExportPlainText, 1, 1),
              (std::vector<Event>{{kKvExportEventParagraphBegin, "", false, 0},
                                  {kKvExportEventParagraphEnd, "", false, 0}}));
}

TEST_F(FieldTextTest, RunsDifferingOnlyInTransientFlagsComeOutAsOne) {
    setText("abcdef");
    KvBlock *first = paragraph(0)->getBlocks();
    // The block is cut after "abc", and the returned block holds "def".
    KvBlock *second = first->split(3);
    ASSERT_NE(second, nullptr);
    // Both halves get the same size, so the flag set below is their only difference. The size also
    // gives the runs a style, which is why the events expect hasRunStyle to be true.
    first->setTextSize(20);
    second->setTextSize(20);
    second->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    std::vector<Event> expected = {{kKvExportEventParagraphBegin, "", false, 0},
                                   {kKvExportEventNativeRun, "abcdef", true, 0},
                                   {kKvExportEventParagraphEnd, "", false, 0}};
    EXPECT_EQ(walk(kKvExportPlainText | kKvExportRunStyles, 0, 0x7FFFFFFF), expected);
    // A real difference splits them.
    second->setTextSize(9);
    std::vector<Event> split = {{kKvExportEventParagraphBegin, "", false, 0},
                                {kKvExportEventNativeRun, "abc", true, 0},
                                {kKvExportEventNativeRun, "def", true, 0},
                                {kKvExportEventParagraphEnd, "", false, 0}};
    EXPECT_EQ(walk(kKvExportPlainText | kKvExportRunStyles, 0, 0x7FFFFFFF), split);
}

// Numbering carries from item to item at one depth. A bullet between items does not take a number,
// so the item after "1." and "2." and a bullet is "3."; a paragraph without a list style ends the
// count, and the next item is "1." again.
TEST_F(FieldTextTest, ListNumbersFollowTheList) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> styles; // style, depth per paragraph
        // The paragraph that gets the explicit index 5, or -1 for none. With 1, the labels run 1,
        // 5, 6, 7, since later items count on from the index.
        int32_t listIndexAt;
        std::string expected;
    } cases[] = {
        {"bullet at the same depth continues",
         {{kKvListStyleDecimal, 1}, {kKvListStyleDecimal, 1}, {kKvListStyleDisc, 1}, {kKvListStyleDecimal, 1}},
         -1,
         "1.\ta\n2.\tb\n\xe2\x80\xa2\tc\n3.\td"},
        {"a plain paragraph restarts",
         {{kKvListStyleDecimal, 1}, {kKvListStyleDecimal, 1}, {0, 1}, {kKvListStyleDecimal, 1}},
         -1,
         "1.\ta\n2.\tb\nc\n1.\td"},
        {"an explicit index sets the count",
         {{kKvListStyleDecimal, 1}, {kKvListStyleDecimal, 1}, {kKvListStyleDecimal, 1}, {kKvListStyleDecimal, 1}},
         1,
         "1.\ta\n5.\tb\n6.\tc\n7.\td"},
        {"a deeper item is indented by tabs",
         {{kKvListStyleDecimal, 2}, {kKvListStyleDecimal, 2}, {kKvListStyleDecimal, 2}, {0, 1}},
         -1,
         "\t1.\ta\n\t2.\tb\n\t3.\tc\nd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the text again must give paragraphs without the previous case's styles. The
        // third paragraph is a bullet in the first case and is left untouched in the second, where
        // it has to come out without a label.
        setText("a\nb\nc\nd");
        for (int32_t i = 0; i < 4; i++)
            if (c.styles[size_t(i)].first != 0)
                list(i, c.styles[size_t(i)].first, c.styles[size_t(i)].second);
        if (c.listIndexAt >= 0) {
            // The index needs both writes: the flag marks the attribute as present and listIndex
            // holds its value.
            KvParagraphAttrs *attrs = paragraph(c.listIndexAt)->ensureAttributes();
            attrs->flags |= kKvParagraphAttrListIndex;
            attrs->listIndex = 5;
        }
        KvAutoString text;
        ASSERT_TRUE(field->exportAsFormattedText(0, 0, 0x7FFFFFFF, text.OutRef()));
        // The bullet U+2022 does not fit in one byte, so the text is fetched as UTF-16 units and
        // converted here. The bullet is the one unit that gets its UTF-8 bytes; the others are
        // ASCII and are narrowed directly.
        std::u16string units(KvStringGetLength(text), u'\0');
        KvStringGetChars(text, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
        std::string utf8;
        for (char16_t unit : units)
            utf8 += unit == u'\u2022' ? std::string("\xe2\x80\xa2") : std::string(1, char(unit));
        EXPECT_EQ(utf8, c.expected);
    }
}

TEST_F(FieldTextTest, ARangeFromTheThirdItemNumbersItAsTheWholeTextDoes) {
    setText("a\nb\nc");
    for (int32_t i = 0; i < 3; i++)
        list(i, kKvListStyleDecimal, 1);
    // Index 4 is "c", as "a" and "b" each take a letter and a line feed. The two items before the
    // range still count, which makes the label "3." and not "1.".
    EXPECT_EQ(labelled(4, 0x7FFFFFFF), "3.\tc");
}

// Calls the callback as an importer would, with either a paragraph record or a run record and null
// for the other. The test makes the head itself and deletes both paragraphs at the end.
TEST_F(FieldTextTest, TheImportBuilderMakesRunsAndParagraphs) {
    KvParagraph *head = new KvParagraph();
    head->setParent(field);
    const char first[] = "red";
    const char16_t second[] = u"blue";
    KvRtfRunRecord run;
    run.foreColor = 0x0000FF; // 0xBBGGRR: red
    run.characters = first;
    run.count = 3;
    ASSERT_TRUE(KvFieldImportCallback(head, nullptr, &run));
    KvRtfParagraphRecord record;
    record.alignment = 1;
    record.backColor = 0xFF0000; // blue
    // A paragraph record appends a new paragraph and applies its attributes there. The run before
    // it stays in the head, and the run after it goes into the new last paragraph.
    ASSERT_TRUE(KvFieldImportCallback(head, &record, nullptr));
    KvRtfRunRecord unicode;
    // The characters are 16-bit units here, and count is in units, not bytes: 4 for "blue".
    unicode.native = false;
    unicode.characters = second;
    unicode.count = 4;
    unicode.textSize = 18;
    ASSERT_TRUE(KvFieldImportCallback(head, nullptr, &unicode));
    // A run of nothing adds nothing.
    KvRtfRunRecord empty;
    ASSERT_TRUE(KvFieldImportCallback(head, nullptr, &empty));

    // In a circular list a lone paragraph is its own next, so this shows that a second one was
    // added.
    ASSERT_NE(head->next(), head);
    KvParagraph *next = head->next();
    EXPECT_EQ(TextOf(head->peekText()), "red");
    EXPECT_EQ(TextOf(next->peekText()), "blue");
    KvColor color{};
    ASSERT_TRUE(head->getBlocks()->getForeColor(color));
    // The record's 8-bit channel FF is widened to the 16-bit FFFF of KvColor.
    EXPECT_EQ(color.red, 0xFFFF);
    EXPECT_EQ(color.blue, 0);
    uint16_t size = 0;
    ASSERT_TRUE(next->getBlocks()->getTextSize(size));
    EXPECT_EQ(size, 18);
    ASSERT_NE(next->getAttributes(), nullptr);
    EXPECT_EQ(next->getAttributes()->getAlignment(), 1u);
    // The record keeps blue in the high byte and the attributes keep it in the low byte, so FF0000
    // going in is 0000FF here.
    EXPECT_EQ(next->getAttributes()->backColor, 0x0000FFu);
    delete next;
    delete head;
}

// Exports the styles of a run and a paragraph, builds a new paragraph from them and compares. The
// texts differ on purpose, "abc" against "xyz", since only attributes are to match.
TEST_F(FieldTextTest, StylesGoBackThroughTheBuilderUnchanged) {
    setText("abc");
    KvBlock *block = paragraph(0)->getBlocks();
    block->setTextStyle(0x0001);
    KvAutoString link(TestString("go"));
    block->setLinkText(link);
    // A negative indent also shows that the sign survives the trip.
    paragraph(0)->setFirstIndent(-7);
    KvRunStyle run;
    block->exportStyle(run);
    KvParagraphStyle style;
    paragraph(0)->exportStyle(style);

    // The list starts as null, and adding the first paragraph sets it. The run added next goes
    // into that paragraph, so the order of the two calls matters.
    KvParagraph *list = nullptr;
    ASSERT_TRUE(KvFieldImportAddParagraph(field, list, &style));
    KvAutoString text(TestString("xyz"));
    ASSERT_TRUE(KvFieldImportAddRun(list, run, KvStringGetCString(text), 3, false));
    KvBlock *copy = list->getBlocks();
    EXPECT_TRUE(copy->sameAttributes(block, false));
    ASSERT_NE(list->getAttributes(), nullptr);
    EXPECT_EQ(list->getAttributes()->firstIndent, -7);
    delete list;
}

// In "abc\ndef\nghh" the feeds are indices 3 and 7. Replacing 1 to 9 keeps "a" and the final "hh";
// deleting 3 to 4 removes just the first feed and joins two paragraphs. Positions past the end are
// cut back to it, so the largest start appends and 5 to 500 deletes to the end.
TEST_F(FieldTextTest, ReplacingARangeAcrossParagraphs) {
    struct Case {
        int32_t start, end;
        const char *with;
        const char *expected;
    } cases[] = {
        // From inside the first of three to inside the third, one line feed.
        {1, 9, "X\nY", "aX\nYhh"},
        {0, 0, "new ", "new abc\ndef\nghh"},
        {3, 4, "", "abcdef\nghh"},
        {0x7FFFFFFF, 0x7FFFFFFF, "!", "abc\ndef\nghh!"},
        {5, 500, "", "abc\nd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.with);
        // Each case starts again from the full text, as the previous replacement has changed it.
        setText("abc\ndef\nghh");
        KvAutoString with(TestString(c.with));
        ASSERT_TRUE(field->setTextRange(0, c.start, c.end, with, false, kKvDeleteOnly));
        EXPECT_EQ(plain(), c.expected);
    }
}

TEST_F(FieldTextTest, ReplacingARangeWithParagraphs) {
    setText("abc\ndef");
    KvAutoString with(TestString("1\n2"));
    KvParagraph *list = KvField::textToParagraphs(field, with);
    // Indices 1 to 5 cover "bc", the feed and "d". The first new paragraph joins the "a" that is
    // left and the last one joins "ef". The test does not delete the list after passing it on.
    field->replaceRange(list, 0, 1, 5, false);
    EXPECT_EQ(plain(), "a1\n2ef");
}

TEST_F(FieldTextTest, TextOfAClosedFieldAndOfAnotherCard) {
    setText("shown");
    KvAutoString other(TestString("elsewhere"));
    // Text set for card id 987 is kept beside the shown text: reading with 0 still gives "shown",
    // and only a read with 987 gives the new string.
    ASSERT_TRUE(field->setText(987, other, false));
    EXPECT_EQ(plain(), "shown");
    KvAutoString text;
    ASSERT_TRUE(field->exportAsPlainText(987, 0, 0x7FFFFFFF, text.OutRef()));
    EXPECT_EQ(TextOf(text), "elsewhere");
    // Closing the field must not lose its text, so the same read is repeated on the closed field.
    field->close();
    EXPECT_EQ(plain(), "shown");
}

} // namespace
