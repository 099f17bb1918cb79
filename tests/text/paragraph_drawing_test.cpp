// Paragraph drawing through a context that records what it is asked to
// draw (and draws it): decorations, the flagged dash, selection bands, link
// colours, the found box, the composition underline, borders and grid
// lines; and the pixels of a selected paragraph on the real raster.
#include "tests/text/text_test_support.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_colours.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/test_theme.h"

namespace {

// One recorded drawing call. The text, line settings and clip are extras that the comparison
// leaves out, so a test has to check them by themselves.
struct Op {
    std::string kind;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t color = 0;
    std::u16string text;
    uint16_t lineWidth = 0;
    uint16_t lineStyle = 0;
    // Filled in for "text" operations; the other kinds leave it empty.
    KvRectangle clip = {};

    // Declaring the other constructor removes the implicit default one, which record() needs.
    Op() = default;
    Op(std::string k, int32_t px, int32_t py, int32_t w, int32_t h, uint32_t c)
        : kind(std::move(k)), x(px), y(py), width(w), height(h), color(c) {}
    // Compares kind, place, size and colour, the same fields that the six-argument constructor
    // sets, so an expected Op can be written in one line.
    bool operator==(const Op &other) const {
        return kind == other.kind && x == other.x && y == other.y && width == other.width &&
               height == other.height && color == other.color;
    }
};

// Lets a failed expectation print the operation. The stream is set back to decimal, or numbers
// printed afterwards would come out in hex.
std::ostream &operator<<(std::ostream &stream, const Op &op) {
    return stream << op.kind << " " << op.x << "," << op.y << " " << op.width << "x" << op.height << " #" << std::hex
                  << op.color << std::dec;
}

// Keeps the high byte of each 16-bit channel: {0xEEEE, 0, 0} becomes 0xEE0000. Color() is the way
// back, so a colour made by it survives the round trip exactly.
uint32_t Rgb(const KvColor &color) {
    return uint32_t(color.red >> 8) << 16 | uint32_t(color.green >> 8) << 8 | uint32_t(color.blue >> 8);
}

// Each override notes its call and then forwards it to the base class, so one drawing can be
// checked both as a list of operations and as pixels.
class RecordingContext : public KvGraphicsContext {
public:
    // Paints the bitmap white and leaves black as the colour. The calls name the base class,
    // because plain ones would reach the overrides below and put this fill into the record. Black
    // also agrees with the initial value of current.
    RecordingContext() : KvGraphicsContext(400, 160, true) {
        KvGraphicsContext::setForeground(KvColor{0xFFFF, 0xFFFF, 0xFFFF});
        KvGraphicsContext::fillRect(KvRectangle{0, 0, 400, 160}, false);
        KvGraphicsContext::setForeground(KvColor{0, 0, 0});
    }
    // Remembers the colour so that record() can stamp it on the operations that follow.
    void setForeground(const KvColor &color) override {
        current = Rgb(color);
        KvGraphicsContext::setForeground(color);
    }
    void setLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) override {
        lineWidth = width;
        lineStyle = style;
        KvGraphicsContext::setLineAttributes(width, style, cap, join);
    }
    // Replaces the pattern noted before, so a test sees the last one set, not one per line.
    void setDashes(uint16_t phase, const uint8_t *lengths, uint16_t count) override {
        dashes.assign(lengths, lengths + count);
        KvGraphicsContext::setDashes(phase, lengths, count);
    }
    void fillRect(const KvRectangle &rect, bool inside) override {
        record("fill", rect.x, rect.y, rect.width, rect.height);
        KvGraphicsContext::fillRect(rect, inside);
    }
    void drawRect(const KvRectangle &rect, bool inside) override {
        record("rect", rect.x, rect.y, rect.width, rect.height);
        KvGraphicsContext::drawRect(rect, inside);
    }
    // The end point is kept as a distance from the start, so a horizontal line has height 0 and
    // one drawn leftwards has a negative width.
    void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override {
        record("line", x1, y1, x2 - x1, y2 - y1);
        KvGraphicsContext::drawLine(x1, y1, x2, y2);
    }
    // Stores just the UTF-16 units in the range, with x cut to a whole pixel and the clip in force
    // at the call. The clip tells apart the passes that draw one run in several colours.
    void drawTextSubstring(float x, int16_t y, KvStringRef text, KvIndexRange range, KvFont *font, bool opaque,
                           int split, int direction) override {
        Op &op = record("text", int32_t(x), y, 0, 0);
        op.text = Units(text).substr(range.offset, range.length);
        op.clip = getClip();
        KvGraphicsContext::drawTextSubstring(x, y, text, range, font, opaque, split, direction);
    }
    // Whole strings are recorded as "label", which keeps list labels apart from the runs of a
    // paragraph, recorded as "text".
    void drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split, int direction) override {
        Op &op = record("label", int32_t(x), y, 0, 0);
        op.text = Units(text);
        KvGraphicsContext::drawText(x, y, text, font, opaque, split, direction);
    }
    void drawLink(KvStringRef link, const KvRectangle &region) override {
        Op &op = record("link", region.x, region.y, region.width, region.height);
        op.text = Units(link);
        KvGraphicsContext::drawLink(link, region);
    }
    // Stamps the operation with the current colour and line settings. The reference points into
    // the vector and goes stale at the next record() call, so callers fill in their extras before
    // drawing anything else.
    Op &record(const char *kind, int32_t x, int32_t y, int32_t width, int32_t height) {
        Op op;
        op.kind = kind;
        op.x = x;
        op.y = y;
        op.width = width;
        op.height = height;
        op.color = current;
        op.lineWidth = lineWidth;
        op.lineStyle = lineStyle;
        ops.push_back(op);
        return ops.back();
    }
    std::vector<Op> of(const std::string &kind) const {
        std::vector<Op> found;
        for (const Op &op : ops)
            if (op.kind == kind)
                found.push_back(op);
        return found;
    }
    // Since the fixture gives each colour slot its own value, asking for fills of one colour picks
    // out the bands, borders or underlines alone.
    std::vector<Op> ofColor(const std::string &kind, uint32_t color) const {
        std::vector<Op> found;
        for (const Op &op : ops)
            if (op.kind == kind && op.color == color)
                found.push_back(op);
        return found;
    }
    // Reads one pixel as 0xAARRGGBB, opaque white being 0xFFFFFFFF. Rows are taken to be width
    // pixels long without padding, and the position must lie inside the bitmap because it is not
    // checked.
    uint32_t pixel(int x, int y) {
        KvGContextRef g = getGContext();
        return static_cast<const uint32_t *>(KvGContextGetPixelPointer(g))[y * int(KvGContextGetWidth(g)) + x];
    }
    PixelGrid grid() {
        KvGContextRef g = getGContext();
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), KvGContextGetWidth(g),
                                  KvGContextGetHeight(g), KvGContextGetWidth(g) * 4, false);
    }

    uint32_t current = 0;
    uint16_t lineWidth = 0;
    uint16_t lineStyle = 0;
    std::vector<uint8_t> dashes;
    std::vector<Op> ops;
};

