// Font values over the engine's font cache and the machine's fonts
// ("Helvetica" is Liberation Sans through fontconfig): interning by entry,
// the setters, the default font and the text measures.
#include <functional>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/font_cache.h"
#include "modules/canvas/kv_canvas_font.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

class CanvasFontsTest : public CanvasTest {
protected:
    // The font cache and the global dispatcher are put in place before the shared canvas set-up,
    // so whatever that set-up does can already rely on both.
    void SetUp() override {
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        CanvasTest::SetUp();
    }
    // Undoes SetUp in reverse: the shared tear-down runs while the dispatcher still exists, and
    // the global is nulled after the delete so that nothing finds a dangling pointer between
    // tests.
    void TearDown() override {
        CanvasTest::TearDown();
        delete g_dispatcher;
        g_dispatcher = nullptr;
    }
    // A failed constructor is recorded with the font's name, but the check is not fatal, so the
    // test goes on with whatever the holder contains. Leaving out the last three arguments asks
    // for plain 12, the same request the shorter constructors make.
    static Value Font(const char *name, bool bold = false, bool italic = false, int32_t size = 12) {
        Value made;
        EXPECT_TRUE(KvCanvasFontMakeWithSize(Text(name), bold, italic, size, made.OutRef())) << name;
        return made;
    }
    static std::string NameOf(KvCanvasFontRef font) {
        KvAutoString name;
        KvCanvasFontGetName(font, name.OutRef());
        return value_test::AsciiOf(name);
    }
    static bool Bold(KvCanvasFontRef font) {
        bool bold = false;
        KvCanvasFontGetBold(font, bold);
        return bold;
    }
    static bool Italic(KvCanvasFontRef font) {
        bool italic = false;
        KvCanvasFontGetItalic(font, italic);
        return italic;
    }
    static uint32_t Size(KvCanvasFontRef font) {
        uint32_t size = 0;
        KvCanvasFontGetSize(font, size);
        return size;
    }
    // Takes either text measure as a function pointer. A null result is recorded and turned into a
    // rectangle of NaN, which fails each later comparison, instead of a null value being read.
    static KvGRectangle Measure(void (*measure)(KvStringRef, KvCanvasFontRef, KvCanvasRectangleRef &),
                                const char *text, KvCanvasFontRef font) {
        Value bounds;
        measure(Text(text), font, bounds.OutRef());
        EXPECT_NE(bounds.Get(), nullptr) << text;
        return bounds ? KvCanvasRectangleGetGRectangle(bounds) : KvGRectangle{NAN, NAN, NAN, NAN};
    }
};

TEST_F(CanvasFontsTest, ConstructorsGiveNameStyleAndSize) {
    struct Row {
        const char *what;
        // Wraps constructors with different argument lists in one signature, so the loop can treat
        // them alike. The two shorter ones must fill in plain style and size 12 themselves.
        std::function<bool(KvCanvasFontRef &)> make;
        bool bold, italic;
        uint32_t size;
    };
    const Row rows[] = {
        {"plain", [](KvCanvasFontRef &r) { return KvCanvasFontMake(Text("Helvetica"), r); }, false, false, 12},
        {"bold", [](KvCanvasFontRef &r) { return KvCanvasFontMakeWithStyle(Text("Helvetica"), true, false, r); },
         true, false, 12},
        {"italic", [](KvCanvasFontRef &r) { return KvCanvasFontMakeWithStyle(Text("Helvetica"), false, true, r); },
         false, true, 12},
        {"both at 30",
         [](KvCanvasFontRef &r) { return KvCanvasFontMakeWithSize(Text("Helvetica"), true, true, 30, r); }, true,
         true, 30},
    };
    for (const Row &row : rows) {
        Value font;
        ASSERT_TRUE(row.make(font.OutRef())) << row.what;
        EXPECT_EQ(NameOf(font), "Helvetica") << row.what;
        EXPECT_EQ(Bold(font), row.bold) << row.what;
        EXPECT_EQ(Italic(font), row.italic) << row.what;
        EXPECT_EQ(Size(font), row.size) << row.what;
        // The same request is the same object.
        EXPECT_EQ(Font("Helvetica", row.bold, row.italic, int32_t(row.size)).Get(), font.Get()) << row.what;
    }
    // Both temporaries live until the comparison is done, so the two addresses cannot be equal
    // through reuse of freed memory.
    EXPECT_NE(Font("Helvetica").Get(), Font("Times").Get());
}

TEST_F(CanvasFontsTest, SettersChangeOneFieldAndComeBackToTheSameObject) {
    Value font = Font("Helvetica");
    Slot slot(font);
    // A setter replaces the reference in the slot and leaves the font it started from alone. The
    // variable font keeps the 12 point object for the comparisons below.
    KvCanvasFontSetSize(20, slot.value);
    EXPECT_EQ(Size(slot), 20u);
    EXPECT_NE(slot.value, font.Get());
    // Going from 12 to 20 and back must find the interned object again, not build a second one
    // with equal fields.
    KvCanvasFontSetSize(12, slot.value);
    EXPECT_EQ(slot.value, font.Get());

    KvCanvasFontSetBold(true, slot.value);
    KvCanvasFontSetItalic(true, slot.value);
    EXPECT_TRUE(Bold(slot));
    EXPECT_TRUE(Italic(slot));
    // Italic is still on here, so clearing bold shows that the two style flags do not disturb each
    // other.
    KvCanvasFontSetBold(false, slot.value);
    EXPECT_FALSE(Bold(slot));
    EXPECT_TRUE(Italic(slot));

    KvCanvasFontSetName(Text("Courier"), slot.value);
    EXPECT_EQ(NameOf(slot), "Courier");
    EXPECT_TRUE(Italic(slot));
    EXPECT_EQ(Size(slot), 12u);
    // The slot came here through a chain of setters and the right side through one constructor
    // call. Both ask for Courier, not bold, italic, 12, so both must give one object.
    EXPECT_EQ(slot.value, Font("Courier", false, true).Get());
}

