// The font cache over counting doubles of the dispatcher's font list and of
// the text measurer: entries, fixed-width detection, runs, bounds, drawing
// and font files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_text_attributes.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/font_cache.h"
#include "engine/text/font_platform.h"
#include "engine/text/platform_font_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"
#include "tests/support/object_double.h"

namespace {

// A face of the double: every character as wide as the table says, or the
// default; a mono face measures all alike.
struct Face {
    std::string name;
    float defaultWidth;
    std::map<char16_t, float> widths;
};

// The widths are chosen to make sums easy to tell apart: "mil" is 11 + 3 + 3 = 17, and a space
// adds 4.
Face g_proportional = {"prop", 7, {{u'i', 3}, {u'l', 3}, {u'm', 11}, {u' ', 4}}};
Face g_mono = {"mono", 6, {}};
Face g_zeroSpace = {"zero", 5, {{u' ', 0}}};

// Plays the platform's font list and keeps a record of what the cache asked of it. The platform
// functions below are plain functions without a context argument, so they reach the current test's
// double through g_list.
struct FontListDouble {
    // One platform font per caseless name, size and style.
    std::map<std::string, std::unique_ptr<KvPlatformFont>> fonts;
    // Counts requests, including those answered with a font that already exists, so the tests can
    // see when the cache managed without asking.
    uint32_t creates = 0;
    uint32_t flushes = 0;
    // Holds the probes for fixed-width detection as well as runs of text, so tests that look at
    // the runs clear it first.
    std::vector<std::u16string> measured;
    std::vector<std::u16string> drawn;
    std::vector<float> drawnAt;

    static std::string Lower(KvNameRef name) {
        std::string text = KvStringGetCString(KvNameGetString(name));
        for (char &c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // The face follows from the start of the lowercased name; whatever begins with neither
    // "courier" nor "zero" gets the proportional one.
    static Face *FaceFor(const std::string &name) {
        if (name.rfind("courier", 0) == 0)
            return &g_mono;
        if (name.rfind("zero", 0) == 0)
            return &g_zeroSpace;
        return &g_proportional;
    }
} *g_list = nullptr;

// Names that differ only in case lead to the same slot and so to the same pointer, which is how
// the cache can notice that two requests mean one font.
KvPlatformFont *CreateFont(KvNameRef name, uint16_t &x_size, uint16_t style, bool printer) {
    g_list->creates++;
    std::string lower = FontListDouble::Lower(name);
    std::string key = lower + "/" + std::to_string(x_size) + "/" + std::to_string(style);
    auto &slot = g_list->fonts[key];
    if (!slot) {
        Face *face = FontListDouble::FaceFor(lower);
        // The face goes into the font as its fid, where Width finds it again. The last four
        // numbers are the ascent, descent, leading and average width that the metric getters are
        // expected to return.
        slot.reset(new KvPlatformFont{face, x_size, uint8_t(printer ? 1 : 0), 11.5f, 3.25f, 0.5f, 5.0f});
    }
    return slot.get();
}

// Destroys the platform fonts, so pointers handed out earlier are no longer valid and the cache
// has to ask again for the entries it keeps.
void FlushFonts() {
    g_list->flushes++;
    g_list->fonts.clear();
}

// The platform interface passes lengths in bytes, and a UTF-16 unit takes two.
std::u16string Units(const void *text, uint32_t length) {
    return std::u16string(static_cast<const char16_t *>(text), length / 2);
}

// Sums the units one by one and scales by the transform's horizontal factor: "mil" at 1.5 gives
// 25.5.
float Width(const KvGFont &font, const std::u16string &units, const KvGAffineTransform &transform) {
    const Face *face = static_cast<const Face *>(font.fid);
    float width = 0;
    for (char16_t unit : units) {
        auto found = face->widths.find(unit);
        width += found != face->widths.end() ? found->second : face->defaultWidth;
    }
    return width * transform.a;
}

float Measure(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
              const KvGAffineTransform &transform) {
    std::u16string units = Units(text, length);
    g_list->measured.push_back(units);
    return Width(font, units, transform);
}

bool ImageBounds(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                 const KvGAffineTransform &transform, KvGRectangle &r_bounds) {
    std::u16string units = Units(text, length);
    // Ink starts 1 in and stops 1 short; a lone space has none.
    if (units == u" ") {
        r_bounds = KvGRectangle{0, 0, 0, 0};
        return true;
    }
    // For "mm", 22 wide, this gives x 1 and width 20, so the ink runs from 1 to 21.
    r_bounds = KvGRectangle{1, -9, Width(font, units, transform) - 2, 12};
    return true;
}

// Keeps the text and the x position only, which is what the tests on splitting and advancing need.
bool Draw(KvGContextRef, const void *text, uint32_t length, const KvGPoint &location, const KvGFont &, bool) {
    g_list->drawn.push_back(Units(text, length));
    g_list->drawnAt.push_back(location.x);
    return true;
}

const KvFontPlatform kDoubles = {CreateFont, FlushFonts, Measure, ImageBounds, Draw};

KvAutoName Name(const char *text) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string.OutRef()));
    KvAutoName name;
    EXPECT_TRUE(KvNameCreate(string, name.OutRef()));
    return name;
}

