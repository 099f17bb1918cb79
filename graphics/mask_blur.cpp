// The mask blur: an elliptical spread of the coverage, then three box
// passes along x and three along y, the third of each transposing so that
// every pass runs along rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_mask_filter.h"

namespace {

constexpr int32_t kFar = 255;

// A plane of bytes, rows packed.
struct Plane {
    uint8_t *pixels;
    int64_t width;
    int64_t height;
};

// The spread of the source into a work area grown by gx and gy: 255 where
// some covered source pixel lies strictly inside the ellipse of radii gx,
// gy about the pixel. A zero radius means no offset along that axis.
bool Spread(const KvGMask &source, int64_t width, int64_t height, int32_t gx, int32_t gy, Plane target) {
    // Horizontal distance to the nearest covered pixel of the same source
    // row, capped at 255, per work-area pixel.
    void *block;
    if (!KvMemoryAllocate(size_t(target.width * target.height), &block))
        return false;
    uint8_t *distance = static_cast<uint8_t *>(block);
    memset(distance, kFar, size_t(target.width * target.height));
    for (int64_t y = 0; y < height; y++) {
        const uint8_t *row = source.pixels + size_t(y) * source.row_bytes;
        uint8_t *out = distance + size_t((y + gy) * target.width);
        int32_t run = kFar;
        for (int64_t x = 0; x < target.width; x++) {
            int64_t column = x - gx;
            bool covered = column >= 0 && column < width && row[column] != 0;
            run = covered ? 0 : std::min(run + 1, kFar);
            out[x] = uint8_t(run);
        }
        run = kFar;
        for (int64_t x = target.width - 1; x >= 0; x--) {
            int64_t column = x - gx;
            bool covered = column >= 0 && column < width && row[column] != 0;
            run = covered ? 0 : std::min(run + 1, kFar);
            out[x] = uint8_t(std::min<int32_t>(out[x], run));
        }
    }
    // The largest admissible distance for each row offset (-1: none).
    int32_t reach = std::max(gy - 1, 0);
    int32_t limit[255];
    int64_t gx2 = int64_t(gx) * gx, gy2 = int64_t(gy) * gy;
    for (int32_t dy = 0; dy <= reach; dy++) {
        if (gy == 0) {
            limit[dy] = gx - 1;
        } else if (gx == 0) {
            limit[dy] = 0;
        } else {
            int32_t dx = -1;
            while (dx + 1 < kFar && int64_t(dy) * dy * gx2 + int64_t(dx + 1) * (dx + 1) * gy2 < gx2 * gy2)
                dx++;
            limit[dy] = dx;
        }
    }
    for (int64_t y = 0; y < target.height; y++)
        for (int64_t x = 0; x < target.width; x++) {
            bool inside = false;
            for (int32_t dy = -reach; dy <= reach && !inside; dy++) {
                int64_t row = y + dy;
                if (row < 0 || row >= target.height)
                    continue;
                int32_t d = distance[size_t(row * target.width + x)];
                inside = d < kFar && d <= limit[std::abs(dy)];
            }
            target.pixels[size_t(y * target.width + x)] = inside ? 255 : 0;
        }
    KvMemoryDeallocate(distance);
    return true;
}

// One box pass of radius r along the rows of source into rows 2r wider,
// written transposed when asked.
Plane BoxPass(Plane source, int32_t radius, bool transpose, uint8_t *buffer) {
    Plane target = {buffer, source.width + 2 * int64_t(radius), source.height};
    uint64_t factor = (uint64_t(1) << 24) / (2 * uint64_t(radius) + 1);
    int64_t window = 2 * int64_t(radius);
    for (int64_t y = 0; y < source.height; y++) {
        const uint8_t *in = source.pixels + size_t(y * source.width);
        uint64_t sum = 0;
        for (int64_t k = 0; k < target.width; k++) {
            if (k < source.width)
                sum += in[k];
            if (k - window - 1 >= 0)
                sum -= in[k - window - 1];
            uint8_t value = uint8_t((sum * factor) >> 24);
            if (transpose)
                target.pixels[size_t(k * source.height + y)] = value;
            else
                target.pixels[size_t(y * target.width + k)] = value;
        }
    }
    if (transpose)
        std::swap(target.width, target.height);
    return target;
}

void SplitRadius(int32_t radius, int32_t r_parts[3]) {
    r_parts[0] = (radius + 2) / 3;
    r_parts[1] = (radius - r_parts[0] + 1) / 2;
    r_parts[2] = radius - r_parts[0] - r_parts[1];
}

int32_t SpreadRadius(float size, float spread) {
    double radius = std::floor(double(size) * spread);
    return radius > 0 ? int32_t(std::min(radius, 254.0)) : 0;
}

int32_t BlurRadius(float size, int32_t spread_radius) {
    double radius = std::ceil(double(size) - spread_radius);
    // Sizes beyond any mask are refused by the destination's size check.
    return radius > 0 ? int32_t(std::min(radius, 1073741823.0)) : 0;
}

} // namespace