// The four colours must stay different from each other, as the tests tell drawing parts apart by
// colour alone.
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kBack = 0xFFFFFF;
constexpr uint32_t kHilite = 0x80C0FF;
constexpr uint32_t kBorder = 0x808080;
constexpr int32_t kX = 10;
constexpr int32_t kY = 5;

// Multiplying by 257 repeats the byte in both halves of the channel: 0x80 becomes 0x8080, and 0xFF
// becomes the full 0xFFFF.
KvColor Color(uint32_t rgb) {
    return KvColor{uint16_t(((rgb >> 16) & 0xFF) * 257), uint16_t(((rgb >> 8) & 0xFF) * 257),
                   uint16_t((rgb & 0xFF) * 257)};
}

class ParagraphDrawingTest : public TextFixture {
protected:
    // The slot colours are pinned here so that expectations do not depend on a default palette.
    // The base class goes first, as the following lines already use the field.
    void SetUp() override {
        TextFixture::SetUp();
        field->setColor(kKvColorSlotForeground, Color(kText), nullptr);
        field->setColor(kKvColorSlotBackground, Color(kBack), nullptr);
        field->setColor(kKvColorSlotHilite, Color(kHilite), nullptr);
        field->setColor(kKvColorSlotBorder, Color(kBorder), nullptr);
        setLayoutWidth(300);
    }
    // Draws every paragraph of the text from the top.
    void draw(RecordingContext &context) {
        // The paragraphs form a ring, so the loop ends on coming back to the head. At least one
        // paragraph must exist.
        KvParagraph *head = field->getParagraphs();
        int32_t y = kY;
        KvParagraph *p = head;
        do {
            // The layout comes before the height is read, because the height depends on how the
            // text wraps.
            p->layout(false, false);
            KvParagraphDrawInfo info;
            info.x = kX;
            info.y = y;
            info.textWidth = field->getLayoutWidth();
            info.height = p->getHeight(0);
            info.textStyle = kKvTextStylePlain;
            // Each paragraph gets the same found and composition offsets, so the tests that set
            // them use a single paragraph.
            info.foundStart = foundStart;
            info.foundEnd = foundEnd;
            info.compositionStart = compositionStart;
            info.compositionEnd = compositionEnd;
            info.clauseStart = clauseStart;
            info.clauseEnd = clauseEnd;
            p->draw(&context, info);
            // The next paragraph starts where this one ends, spaces and borders included in the
            // height.
            y += info.height;
            p = p->next();
        } while (p != head);
    }
    // The baseline row of the first line at the top of the text. With an ascent of 10 it is 5 + 10
    // - 1 = 14.
    int32_t baseline() { return int32_t(std::ceil(kY + ascent() - 1)); }
    static int32_t floorInt(float value) { return int32_t(std::floor(value)); }
    static int32_t ceilInt(float value) { return int32_t(std::ceil(value)); }
    // Asks the field for the colour, so a test can name the slot it expects instead of repeating a
    // value.
    uint32_t slotColor(uint32_t slot) {
        KvColor color = {};
        void *pattern = nullptr;
        int32_t x = 0, y = 0;
        field->getColorOrPattern(slot, false, false, color, pattern, x, y, nullptr, false);
        return Rgb(color);
    }