KvAutoString String(const std::u16string &units) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

// Installs the doubles in place of the real platform for one test and holds the entries it makes.
class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<FontListDouble>();
        // The doubles use g_list without checking it, so it is set before the platform is switched
        // over and the cache is started.
        g_list = list.get();
        g_fontPlatform = &kDoubles;
        KvFontInitialize();
    }
    // The members outlive this call: held and list are destroyed with the fixture, after the
    // platform has been put back.
    void TearDown() override {
        g_fontPlatform = &kKvFontPlatformDefault;
        g_list = nullptr;
    }

    // An entry that has asked the font list for its platform font.
    KvFont *Font(const char *name, uint32_t flags = 0, uint32_t size = 12) {
        KvFont *font = nullptr;
        EXPECT_TRUE(KvFontCreate(Name(name), flags, size, font));
        // Asking for the handle settles the entry: the request to the font list and the
        // fixed-width probes are over before a test starts counting.
        KvFontGetHandle(font);
        // The reference from KvFontCreate passes to held, so tests must not release what this
        // returns.
        held.emplace_back(font);
        return font;
    }

    // The run texts that measuring the text asks for.
    std::vector<std::u16string> Runs(const std::u16string &text) {
        KvFont *font = Font("Helvetica");
        // Getting the font may have measured its probes, which are not runs of the text.
        list->measured.clear();
        KvFontMeasureTextFloat(font, String(text), KvGAffineTransformMakeIdentity());
        return list->measured;
    }

    struct Releaser {
        void operator()(KvFont *font) const { KvFontRelease(font); }
    };
    // Declared before held, and so destroyed after it: the entries are released while the platform
    // fonts they point to still exist.
    std::unique_ptr<FontListDouble> list;
    std::vector<std::unique_ptr<KvFont, Releaser>> held;
};

std::vector<size_t> Lengths(const std::vector<std::u16string> &runs) {
    std::vector<size_t> lengths;
    for (const std::u16string &run : runs)
        lengths.push_back(run.size());
    return lengths;
}

