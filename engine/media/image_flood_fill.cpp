// The bucket's flood fill: whole runs of one exact pixel value, 4-connected,
// marked in the mask when found. Pending runs wait on a stack that grows as
// needed, so a maze of any size fills whole; the mask doubles as the record
// of what was reached, so no run is queued twice.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/media/image_edit.h"

namespace {

struct Run {
    int32_t y;
    int32_t left;
    int32_t right;
};

class Filler {
public:
    Filler(const KvImageBitmap *bitmap, uint32_t target, uint8_t *mask)
        : m_bitmap(bitmap), m_target(target), m_mask(mask), m_width(int32_t(bitmap->width)),
          m_height(int32_t(bitmap->height)) {}

    bool matches(int32_t x, int32_t y) const { return open(maskRow(y), pixelRow(y), x); }

    // Marks the run through (x, y) and queues it; the run's right end.
    int32_t take(int32_t x, int32_t y, std::vector<Run> &pending) {
        uint8_t *mask = maskRow(y);
        const uint32_t *pixels = pixelRow(y);
        int32_t left = x, right = x;
        while (left > 0 && open(mask, pixels, left - 1))
            left -= 1;
        while (right + 1 < m_width && open(mask, pixels, right + 1))
            right += 1;
        std::memset(mask + left, 255, size_t(right - left + 1));
        pending.push_back(Run{y, left, right});
        return right;
    }

    // Every unreached run of the row that shares a column with [left, right].
    void scan(int32_t y, int32_t left, int32_t right, std::vector<Run> &pending) {
        if (y < 0 || y >= m_height)
            return;
        const uint8_t *mask = maskRow(y);
        const uint32_t *pixels = pixelRow(y);
        for (int32_t x = left; x <= right; x++)
            if (open(mask, pixels, x))
                x = take(x, y, pending) + 1;
    }

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }

private:
    // Not reached yet and of the target value.
    bool open(const uint8_t *mask, const uint32_t *pixels, int32_t x) const {
        return mask[x] == 0 && pixels[x] == m_target;
    }
    uint8_t *maskRow(int32_t y) const { return m_mask + size_t(y) * size_t(m_width); }
    const uint32_t *pixelRow(int32_t y) const { return m_bitmap->data + size_t(y) * (m_bitmap->stride / 4); }

    const KvImageBitmap *m_bitmap;
    uint32_t m_target;
    uint8_t *m_mask;
    int32_t m_width;
    int32_t m_height;
};

} // namespace

bool KvFloodFillMask(const KvImageBitmap *bitmap, uint32_t target, uint8_t *mask, int32_t seedX, int32_t seedY) {
    if (bitmap == nullptr || mask == nullptr)
        return false;
    Filler filler(bitmap, target, mask);
    if (seedX < 0 || seedY < 0 || seedX >= filler.width() || seedY >= filler.height() ||
        !filler.matches(seedX, seedY))
        return true;
    std::vector<Run> pending;
    try {
        filler.take(seedX, seedY, pending);
        while (!pending.empty()) {
            Run run = pending.back();
            pending.pop_back();
            filler.scan(run.y - 1, run.left, run.right, pending);
            filler.scan(run.y + 1, run.left, run.right, pending);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