    // Equal start and end mean an empty range, so by default neither a found box nor a composition
    // underline is drawn.
    int32_t foundStart = 0, foundEnd = 0;
    int32_t compositionStart = 0, compositionEnd = 0, clauseStart = 0, clauseEnd = 0;
};

// The thickness is a sixteenth of the run's ascent, rounded up and at least 1, so an ascent of 10
// gives 1 pixel and 20 gives 2.
TEST_P(ParagraphDrawingTest, UnderlineAndStrikeoutFollowTheAscent) {
    struct Case {
        uint16_t size;
        uint16_t style;
    } cases[] = {{12, kKvTextStyleUnderline}, {24, kKvTextStyleUnderline}, {12, kKvTextStyleStrikeout}};
    for (const Case &c : cases) {
        KvParagraph *p = make(u"ab");
        // Style and size change while the paragraph is closed. Opening it again comes before the
        // run's font is read below for the expected sizes.
        p->close();
        p->getBlocks()->setTextStyle(kKvTextStylePlain | c.style);
        p->getBlocks()->setTextSize(c.size);
        p->open(font);
        RecordingContext context;
        draw(context);
        KvFont *runFont = p->getBlocks()->getFont();
        float ascent = KvFontGetAscent(runFont);
        int32_t t = std::max(ceilInt(ascent / 16), 1);
        // Taken from the laid out line instead of baseline(), because the larger text size changes
        // the line's ascent.
        int32_t base = int32_t(std::ceil(kY + p->getLines()->ascent - 1));
        float width = p->getBlocks()->getWidth(nullptr);
        std::vector<Op> fills = context.of("fill");
        ASSERT_EQ(fills.size(), 1u) << c.size;
        // An underline sits one thickness below the baseline. A strikeout is centred half an
        // average character width above it: baseline 14, width 6 and thickness 1 give 14 - 3 - 0.5
        // = 10.5, cut to row 10.
        int32_t y = c.style == kKvTextStyleUnderline
                        ? base + t
                        : int32_t(float(base) - KvFontGetAverageCharWidth(runFont) / 2 - float(t) / 2);
        Op expected{"fill", kX, y, ceilInt(width), t, kText};
        EXPECT_EQ(fills[0], expected) << c.size;
        // The exact thickness is checked for the double alone, whose ascents are round numbers.
        if (c.style == kKvTextStyleUnderline && GetParam() == TextFont::kDouble) {
            EXPECT_EQ(t, c.size == 12 ? 1 : 2) << "ascent 10 or 20";
        }
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
    }
}

TEST_P(ParagraphDrawingTest, AFlaggedStretchGetsOneDashedRedLine) {
    KvParagraph *p = make(u"aa bb cc");
    // Split offsets count from the start of the paragraph, not of the block, and the later part is
    // returned. The runs become "aa ", "bb", " " and "cc".
    KvBlock *bb = p->getBlocks()->split(3);
    KvBlock *gap = bb->split(5);
    gap->split(6);
    // The flag goes on two neighbouring runs, the word and the space after it, which must share
    // one line instead of getting one each.
    bb->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    gap->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    RecordingContext context;
    draw(context);
    std::vector<Op> dashes = context.of("line");
    ASSERT_EQ(dashes.size(), 1u);
    // The left end rounds down and the right end up, so the line covers pixels that the stretch
    // touches only in part.
    Op expected{"line", floorInt(kX + M(u"aa ")), baseline() + 1, ceilInt(kX + M(u"aa bb ")) - floorInt(kX + M(u"aa ")),
                0, 0xFF0000};
    EXPECT_EQ(dashes[0], expected);
    EXPECT_EQ(dashes[0].lineWidth, 2);
    EXPECT_EQ(dashes[0].lineStyle, kKvLineStyleDashed);
    EXPECT_EQ(context.dashes, (std::vector<uint8_t>{3, 2}));
    EXPECT_EQ(context.current, kText) << "the text colour comes back";
}