// Lengths are in UTF-16 units. A run ends before a space that follows at least one unit, so "  ab"
// splits into one space and " ab". Longer stretches break after 63 units: 200 letters give 63, 63,
// 63 and 11. In the slash text the second slash, at index 61, starts the new run, leaving 40 + 1 +
// 20 units before it. The combining marks stay in one run of 71 although that passes the limit.
TEST_F(FontCacheTest, RunsEndBeforeSpacesAndBreakPastSixtyThreeUnits) {
    std::u16string letters(200, u'a');
    std::u16string marks = u"e" + std::u16string(70, u'\u0301');
    std::u16string pair = std::u16string(63, u'a') + u"\U0001F600" + std::u16string(10, u'b');
    std::u16string slashes = std::u16string(40, u'a') + u"/" + std::u16string(20, u'b') + u"/" +
                             std::u16string(10, u'c');
    struct Case {
        const char *what;
        std::u16string text;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {
        {"one-letter words", u"a b c", {1, 2, 2}},
        {"a run may start with spaces", u"  ab", {1, 3}},
        {"letters without spaces", letters, {63, 63, 63, 11}},
        {"combining marks never break", marks, {71}},
        {"a surrogate pair is not split", pair, {63, 12}},
        {"a slash takes the break", slashes, {61, 11}},
        {"short text is whole", std::u16string(63, u'x'), {63}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Lengths(Runs(c.text)), c.lengths) << c.what;
}

TEST_F(FontCacheTest, RepeatedWordsMeasureTheSameRunTexts) {
    // The width cache is keyed by the run's bytes, so each later word is a hit.
    std::vector<std::u16string> runs = Runs(u"to be or to be");
    // A space belongs to the run after it, so the first "to" and the later " to" are different
    // texts, while both " be" runs are the same.
    EXPECT_EQ(runs, (std::vector<std::u16string>{u"to", u" be", u" or", u" to", u" be"}));
}

// "mil mil" is 17 + 4 + 17 = 38 wide, which gives 57 at 1.5 and 19 at 0.5. The range {3, 2} covers
// the space and the m after it. A range of 100 units is cut to the 7 that are there.
TEST_F(FontCacheTest, WidthsSumOverRunsUnderTheTransform) {
    KvFont *font = Font("Helvetica");
    KvAutoString text = String(u"mil mil");
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    EXPECT_FLOAT_EQ(KvFontMeasureTextFloat(font, text, identity), 17 + 4 + 17);
    EXPECT_FLOAT_EQ(KvFontMeasureTextFloat(font, text, KvGAffineTransformMakeScale(1.5f, 1.5f)), 57);
    EXPECT_FLOAT_EQ(KvFontMeasureTextSubstringFloat(font, text, KvIndexRange{3, 2}, identity), 4 + 11);
    EXPECT_EQ(KvFontMeasureText(font, text, KvGAffineTransformMakeScale(0.5f, 0.5f)), 19);
    EXPECT_EQ(KvFontMeasureTextSubstring(font, text, KvIndexRange{0, 100}, identity), 38) << "clamped";
}

TEST_F(FontCacheTest, NoFontNoPlatformFontOrNoTextMeasuresNothing) {
    KvFont *font = Font("Helvetica");
    KvFont *bare = nullptr;
    // An entry created with a null handle stands for a font the platform could not supply; it must
    // behave just like no font at all.
    ASSERT_TRUE(KvFontCreateWithHandle(Name("bare"), 0, 10, nullptr, bare));
    held.emplace_back(bare);
    KvAutoString text = String(u"abc");
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    // The probes for the real font are in the list by now and would spoil the check below that
    // nothing was measured.
    list->measured.clear();
    for (KvFont *none : {static_cast<KvFont *>(nullptr), bare}) {
        EXPECT_EQ(KvFontMeasureTextFloat(none, text, identity), 0);
        EXPECT_EQ(KvFontGetAscent(none), 0);
        EXPECT_EQ(KvFontGetDescent(none), 0);
        EXPECT_EQ(KvFontGetLeading(none), 0);
        EXPECT_EQ(KvFontGetAverageCharWidth(none), 0);
        EXPECT_FALSE(KvFontIsPrinterFont(none));
        // Starts out non-zero so that the check shows the call wrote an empty rectangle and did
        // not merely return true.
        KvGRectangle bounds = {1, 1, 1, 1};
        EXPECT_TRUE(KvFontMeasureTextImageBounds(none, text, identity, bounds));
        EXPECT_EQ(bounds.width, 0);
    }
    // An empty range measures as 0 without reaching the platform, even with a usable font.
    EXPECT_EQ(KvFontMeasureTextSubstringFloat(font, text, KvIndexRange{1, 0}, identity), 0);
    EXPECT_TRUE(list->measured.empty());
    EXPECT_FLOAT_EQ(KvFontGetAscent(font), 11.5f);
    EXPECT_FLOAT_EQ(KvFontGetDescent(font), 3.25f);
    EXPECT_FLOAT_EQ(KvFontGetLeading(font), 0.5f);
    EXPECT_FLOAT_EQ(KvFontGetAverageCharWidth(font), 5.0f);
}

TEST_F(FontCacheTest, InkBoundsOfRunsAreShiftedAndUnited) {
    KvFont *font = Font("Helvetica");
    KvGRectangle bounds;
    // The second run is moved by the first one's ink width of 20, so it covers 21 to 45, and the
    // union 1 to 45 is 44 wide.
    ASSERT_TRUE(KvFontMeasureTextImageBounds(font, String(u"mm mm"), KvGAffineTransformMakeIdentity(), bounds));
    // "mm" inks 1..21; " mm" (26 wide) inks 1..25 shifted by the 20 gathered.
    EXPECT_FLOAT_EQ(bounds.x, 1);
    EXPECT_FLOAT_EQ(bounds.width, 44);
    EXPECT_FLOAT_EQ(bounds.y, -9);
    EXPECT_FLOAT_EQ(bounds.height, 12);
}

// There are two ways to the same entry: by the identical name value, which costs no request, and
// by the platform font that comes back for another spelling, which costs one.
TEST_F(FontCacheTest, EntriesAreSharedByNameIdentityAndByPlatformFont) {
    KvFont *first = Font("Helvetica", 0, 12);
    uint32_t creates = list->creates;
    KvFont *again = Font("Helvetica", 0, 12);
    EXPECT_EQ(again, first);
    EXPECT_EQ(list->creates, creates) << "found by the name value itself";
    // Each request that finds the entry adds a reference, and each has to be released on its own.
    EXPECT_EQ(first->references, 2u);

    KvFont *otherCase = Font("HELVETICA", 0, 12);
    EXPECT_EQ(otherCase, first) << "the font list gave the same platform font";
    EXPECT_EQ(list->creates, creates + 1);
    EXPECT_EQ(KvFontGetName(otherCase), KvFontGetName(first)) << "the first request's name stays";

    // Style and size are part of what identifies a font, so a change in either gives a separate
    // entry.
    EXPECT_NE(Font("Helvetica", kKvFontFlagBold, 12), first);
    EXPECT_NE(Font("Helvetica", 0, 13), first);
}

// Creating an entry does not ask the font list by itself. Each row names one action that must make
// it ask: reading a metric, measuring, fetching the handle, or a request under another spelling,
// which can only be compared by platform font.
TEST_F(FontCacheTest, TheFirstEntryAsksForItsPlatformFontOnFirstUse) {
    struct Case {
        const char *what;
        void (*use)(KvFont *font);
    };
    const Case cases[] = {
        {"ascent", [](KvFont *font) { EXPECT_FLOAT_EQ(KvFontGetAscent(font), 11.5f); }},
        {"measuring", [](KvFont *font) {
             KvAutoString text = String(u"mil");
             EXPECT_FLOAT_EQ(KvFontMeasureTextFloat(font, text, KvGAffineTransformMakeIdentity()), 17);
         }},
        {"the handle", [](KvFont *font) { EXPECT_NE(KvFontGetHandle(font), nullptr); }},
        {"a second request", [](KvFont *) {
             KvFont *other = nullptr;
             ASSERT_TRUE(KvFontCreate(Name("HELVETICA"), 0, 12, other));
             KvFontRelease(other);
         }},
    };
    for (const Case &c : cases) {
        list->creates = 0;
        KvFont *font = nullptr;
        ASSERT_TRUE(KvFontCreate(Name("Helvetica"), 0, 12, font));
        KvFont *again = nullptr;
        // A repeat under the same name is answered by the name alone, so it must not trigger the
        // request either.
        ASSERT_TRUE(KvFontCreate(Name("Helvetica"), 0, 12, again));
        EXPECT_EQ(again, font);
        KvFontRelease(again);
        EXPECT_EQ(list->creates, 0u) << c.what;
        c.use(font);
        // At least one rather than exactly one, since the row with another spelling makes a
        // request for the new name too.
        EXPECT_GE(list->creates, 1u) << c.what;
        EXPECT_EQ(font->fixedAdvance, 0) << c.what;
        EXPECT_EQ(font->references, 1u) << c.what << ": the later request shared the settled entry";
        // Drops the last reference, so the next row starts with an entry that has not asked yet.
        KvFontRelease(font);
    }
    list->creates = 0;
    KvFont *never = nullptr;
    ASSERT_TRUE(KvFontCreate(Name("Times"), 0, 12, never));
    // Rebuilding must pass over an entry that has no platform font so far, as there is nothing to
    // replace.
    KvFontRecreateAll();
    KvFontRelease(never);
    EXPECT_EQ(list->creates, 0u) << "an entry never used never asks";
}

// Create and retain make two references, so the second release is the one that drops the entry.
// Releasing null is allowed and does nothing.
TEST_F(FontCacheTest, ReleasingTheLastReferenceDropsTheEntry) {
    KvAutoName name = Name("Times");
    KvFont *font = nullptr;
    ASSERT_TRUE(KvFontCreate(name, 0, 12, font));
    EXPECT_EQ(KvFontRetain(font), font);
    KvFontRelease(font);
    KvFontRelease(font);
    KvFontRelease(nullptr);
    uint32_t creates = list->creates;
    KvFont *again = Font("Times");
    EXPECT_EQ(list->creates, creates + 1) << "asked for again";
    EXPECT_EQ(again->references, 1u);
}

// A font counts as fixed-width only when the space and all the probes measure alike. Detection
// stops at the first difference, so the number of measurements shows how far it got: for Helvetica
// the space is 4 and "i" is 3, which ends it after two.
TEST_F(FontCacheTest, FixedAdvanceOnlyForFontsMeasuringAllProbesAlike) {
    struct Case {
        const char *name;
        int32_t advance;
        size_t measures;
    };
    const Case cases[] = {
        {"Courier", 6, 5},   // space and all four probes
        {"Helvetica", 0, 2}, // space, then "i" differs
        {"zero", 0, 1},      // a space of width 0 is proportional at once
    };
    for (const Case &c : cases) {
        list->measured.clear();
        KvFont *font = Font(c.name);
        EXPECT_EQ(font->fixedAdvance, c.advance) << c.name;
        EXPECT_EQ(list->measured.size(), c.measures) << c.name;
    }
}

// The two conversions are not exact inverses. 0x56 is read as bold but bold is written as 0x57,
// 0x54 is read as plain and written as 0x55, and the 0x1000 bit of 0x1055 does not come back.
TEST_F(FontCacheTest, FlagsAndStyleWords) {
    struct Case {
        uint16_t style;
        uint32_t flags;
        uint16_t platformStyle;
    };
    const Case cases[] = {
        {0x55, 0, 0x55},
        {0x57, kKvFontFlagBold, 0x57},
        {0x56, kKvFontFlagBold, 0x57},
        {0x54, 0, 0x55},
        {0x155, kKvFontFlagItalic, 0x155},
        {0x255, kKvFontFlagOblique, 0x255},
        {0x75, kKvFontFlagExpanded, 0x75},
        {0x35, kKvFontFlagCondensed, 0x35},
        {0x1055, 0, 0x55},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KvFontFlagsFromTextStyle(c.style), c.flags) << std::hex << c.style;
        EXPECT_EQ(KvFontTextStyleFromFlags(c.flags), c.platformStyle) << std::hex << c.style;
    }
    // Both width flags can be set at once, but a style word has room for one width.
    EXPECT_EQ(KvFontTextStyleFromFlags(kKvFontFlagExpanded | kKvFontFlagCondensed), 0x35) << "condensed wins";
    KvFont *printer = Font("Helvetica", kKvFontFlagPrinter);
    EXPECT_TRUE(KvFontIsPrinterFont(printer));
    EXPECT_EQ(KvFontGetHandle(printer)->printer, 1);
}

TEST_F(FontCacheTest, DrawingInRunsAdvancesByEachRunsWidth) {
    KvFont *font = Font("Helvetica");
    // The double paints nothing, so a bitmap of a single pixel is enough for a valid context.
    uint32_t pixel = 0;
    KvGContextRef context = nullptr;
    ASSERT_TRUE(KvGContextCreateWithPixels(1, 1, 4, &pixel, true, &context));
    KvAutoString text = String(u"ab cd");
    // The last flag asks for drawing in runs; without it the text goes out in one call. "ab" is 14
    // wide, so the run after it lands at 10 + 14 = 24. With the flag before it set as well, the
    // order is reversed: "cd" is drawn first at 10 and "ab " follows at 24, now with the space at
    // its end.
    KvFontDrawText(context, 10, 20, text, font, false, false);
    KvFontDrawText(context, 10, 20, text, font, false, true);
    KvFontDrawText(context, 10, 20, text, font, true, true);
    KvGContextRelease(context);
    EXPECT_EQ(list->drawn, (std::vector<std::u16string>{u"ab cd", u"ab", u" cd", u"cd", u"ab "}));
    EXPECT_EQ(list->drawnAt, (std::vector<float>{10, 10, 24, 10, 24}));
}

// The entries themselves stay where they are, so pointers and reference counts held by callers
// remain good; only the platform font behind each is replaced. One flush and one request for each
// of the two entries are expected.
TEST_F(FontCacheTest, RecreatingGivesEveryEntryANewPlatformFont) {
    KvFont *font = Font("Helvetica", kKvFontFlagBold, 12);
    KvFont *other = Font("Courier", 0, 10);
    int32_t advance = other->fixedAdvance;
    uint32_t creates = list->creates;
    KvFontRecreateAll();
    EXPECT_EQ(list->flushes, 1u);
    EXPECT_EQ(list->creates, creates + 2);
    ASSERT_NE(KvFontGetHandle(font), nullptr);
    // Reads the size through the new platform font, which shows that it was asked for with the
    // entry's own size.
    EXPECT_EQ(KvFontGetHandle(font)->size, 12);
    EXPECT_EQ(font->references, 1u);
    EXPECT_EQ(other->fixedAdvance, advance);
}

// --- objects' fonts -------------------------------------------------------------------

class ObjectFontTest : public FontCacheTest {
protected:
    void SetUp() override {
        FontCacheTest::SetUp();
        card = std::make_unique<TestObject>("card");
        button = std::make_unique<TestObject>("button");
        button->setOwner(card.get());
    }
    void TearDown() override {
        // The button goes before the card because it refers to it as its owner.
        button.reset();
        card.reset();
        FontCacheTest::TearDown();
    }
    // Writes a font as name, flags and size, such as "Times 3 12", so that one comparison covers
    // all three.
    static std::string Describe(KvFont *font) {
        if (font == nullptr)
            return "none";
        return TestNameText(KvFontGetName(font)) + " " + std::to_string(KvFontGetFlags(font)) + " " +
               std::to_string(KvFontGetSize(font));
    }
    void SetFont(KvObject *object, const char *name, uint16_t size = 0, uint16_t style = 0) {
        KvAutoString text;
        ASSERT_TRUE(KvStringCreateWithCString(name, text.OutRef()));
        // Empty or zero arguments are left out of the mask and keep what the object has stored. A
        // call with "", 12 and 0x157 gives 4 + 2 = 6 and leaves the name to be inherited.
        uint32_t mask = (name[0] != 0 ? 1 : 0) | (size != 0 ? 4 : 0) | (style != 0 ? 2 : 0);
        ASSERT_TRUE(object->setTextAttributes(mask, text, size, style));
    }
    std::unique_ptr<TestObject> card;
    std::unique_ptr<TestObject> button;
};

TEST_F(ObjectFontTest, FontsComeFromTheAttributesUpTheChain) {
    ASSERT_TRUE(button->mapFont(false));
    EXPECT_EQ(Describe(button->getFont()), "Helvetica 0 14") << "nothing stored anywhere";
    button->releaseFont();
    EXPECT_EQ(button->getFont(), nullptr);

    SetFont(card.get(), "Times");
    SetFont(button.get(), "", 12, 0x157);
    ASSERT_TRUE(button->mapFont(false));
    // Name, size and style are looked up separately: the name comes from the card, the size and
    // style from the button. 0x157 holds bold and italic, which together make flags 3.
    EXPECT_EQ(Describe(button->getFont()), "Times 3 12");
    EXPECT_EQ(card->getFont(), nullptr) << "the owner's font was resolved for the time only";
    button->releaseFont();

    SetFont(button.get(), "(default)", 12);
    EXPECT_FALSE(button->mapFont(true));
    ASSERT_TRUE(button->mapFont(false));
    EXPECT_EQ(Describe(button->getFont()), "(default) 3 12") << "the style stays stored";
    button->releaseFont();
}

// With the legacy theme and no attributes of its own, the button takes over the very entry its
// owner holds instead of looking one up.
TEST_F(ObjectFontTest, InheritingObjectsShareTheOwnersFont) {
    card->setTheme(kKvThemeLegacy);
    SetFont(card.get(), "Courier", 10);
    ASSERT_TRUE(card->recomputeFonts(nullptr, false));
    KvFont *cardFont = card->getFont();
    EXPECT_EQ(Describe(cardFont), "Courier 0 10");
    ASSERT_TRUE(button->mapFont(false));
    EXPECT_EQ(button->getFont(), cardFont) << "legacy theme, nothing stored";
    // The return value tells whether the font was set anew: false when the object already holds
    // the given font, true when the second argument forces it.
    EXPECT_FALSE(button->recomputeFonts(cardFont, false)) << "already held";
    EXPECT_TRUE(button->recomputeFonts(cardFont, true));

    // Changing the theme while a font is mapped makes the button resolve again; the inherited
    // attributes lead to the same description.
    button->setTheme(kKvThemeNative);
    EXPECT_EQ(Describe(button->getFont()), "Courier 0 10") << "its own entry from the same attributes";
    button->releaseFont();
    card->releaseFont();
}

TEST_F(ObjectFontTest, ImagesHaveNoFont) {
    // Reporting the image type is all it takes: mapping is refused and copying gives null.
    struct ImageDouble : TestObject {
        ImageDouble() : TestObject("image") {}
        uint32_t getType() override { return kKvObjectTypeImage; }
    } image;
    EXPECT_FALSE(image.mapFont(false));
    EXPECT_EQ(image.copyFont(), nullptr);
}

TEST_F(ObjectFontTest, MeasuringInTheObjectsFont) {
    KvGRectangle rect;
    button->measureText(String(u""), rect);
    // Empty text still gets a full line's height, 11.5 + 3.25 = 14.75, starting one ascent above
    // the baseline.
    EXPECT_FLOAT_EQ(rect.width, 0);
    EXPECT_FLOAT_EQ(rect.y, -11.5f);
    EXPECT_FLOAT_EQ(rect.height, 14.75f);
    button->measureText(String(u"mil"), rect);
    EXPECT_FLOAT_EQ(rect.width, 17);
    EXPECT_EQ(button->getFont(), nullptr) << "a closed object keeps no font";
    // The copy is the caller's to release. Its count of 1 shows that the object holds no reference
    // of its own.
    KvFont *copy = button->copyFont();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->references, 1u);
    KvFontRelease(copy);
}

