// A recording context for tests: it draws the marks it is told it can
// (keeping their kinds) and renders bands for the rest, keeping each band's
// place and pixels; and a graphics context's picture as a pixel grid.
#pragma once

#include <set>
#include <vector>

#include "engine/services/printing/recording_context.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/graphics_pixel_test.h"

class BandRecorder : public KvRecordingContext {
public:
    explicit BandRecorder(const KvRectangle &area) : KvRecordingContext(area) {}
    bool deviceCanDraw(KvMark *mark) override { return refused.count(mark->kind) == 0; }
    void deviceDraw(KvMark *mark) override { drawn.push_back(mark->kind); }
    bool deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) override {
        if (!KvGContextCreate(band.width, band.height, true, &r_context))
            return false;
        KvGContextTranslateCTM(r_context, -float(band.x), -float(band.y));
        return true;
    }
    void deviceEndBand(const KvRectangle &band, KvGImageRef image) override {
        bands.push_back(band);
        images.push_back(image != nullptr ? PixelGridFromImage(image) : PixelGrid());
    }
    std::set<int32_t> refused;
    std::vector<int32_t> drawn;
    std::vector<KvRectangle> bands;
    std::vector<PixelGrid> images;
};

inline PixelGrid PictureOf(KvGraphicsContext &context) {
    KvGImageRef image = nullptr;
    EXPECT_TRUE(KvGContextCopyImage(context.getGContext(), &image));
    PixelGrid grid = PixelGridFromImage(image);
    KvGImageRelease(image);
    return grid;
}