TEST_P(ParagraphDrawingTest, TheSelectedPartIsFilledAndDrawnInTheSelectedTextColour) {
    KvParagraph *p = make(u"abcd");
    // The end is exclusive, so 1 to 3 selects "bc".
    p->setSelection(1, 3);
    RecordingContext context;
    draw(context);
    int32_t h = lineHeight();
    std::vector<Op> bands = context.ofColor("fill", kHilite);
    ASSERT_EQ(bands.size(), 1u);
    // Both edges round down here, unlike the dashed line, whose right end rounds up.
    Op expected{"fill", floorInt(kX + M(u"a")), kY, floorInt(kX + M(u"abc")) - floorInt(kX + M(u"a")), h, kHilite};
    EXPECT_EQ(bands[0], expected);
    // The run is drawn three times: before, selected, after.
    std::vector<Op> texts = context.of("text");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].color, kText);
    // The colour is looked up through slot 11, the one expected under the Motif look.
    EXPECT_EQ(texts[1].color, slotColor(11));
    EXPECT_EQ(texts[2].color, kText);
    // The selected pass is clipped from the band's left edge, so its colour does not spill over
    // the unselected letter before it.
    EXPECT_EQ(texts[1].clip.x, floorInt(kX + M(u"a")));
}

// Under the Macintosh look the text takes slot 10, unless the hilite equals the text colour and
// autoArm is off; then it takes slot 1, since the text would vanish in its own band. Other looks
// use slot 11.
TEST_P(ParagraphDrawingTest, TheSelectedTextColourFollowsTheLook) {
    struct Case {
        const char *what;
        uint32_t look;
        bool theme;
        bool autoArm;
        uint32_t hilite;
        uint32_t slot;
    } cases[] = {
        {"other looks", kKvLookMotif, false, false, kHilite, 11},
        {"the Macintosh look with autoArm", kKvLookMacintosh, false, true, kHilite, 10},
        {"text and hilite agreeing give the background", kKvLookMacintosh, false, false, kText, 1},
        {"text and hilite differing", kKvLookMacintosh, false, false, kHilite, 10},
        {"a theme of that look", kKvLookMotif, true, false, kText, 1},
    };
    for (const Case &c : cases) {
        TestThemeScope scope;
        if (c.theme) {
            // The switch is set before the theme is installed, while g_lookAndFeel stays Motif.
            // Slot 1 can then come from the theme's look alone.
            g_testThemeSwitches.look = kKvLookMacintosh;
            KvThemeInstallPlatform();
        }
        g_lookAndFeel = c.look;
        field->setColor(kKvColorSlotHilite, Color(c.hilite), nullptr);
        // The second argument says which bits may change and the first gives their new value, so
        // passing 0 clears the flag left by an earlier case.
        field->changeFlags(c.autoArm ? uint32_t(kKvFieldFlagAutoArm) : 0u, kKvFieldFlagAutoArm);
        KvParagraph *p = make(u"abcd");
        p->setSelection(1, 3);
        RecordingContext context;
        draw(context);
        std::vector<Op> texts = context.of("text");
        ASSERT_EQ(texts.size(), 3u) << c.what;
        EXPECT_EQ(texts[1].color, slotColor(c.slot)) << c.what;
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
        // The look is a global, so it goes back to Motif for the tests that run later.
        g_lookAndFeel = kKvLookMotif;
    }
}

// The fill may come in several pieces, so the test checks the box around all of them and not their
// number.
TEST_P(ParagraphDrawingTest, AWhollySelectedParagraphFillsItsHeightAcrossTheFillWidth) {
    struct Case {
        const char *what;
        bool listField;
        int32_t fillX;
        int32_t fillWidth;
    } cases[] = {
        {"text width", false, kX, 300},
        // x + border - leftMargin - 2 over the width + margins - 2 x border + 4.
        {"a list field spans its inside", true, kX - 8 - 2, 300 + 16 + 4},
    };
    int32_t border = field->getBorderWidth();
    // Copied, not referenced, because the border is worked into the expected values below.
    for (Case c : cases) {
        // With a border of 1 the band starts at 10 - 8 - 2 + 1 = 1 and is 320 - 2 = 318 wide, so
        // it ends at 319.
        if (c.listField) {
            c.fillX += border;
            c.fillWidth -= 2 * border;
        }
        field->changeFlags(c.listField ? uint32_t(kKvFieldFlagListBehavior) : 0u, kKvFieldFlagListBehavior);
        // The neighbours stay unselected. The first one pushes the selected paragraph down a line,
        // so a band leaking upwards would show in minY.
        make(u"first");
        KvParagraph *middle = make(u"mid");
        make(u"last");
        middle->ensureAttributes()->flags |= kKvParagraphAttrSpaceAbove | kKvParagraphAttrSpaceBelow;
        middle->getAttributes()->spaceAbove = 3;
        middle->getAttributes()->spaceBelow = 4;
        // Selected from start and to end together make the whole paragraph selected, without any
        // offsets being set.
        middle->changeState(kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd, 0xFF);
        RecordingContext context;
        draw(context);
        std::vector<Op> bands = context.ofColor("fill", kHilite);
        int32_t h = lineHeight();
        int32_t top = kY + h;
        // Space above, the band left of the text, the text, right of it,
        // and the space below.
        int32_t left = bands.empty() ? 0 : bands.front().x;
        // The limits start inside out, so if no band is drawn they stay at the extremes and the
        // checks below fail.
        int32_t minY = INT32_MAX, maxY = INT32_MIN, minX = INT32_MAX, maxX = INT32_MIN;
        for (const Op &band : bands) {
            minY = std::min(minY, band.y);
            maxY = std::max(maxY, band.y + band.height);
            minX = std::min(minX, band.x);
            maxX = std::max(maxX, band.x + band.width);
        }
        (void)left;
        EXPECT_EQ(minY, top) << c.what;
        // The band takes in the 3 pixels above, the line itself and the 4 below.
        EXPECT_EQ(maxY, top + 3 + h + 4) << c.what;
        EXPECT_EQ(minX, c.fillX) << c.what;
        EXPECT_EQ(maxX, c.fillX + c.fillWidth) << c.what;
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
    }
}