// Widths are measured at the device transform of the object's stack (the
// double scales them by it; the platform's own measurer ignores it).
TEST_F(ObjectFontTest, MeasuringAtTheStacksDeviceTransform) {
    KvStack stack;
    button->stack = &stack;
    KvGRectangle rect;
    button->measureText(String(u"mil"), rect);
    EXPECT_FLOAT_EQ(rect.width, 17);
    // At a scale of 2 the width goes from 17 to 34, while the height is taken from the font's
    // metrics and does not change.
    stack.setPixelScale(2);
    button->measureText(String(u"mil"), rect);
    EXPECT_FLOAT_EQ(rect.width, 34);
    EXPECT_FLOAT_EQ(rect.height, 14.75f) << "metrics stay the font's";
    // The stack is local and ends with this test, but the button lives until TearDown and must not
    // keep pointing to it.
    button->stack = nullptr;
}

// --- font files -------------------------------------------------------------------

class FontFileScreen : public KvScreen {
public:
    FontFileScreen() : KvScreen(TestClock::Read) {}
    bool loadFont(KvStringRef path, bool globally, void *&r_handle) override {
        calls.push_back(std::string("load ") + KvStringGetCString(path) + (globally ? " globally" : ""));
        // The address serves as a recognizable handle, so unloadFont can check that the cache
        // gives back the one it was handed.
        r_handle = &calls;
        return !refuse;
    }
    bool unloadFont(KvStringRef path, bool globally, void *handle) override {
        calls.push_back(std::string("unload ") + KvStringGetCString(path) + (globally ? " globally" : ""));
        EXPECT_EQ(handle, &calls);
        return !refuse;
    }
    std::vector<std::string> calls;
    bool refuse = false;
};

