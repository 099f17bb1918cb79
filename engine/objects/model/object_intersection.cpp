// Whether two objects overlap, by rectangles or by their drawn pixels.
#include <algorithm>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/objects/model/object.h"
#include "graphics/kv_image_bitmap.h"

namespace {

constexpr uint32_t kShapeNothing = 0;
constexpr uint32_t kShapeOpaqueRectangle = 1;

// A shape of kind nothing gets an empty rectangle whatever its own field holds, so the
// intersection comes out empty.
KvRectangle ShapeBounds(const KvObjectShape &shape) {
    if (shape.kind == kShapeNothing)
        return KvRectangle{0, 0, 0, 0};
    return shape.rectangle;
}

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

// The object drawn over the area: premultiplied pixels whose first one is
// at the origin (the area cut to what the object draws).
struct Raster {
    KvImageBitmap *bitmap = nullptr;
    KvRectangle area{};
    ~Raster() { KvImageBitmapFree(bitmap); }
    // Coordinates are in the same space as area; a point outside the bitmap, or any point when
    // there is none, counts as fully transparent.
    uint32_t alphaAt(int32_t x, int32_t y) const {
        if (bitmap == nullptr || x < area.x || y < area.y || x >= area.x + int32_t(bitmap->width) ||
            y >= area.y + int32_t(bitmap->height))
            return 0;
        // Alpha is the top byte: 0x80402010 gives 128. Rows are bitmap->width pixels apart, so
        // with the area at (10, 20) and a width of 5, point (12, 21) is element 1 * 5 + 2 = 7.
        return bitmap->data[size_t(y - area.y) * bitmap->width + size_t(x - area.x)] >> 24;
    }
};

void Rasterize(KvObject *object, const KvRectangle &area, Raster &r_raster) {
    r_raster.bitmap = object->snapshot(&area, nullptr, 1.0, false);
    // The snapshot covers the object's drawn area inside the requested one.
    KvRectangle drawn = object->getRect();
    uint32_t outset = object->getTransientOutset();
    // A negative inset grows the rectangle, taking in what is drawn outside the object's own
    // bounds.
    if (outset != 0)
        drawn = KvRectangleInset(drawn, -int32_t(outset));
    r_raster.area = KvRectangleIntersect(drawn, area);
}

} // namespace

bool KvObject::intersects(KvObject *other, uint32_t threshold) {
    // Alpha never exceeds 255, so a threshold of 256 or more could not be met.
    if (other == nullptr || threshold >= 256)
        return false;
    KvRectangle overlap = KvRectangleIntersect(getRectangle(false), other->getRectangle(false));
    if (IsEmpty(overlap))
        return false;
    // Threshold 0 asks for rectangles only, which spares fetching shapes and drawing pixels.
    if (threshold == 0)
        return true;
    KvObjectShape mine{}, theirs{};
    if (!getShape(mine))
        return false;
    if (!other->getShape(theirs)) {
        // A shape obtained must be given back on each way out, including this one.
        releaseShape(mine);
        return false;
    }
    KvRectangle common = KvRectangleIntersect(ShapeBounds(mine), ShapeBounds(theirs));
    bool result = false;
    if (!IsEmpty(common)) {
        bool mineOpaque = mine.kind == kShapeOpaqueRectangle;
        bool theirsOpaque = theirs.kind == kShapeOpaqueRectangle;
        if (mineOpaque && theirsOpaque) {
            result = true;
        } else {
            // An opaque rectangle counts as full alpha everywhere in it.
            Raster first, second;
            // Only a shape that is not an opaque rectangle is drawn, and only over the common
            // area.
            if (!mineOpaque)
                Rasterize(this, common, first);
            if (!theirsOpaque)
                Rasterize(other, common, second);
            // Both loop conditions test result, so the scan ends at the first matching pixel.
            for (int32_t y = common.y; !result && y < common.y + common.height; y++)
                for (int32_t x = common.x; !result && x < common.x + common.width; x++) {
                    uint32_t a = mineOpaque ? 255 : first.alphaAt(x, y);
                    uint32_t b = theirsOpaque ? 255 : second.alphaAt(x, y);
                    // Both objects must reach the threshold at the same pixel: at 128, alphas of
                    // 200 and 100 do not match.
                    result = a >= threshold && b >= threshold;
                }
        }
    }
    other->releaseShape(theirs);
    releaseShape(mine);
    return result;
}