TEST_F(CanvasFontsTest, TheDefaultFontIsMadeOnceAndShared) {
    Value first, second;
    ASSERT_TRUE(KvCanvasGetDefaultFont(first.OutRef()));
    ASSERT_TRUE(KvCanvasGetDefaultFont(second.OutRef()));
    EXPECT_EQ(first.Get(), second.Get());
    // The default font goes through the same interning as others: it is the object a request for
    // plain Helvetica at 12 returns.
    EXPECT_EQ(first.Get(), Font("Helvetica").Get());
    EXPECT_NE(KvCanvasFontGetFont(first), nullptr);
    void *handle = nullptr;
    KvCanvasFontGetHandle(first, handle);
    EXPECT_NE(handle, nullptr);
}

TEST_F(CanvasFontsTest, TypographicBoundsSitOnTheBaseline) {
    Value font = Font("Helvetica");
    KvFont *entry = KvCanvasFontGetFont(font);
    float ascent = KvFontGetAscent(entry), descent = KvFontGetDescent(entry);
    // Liberation Sans at 12 points.
    EXPECT_GT(ascent, 9);
    EXPECT_LT(ascent, 13);
    EXPECT_GT(descent, 1.5);
    EXPECT_LT(descent, 4);

    // Empty text still has the full height of a line: the box starts at minus the ascent, is
    // ascent plus descent high and has no width.
    KvGRectangle empty = Measure(KvCanvasFontMeasureTextTypographicBounds, "", font);
    EXPECT_EQ(empty.x, 0);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.y, -ascent);
    EXPECT_EQ(empty.height, ascent + descent);

    KvGRectangle a = Measure(KvCanvasFontMeasureTextTypographicBounds, "a", font);
    KvGRectangle b = Measure(KvCanvasFontMeasureTextTypographicBounds, "b", font);
    KvGRectangle ab = Measure(KvCanvasFontMeasureTextTypographicBounds, "ab", font);
    EXPECT_GT(a.width, 3);
    // Advances add up from letter to letter; the half unit of tolerance leaves room for rounding
    // and spacing between the pair.
    EXPECT_NEAR(ab.width, a.width + b.width, 0.5);
    EXPECT_EQ(ab.y, -ascent);
    // Twice the size, twice the advance.
    KvGRectangle large = Measure(KvCanvasFontMeasureTextTypographicBounds, "ab", Font("Helvetica", false, false, 24));
    EXPECT_NEAR(large.width, 2 * ab.width, 1);
}

TEST_F(CanvasFontsTest, ImageBoundsCoverTheInkAboutTheBaseline) {
    Value font = Font("Helvetica", false, false, 24);
    // "x" stands on the baseline; "g" reaches below it; y grows downward.
    KvGRectangle x = Measure(KvCanvasFontMeasureTextImageBounds, "x", font);
    EXPECT_LT(x.y, -8);
    // The sum of y and height is the bottom edge. For a letter standing on the baseline it is
    // close to 0, while the top edge is negative.
    EXPECT_NEAR(x.y + x.height, 0, 1);
    EXPECT_GT(x.width, 5);
    KvGRectangle g = Measure(KvCanvasFontMeasureTextImageBounds, "g", font);
    EXPECT_LT(g.y, -8);
    EXPECT_GT(g.y + g.height, 3);
    KvGRectangle empty = Measure(KvCanvasFontMeasureTextImageBounds, "", font);
    // Empty text has no ink, so here the height is 0 too, unlike the typographic bounds.
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);
}

TEST_F(CanvasFontsTest, OddSizesMakeAFontOrFailCleanlyAndMeasureSafely) {
    for (int32_t size : {0, -1, 1}) {
        Value font;
        // Either outcome is accepted for these sizes, but a refusal must leave an error pending.
        // It is reset so that it does not carry over into the next size.
        if (!KvCanvasFontMakeWithSize(Text("Helvetica"), false, false, size, font.OutRef())) {
            EXPECT_TRUE(KvErrorIsPending()) << size;
            KvErrorReset();
            continue;
        }
        // Sizes read back unsigned, so if -1 is accepted it must come back as 4294967295.
        EXPECT_EQ(Size(font), uint32_t(size)) << size;
        for (auto measure : {KvCanvasFontMeasureTextTypographicBounds, KvCanvasFontMeasureTextImageBounds}) {
            Value bounds;
            measure(Text("Sized"), font, bounds.OutRef());
            EXPECT_NE(bounds.Get(), nullptr) << size;
        }
    }
}

} // namespace
