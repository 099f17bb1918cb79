// RTF: the writer's exact shapes, paragraph lists read back from it, other
// programs' RTF, and malformed or hostile input that must end cleanly.
#include "tests/text/rich_text_support.h"

#include "engine/text/text_style.h"

namespace {

// Checks RTF in both directions through two helpers: write turns a paragraph list into bytes, and
// read parses bytes and describes the resulting paragraphs as text. The tests compare written
// bytes, descriptions of RTF given as literals, or a description of what was just written. Both
// helpers use the same field defaults, so a run that matches them shows no attributes in a
// description even though the writer named its font, size and colour. The malformed-input tests
// also call the reader directly, because its return value tells a stop from a full read.
class RtfTest : public ::testing::Test {
protected:
    // Converts the bytes of hex escapes such as \'8E between code pages. It is a member so that it
    // exists for the whole of a test, during writing as well as reading.
    TextConvertSystem system;
    TestDefaults field;

    // With the default arguments the whole list is written. Positions count across paragraphs, and
    // a paragraph break takes one position.
    std::string write(KvParagraph *list, int32_t start = 0, int32_t end = kKvRichTextEnd) {
        KvAutoString rtf;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a string.
        EXPECT_TRUE(KvRtfWrite(list, start, end, field.defaults, rtf.OutRef()));
        return Bytes(rtf);
    }
    // The result has one line per paragraph: its attributes in square brackets, then each run as
    // quoted text with its attributes in braces. An empty paragraph is a bare "[]", so {\rtf1
    // a\par\par b} gives three lines. The reader is not told the defaults; they go to Describe
    // alone.
    std::string read(const std::string &rtf) {
        ParagraphList list(KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(rtf.data()),
                                             uint32_t(rtf.size())));
        return Describe(list.head, field.defaults);
    }

    // Depth counts from 1 here, while RTF's \ilvl counts from 0: depth 1 is written as \ilvl0.
    // Descriptions show the pair as list=style.depth.
    static void list(KvParagraph *p, uint32_t style, uint32_t depth) {
        p->setListStyle(style);
        p->setListDepth(depth);
    }

    // Every paragraph and character attribute RTF carries.
    void richList(ParagraphList &text) {
        // The runs of this paragraph follow each other on purpose: each one drops something the
        // run before it had, so the writer has to emit resets as well as settings.
        KvParagraph *p = text.add();
        KvParagraphAttrs *a = p->ensureAttributes();
        a->setAlignment(1);
        // Each of the five attributes given a value in this paragraph has its bit raised here. An
        // attribute added to the list needs both its bit and its value.
        a->flags |= kKvParagraphAttrTextAlign | kKvParagraphAttrLeftIndent | kKvParagraphAttrRightIndent |
                    kKvParagraphAttrSpaceAbove | kKvParagraphAttrSpaceBelow;
        a->leftIndent = 10;
        a->rightIndent = 5;
        a->spaceAbove = 3;
        a->spaceBelow = 4;
        KvAutoName times(Name("Times"));
        KvBlock *b = ParagraphList::run(p, u"Big");
        b->setTextFont(times);
        b->setTextSize(16);
        // 0x57 is the style the reader gives for \b, as the tests of foreign RTF show.
        // Descriptions print styles in hexadecimal, so this one reads style=57.
        b->setTextStyle(0x57);
        b = ParagraphList::run(p, u" red");
        KvColor red = Rgb(0xFF0000);
        b->setForeColor(&red);
        // 0x55 is the base the other styles here are built on. With italic and underline added it
        // prints as style=1155.
        b->setTextStyle(0x55 | kKvTextStyleItalic | kKvTextStyleUnderline);
        b = ParagraphList::run(p, u"link");
        // Backslash and braces are RTF syntax, so inside the quoted field argument they must come
        // out as \'5C, \'7B and \'7D. Written raw, they would break the group structure.
        b->setLinkText(Str(u"C:\\a{b}"));
        // The link style decides the kind of field: link text with it becomes HYPERLINK, and link
        // text without it, as on the next run, becomes OXANCHOR. The reader restores the style for
        // the first kind and not for the second.
        b->setTextStyle(0x55 | kKvTextStyleLink);
        b = ParagraphList::run(p, u"anchor");
        b->setLinkText(Str(u"x"));
        b = ParagraphList::run(p, u"meta");
        KvAutoString meta(Str(u"m1"));
        b->setMetadata(KvValueRef(meta.Get()));

        p = text.add();
        a = p->ensureAttributes();
        // The second paragraph covers what the first leaves out: box, padding and background.
        // Lengths are written at 20 twips to the unit, so the border of 2 becomes \brdrw40 and the
        // padding of 3 becomes \brdsp60.
        a->flags |= kKvParagraphAttrBorderWidth | kKvParagraphAttrBorderColor | kKvParagraphAttrPadding |
                    kKvParagraphAttrBackColor | kKvParagraphAttrTextAlign;
        a->setAlignment(2);
        a->borderWidth = 2;
        a->borderColor = 0x0000FF;
        a->padding = 3;
        a->backColor = 0x00FF00;
        // A negative shift is written as \super and a positive one as \sub, without the amount.
        // The round trip holds here because 4 in either direction is what the reader gives back; a
        // shift of 2 would not return as 2.
        ParagraphList::run(p, u"up")->setTextShift(-4);
        ParagraphList::run(p, u"down")->setTextShift(4);
        ParagraphList::run(p, u"out")->setTextStyle(0x55 | kKvTextStyleStrikeout);
        KvColor yellow = Rgb(0xFFFF00);
        // A run background is written as a group of its own, {\cb5\chcbpat5 hi}, so it ends with
        // the closing brace and needs no reset.
        ParagraphList::run(p, u"hi")->setBackColor(&yellow);

        list(text.add(u"one"), kKvListStyleDisc, 1);
        list(text.add(u"two"), kKvListStyleDecimal, 2);
        // The skip style is a paragraph that continues a list item without a label. The reader
        // takes an empty \listtext label as this style, number 9 in descriptions.
        list(text.add(u"cont"), kKvListStyleSkip, 2);
        list(text.add(u"three"), kKvListStyleUpperRoman, 1);
        p = text.add(u"\u00E9\u20AC\u03C9 e\u0301");
        a = p->ensureAttributes();
        // Paragraph metadata is written as an OXLINEMETADATA field whose result encloses the
        // paragraph's whole text.
        a->flags |= kKvParagraphAttrMetadata;
        a->metadata = Str(u"pm").Take();
    }
};