// Puts the recording screen in place of the global one for the length of a test.
class FontFileTest : public FontCacheTest {
protected:
    void SetUp() override {
        FontCacheTest::SetUp();
        saved = g_screen;
        g_screen = &screen;
    }
    void TearDown() override {
        // The list of loaded files is global, so it is emptied while the recording screen is still
        // installed and willing to unload.
        screen.refuse = false;
        KvFontUnloadAllFiles();
        g_screen = saved;
        FontCacheTest::TearDown();
    }
    // The list call hands over an array of paths, and both the array and each path in it have to
    // be released here.
    std::vector<std::string> Loaded() {
        uint32_t count;
        KvStringRef *paths;
        EXPECT_TRUE(KvFontListLoadedFiles(count, paths));
        std::vector<std::string> loaded;
        for (uint32_t i = 0; i < count; i++) {
            loaded.push_back(KvStringGetCString(paths[i]));
            KvValueRelease(paths[i]);
        }
        KvMemoryDeallocate(paths);
        return loaded;
    }
    static KvAutoString Path(const char *text) {
        KvAutoString path;
        EXPECT_TRUE(KvStringCreateWithCString(text, path.OutRef()));
        return path;
    }
    FontFileScreen screen;
    KvScreen *saved = nullptr;
};

// Loading the same path with the same flag again is answered without calling the device. A change
// of flag first unloads the file and then loads it the other way.
TEST_F(FontFileTest, LoadingTwiceWithOneFlagLoadsOnceAndTheOtherFlagReloads) {
    Font("Helvetica");
    EXPECT_TRUE(KvFontLoadFile(Path("/f/A.ttf"), false));
    EXPECT_TRUE(KvFontLoadFile(Path("/f/a.TTF"), false)) << "paths compare caselessly";
    EXPECT_TRUE(KvFontLoadFile(Path("/f/B.ttf"), false));
    EXPECT_TRUE(KvFontLoadFile(Path("/f/A.ttf"), true));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"load /f/A.ttf", "load /f/B.ttf", "unload /f/A.ttf",
                                                      "load /f/A.ttf globally"}));
    // The newest file comes first, so A leads because its reload put it after B in time.
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"/f/A.ttf", "/f/B.ttf"}));
    // Two loads, one unload and one reload make four; the repeated load of A changed nothing and
    // adds none.
    EXPECT_EQ(list->flushes, 4u) << "every change rebuilds the fonts";
}