// A pressed or visited link has its own colour, and a colour set on the run beats these.
// Underlining depends on the global switch alone, so the run with its own colour is underlined as
// well.
TEST_P(ParagraphDrawingTest, LinkColours) {
    KvColor link = {0, 0, 0xEEEE};
    KvColor hilite = {0xEEEE, 0, 0};
    KvColor visited = {0x6666, 0, 0x6666};
    g_linkColor = link;
    g_linkHiliteColor = hilite;
    g_linkVisitedColor = visited;
    struct Case {
        const char *what;
        uint32_t flags;
        bool ownColor;
        bool underlineLinks;
        uint32_t color;
        bool underlined;
    } cases[] = {
        {"a link", 0, false, false, Rgb(link), false},
        {"underlined links", 0, false, true, Rgb(link), true},
        {"a pressed link", kKvBlockFlagLinkPressed, false, false, Rgb(hilite), false},
        {"a visited link", kKvBlockFlagLinkVisited, false, false, Rgb(visited), false},
        {"an own colour beats them", kKvBlockFlagLinkVisited, true, true, 0x00AA00, true},
    };
    KvAutoString target(TestString("dest"));
    for (const Case &c : cases) {
        g_underlineLinks = c.underlineLinks;
        KvParagraph *p = make(u"go");
        KvBlock *block = p->getBlocks();
        block->setTextStyle(kKvTextStylePlain | kKvTextStyleLink);
        block->setLinkText(target);
        // The mask names both link states, so a state the case does not ask for is cleared.
        block->changeFlags(c.flags, kKvBlockFlagLinkPressed | kKvBlockFlagLinkVisited);
        KvColor own = Color(0x00AA00);
        if (c.ownColor)
            block->setForeColor(&own);
        RecordingContext context;
        draw(context);
        std::vector<Op> texts = context.of("text");
        ASSERT_EQ(texts.size(), 1u) << c.what;
        EXPECT_EQ(texts[0].color, c.color) << c.what;
        // Nothing is selected or boxed here, so the one possible fill is the underline.
        EXPECT_EQ(context.of("fill").size(), c.underlined ? 1u : 0u) << c.what;
        std::vector<Op> links = context.of("link");
        ASSERT_EQ(links.size(), 1u) << c.what;
        EXPECT_EQ(links[0].text, u"dest");
        // The link region starts a pixel left of the text and is 3 wider than it, which leaves 2
        // pixels over on the right.
        EXPECT_EQ(links[0].x, kX - 1);
        EXPECT_EQ(links[0].width, ceilInt(M(u"go")) + 3);
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
    }
}

TEST_P(ParagraphDrawingTest, AdjacentBoxedRunsFormOneBox) {
    KvParagraph *p = make(u"aabb");
    KvBlock *a = p->getBlocks();
    KvBlock *b = a->split(2);
    a->setTextStyle(kKvTextStylePlain | kKvTextStyleBox);
    // The underline makes the second run differ from the first, so the box has to carry on across
    // two runs of unlike style.
    b->setTextStyle(kKvTextStylePlain | kKvTextStyleBox | kKvTextStyleUnderline);
    RecordingContext context;
    draw(context);
    // The underline is drawn in the text colour, so asking for the border colour leaves it out.
    std::vector<Op> edges = context.ofColor("fill", kBorder);
    // Top and bottom of each run, the outer left and right edges only.
    int32_t top = baseline() - ceilInt(ascent());
    int32_t height = ceilInt(ascent() + descent());
    std::vector<int32_t> verticals;
    for (const Op &edge : edges)
        if (edge.width == 1 && edge.height == height)
            verticals.push_back(edge.x);
    // With characters 6 wide the left edge is at 10 - 1 = 9 and the right one at 10 + 12 - 1 + 12
    // + 1 = 34. An edge near 22, where the runs meet, would split the box in two.
    EXPECT_EQ(verticals, (std::vector<int32_t>{kX - 1, int32_t(kX + M(u"aa")) - 1 + ceilInt(M(u"bb")) + 1}));
    for (const Op &edge : edges)
        if (edge.height == 1) {
            // The bottom edge is the last row inside the box, hence the minus 1.
            EXPECT_TRUE(edge.y == top || edge.y == top + height - 1) << edge;
        }
}

