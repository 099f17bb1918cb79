// The custom printer's drawing: the ink and gradient mappings, and a card
// recorded and replayed into a printer library double that logs each
// record: the card-to-page transform, shapes, groups, gradients, bands and
// the first failure stopping the card.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/services/printing/custom_printer_context.h"
#include "engine/services/printing/custom_printer_mappings.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/gradient_fill.h"

namespace {

// Of these three inks, 3 maps to library mode 2 and 39 to mode 12, while 6 has no mode and forces
// a band.
constexpr KvInk kInkSrcCopy = 3;
constexpr KvInk kInkSrcXor = 6;
constexpr KvInk kInkBlendMultiply = 39;

// Logs each library call as a line; answers as told.
struct LibraryDouble {
    // Must stay the first member: Of casts the ZorPrinter pointer that each callback receives
    // straight back to the double, which works only while base and the double share one address.
    ZorPrinter base;
    std::vector<std::string> log;
    bool acceptDiamond = true;
    // Zero-based number of the answer() call that returns false; -1 matches none, since calls
    // counts up from 0.
    int failAtCall = -1;
    int calls = 0;

    // Compares the count as it was before this call, so exactly one call fails and later ones
    // succeed again. A context that went on after a failure would therefore leave further lines in
    // the log.
    bool answer() { return calls++ != failAtCall; }
    static LibraryDouble *Of(ZorPrinter *self) { return reinterpret_cast<LibraryDouble *>(self); }
};

// The attribute lets the compiler check the arguments against the format string, which is
// parameter 1, with the values starting at parameter 2.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
    // vsnprintf cuts the text at 511 characters plus the terminator. Path texts pass through here
    // again as a %s argument, so a long path would lose its tail and whatever follows it in the
    // same call.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The tests compare this text literally, so the order of the six numbers and the %g form (2, not
// 2.000000) are part of what they expect.
std::string Describe(const ZorTransform *t, const ZorArea *clip) {
    return Format(" [%g %g %g %g %g %g] clip %g,%g,%g,%g", t->xx, t->xy, t->yx, t->yy, t->tx, t->ty, clip->left,
                  clip->top, clip->right, clip->bottom);
}

// Commands and coordinates sit in two separate arrays: the commands run up to kZorPathEnd, and
// each takes as many x,y pairs from the points as its number calls for.
std::string DescribePath(const ZorPath *path) {
    std::string text;
    const double *p = path->points;
    // Indexed by command number: 0 and 1 take no point, 2 and 3 take one, 4 takes three and 5
    // takes two. A wrong count here would shift the coordinates of all the commands after it.
    static const int kPoints[] = {0, 0, 1, 1, 3, 2};
    for (const int32_t *c = path->commands; *c != kZorPathEnd; c++) {
        text += Format(" %d", *c);
        // p moves two doubles for each point and keeps its place from one command to the next.
        for (int n = 0; n < kPoints[*c]; n++, p += 2)
            text += Format(":%g,%g", p[0], p[1]);
    }
    return text;
}

std::string DescribePaint(const ZorPaint *paint) {
    // The gradient member is read only for a gradient paint; for other paints the type number
    // alone is logged, so the tests don't see the colour.
    if (paint->type == kZorPaintGradient)
        return Format(" gradient %d", paint->gradient.type);
    return Format(" paint %d", paint->type);
}

// The entries are matched to the fields of ZorPrinterOperations by position alone, so their order
// must follow that struct. The lambdas capture nothing, which is what lets them become plain
// function pointers; the double is found again through self. Only groups, fills, strokes and
// images are logged and counted by answer().
const ZorPrinterOperations kOperations = {
    [](ZorPrinter *) {},
    [](ZorPrinter *self, const ZorPaint *paint) {
        // Refuses just one thing, a gradient of type 4 while acceptDiamond is false. The query is
        // neither logged nor counted, so it does not shift failAtCall.
        return paint->type != kZorPaintGradient || paint->gradient.type != 4 || LibraryDouble::Of(self)->acceptDiamond;
    },
    [](ZorPrinter *, const ZorImage *) { return true; },
    [](ZorPrinter *, const ZorGroup *) { return true; },
    [](ZorPrinter *) -> const char * { return nullptr; },
    [](ZorPrinter *, const ZorDocument *) { return true; },
    [](ZorPrinter *) {},
    [](ZorPrinter *) { return true; },
    [](ZorPrinter *, const ZorPage *) { return true; },
    [](ZorPrinter *) { return true; },
    [](ZorPrinter *self, const ZorGroup *group) {
        auto *library = LibraryDouble::Of(self);
        // Logged before answering, here and in the other drawing callbacks, so a record that is
        // told to fail still shows in the log.
        library->log.push_back(Format("begin group %d %g area %g,%g,%g,%g", group->blend_mode, group->opacity,
                                      group->area.left, group->area.top, group->area.right, group->area.bottom));
        return library->answer();
    },
    [](ZorPrinter *self) {
        LibraryDouble::Of(self)->log.push_back("end group");
        return LibraryDouble::Of(self)->answer();
    },
    [](ZorPrinter *self, const ZorPath *path, uint8_t evenOdd, const ZorPaint *paint, const ZorTransform *transform,
       const ZorArea *clip) {
        auto *library = LibraryDouble::Of(self);
        library->log.push_back(Format("fill%s rule %d", DescribePath(path).c_str(), evenOdd) + DescribePaint(paint) +
                               Describe(transform, clip));
        return library->answer();
    },
    [](ZorPrinter *self, const ZorPath *path, const ZorStroke *stroke, const ZorPaint *paint,
       const ZorTransform *transform, const ZorArea *clip) {
        auto *library = LibraryDouble::Of(self);
        library->log.push_back(Format("stroke%s width %g cap %d join %d", DescribePath(path).c_str(), stroke->width,
                                      stroke->cap, stroke->join) +
                               DescribePaint(paint) + Describe(transform, clip));
        return library->answer();
    },
    [](ZorPrinter *self, const ZorImage *image, const ZorTransform *transform, const ZorArea *clip) {
        auto *library = LibraryDouble::Of(self);
        library->log.push_back(Format("image %dx%d", image->width, image->height) + Describe(transform, clip));
        return library->answer();
    },
    [](ZorPrinter *, const ZorGlyph *, uint32_t, const char *, uint32_t, const uint32_t *, const ZorFont *,
       const ZorPaint *, const ZorTransform *, const ZorArea *) { return true; },
    [](ZorPrinter *, const ZorPosition *, const char *) { return true; },
    [](ZorPrinter *, const ZorArea *, const char *, int32_t) { return true; },
    [](ZorPrinter *, const ZorPosition *, const char *, int32_t, bool) { return true; },
};

// A 100 x 100 card printed at twice its size with its top left at 50,50 on
// a 300 x 300 page.
std::vector<std::string> PrintCard(LibraryDouble &library, void (*draw)(KvDrawingContext &), bool *r_ok = nullptr) {
    // The table has to be in place before the context is given this printer, as the library is
    // reached through it.
    library.base.operations = &kOperations;
    KvCustomPrinterContext context({0, 0, 100, 100}, &library.base);
    draw(context);
    // Replay runs after draw has returned. The 100 unit card fills 200 page units, so the scale is
    // 200 / 100 = 2 and the offset 50: card point 10,10 lands on page point 10 * 2 + 50 = 70.
    bool ok = context.replay({0, 0, 100, 100}, {50, 50, 250, 250}, {0, 0, 300, 300});
    if (r_ok != nullptr)
        *r_ok = ok;
    return library.log;
}

// The rectangle is position and size, so 10,10,20,20 has its far corner at 30,30.
void FillSquare(KvDrawingContext &context) {
    context.setForeground({65535, 0, 0});
    context.fillRect({10, 10, 20, 20}, false);
}

TEST(CustomPrinterMappings, InksAndGradientKindsHaveTheLibrarysNumbers) {
    struct InkCase {
        uint8_t ink;
        bool mapped;
        int32_t mode;
    };
    // The mapped inks from 27 on give the ink less 27: 39 gives 12 and 49 gives 22. Ink 3 stands
    // apart and shares mode 2 with ink 29. 26 and 50 check both ends of the range.
    for (const InkCase &c : {InkCase{3, true, 2}, {27, true, 0}, {29, true, 2}, {39, true, 12}, {49, true, 22},
                             {0, false, -7}, {6, false, -7}, {15, false, -7}, {25, false, -7}, {26, false, -7},
                             {50, false, -7}}) {
        // A value no mapping yields, so a refused ink is also shown to leave the caller's variable
        // untouched.
        int32_t mode = -7;
        EXPECT_EQ(KvCustomPrinterBlendModeFromInk(c.ink, mode), c.mapped) << int(c.ink);
        EXPECT_EQ(mode, c.mode) << int(c.ink);
    }
    struct KindCase {
        uint32_t kind;
        bool mapped;
        int32_t type;
    };
    // Mapped kinds give the kind less 2, so 3 gives 1 and 9 gives 7; 2 and 10 are the nearest
    // refused neighbours.
    for (const KindCase &c : {KindCase{3, true, 1}, {4, true, 2}, {6, true, 4}, {9, true, 7}, {0, false, -7},
                              {2, false, -7}, {10, false, -7}, {15, false, -7}}) {
        int32_t type = -7;
        EXPECT_EQ(KvCustomPrinterGradientTypeFromKind(c.kind, type), c.mapped) << c.kind;
        EXPECT_EQ(type, c.type) << c.kind;
    }
}

TEST(CustomPrinterContext, ShapesGoToThePageThroughTheCardTransform) {
    LibraryDouble library;
    auto log = PrintCard(library, FillSquare);
    ASSERT_EQ(log.size(), 1u);
    // The path keeps its card coordinates and the transform carries the scale, while the clip is
    // already in page units.
    EXPECT_EQ(log[0], "fill 2:10,10 3:30,10 3:30,30 3:10,30 1 rule 0 paint 1 [2 0 0 2 50 50] clip 50,50,250,250");
}

// A path mark (a polygon graphic drawn antialiased) reaches the page with
// its fill rule rather than vanishing.
TEST(CustomPrinterContext, PathsKeepTheirFillRule) {
    LibraryDouble library;
    auto log = PrintCard(library, [](KvDrawingContext &context) {
        const KvPoint triangle[] = {{10, 10}, {30, 10}, {20, 30}};
        KvPath *path = KvPathCreatePolygon(triangle, 3, false);
        context.setForeground({0, 0, 65535});
        context.fillPath(path, true);
        // Released while still recording, before the replay, so the record cannot lean on the
        // caller's reference.
        path->release();
    });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "fill 2:10,10 3:30,10 3:20,30 1 rule 1 paint 1 [2 0 0 2 50 50] clip 50,50,250,250");
}