// Only changes that really happened may show. An unknown file never reaches the device, a refused
// load leaves no entry, and a refused unload keeps the old one, so the single accepted load
// accounts for the only flush.
TEST_F(FontFileTest, UnloadingAnUnknownFileSucceedsAndARefusalChangesNothing) {
    EXPECT_TRUE(KvFontUnloadFile(Path("/f/none.ttf")));
    EXPECT_TRUE(screen.calls.empty());
    screen.refuse = true;
    EXPECT_FALSE(KvFontLoadFile(Path("/f/A.ttf"), false));
    EXPECT_TRUE(Loaded().empty());
    screen.refuse = false;
    ASSERT_TRUE(KvFontLoadFile(Path("/f/A.ttf"), false));
    screen.refuse = true;
    EXPECT_FALSE(KvFontUnloadFile(Path("/f/A.ttf")));
    EXPECT_FALSE(KvFontLoadFile(Path("/f/A.ttf"), true)) << "the unload before the reload failed";
    EXPECT_EQ(Loaded(), (std::vector<std::string>{"/f/A.ttf"}));
    EXPECT_EQ(list->flushes, 1u);
}

// Each file is tried once, newest first, and leaves the list whatever the device answers. Waiting
// for the device to agree would keep the loop from ending.
TEST_F(FontFileTest, UnloadingAllEndsEvenWhenTheDeviceRefuses) {
    ASSERT_TRUE(KvFontLoadFile(Path("/f/A.ttf"), false));
    ASSERT_TRUE(KvFontLoadFile(Path("/f/B.ttf"), true));
    screen.refuse = true;
    screen.calls.clear();
    KvFontUnloadAllFiles();
    EXPECT_TRUE(Loaded().empty());
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"unload /f/B.ttf globally", "unload /f/A.ttf"}));
}

} // namespace