TEST_P(ParagraphDrawingTest, TheFoundBoxOfAWrappedRangeIsOpen) {
    // Just wide enough for "aa bb", so "cc" wraps to the second line.
    setLayoutWidth(ceilInt(M(u"aa bb")) + 1);
    make(u"aa bb cc");
    int32_t h = lineHeight();
    struct Case {
        int32_t start;
        int32_t end;
        // Range 3 to 5 stays on one line and gets a closed rectangle. Range 3 to 7 goes on to the
        // first c of the next line: the first piece has no right edge and the second no left one,
        // which shows that they belong together. The pieces are listed in drawing order.
        std::vector<Op> outline;
    } cases[] = {
        {3, 5, {{"rect", kX + int32_t(M(u"aa ")), kY, ceilInt(kX + M(u"aa bb")) - (kX + int32_t(M(u"aa "))), h, kText}}},
        {3, 7,
         {{"fill", kX + int32_t(M(u"aa ")), kY, ceilInt(kX + M(u"aa bb ")) - (kX + int32_t(M(u"aa "))), 1, kText},
          {"fill", kX + int32_t(M(u"aa ")), kY + h - 1, ceilInt(kX + M(u"aa bb ")) - (kX + int32_t(M(u"aa "))), 1,
           kText},
          {"fill", kX + int32_t(M(u"aa ")), kY, 1, h, kText},
          {"fill", kX, kY + h, ceilInt(kX + M(u"c")) - kX, 1, kText},
          {"fill", kX, kY + 2 * h - 1, ceilInt(kX + M(u"c")) - kX, 1, kText},
          {"fill", ceilInt(kX + M(u"c")) - 1, kY + h, 1, h, kText}}},
    };
    for (const Case &c : cases) {
        foundStart = c.start;
        foundEnd = c.end;
        // A fresh context for each range, so the outline of the previous one is not counted again.
        RecordingContext context;
        draw(context);
        std::vector<Op> outline;
        for (const Op &op : context.ops)
            if ((op.kind == "fill" || op.kind == "rect") && op.color == kText)
                outline.push_back(op);
        EXPECT_EQ(outline, c.outline) << c.start << "-" << c.end;
    }
}

TEST_P(ParagraphDrawingTest, ACompositionOnTheSecondLineUnderlinesOnlyThere) {
    setLayoutWidth(ceilInt(M(u"aa bb")) + 1);
    make(u"aa bb cc");
    int32_t h = lineHeight();
    // Offsets 6 to 8 are the "cc" on the second line.
    compositionStart = 6;
    compositionEnd = 8;
    // The clause counts from the start of the composition, not of the paragraph: 0 to 1 is its
    // first letter, the c at offset 6.
    clauseStart = 0;
    clauseEnd = 1;
    RecordingContext context;
    draw(context);
    std::vector<Op> underlines = context.of("line");
    // The whole composition is underlined first, then the active clause over it.
    ASSERT_EQ(underlines.size(), 2u);
    for (const Op &op : underlines)
        EXPECT_EQ(op.y, kY + 2 * h - 1) << "along the second line's bottom row";
    EXPECT_EQ(underlines[0].width, int32_t(kX + M(u"cc")) - kX);
    EXPECT_EQ(underlines[1].lineWidth, 2) << "the active clause is wider";
    EXPECT_EQ(underlines[1].width, int32_t(kX + M(u"c")) - kX);
}