TEST(CustomPrinterContext, StrokedRectanglesInsideTheirBounds) {
    LibraryDouble wide;
    auto log = PrintCard(wide, [](KvDrawingContext &context) {
        context.setLineAttributes(2, kKvLineStyleSolid, kKvCapStyleButt, 0);
        context.drawRect({10, 10, 40, 20}, true);
    });
    ASSERT_EQ(log.size(), 1u);
    // Inset by half the width on each side: a rectangle from 11,11 to 49,29.
    EXPECT_NE(log[0].find("stroke 2:11.5,11.5"), std::string::npos) << log[0];
    // The width stays in card units although the card prints at twice its size; the transform does
    // the scaling.
    EXPECT_NE(log[0].find("width 2 cap 0"), std::string::npos) << log[0];

    LibraryDouble flat;
    log = PrintCard(flat, [](KvDrawingContext &context) {
        context.setLineAttributes(1, kKvLineStyleSolid, kKvCapStyleButt, 0);
        context.drawRect({10, 10, 40, 2}, true);
    });
    ASSERT_EQ(log.size(), 1u);
    // Cutting at " width" compares the whole path: one move and one line, with no closing command,
    // so a rectangle this flat is stroked as a single line.
    EXPECT_EQ(log[0].substr(0, log[0].find(" width")), "stroke 2:10,10 3:48,10") << log[0];
}

