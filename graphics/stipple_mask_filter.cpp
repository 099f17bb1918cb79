// The stipple mask filter: partial or full coverage becomes a checkerboard
// in the mask's own phase.
#include "foundation/kv_memory.h"
#include "graphics/kv_g_mask_filter.h"

// Builds a new byte mask with the source's bounds, where covered pixels on alternate squares
// become 255 and the rest 0. A refused source or a failed allocation leaves r_destination
// untouched, and a source without pixels yields bounds alone.
bool KvGStippleMaskFilterApply(const KvGMask &source, KvGMask *r_destination) {
    if (source.format != kKvGMaskFormatByte)
        return false;
    int64_t width = int64_t(source.bounds.right) - source.bounds.left;
    int64_t height = int64_t(source.bounds.bottom) - source.bounds.top;
    size_t bytes;
    if (width < 0 || height < 0 || width > UINT32_MAX ||
        __builtin_mul_overflow(size_t(width), size_t(height), &bytes))
        return false;
    KvGMask destination = {nullptr, source.bounds, uint32_t(width), kKvGMaskFormatByte};
    if (source.pixels != nullptr) {
        void *block;
        if (!KvMemoryAllocate(bytes, &block))
            return false;
        destination.pixels = static_cast<uint8_t *>(block);
        for (int64_t i = 0; i < height; i++) {
            const uint8_t *from = source.pixels + size_t(i) * source.row_bytes;
            uint8_t *to = destination.pixels + size_t(i) * size_t(width);
            // Parity counts from the mask's top-left pixel, not from its bounds: row 0 can keep
            // columns 1, 3 and 5, row 1 columns 0, 2 and 4.
            for (int64_t j = 0; j < width; j++)
                to[j] = from[j] != 0 && ((i + j) & 1) != 0 ? 255 : 0;
        }
    }
    *r_destination = destination;
    return true;
}
