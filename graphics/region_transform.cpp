// Regions under rotations and skews: the boundary as a path, transformed and
// filled without antialiasing, the covered rows read back as runs.
#include <cairo.h>

#include <algorithm>
#include <vector>

#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_path.h"
#include "graphics/region_internal.h"

// Filled a tile at a time so that a large region never needs one large
// surface (cairo also refuses sides beyond 32767).
constexpr int64_t kKvGRegionTileSide = 1024;

// Appends a box one pixel high for each unbroken run of covered pixels. With left at 1024, a row
// of 0, 255, 255, 0 gives a box from 1025 to 1027. Joining equal runs of adjacent rows is left to
// pixman.
static void CollectRuns(cairo_surface_t *surface, int64_t left, int64_t top, int width, int height,
                        std::vector<pixman_box32_t> &r_boxes) {
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; y++) {
        const uint8_t *row = data + size_t(y) * stride;
        // The header has no step because both paths through the body advance x.
        for (int x = 0; x < width;) {
            if (row[x] == 0) {
                x++;
                continue;
            }
            int start = x;
            while (x < width && row[x] != 0)
                x++;
            r_boxes.push_back(pixman_box32_t{int32_t(left + start), int32_t(top + y), int32_t(left + x),
                                             int32_t(top + y + 1)});
        }
    }
}

bool KvGRegionFillTransformedBoxes(KvGRegionRef region, const pixman_box32_t *boxes, size_t count,
                                   KvGAffineTransform transform) {
    KvGPathRef path;
    if (!KvGPathCreateMutable(&path))
        return false;
    for (size_t i = 0; i < count; i++)
        KvGPathAddRectangle(path, KvGRectangle{float(boxes[i].x1), float(boxes[i].y1),
                                               float(int64_t(boxes[i].x2) - boxes[i].x1),
                                               float(int64_t(boxes[i].y2) - boxes[i].y1)});
    KvGRectangle bounds;
    // The path is transformed in place, so the bounding box and every tile below use the mapped
    // shape.
    if (!KvGPathTransform(path, transform) || !KvGPathGetBoundingBox(path, &bounds)) {
        KvGPathRelease(path);
        return false;
    }
    KvGIntegerBox clip = KvGRectangleGetIntegerBox(bounds);
    std::vector<pixman_box32_t> runs;
    bool filled = true;
    // The 64-bit counters can step past the int32 range at the last tile without wrapping.
    for (int64_t top = clip.top; top < clip.bottom && filled; top += kKvGRegionTileSide)
        for (int64_t left = clip.left; left < clip.right && filled; left += kKvGRegionTileSide) {
            // The last tile shrinks to what remains: a width of 2500 is covered by tiles of 1024,
            // 1024 and 452.
            int width = int(std::min<int64_t>(kKvGRegionTileSide, clip.right - left));
            int height = int(std::min<int64_t>(kKvGRegionTileSide, clip.bottom - top));
            cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
            cairo_t *context = cairo_create(surface);
            // Without antialiasing a pixel is either covered or not, so CollectRuns can take any
            // non-zero byte as covered.
            cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
            cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
            // Brings the tile's corner to the surface's origin; CollectRuns adds the same offset
            // back.
            cairo_translate(context, double(-left), double(-top));
            KvGPathAppendToCairo(path, context);
            cairo_fill(context);
            // cairo keeps the first error in the context, including that of a surface that could
            // not be created, so one check covers all the calls above.
            filled = cairo_status(context) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(context);
            if (filled)
                CollectRuns(surface, left, top, width, height, runs);
            cairo_surface_destroy(surface);
        }
    KvGPathRelease(path);
    // The region is replaced only when every tile was filled; no runs at all make it empty.
    return filled && KvGRegionSetBoxes(region, runs.data(), runs.size());
}