TEST_F(RtfTest, WritesHeaderTablesAndNativeText) {
    ParagraphList text;
    // Each character needs its own treatment: é becomes \'8E in Mac Roman, the braces and the
    // backslash become hex escapes, and the vertical tab becomes \line, which breaks the line
    // without ending the paragraph.
    text.add(u"\u00E9{a\\b}\u000B");
    EXPECT_EQ(write(text.head), "{\\rtf1\\mac {\\fonttbl{\\f0\\fnil \\fcharset77 Helvetica;}}\n"
                                "{\\colortbl;\\red0\\green0\\blue0;}\n"
                                "\\pard \\f0 \\fs18 \\cf1 \\'8E\\'7Ba\\'5Cb\\'7D\\line \n}");
}

TEST_F(RtfTest, WritesOnlyWhatChangesBetweenRuns) {
    ParagraphList text;
    KvParagraph *p = text.add(u"a");
    // 12 is already the default size, so no \fs word appears and b joins a in the output. A size
    // of 12 pixels is 9 points, hence the \fs18 in half points at the start.
    ParagraphList::run(p, u"b")->setTextSize(12);
    ParagraphList::run(p, u"c")->setTextShift(-2);
    ParagraphList::run(p, u"d")->setTextShift(3);
    // Going back to no shift needs an explicit \nosupersub, since \sub would otherwise stay in
    // force.
    ParagraphList::run(p, u"e");
    ParagraphList::run(p, u"\u03C9\U0001F600");
    // \pard resets paragraph formatting and leaves character formatting alone, so the second
    // paragraph repeats neither font, size nor colour.
    text.add(u"x");
    std::string rtf = write(text.head);
    EXPECT_NE(rtf.find("\\pard \\f0 \\fs18 \\cf1 ab\\super c\\sub d\\nosupersub e\\u969?\\u55357?\\u56832?\n"
                       "\\par \\pard x\n}"),
              std::string::npos)
        << rtf;
}