TEST_P(ParagraphDrawingTest, BordersAndJoinedGridLines) {
    KvParagraph *a = make(u"one");
    KvParagraph *b = make(u"two");
    for (KvParagraph *p : {a, b}) {
        // The flags say which attributes are set and the booleans hold the value itself, so the
        // grid needs both.
        p->ensureAttributes()->flags |= kKvParagraphAttrHGrid | kKvParagraphAttrBorderColor;
        p->getAttributes()->booleans |= kKvParagraphHGrid;
        p->getAttributes()->borderColor = 0x102030;
    }
    field->changeFlags(0, kKvFieldFlagFixedLineHeight);
    EXPECT_TRUE(b->joinsGridAbove());
    EXPECT_TRUE(a->joinsGridBelow());
    EXPECT_EQ(a->getTopBorderWidth(), 1);
    // Only one of two joined paragraphs may draw the line between them, or it would be 2 pixels
    // thick.
    EXPECT_EQ(a->getBottomBorderWidth(), 0) << "the grid line below is the next paragraph's";
    EXPECT_EQ(b->getTopBorderWidth(), 1);
    RecordingContext context;
    draw(context);
    std::vector<Op> lines = context.ofColor("fill", 0x102030);
    std::vector<Op> horizontals;
    for (const Op &op : lines)
        if (op.height == 1 && op.width > 1)
            horizontals.push_back(op);
    int32_t h = lineHeight();
    int32_t top = kY;
    // The first paragraph takes its top line and one line of text. With a line height of 12 the
    // three grid lines lie at 5, 18 and 31, the last being the second paragraph's bottom border.
    int32_t second = kY + 1 + h;
    std::vector<Op> expected = {
        {"fill", kX, top, 300, 1, 0x102030},
        {"fill", kX, second, 300, 1, 0x102030},
        {"fill", kX, second + 1 + h, 300, 1, 0x102030},
    };
    EXPECT_EQ(horizontals, expected);
    // A border of its own frames the paragraph.
    KvParagraph *c = make(u"three");
    c->ensureAttributes()->flags |= kKvParagraphAttrBorderWidth;
    c->getAttributes()->borderWidth = 2;
    // This paragraph is made after the drawing, so its border is checked through the insets alone:
    // the text moves in by the border width on the left and at the top.
    EXPECT_EQ(c->getLeftInset(), 2);
    EXPECT_EQ(c->getTopSpace(), 2);
}

// Each line sits one pixel before its stop. Past the last stop the spacing of the last two
// repeats: 100 and 150 go on by 50. A spacing of zero or less ends the lines, as repeating it
// would not get nearer to the right edge.
TEST_P(ParagraphDrawingTest, GridLinesRepeatToTheFieldsRightEdgeAndEnd) {
    field->changeFlags(kKvFieldFlagVGrid, kKvFieldFlagVGrid);
    field->setLeftMargin(3);
    struct Case {
        const char *what;
        std::vector<uint16_t> stops;
        std::vector<int32_t> xs;
    } cases[] = {
        {"repeating at the last spacing", {100, 150}, {kX + 99, kX + 149, kX + 199, kX + 249, kX + 299, kX + 349, kX + 399}},
        {"equal last stops end there", {100, 150, 150}, {kX + 99, kX + 149, kX + 149}},
        {"one stop 0 ends at once", {0}, {kX - 1}},
        {"a last stop below the one before ends there", {100, 60}, {kX + 99, kX + 59}},
    };
    for (const Case &c : cases) {
        field->setTabStops(c.stops.data(), uint16_t(c.stops.size()));
        KvRectangle rect = field->getRect();
        rect.x = 0;
        // The field ends at 410, so the line at 409 is the last to fit and the next, at 459, falls
        // outside.
        rect.width = uint16_t(kX + 400);
        field->applyRect(rect);
        make(u"a\tb");
        RecordingContext context;
        draw(context);
        std::vector<int32_t> xs;
        for (const Op &op : context.ofColor("fill", kBorder))
            if (op.width == 1 && op.height > 1)
                xs.push_back(op.x);
        EXPECT_EQ(xs, c.xs) << c.what;
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
    }
}

// The disc paragraph has another style, so the Roman list after it starts at I.
TEST_P(ParagraphDrawingTest, ListLabelsDrawBeforeTheText) {
    KvParagraph *a = make(u"one");
    KvParagraph *b = make(u"two");
    KvParagraph *c = make(u"three");
    a->setListStyle(kKvListStyleDisc);
    b->setListStyle(kKvListStyleUpperRoman);
    c->setListStyle(kKvListStyleUpperRoman);
    RecordingContext context;
    draw(context);
    std::vector<Op> labels = context.of("label");
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].text, u"\u2022") << "the bullet alone";
    EXPECT_EQ(labels[1].text, u"I.");
    EXPECT_EQ(labels[2].text, u"II.");
    EXPECT_EQ(labels[0].x, kX);
    // Starts at a value no text is drawn at, so a missing "one" fails the check below.
    int32_t textX = -1;
    for (const Op &op : context.of("text"))
        if (op.text == u"one")
            textX = op.x;
    EXPECT_EQ(textX, kX + int32_t(8 * M(u" "))) << "the text one list indent after its label";
}

