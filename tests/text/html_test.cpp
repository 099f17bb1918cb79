// HTML text: the writer's exact shapes, paragraph lists read back from it,
// ordinary HTML from elsewhere, and malformed input.
#include "tests/text/rich_text_support.h"

#include "engine/text/html_entities.h"
#include "engine/text/text_style.h"
#include "foundation/kv_data.h"

namespace {

// Checks both directions between paragraphs and HTML. The write helper returns the writer's bytes
// for a paragraph list; read parses bytes and returns a short description of the result. In a
// description, square brackets hold a paragraph's attributes, quotes its text and braces a run's
// style, with a line feed between paragraphs. Expected values are compared as whole strings, so a
// change in attribute order or spacing also shows.
class HtmlTest : public ::testing::Test {
protected:
    TextConvertSystem system;
    TestDefaults field;

    // With effective false only attributes that are set are written; with true the writer also
    // fills in values from the defaults.
    std::string write(KvParagraph *list, bool effective = false, int32_t start = 0, int32_t end = kKvRichTextEnd) {
        KvAutoString html;
        EXPECT_TRUE(KvHtmlWrite(list, start, end, effective, field.defaults, html.OutRef()));
        return Bytes(html);
    }
    // Native bytes, as data.
    std::string read(const std::string &html) {
        // The bytes are wrapped as data and not as a string, because the reader picks the encoding
        // by the kind of value: data is taken as native bytes, a string as UTF-8.
        KvAutoData data;
        KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(html.data()), uint32_t(html.size()), data.OutRef());
        ParagraphList list(KvHtmlToParagraphs(nullptr, KvValueRef(data.Get())));
        return Describe(list.head, field.defaults);
    }
    static void list(KvParagraph *p, uint32_t style, uint32_t depth) {
        p->setListStyle(style);
        p->setListDepth(depth);
    }
};

TEST_F(HtmlTest, PlainParagraphsAreBareAndAscii) {
    ParagraphList text;
    text.add(u"a<b");
    text.add(u"\u00E9\u20AC");
    // A line feed separates the paragraphs and none follows the last.
    EXPECT_EQ(write(text.head), "<p>a&lt;b</p>\n<p>&eacute;&euro;</p>");
}

// Characters with an entity name are written by name and the rest by decimal number. U+0100 has no
// name and becomes 256, and U+1F600 is one reference, 128512, although it takes two UTF-16 units.
// Tab and 127 are ASCII but are written as numbers too.
TEST_F(HtmlTest, EscapesEveryCodePointOutsideAscii) {
    ParagraphList text;
    text.add(u"&>\"\t\u007F\u0096\u00A0\u00FF\u0152\u2666\u0100\U0001F600");
    EXPECT_EQ(write(text.head),
              "<p>&amp;&gt;\"&#9;&#127;&#150;&nbsp;&yuml;&OElig;&diams;&#256;&#128512;</p>");
}

TEST_F(HtmlTest, WritesCharacterTagsInTheirNestingOrder) {
    ParagraphList text;
    KvParagraph *p = text.add();
    KvBlock *b = ParagraphList::run(p, u"x");
    // The 0x57 in this style is what gives the bold tag, and reading a bold tag gives 57 back. The
    // link bit makes the anchor an href.
    b->setTextStyle(0x57 | kKvTextStyleItalic | kKvTextStyleLink);
    b->setLinkText(Str(u"a\"b"));
    KvAutoString meta(Str(u"m"));
    b->setMetadata(KvValueRef(meta.Get()));
    // The byte 8E is an e with an acute accent in the native encoding used here, so the face name
    // comes out with an entity while its quotes are escaped.
    KvAutoName face(Name("Odd \"Face\" \x8E"));
    b->setTextFont(face);
    b = ParagraphList::run(p, u"y");
    b->setTextStyle(0x57 | kKvTextStyleItalic);
    // A negative shift is written as sup and keeps its sign in the attribute.
    b->setTextShift(-3);
    KvColor red = Rgb(0xFF0000);
    b->setForeColor(&red);
    b = ParagraphList::run(p, u"z");
    b->setTextStyle(0x35 | kKvTextStyleBox);
    // This run has link text but no link bit, so its anchor is written with name instead of href.
    b->setLinkText(Str(u"n"));
    EXPECT_EQ(write(text.head), "<p><a href=\"a&quot;b\"><span metadata=\"m\"><i><b><font face=\"Odd &quot;Face&quot; "
                                "&eacute;\">x</font></b></i></span></a><i><b><sup shift=\"-3\"><font color=\"#FF0000\">"
                                "y</font></sup></b></i><a name=\"n\"><condensed><box>z</box></condensed></a></p>");
}

