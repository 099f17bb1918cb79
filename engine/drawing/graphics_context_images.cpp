// The graphics context's text runs and images: opaque text gets its
// background box first; images place their origin at destination minus
// source, shrink by their density and stretch by nine slices.
#include <algorithm>
#include <cmath>

#include "foundation/kv_string.h"
#include "engine/drawing/font_text.h"
#include "engine/drawing/graphics_context.h"

// Covers the whole string, from 0 to its length, and leaves everything else to drawTextSubstring.
void KvGraphicsContext::drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split,
                                 int direction) {
    drawTextSubstring(x, y, text, KvIndexRange{0, KvStringGetLength(text)}, font, opaque, split, direction);
}

// y is the baseline: the opaque box starts one ascent above it and reaches one descent below. The
// box is painted first so that the glyphs land on top of it.
void KvGraphicsContext::drawTextSubstring(float x, int16_t y, KvStringRef text, KvIndexRange range, KvFont *font,
                                          bool opaque, int split, int direction) {
    if (opaque) {
        int32_t width = KvFontMeasureTextSubstring(font, text, range, KvGContextGetDeviceTransform(m_context));
        float ascent = KvFontGetAscent(font), descent = KvFontGetDescent(font);
        // Whole units, cut towards zero: with y 20, ascent 11.5 and descent 3.25 the box starts at
        // 8 and is 14 high. Negative sizes are raised to 0 before the cast, since they would wrap
        // to huge unsigned values.
        KvRectangle box{int16_t(std::trunc(x)), int16_t(std::trunc(y - ascent)), uint16_t(std::max(0, width)),
                        uint16_t(std::max(0.0f, std::trunc(ascent + descent)))};
        // Without the save, the background colour would stay in force and the text would be drawn
        // in it, invisible on its own box.
        KvGContextSave(m_context);
        setForeground(m_background);
        // Passing false keeps the inset at 0, so the box doesn't shrink with the current line
        // width.
        fillRect(box, false);
        KvGContextRestore(m_context);
    }
    KvFontDrawTextSubstring(m_context, x, y, text, range, font, direction == 1, split == 1);
}

void KvGraphicsContext::drawImage(const KvImageDescriptor &image, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh,
                                  int16_t dx, int16_t dy) {
    if (image.image == nullptr)
        return;
    // Where the image's own corner lands: with dx 100 and sx 10 it is 90, which puts source column
    // 10 at 100.
    KvGPoint origin{float(dx - sx), float(dy - sy)};
    // A density of 0 counts as unset and becomes 1, which also keeps the divisions below finite.
    float px = image.xScale == 0 ? 1 : image.xScale, py = image.yScale == 0 ? 1 : image.yScale;
    bool transformed = (image.flags & kKvImageDescriptorHasTransform) != 0;
    float width = float(KvGImageGetWidth(image.image)), height = float(KvGImageGetHeight(image.image));
    // Scales about the image's origin, which stays put: at density 2 an image 200 pixels wide
    // covers 100 units from the same corner.
    auto densityScale = [&]() {
        KvGContextTranslateCTM(m_context, origin.x, origin.y);
        KvGContextScaleCTM(m_context, 1 / px, 1 / py);
        KvGContextTranslateCTM(m_context, -origin.x, -origin.y);
    };
    KvGContextSave(m_context);
    // Nine slices need an upright image: any rotation or shear in the transform goes to the plain
    // branch, where the centre is ignored.
    if ((image.flags & kKvImageDescriptorHasCenter) != 0 && image.transform.b == 0 && image.transform.c == 0) {
        KvGRectangle c = image.center;
        if (px != 1 || py != 1) {
            densityScale();
            // The centre is given in units, but the slices are cut in image pixels: at density 2
            // an x of 10 becomes 20.
            c = KvGRectangle{c.x * px, c.y * py, c.width * px, c.height * py};
        }
        // Widened to whole pixels, so no slice samples part of a pixel: 10.4 to 15.6 becomes 10 to
        // 16.
        float l = std::floor(c.x), t = std::floor(c.y), r = std::ceil(c.x + c.width), b = std::ceil(c.y + c.height);
        float a = transformed ? image.transform.a : 1, d = transformed ? image.transform.d : 1;
        float right = origin.x + width * a, bottom = origin.y + height * d;
        // The borders keep their size and the centre takes up the stretch. For a width of 30 cut
        // at 10 and 20 with a = 2, the result is 60 wide: borders of 10 and a centre of 40.
        KvGRectangle centre{origin.x + std::max(0.0f, l), origin.y + std::max(0.0f, t),
                            width * a - std::max(0.0f, l) - std::max(0.0f, width - r),
                            height * d - std::max(0.0f, t) - std::max(0.0f, height - b)};
        // Neighbouring slices share these edges, so snapping them to device pixels avoids blended
        // seams. The transform is read after densityScale so that it includes the density.
        centre = KvDeviceSnapRectangle(KvGContextGetDeviceTransform(m_context), centre);
        float sourceX[4] = {0, l, r, width}, sourceY[4] = {0, t, b, height};
        float destinationX[4] = {origin.x, centre.x, centre.x + centre.width, right};
        float destinationY[4] = {origin.y, centre.y, centre.y + centre.height, bottom};
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++) {
                KvGRectangle source{sourceX[column], sourceY[row], sourceX[column + 1] - sourceX[column],
                                    sourceY[row + 1] - sourceY[row]};
                KvGRectangle destination{destinationX[column], destinationY[row],
                                         destinationX[column + 1] - destinationX[column],
                                         destinationY[row + 1] - destinationY[row]};
                // Drops empty slices, such as the left column when the centre starts at 0, and
                // those squeezed to nothing.
                if (source.width > 0 && source.height > 0 && destination.width > 0 && destination.height > 0)
                    KvGContextDrawRectOfImage(m_context, image.image, source, destination, image.filter);
            }
    } else {
        // Set before the transform and the density, so the clip is in plain destination units.
        // With a source corner of (0, 0) the whole image is drawn, whatever sw and sh say.
        if (sx != 0 || sy != 0)
            KvGContextClipToRect(m_context, KvGRectangle{float(dx), float(dy), float(sw), float(sh)});
        if (transformed)
            KvGContextConcatCTM(m_context,
                                KvGAffineTransformConcat(KvGAffineTransformMakeTranslation(origin.x, origin.y),
                                                         KvGAffineTransformConcat(
                                                             image.transform,
                                                             KvGAffineTransformMakeTranslation(-origin.x, -origin.y))));
        if (px != 1 || py != 1)
            densityScale();
        // The rectangle is in image pixels; the density scale just applied brings it down to
        // units.
        KvGContextDrawImage(m_context, image.image, KvGRectangle{origin.x, origin.y, width, height}, image.filter);
    }
    KvGContextRestore(m_context);
}