TEST_P(ParagraphDrawingTest, PixelsOfASelectedParagraph) {
    KvParagraph *p = make(u"select me");
    p->setSelection(0, 6);
    RecordingContext context;
    draw(context);
    int32_t h = lineHeight();
    PixelGrid grid = context.grid();
    std::string name = std::string("text_selected_") + (GetParam() == TextFont::kDouble ? "double" : "dejavu");
    // Sampled on the last row of the line, one pixel in, where the band should show and not the
    // ink of a letter.
    uint32_t band = context.pixel(kX + 1, kY + h - 1);
    uint32_t after = context.pixel(kX + int32_t(M(u"select me")) + 20, kY + h / 2);
    bool ok = band == (0xFF000000u | kHilite) && after == 0xFFFFFFFFu;
    // The picture is written before the expectations, for a failure or on request.
    if (!ok || PixelTestWantsPictures())
        PixelGridWritePNG(grid, PixelTestPNGPath(name));
    EXPECT_EQ(band, 0xFF000000u | kHilite) << "the band is the hilite colour";
    EXPECT_EQ(after, 0xFFFFFFFFu) << "past the selection the background shows";
    // Ink is looked for with the real font only.
    if (GetParam() == TextFont::kDejaVuMono) {
        // Some ink of the unselected word is the text colour.
        int dark = 0;
        // Scans the box of "me". The packed value is compared as one number, so the red byte
        // decides first, and more than 5 dark pixels are asked for.
        for (int x = kX + int32_t(M(u"select ")); x < kX + int32_t(M(u"select me")); x++)
            for (int y = kY; y < kY + h; y++)
                if ((context.pixel(x, y) & 0xFFFFFF) < 0x404040)
                    dark++;
        EXPECT_GT(dark, 5);
    }
}

TEST_P(ParagraphDrawingTest, PixelsOfAStyledWrappedList) {
    int32_t label = int32_t(8 * M(u" "));
    // The list indent takes 8 spaces off the line, so it is added to the width; "over" then wraps
    // to the second line.
    setLayoutWidth(ceilInt(M(u"quick brown fox jumps")) + label + 2);
    KvParagraph *first = make(u"quick brown fox jumps over");
    KvParagraph *second = make(u"boxed and flagged words");
    for (KvParagraph *p : {first, second})
        p->setListStyle(kKvListStyleDecimal);
    // Cuts at 0, 5, 10 and 17 give "boxed", " and ", "flagged" and " words", so box, red dashes
    // and underline each get their own run.
    KvBlock *boxed = second->getBlocks()->split(0);
    KvBlock *rest = boxed->split(5);
    boxed->setTextStyle(kKvTextStylePlain | kKvTextStyleBox);
    KvBlock *flagged = rest->split(10);
    flagged->split(17)->setTextStyle(kKvTextStylePlain | kKvTextStyleUnderline);
    flagged->changeFlags(kKvBlockFlagFlagged, kKvBlockFlagFlagged);
    // The selection runs from the first paragraph's second line into the
    // next paragraph.
    first->setSelection(20, 26);
    first->changeState(kKvParagraphStateSelectedToEnd, kKvParagraphStateSelectedToEnd);
    second->setSelection(0, 5);
    second->changeState(kKvParagraphStateSelectedFromStart, kKvParagraphStateSelectedFromStart);
    RecordingContext context;
    draw(context);
    ASSERT_EQ(lineCount(first), 2);
    int32_t h = lineHeight();
    std::string name = std::string("text_styled_list_") + (GetParam() == TextFont::kDouble ? "double" : "dejavu");
    int red = 0;
    int band = 0;
    // Covers the whole 400 by 160 bitmap. The colours must match exactly, so blended edge pixels
    // are not counted.
    for (uint32_t y = 0; y < 160; y++)
        for (uint32_t x = 0; x < 400; x++) {
            uint32_t pixel = context.pixel(int(x), int(y));
            red += pixel == 0xFFFF0000u;
            band += pixel == (0xFF000000u | kHilite);
        }
    // The first line of the first paragraph is not selected.
    bool firstLineClear = context.pixel(kX + 40, kY + h / 2) != (0xFF000000u | kHilite);
    // The point is 5 pixels past "over", where no letter stands, so it takes the hilite colour
    // only if the band goes on beyond the text.
    bool secondLineSelected = context.pixel(kX + label + int32_t(M(u"over")) + 5, kY + h + h / 2) == (0xFF000000u | kHilite);
    bool ok = red > 0 && band > 0 && firstLineClear && secondLineSelected;
    if (!ok || PixelTestWantsPictures())
        PixelGridWritePNG(context.grid(), PixelTestPNGPath(name));
    EXPECT_GT(red, 0) << "the flagged words are underlined in red";
    EXPECT_TRUE(firstLineClear);
    EXPECT_TRUE(secondLineSelected) << "the band reaches the line end when the paragraph end is selected";
}

TEXT_SUITE(ParagraphDrawingTest);

} // namespace