TEST_F(RtfTest, WritesLinksMetadataAndBackgroundsAsGroups) {
    ParagraphList text;
    richList(text);
    std::string rtf = write(text.head);
    const char *const pieces[] = {
        "{\\fonttbl{\\f0\\fnil \\fcharset77 Times;}{\\f1\\fnil \\fcharset77 Helvetica;}}",
        "{\\field{\\*\\fldinst HYPERLINK \"C:\\'5Ca\\'7Bb\\'7D\"}{\\fldrslt \\i0 \\ul0 \\cf1 link}}",
        "{\\field{\\*\\fldinst OXANCHOR \"x\"}{\\fldrslt \\i0 \\ul0 \\cf1 anchor}}",
        "{\\field{\\*\\fldinst OXMETADATA \"m1\"}{\\fldrslt \\i0 \\ul0 \\cf1 meta}}",
        "{\\strike0 \\cb5\\chcbpat5 hi}",
        "\\pard \\cbpat4 \\box\\brdrw40\\brdrcf3\\brdsp60 \\qr ",
        "{\\field{\\*\\fldinst OXLINEMETADATA \"pm\"}{\\fldrslt \\'8E\\'DB\\u969? \\'8E}}\n}",
        "\\pard \\fi-0 ",
    };
    for (const char *piece : pieces) {
        // The last piece must be absent, unlike the others: a paragraph with no first-line indent
        // must not get an \fi word with a negative zero.
        if (std::string(piece) == "\\pard \\fi-0 ")
            EXPECT_EQ(rtf.find(piece), std::string::npos) << rtf;
        else
            EXPECT_NE(rtf.find(piece), std::string::npos) << piece << "\n" << rtf;
    }
    // The brace that closes the document must still come last when the final paragraph ends in a
    // field group.
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "\n}");
}

TEST_F(RtfTest, WriterOutputReadsBackWithItsAttributes) {
    ParagraphList text;
    richList(text);
    // The output equals richList apart from the last é, which is composed. Paragraph colours print
    // without leading zeros, so 0x0000FF shows as FF. Font and size show on the first run alone,
    // because the other runs have the defaults.
    EXPECT_EQ(read(write(text.head)),
              "[align=1 left=10 right=5 above=3 below=4]'Big'{font=Times size=16 style=57}' red'{style=1155 "
              "fg=FF0000}'link'{style=4055 link=C:\\a{b}}'anchor'{link=x}'meta'{meta=m1}\n"
              "[align=2 back=FF00 border=2 bordercolor=FF padding=3]'up'{shift=-4}'down'{shift=4}'out'{style="
              "2055}'hi'{bg=FFFF00}\n"
              "[list=1.1]'one'\n"
              "[list=4.2]'two'\n"
              "[list=9.2]'cont'\n"
              "[list=8.1]'three'\n"
              "[meta=pm]'\u00E9\u20AC\u03C9 \u00E9'");
}

TEST_F(RtfTest, ListsOfEveryStyleAndDepthReadBack) {
    ParagraphList text;
    for (uint32_t depth = 1; depth <= 11; depth++) {
        // The styles from disc to upper roman are the numbers 1 to 8, so eleven depths give 88
        // paragraphs. The skip style, 9, lies outside the range because it has no label of its
        // own.
        for (uint32_t style = kKvListStyleDisc; style <= kKvListStyleUpperRoman; style++)
            list(text.add(u"x"), style, depth);
    }
    ParagraphList back(KvRtfToParagraphs(nullptr, nullptr, 0));
    std::string rtf = write(text.head);
    // This local hides the fixture's read. The paragraphs themselves are needed here, not their
    // description.
    ParagraphList read(KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(rtf.data()), uint32_t(rtf.size())));
    KvParagraph *p = read.head;
    for (uint32_t depth = 1; depth <= 11; depth++) {
        for (uint32_t style = kKvListStyleDisc; style <= kKvListStyleUpperRoman; style++) {
            EXPECT_EQ(p->getListStyle(), style) << depth;
            // RTF has nine list levels, \ilvl0 to \ilvl8, so depths 10 and 11 are flattened to 9
            // while their style is kept.
            EXPECT_EQ(p->getListDepth(), std::min(depth, 9u)) << "depths past 9 come back as 9";
            // The walk relies on these loops running in the same order as the loops that built the
            // text.
            p = p->next();
        }
    }
}

TEST_F(RtfTest, TwoSeparateListsWithOneShapeKeepTheirOwnEntries) {
    ParagraphList text;
    list(text.add(u"a"), kKvListStyleDecimal, 1);
    text.add(u"gap");
    list(text.add(u"b"), kKvListStyleDecimal, 1);
    list(text.add(u"c"), kKvListStyleLowerLatin, 1);
    std::string rtf = write(text.head);
    // The numbers show that entries are not shared: a takes the first, b after the gap takes the
    // second although its shape is the same, and the change to letters makes c the third, \ls3.
    // Sharing the entry would give c \ls2 and join b to the first list. The label of c starts
    // again at "a.".
    EXPECT_NE(rtf.find("\\ls3\\ilvl0{\\listtext\\tab a.\\tab}"), std::string::npos) << rtf;
    EXPECT_EQ(read(rtf), "[list=4.1]'a'\n[]'gap'\n[list=4.1]'b'\n[list=5.1]'c'");
}