TEST_F(HtmlTest, WritesParagraphAttributesOwnAndEffective) {
    ParagraphList text;
    KvParagraph *p = text.add(u"a");
    KvParagraphAttrs *a = p->ensureAttributes();
    // The flags say which attributes the paragraph has itself. The values set below are written in
    // the first check because their flags are on here.
    a->flags |= kKvParagraphAttrTextAlign | kKvParagraphAttrBackColor | kKvParagraphAttrHidden |
                kKvParagraphAttrMetadata | kKvParagraphAttrTabStops | kKvParagraphAttrVGrid;
    a->setAlignment(3);
    a->backColor = 0x102030;
    // Yes-or-no attributes need two marks: the flag above says the attribute is set, and this bit
    // says it is true. In the effective output an attribute that is false can appear in a negative
    // form, such as nohgrid.
    a->booleans |= kKvParagraphHidden | kKvParagraphVGrid;
    // Take releases the string from its holder, so the reference passes to the attributes. The
    // array of tab stops below is handed over in the same way and is not deleted here.
    a->metadata = Str(u"<m>").Take();
    a->tabStops = new uint16_t[2]{20, 50};
    a->tabStopCount = 2;
    EXPECT_EQ(write(text.head), "<p metadata=\"&lt;m&gt;\" align=\"justify\" tabstops=\"20,50\" bgcolor=\"#102030\" vgrid "
                                "hidden>a</p>");
    // The same paragraph again, now with values for the attributes it does not have, such as zero
    // indents and the font. The shift of 0 is written as sub, since only a negative shift gives
    // sup.
    EXPECT_EQ(write(text.head, true),
              "<p metadata=\"&lt;m&gt;\" align=\"justify\" firstindent=\"0\" leftindent=\"0\" rightindent=\"0\" "
              "spaceabove=\"0\" spacebelow=\"0\" tabstops=\"20,50\" tabalign=\"\" bgcolor=\"#102030\" "
              "borderwidth=\"0\" bordercolor=\"#000000\" padding=\"0\" nohgrid vgrid wrap hidden><sub shift=\"0\">"
              "<font face=\"Helvetica\" size=\"12\" color=\"#000000\">a</font></sub></p>");
}

TEST_F(HtmlTest, WritesListsAndItems) {
    ParagraphList text;
    list(text.add(u"a"), kKvListStyleDecimal, 1);
    // The skip style continues an item, so "b" becomes a second paragraph inside the list item of
    // "a" and no new item is opened.
    list(text.add(u"b"), kKvListStyleSkip, 1);
    KvParagraph *p = text.add(u"c");
    list(p, kKvListStyleCircle, 2);
    p->getAttributes()->flags |= kKvParagraphAttrListIndex;
    p->getAttributes()->listIndex = 7;
    // Here the skip style stands at a new depth with no item to continue, so a plain numbered list
    // with an item of its own is opened for "d".
    list(text.add(u"d"), kKvListStyleSkip, 3);
    // A paragraph outside any list closes all three open lists before it is written.
    text.add(u"e");
    EXPECT_EQ(write(text.head), "<ol type=\"1\">\n<li>\n<p>a</p>\n<p>b</p>\n</li>\n<ul type=\"circle\">\n"
                                "<li value=\"7\"><p>c</p>\n</li>\n<ol>\n<li>\n<p>d</p>\n</li>\n</ol></ul></ol><p>e</p>");
    // The paragraphs form a circular list, so the one before the head is the last, "e".
    list(text.head->prev(), kKvListStyleUpperLatin, 1);
    std::string html = write(text.head);
    // 39 is the length of the expected ending, so only the part written for the last paragraph is
    // compared.
    EXPECT_EQ(html.substr(html.size() - 39), "<ol type=\"A\">\n<li>\n<p>e</p>\n</li>\n</ol>") << html;
}

