// Helpers for the canvas object suites: a canvas over a new context, the
// values drawing takes, the context's pixels as a grid, and a table of
// context calls that counts what the canvas sends.
#pragma once

#include <algorithm>
#include <map>
#include <string>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/font_cache.h"
#include "graphics/kv_g_context.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_object_internal.h"
#include "modules/canvas/kv_canvas_font.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_object.h"
#include "modules/canvas/kv_canvas_paint.h"
#include "modules/canvas/kv_canvas_path.h"
#include "tests/canvas/canvas_test_support.h"
#include "tests/support/graphics_pixel_test.h"

namespace canvas_test {

// Calls by name since the last reset; the calls still reach the context.
struct ContextCallCounts {
    // Keyed by the names used in kCountingCalls; an entry appears with its first call.
    std::map<std::string, int> calls;
    // The rule most recently sent, or -1 while none has been since the reset.
    int32_t last_fill_rule = -1;
    // Starts as true, so by itself it does not show that a flag was sent; check the "antialias"
    // count as well.
    bool last_antialias = true;
    // Adds up all names, including "paint made", which counts paint creation and not a setting
    // sent to the context.
    int total() const {
        int sum = 0;
        for (const auto &entry : calls)
            sum += entry.second;
        return sum;
    }
    // Looks the name up without adding it, so asking leaves the map as it was. A misspelt name
    // also reads 0.
    int operator[](const std::string &name) const {
        auto found = calls.find(name);
        return found == calls.end() ? 0 : found->second;
    }
};

// Global because the table holds plain function pointers, whose lambdas cannot capture a test's
// own counter.
inline ContextCallCounts g_counts;

// Entries are matched by position and must follow the field order of KvCanvasContextCalls. Each
// counts first and then forwards its arguments unchanged, so drawing gives the same pixels with or
// without counting.
inline const KvCanvasContextCalls kCountingCalls = {
    [](KvGContextRef c, KvGPaintRef p) { g_counts.calls["fill paint"]++, KvGContextSetFillPaint(c, p); },
    [](KvGContextRef c, KvGPaintRef p) { g_counts.calls["stroke paint"]++, KvGContextSetStrokePaint(c, p); },
    [](KvGContextRef c, int32_t s) { g_counts.calls["fill stippled"]++, KvGContextSetFillStippled(c, s); },
    [](KvGContextRef c, int32_t s) { g_counts.calls["stroke stippled"]++, KvGContextSetStrokeStippled(c, s); },
    [](KvGContextRef c, int32_t r) {
        g_counts.calls["fill rule"]++, g_counts.last_fill_rule = r, KvGContextSetFillRule(c, r);
    },
    [](KvGContextRef c, bool a) {
        g_counts.calls["antialias"]++, g_counts.last_antialias = a, KvGContextSetShouldAntialias(c, a);
    },
    [](KvGContextRef c, float o) { g_counts.calls["opacity"]++, KvGContextSetOpacity(c, o); },
    [](KvGContextRef c, int32_t m) { g_counts.calls["blend mode"]++, KvGContextSetBlendMode(c, m); },
    [](KvGContextRef c, float w) { g_counts.calls["stroke width"]++, KvGContextSetStrokeWidth(c, w); },
    [](KvGContextRef c, int32_t s) { g_counts.calls["join"]++, KvGContextSetStrokeJoinStyle(c, s); },
    [](KvGContextRef c, int32_t s) { g_counts.calls["cap"]++, KvGContextSetStrokeCapStyle(c, s); },
    [](KvGContextRef c, float l) { g_counts.calls["miter"]++, KvGContextSetStrokeMiterLimit(c, l); },
    [](KvGContextRef c, float p, const float *l, uint32_t n) {
        g_counts.calls["dashes"]++, KvGContextSetStrokeDashes(c, p, l, n);
    },
    [](KvCanvasPaintRef paint, KvGContextRef c, int32_t filter, KvGPaintRef &r) {
        // Counted before the attempt, so a paint that fails to be made counts too. The result and
        // the paint go back to the canvas untouched.
        g_counts.calls["paint made"]++;
        return KvCanvasCreatePaint(paint, c, filter, r);
    },
};

class CanvasObjectTest : public CanvasTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    // Fonts and the dispatcher are ready before the base set-up runs. The counting table goes in
    // last, after the counts are cleared, so a test starts from zero.
    void SetUp() override {
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        CanvasTest::SetUp();
        g_counts = ContextCallCounts{};
        g_canvasContextCalls = &kCountingCalls;
    }
    // Undoes SetUp from the end: the plain table returns first, then the canvas goes before its
    // context, and the dispatcher is deleted last, so it still exists while the others are
    // released.
    void TearDown() override {
        g_canvasContextCalls = &kKvCanvasContextCalls;
        canvas.Reset();
        KvGContextRelease(context);
        context = nullptr;
        CanvasTest::TearDown();
        delete g_dispatcher;
        g_dispatcher = nullptr;
    }