TEST(CustomPrinterContext, GroupsOpenOnlyWhenTheyBlendOrFade) {
    struct Case {
        KvInk ink;
        uint8_t opacity;
        // The start of each expected log line, in order; the number of entries is also the exact
        // number of records expected.
        std::vector<std::string> first;
    };
    // Opacity is a byte, so 51 gives 51 / 255 = 0.2 and opens a group even for a copying ink. The
    // band's 400 pixels at 0.5 cover 200 page units, from 50 to 250.
    const Case cases[] = {
        {kInkSrcCopy, 255, {"fill"}},
        {kInkBlendMultiply, 255, {"begin group 12 1 area 50,50,250,250", "fill", "end group"}},
        {kInkSrcCopy, 51, {"begin group 2 0.2 area 50,50,250,250", "fill", "end group"}},
        // A boolean ink has no library mode: the group is a band, at four
        // pixels per card pixel, a quarter of the page scale.
        {kInkSrcXor, 255, {"image 400x400 [0.5 0 0 0.5 50 50] clip 50,50,250,250"}},
    };
    for (const Case &c : cases) {
        // PrintCard takes a plain function pointer, so the lambda may not capture c; a static can
        // be used without capture. It is assigned separately because a static's initializer would
        // run only on the first pass.
        static const Case *current;
        current = &c;
        LibraryDouble library;
        auto log = PrintCard(library, [](KvDrawingContext &context) {
            // Ink and opacity are set before begin, so they apply to the group as a whole.
            context.setInk(current->ink);
            context.setOpacity(current->opacity);
            context.begin(true);
            FillSquare(context);
            context.end();
        });
        // Must be an ASSERT: the loop below indexes both lists with the same i.
        ASSERT_EQ(log.size(), c.first.size()) << int(c.ink);
        for (size_t i = 0; i < log.size(); i++)
            EXPECT_EQ(log[i].substr(0, c.first[i].size()), c.first[i]) << int(c.ink);
    }
}