// Writes attributes of many kinds and reads them back, so writer and reader must agree on each of
// them. Negative indents and a link with an ampersand and angle brackets test signs and escaping
// on the way.
TEST_F(HtmlTest, WriterOutputReadsBackWithItsAttributes) {
    ParagraphList text;
    KvParagraph *p = text.add();
    KvParagraphAttrs *a = p->ensureAttributes();
    a->flags |= kKvParagraphAttrTextAlign | kKvParagraphAttrLeftIndent | kKvParagraphAttrBorderColor |
                kKvParagraphAttrBorderWidth | kKvParagraphAttrPadding | kKvParagraphAttrDontWrap |
                kKvParagraphAttrHGrid | kKvParagraphAttrSpaceBelow | kKvParagraphAttrTabAlign;
    a->setAlignment(2);
    a->leftIndent = -7;
    a->borderColor = 0xABCDEF;
    a->borderWidth = 3;
    a->padding = 4;
    a->spaceBelow = 9;
    a->booleans |= kKvParagraphDontWrap | kKvParagraphHGrid;
    // The array goes to the attributes together with its count, and the two must match.
    a->tabAligns = new int32_t[2]{1, 2};
    a->tabAlignCount = 2;
    p->setFirstIndent(-5);
    KvBlock *b = ParagraphList::run(p, u"bold");
    b->setTextStyle(0x37);
    b = ParagraphList::run(p, u"&link");
    b->setLinkText(Str(u"http://x/?a=1&b=<2>"));
    b->setTextStyle(0x55 | kKvTextStyleLink | kKvTextStyleUnderline | kKvTextStyleStrikeout);
    b = ParagraphList::run(p, u"img");
    b->setImageSource(Str(u"pic.png"));
    // This single run comes back as two with equal styles, because the first letter exists in the
    // native encoding and the omega does not.
    b = ParagraphList::run(p, u"\u00E9\u03C9");
    KvColor c = Rgb(0x123456);
    b->setBackColor(&c);
    b->setTextSize(20);
    b->setTextShift(2);
    KvAutoName face(Name("Courier"));
    b->setTextFont(face);
    p = text.add(u"tail");
    p->setListIndent(30);
    // The style and depth set here are what the description shows as 7.2.
    list(p, kKvListStyleLowerRoman, 2);
    EXPECT_EQ(read(write(text.head)),
              "[align=2 first=-5 left=-7 below=9 tabalign=1,2 border=3 bordercolor=ABCDEF padding=4 hgrid nowrap]"
              "'bold'{style=37}'&link'{style=7055 link=http://x/?a=1&b=<2>}'img'{img=pic.png}"
              "'\u00E9'{font=Courier size=20 bg=123456 shift=2}'\u03C9'{font=Courier size=20 bg=123456 shift=2}\n"
              "[list=7.2 listindent=30]'tail'");
}