    // A canvas over a new context with alpha, cleared.
    void NewCanvas(uint32_t width, uint32_t height, bool has_alpha = true) {
        // May be called many times in one test; the old canvas and its state are dropped before
        // the context they draw on.
        canvas.Reset();
        KvGContextRelease(context);
        // Cleared so that a failed creation below does not leave a released pointer for TearDown
        // to release again.
        context = nullptr;
        // An ASSERT returns from this helper only. The test carries on, with the canvas left
        // empty.
        ASSERT_TRUE(KvGContextCreate(width, height, has_alpha, &context));
        ASSERT_TRUE(KvCanvasCreate(context, canvas.OutRef()));
    }
    // Counting starts afresh.
    void ResetCounts() { g_counts = ContextCallCounts{}; }

    // Reads the fixture's context, not the canvas, and passes the row length because rows may be
    // longer than the width needs.
    PixelGrid Grid() const {
        uint32_t width = KvGContextGetWidth(context), height = KvGContextGetHeight(context);
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context)), width, height,
                                  KvGContextGetRowBytes(context), false);
    }
    // The grid written for a person to look at (when pictures are asked
    // for), small ones enlarged.
    static void Show(const PixelGrid &grid, const std::string &name) {
        if (!PixelTestWantsPictures())
            return;
        // Aims at 240 pixels for the longer side: 12 by 12 is enlarged 20 times, while 300 by 90
        // divides to 0 and stays at 1. The inner 1 avoids dividing by zero for an empty grid.
        uint32_t factor = std::max<uint32_t>(1, 240 / std::max<uint32_t>({grid.width, grid.height, 1}));
        PixelGridWritePNG(PixelGridEnlarged(grid, factor), PixelTestPNGPath(name));
    }

    static Value Rect(float x, float y, float width, float height) {
        Value made;
        EXPECT_TRUE(KvCanvasRectangleCreateWithGRectangle({x, y, width, height}, made.OutRef()));
        return made;
    }
    static Value Point(float x, float y) {
        Value made;
        EXPECT_TRUE(KvCanvasPointCreateWithGPoint({x, y}, made.OutRef()));
        return made;
    }
    static Value Path(const char *instructions) {
        Value made;
        KvCanvasPathMakeWithInstructionsAsString(value_test::Text(instructions), made.OutRef());
        EXPECT_NE(made.Get(), nullptr) << instructions;
        return made;
    }
    // The colour is let go on return, so the paint must not depend on this reference to it.
    static Value Solid(float red, float green, float blue, float alpha = 1) {
        Value color, paint;
        KvCanvasColorMakeRGBA(red, green, blue, alpha, color.OutRef());
        EXPECT_TRUE(KvCanvasSolidPaintMakeWithColor(color, paint.OutRef()));
        return paint;
    }
    void SetPaint(float red, float green, float blue, float alpha = 1) {
        KvCanvasSetPaint(Solid(red, green, blue, alpha), canvas);
    }
    // Goes through the path parser and a path fill, so it uses the pending canvas state as any
    // other fill does. A zero size still makes the call, which sends state without inking.
    void FillRect(float x, float y, float width, float height) {
        KvCanvasFillPath(Path(("M" + std::to_string(x) + " " + std::to_string(y) + " h" + std::to_string(width) +
                               " v" + std::to_string(height) + " h" + std::to_string(-width) + " Z")
                                  .c_str()),
                         canvas);
    }
    std::string Named(void (*getter)(KvCanvasRef, KvStringRef &)) const {
        KvAutoString name;
        getter(canvas, name.OutRef());
        // A getter that leaves the name null reads as "(none)", which keeps it apart from an empty
        // name.
        return name ? value_test::AsciiOf(name) : std::string("(none)");
    }

    // The fixture's own reference, kept beside the canvas so that the pixels can be read; null
    // until NewCanvas succeeds.
    KvGContextRef context = nullptr;
    Value canvas;
};

} // namespace canvas_test