TEST_F(RtfTest, WritesARangeWithTheHeaderFirst) {
    ParagraphList text;
    text.add(u"hello");
    text.add(u"world");
    // "hello" fills positions 0 to 4, its break is 5 and "world" starts at 6. The range from 3 up
    // to but not including 8 is therefore "lo", the break and "wo". The font and colour tables are
    // written in full even for part of the text.
    EXPECT_EQ(write(text.head, 3, 8), "{\\rtf1\\mac {\\fonttbl{\\f0\\fnil \\fcharset77 Helvetica;}}\n"
                                      "{\\colortbl;\\red0\\green0\\blue0;}\n"
                                      "\\pard \\f0 \\fs18 \\cf1 lo\n\\par \\pard wo\n}");
}

TEST_F(RtfTest, TheWindowsPlayerWritesAnsiAndReadsItBack) {
    // Stays in force to the end of the test, so both the writing and the reading run as the
    // Windows player.
    PlatformRecordScope windows(kKvPlatformRecordWin);
    ParagraphList text;
    text.add(u"\u00E9\u20AC\u0153");
    std::string rtf = write(text.head);
    // rfind with position 0 can match at the start alone, so this is a starts-with check. Charset
    // 0 goes with \ansi as charset 77 goes with \mac.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi {\\fonttbl{\\f0\\fnil \\fcharset0 Helvetica;}}", 0), 0u) << rtf;
    // The bytes are Windows-1252: é is E9, € is 80 and œ is 9C.
    EXPECT_NE(rtf.find("\\'E9\\'80\\'9C"), std::string::npos) << rtf;
    EXPECT_EQ(read(rtf), "[]'\u00E9\u20AC\u0153'");
}