// The descriptions show a list as style, full stop and depth, so 4.1 is a decimal item at depth 1,
// and 9 is the skip style that marks a continued item. The br and second-paragraph cases expect 9
// because they stay in the same item. A closing heading tag ends its paragraph, which puts the
// plain "x" between two headings in one of its own.
TEST_F(HtmlTest, ReadsHtml) {
    struct Case {
        const char *name;
        std::string html;
        // Values that do not fit are brought into range: 99999 becomes 32767, and text that is no
        // number becomes 0. A tag's name runs up to white space, so "br/" is not br, while the
        // slash after a space does no harm. Bold inside condensed gives 37, where plain bold gives
        // 57.
        std::string paragraphs;
    } cases[] = {
        {"the empty input is one empty paragraph", "", "[]"},
        {"an ampersand and a space is text", "a & b &", "[]'a & b &'"},
        {"an unknown entity stays text", "&bogus;&amp;&AMP;", "[]'&bogus;&&AMP;'"},
        {"numeric references, 150 as Windows-1252", "&#150;&#x41;&#65;", "[]'\u2013AA'"},
        {"references past the last code point are text", "&#1114112;&#x110000;", "[]'&#1114112;&#x110000;'"},
        {"an entity name past 17 characters is text", "&abcdefghijklmnopqr;", "[]'&abcdefghijklmnopqr;'"},
        {"a line feed joins lines with a space", "one\ntwo", "[]'one two'"},
        {"inside pre a line feed ends the paragraph", "<pre>one\ntwo</pre>", "[]'one'\n[]'two'"},
        {"a break after an opening tag is ignored", "<b>\nx</b>", "[]'x'{style=57}"},
        {"text between ul and the first li is dropped", "<ul>junk<li>a</li></ul>", "[list=1.1]'a'"},
        {"type A is upper latin, a lower", "<ol type=\"A\"><li>x<li>y</ol><ol type=a><li>z</ol>",
         "[list=6.1]'x'\n[list=6.1]'y'\n[list=5.1]'z'"},
        {"type I and i", "<ol type=I><li>x</ol><ol type=i><li>y</ol>", "[list=8.1]'x'\n[list=7.1]'y'"},
        {"a second paragraph of an item continues it", "<ul><li><p>a</p><p>b</p></li></ul>",
         "[list=1.1]'a'\n[list=9.1]'b'"},
        {"start and value numbers", "<ol start=\"3\"><li>a<li value=9>b</ol>",
         "[list=4.1 index=3]'a'\n[list=4.1 index=9]'b'"},
        {"font size plus two is 20, twelve is 12", "<font size=+2>a</font><font size=\"13\">b</font>",
         "[]'a'{size=20}'b'{size=13}"},
        {"font colours by name and number", "<font color=red bgcolor=\"#00FF00\">a</font>",
         "[]'a'{fg=FF0000 bg=FF00}"},
        {"br glued to its slash is unknown", "a<br/>b", "[]'ab'"},
        {"br with a space before the slash copies the paragraph", "<p align=center>a<br />b</p>",
         "[align=1]'a'\n[align=1]'b'"},
        {"br in a list item continues it", "<ol><li>a<br>b</ol>", "[list=4.1]'a'\n[list=9.1]'b'"},
        {"bold within condensed stays condensed", "<condensed>a<b>b</b></condensed>",
         "[]'a'{style=35}'b'{style=37}"},
        {"headings", "<h1>T</h1>x<h5>s</h5>", "[]'T'{size=34 style=57}\n[]'x'\n[]'s'{style=157}"},
        {"strong and em", "<strong>a</strong><em>b</em>", "[]'a'{style=57}'b'{style=155}"},
        {"sub and sup with and without shift", "<sub>a</sub><sup>b</sup><sup shift=-9>c</sup>",
         "[]'a'{shift=4}'b'{shift=-4}'c'{shift=-9}"},
        {"an anchor with name last has no link bit", "<a href=x name=y>a</a><a>b</a>",
         "[]'a'{link=y}'b'{style=4055}"},
        {"an image run", "<img src=\"p.png\" char=\"*\">x", "[]'*'{img=p.png}'x'"},
        {"unknown tags and attributes are skipped", "<blink foo=1>a</blink><p zap=2 align=right>b",
         "[]'a'\n[align=2]'b'"},
        {"a closing tag with no opening pops nothing", "</b></i>a</font>", "[]'a'"},
        {"a tag cut off ends the scan", "ab<b class=\"x", "[]'ab'"},
        {"numbers that do not parse are 0", "<p leftindent=zz spaceabove=99999>x", "[left=0 above=32767]'x'"},
        {"native bytes above 127", "caf\x8E", "[]'caf\u00E9'"},
        {"a meta naming utf-8 switches", "<meta charset=\"UTF-8\">caf\xC3\xA9", "[]'caf\u00E9'"},
        {"two lines of list items join with no extra space", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>",
         "[list=1.1]'a'\n[list=1.1]'b'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(c.html), c.paragraphs) << c.name;
}

TEST_F(HtmlTest, AUnicodeStringIsReadAsUtf8AndNeverThroughAMeta) {
    // The meta names another charset, but a string is already known to be Unicode. Obeying the tag
    // would garble both letters.
    KvAutoString html(Str(u"<meta charset=latin1>\u00E9\u03C9"));
    ParagraphList list(KvHtmlToParagraphs(nullptr, KvValueRef(html.Get())));
    EXPECT_EQ(Describe(list.head, field.defaults), "[]'\u00E9''\u03C9'");
    KvAutoValue none;
    ParagraphList empty(KvHtmlToParagraphs(nullptr, none));
    EXPECT_EQ(Describe(empty.head, field.defaults), "[]") << "a value that is no text reads as empty";
}

// Opening tags past the limit are not kept, so there are more closing tags than kept entries, and
// the surplus must pop nothing. The "y" shows that the stack is back in order: it is bold, 57,
// with no italic left over.
TEST_F(HtmlTest, StyleEntriesPastTheLimitAreUnknownTags) {
    std::string html;
    for (int i = 0; i < 5000; i++)
        html += "<i>";
    html += "x";
    for (int i = 0; i < 5000; i++)
        html += "</i>";
    html += "<b>y</b>";
    EXPECT_EQ(read(html), "[]'x'{style=155}'y'{style=57}");
}

TEST_F(HtmlTest, TheWindowsPlayerMapsLatinOneToItself) {
    // The scope puts the Windows record in place for this test. Native bytes are then read
    // differently: E9 is the accented e, which the other tests write as 8E, and 80 is the euro
    // sign. All three characters are native, so they form one run.
    PlatformRecordScope windows(kKvPlatformRecordWin);
    ParagraphList text;
    text.add(u"\u00E9\u20AC");
    EXPECT_EQ(write(text.head), "<p>&eacute;&euro;</p>");
    EXPECT_EQ(read("\xE9\x80&eacute;"), "[]'\u00E9\u20AC\u00E9'");
}

TEST(HtmlEntities, TheTableIsSortedAndNamesLookUp) {
    uint32_t count = 0;
    const KvHtmlEntity *entities = KvHtmlEntities(count);
    EXPECT_EQ(count, 253u);
    // The comparison is strict, so it also shows that no code point is listed twice.
    for (uint32_t i = 1; i < count; i++)
        EXPECT_LT(entities[i - 1].codepoint, entities[i].codepoint);
    // Looks each name up again, so a name given to two code points would fail for one of them.
    for (uint32_t i = 0; i < count; i++) {
        KvCodepoint c = 0;
        EXPECT_TRUE(KvHtmlEntityLookup(entities[i].name, uint32_t(strlen(entities[i].name)), c));
        EXPECT_EQ(c, entities[i].codepoint) << entities[i].name;
    }
    KvCodepoint c = 0;
    EXPECT_FALSE(KvHtmlEntityLookup("Amp", 3, c)) << "case is respected";
    // The length is passed separately, and a beginning of a name such as "amp" must not count as a
    // match.
    EXPECT_FALSE(KvHtmlEntityLookup("am", 2, c));
    EXPECT_TRUE(KvHtmlEntityLookup("apos", 4, c));
    EXPECT_EQ(c, 39u);
    EXPECT_STREQ(KvHtmlEntityName(0x3C9), "omega");
    EXPECT_STREQ(KvHtmlEntityName(0x2666), "diams");
    // A code point without a name gives null, the case in which the writer uses a number, as it
    // does for 256 in the escaping test.
    EXPECT_EQ(KvHtmlEntityName(0x100), nullptr);
}

} // namespace