bool KvGMaskBlur(const KvGMask &source, float size_x, float size_y, float spread, KvGMask *r_destination) {
    int32_t gx = SpreadRadius(size_x, spread), gy = SpreadRadius(size_y, spread);
    int32_t rx = BlurRadius(size_x, gx), ry = BlurRadius(size_y, gy);
    int64_t grow_x = int64_t(gx) + rx, grow_y = int64_t(gy) + ry;
    int64_t left = int64_t(source.bounds.left) - grow_x, right = int64_t(source.bounds.right) + grow_x;
    int64_t top = int64_t(source.bounds.top) - grow_y, bottom = int64_t(source.bounds.bottom) + grow_y;
    int64_t width = right - left, height = bottom - top;
    int64_t source_width = int64_t(source.bounds.right) - source.bounds.left;
    int64_t source_height = int64_t(source.bounds.bottom) - source.bounds.top;
    if (left < INT32_MIN || right > INT32_MAX || top < INT32_MIN || bottom > INT32_MAX || source_width < 0 ||
        source_height < 0 || width > INT32_MAX || height > INT32_MAX || width * height > INT32_MAX)
        return false;
    KvGIntegerBox box = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    KvGMask destination = {nullptr, box, uint32_t(width), kKvGMaskFormatByte};
    if (source.pixels == nullptr) {
        *r_destination = destination;
        return true;
    }
    if (width * height == 0)
        return false;
    size_t bytes = size_t(width * height);
    void *first, *second;
    if (!KvMemoryAllocate(bytes, &first))
        return false;
    if (!KvMemoryAllocate(bytes, &second)) {
        KvMemoryDeallocate(first);
        return false;
    }
    uint8_t *buffers[2] = {static_cast<uint8_t *>(first), static_cast<uint8_t *>(second)};
    int current = 0;
    Plane plane;
    if (gx != 0 || gy != 0) {
        plane = Plane{buffers[current], source_width + 2 * int64_t(gx), source_height + 2 * int64_t(gy)};
        if (!Spread(source, source_width, source_height, gx, gy, plane)) {
            KvMemoryDeallocate(first);
            KvMemoryDeallocate(second);
            return false;
        }
    } else {
        plane = Plane{buffers[current], source_width, source_height};
        for (int64_t y = 0; y < source_height; y++)
            memcpy(plane.pixels + size_t(y * source_width), source.pixels + size_t(y) * source.row_bytes,
                   size_t(source_width));
    }
    int32_t radii[2][3];
    SplitRadius(rx, radii[0]);
    SplitRadius(ry, radii[1]);
    for (int axis = 0; axis < 2; axis++)
        for (int pass = 0; pass < 3; pass++) {
            current ^= 1;
            plane = BoxPass(plane, radii[axis][pass], pass == 2, buffers[current]);
        }
    KvMemoryDeallocate(buffers[current ^ 1]);
    destination.pixels = plane.pixels;
    *r_destination = destination;
    return true;
}