// Other programs' RTF and the reader's edge cases.
TEST_F(RtfTest, ReadsForeignRtf) {
    // Bytes are decoded by the font's charset, then by the document's code page. \fcharset77 makes
    // \'8e an é even under \ansi, and a font without a charset follows \mac. A font number missing
    // from the table means Windows-1252, so \'e9 is é there although the document says \mac.
    struct Case {
        const char *name;
        std::string rtf;
        // Paragraph formatting is fixed once the first run is delivered. In "ab\b c\qc d\par e"
        // the style change delivers "ab", so the \qc that follows centres the paragraph of e and
        // not its own.
        std::string paragraphs;
    } cases[] = {
        {"plain text without RTF is one paragraph", "one\ntwo", "[]'onetwo'"},
        {"a trailing par adds no paragraph", "{\\rtf1 a\\par b\\par}", "[]'a'\n[]'b'"},
        {"an empty paragraph between two", "{\\rtf1 a\\par\\par b}", "[]'a'\n[]\n[]'b'"},
        {"a unicode escape drops its fallback", "{\\rtf1 \\u8226?x}", "[]'\u2022x'"},
        {"a group close right after u still closes", "{\\rtf1 {\\b \\u8226}x}", "[]'\u2022'{style=57}'x'"},
        {"uc0 keeps what follows", "{\\rtf1\\uc0 \\u233 x}", "[]'\u00E9x'"},
        {"uc2 skips two", "{\\rtf1\\uc2 \\u233\\'41\\'42x}", "[]'\u00E9x'"},
        {"a table row is one paragraph of tab-separated cells",
         "{\\rtf1 a\\cell b\\cell\\row c}", "[]'a\tb'\n[]'c'"},
        {"an unknown font is no font in Windows-1252", "{\\rtf1\\mac {\\fonttbl{\\f0 A;}}\\f9 \\'e9}",
         "[]'\u00E9'"},
        {"a font without charset takes the document's code page",
         "{\\rtf1\\mac {\\fonttbl{\\f0 A;}}\\f0 \\'8e}", "[]'\u00E9'{font=A}"},
        {"charset 77 reads Mac Roman", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset77 A;}}\\f0 \\'8e}",
         "[]'\u00E9'{font=A}"},
        {"cf0 with an empty first entry is no colour",
         "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf0 a\\cf1 b}", "[]'a''b'{fg=FF0000}"},
        {"colour components clamp and keep their values",
         "{\\rtf1{\\colortbl\\red999\\green-5\\blue3;\\blue4;}\\cf1 a\\cf0 b\\cf-1 c}",
         "[]'a'{fg=FF0004}'b'{fg=FF0003}'c'"},
        {"an empty list label makes a continuation paragraph",
         "{\\rtf1 \\pard{\\listtext\\tab  \\tab}x}", "[list=9.1]'x'"},
        {"legacy numbering", "{\\rtf1 \\pard{\\*\\pn\\pnlvlbody\\pndec}x\\par\\pard{\\*\\pn\\pnlvl3{\\pntxtb \\'b7}}y}",
         "[list=4.1]'x'\n[list=1.3]'y'"},
        {"a hyperlink field", "{\\rtf1 {\\field{\\*\\fldinst{ HYPERLINK \"http://x\" }}{\\fldrslt go}} on}",
         "[]'go'{style=4055 link=http://x}' on'"},
        {"a field without a quoted argument does nothing", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt go}}}",
         "[]'go'"},
        {"line metadata", "{\\rtf1 {\\field{\\*\\fldinst OXLINEMETADATA \"pm\"}{\\fldrslt a}}}", "[meta=pm]'a'"},
        {"paragraph words after a style change apply to the next paragraph",
         "{\\rtf1 ab\\b c\\qc d\\par e}", "[]'ab''cd'{style=57}\n[align=1]'e'{style=57}"},
        {"skipped destinations", "{\\rtf1{\\info{\\title T}}{\\*\\generator G;}{\\stylesheet{S;}}x}", "[]'x'"},
        {"unknown words and symbols are ignored", "{\\rtf1\\foo\\bar12 \\~x\\-y}", "[]'xy'"},
        {"binary data is text", "{\\rtf1 \\bin3 a{}b}", "[]'a{}b'"},
        {"quotes and bullets", "{\\rtf1 \\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
         "[]'\u2018\u2019\u201C\u201D\u2022'"},
        {"a line break character ends the paragraph", "{\\rtf1 a\\u8232?b}", "[]'a'\n[]'b'"},
        {"half points to pixels", "{\\rtf1\\fs25 a}", "[]'a'{size=16}"},
    };
    // Two values worth tracing. Colour components clamp to 0 to 255 and carry over to the next
    // entry: \red999\green-5\blue3 is FF0003, and the next entry, which sets just \blue4, is
    // FF0004. Sizes go from half points to pixels by two thirds and lose the fraction: \fs25 is
    // 16.67, so 16.
    for (const Case &c : cases)
        EXPECT_EQ(read(c.rtf), c.paragraphs) << c.name;
}

// Malformed input: a clear stop or a clean end, never a crash or a hang.
TEST_F(RtfTest, MalformedAndHostileInputEndsCleanly) {
    // A stop discards the paragraph being read and keeps those already finished, which is why most
    // stopping cases place a \par before the error and expect 'ab' without the c.
    struct Case {
        const char *name;
        // The NUL case gives its length, 20 bytes, because a string built from a plain literal
        // would end at the NUL and never show it to the reader.
        std::string rtf;
        // The reader's own return value: true when it consumed all the input, false when it
        // stopped. Groups left open at the end and closes without an open still count as whole.
        bool whole;
        // The limits are tested from both sides: a word of 31 letters is skipped and one of 32
        // stops; a number of 10 digits saturates and one of 20 characters stops. The saturated \fs
        // ends as the largest 16-bit size, 65535.
        std::string paragraphs;
    } cases[] = {
        {"an unbalanced close pops nothing", "}}a}{\\b b", true, "[]'a''b'{style=57}"},
        {"a truncated hex escape stops", "{\\rtf1 ab\\par c\\'4", false, "[]'ab'"},
        {"a bad hex digit stops", "{\\rtf1 ab\\par c\\'4z}", false, "[]'ab'"},
        {"a backslash at the end stops", "{\\rtf1 ab\\par c\\", false, "[]'ab'"},
        {"a NUL inside a word stops", std::string("{\\rtf1 ab\\par c\\pa\0r}", 20), false, "[]'ab'"},
        {"a word of 32 letters stops", "{\\rtf1 ab\\par \\" + std::string(32, 'a') + " c}", false, "[]'ab'"},
        {"a word of 31 letters is skipped", "{\\rtf1 a\\" + std::string(31, 'a') + " c}", true, "[]'ac'"},
        {"a parameter of 20 characters stops", "{\\rtf1 ab\\par \\fs" + std::string(20, '9') + " c}", false,
         "[]'ab'"},
        {"a huge parameter saturates", "{\\rtf1\\fs9999999999 a\\fs-9999999999 b}", true,
         "[]'a'{size=65535}'b'"},
        {"a bin count past the input ends there", "{\\rtf1 a\\bin2147483647 xyz", true, "[]'axyz'"},
        {"a negative bin count is no binary data", "{\\rtf1 \\bin-5 a}", true, "[]'a'"},
        {"an unknown list override is no list", "{\\rtf1{\\*\\listtable}\\ls99 x}", true, "[]'x'"},
    };
    for (const Case &c : cases) {
        ParagraphList builder;
        KvParagraphListBuilder into(nullptr);
        into.addParagraph(nullptr);
        // Calls the reader below KvRtfToParagraphs, which returns paragraphs and so does not say
        // whether the input was read to its end.
        EXPECT_EQ(KvRtfRead(reinterpret_cast<const uint8_t *>(c.rtf.data()), uint32_t(c.rtf.size()),
                            KvParagraphListBuilder::rtfCallback, &into),
                  c.whole)
            << c.name;
        // The same bytes again through the conversion: a stopped read still has to hand over its
        // finished paragraphs.
        EXPECT_EQ(read(c.rtf), c.paragraphs) << c.name;
    }
}