TEST(CustomPrinterContext, DiamondGradientsArePaintsOrBands) {
    KvGradientStop stops[2] = {{0, 0xFFFF0000, 0xFFFF0000, 0}, {65535, 0xFF0000FF, 0xFF0000FF, 0}};
    // Static so that the captureless lambda can reach it.
    static KvGradientFill gradient{};
    // Kind 6 becomes library type 4, the one type the double can refuse.
    gradient.kind = 6;
    gradient.repeat = 1;
    gradient.stopCount = 2;
    gradient.from = {20, 20};
    gradient.to = {30, 20};
    gradient.via = {20, 30};
    gradient.stops = stops;
    auto draw = [](KvDrawingContext &context) {
        context.setGradient(&gradient);
        context.fillRect({10, 10, 20, 20}, false);
        // The gradient is taken away before the replay, so the recorded fill has to hold what it
        // needs of it.
        context.setGradient(nullptr);
    };
    LibraryDouble accepting;
    auto log = PrintCard(accepting, draw);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("gradient 4"), std::string::npos) << log[0];

    LibraryDouble refusing;
    // The same drawing now comes as a single image record, which shows the band replaces the fill
    // instead of following it.
    refusing.acceptDiamond = false;
    log = PrintCard(refusing, draw);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 5), "image") << log[0];
    // The static outlives this test but the stops are a local array, so the pointer is cleared
    // before it dangles.
    gradient.stops = nullptr;
}

TEST(CustomPrinterContext, TheFirstFailureStopsTheCard) {
    LibraryDouble library;
    // The very first record fails; the others would succeed if they were tried.
    library.failAtCall = 0;
    // Starts as true so that the false below can only come from the replay.
    bool ok = true;
    auto log = PrintCard(
        library,
        [](KvDrawingContext &context) {
            FillSquare(context);
            context.fillRect({40, 40, 10, 10}, false);
            context.setInk(kInkSrcXor);
            context.begin(true);
            FillSquare(context);
            context.end();
        },
        &ok);
    EXPECT_FALSE(ok);
    // Neither the second shape nor a band for the group follows.
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