TEST_F(RtfTest, NestingDeeperThanTheReaderKeepsStops) {
    // 256 open groups is the deepest nesting accepted; one more makes the reader stop instead of
    // growing its state.
    std::string within = std::string(256, '{') + "a" + std::string(256, '}');
    std::string deeper = std::string(257, '{') + "a" + std::string(257, '}');
    KvParagraphListBuilder into(nullptr);
    EXPECT_TRUE(KvRtfRead(reinterpret_cast<const uint8_t *>(within.data()), uint32_t(within.size()),
                          KvParagraphListBuilder::rtfCallback, &into));
    EXPECT_FALSE(KvRtfRead(reinterpret_cast<const uint8_t *>(deeper.data()), uint32_t(deeper.size()),
                           KvParagraphListBuilder::rtfCallback, &into));
    // 20000 groups side by side never go deeper than one. The builder is the one used for the
    // stopped read, so this also shows that depth starts afresh with each call.
    std::string wide;
    for (int i = 0; i < 20000; i++)
        wide += "{\\b x}";
    EXPECT_TRUE(KvRtfRead(reinterpret_cast<const uint8_t *>(wide.data()), uint32_t(wide.size()),
                          KvParagraphListBuilder::rtfCallback, &into))
        << "groups that close are no depth";
}

TEST(TextCodepage, DecodesThroughThePlatform) {
    TextConvertSystem system;
    KvUnichar units[8];
    uint32_t written = 0;
    // One ASCII byte, on which the code pages agree, and two high bytes on which they differ: 80
    // is € in Windows-1252, Ä in Mac Roman and U+0080 when bytes are taken as they are.
    const uint8_t bytes[] = {0x41, 0x80, 0xE9};
    ASSERT_TRUE(KvTextDecodeCodepage(kKvCodepageWindows + 1252, bytes, 3, units, sizeof units, written));
    // Both the capacity passed in and the count returned are in bytes, so the count is halved to
    // get UTF-16 units.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(units), written / 2), u"A\u20AC\u00E9");
    ASSERT_TRUE(KvTextDecodeCodepage(kKvCodepageMacRoman, bytes, 3, units, sizeof units, written));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(units), written / 2), u"A\u00C4\u00C8");
    ASSERT_TRUE(KvTextDecodeCodepage(kKvCodepageBytes, bytes, 3, units, sizeof units, written));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(units), written / 2), u"A\u0080\u00E9");
    // An unsupported code page counts as success with no text, which is different from the failure
    // for a buffer that is too small.
    EXPECT_TRUE(KvTextDecodeCodepage(kKvCodepageSymbol, bytes, 3, units, sizeof units, written));
    EXPECT_EQ(written, 0u) << "a code the platform cannot name gives no text";
    // Four bytes hold two units and the text needs three. The call fails but reports 6, so a
    // caller can allocate that much and try again.
    EXPECT_FALSE(KvTextDecodeCodepage(kKvCodepageBytes, bytes, 3, units, 4, written));
    EXPECT_EQ(written, 6u) << "the size needed";
}

} // namespace
