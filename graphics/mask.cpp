// Coverage mask records.
#include "foundation/kv_memory.h"
#include "graphics/geometry_internal.h"
#include "graphics/kv_g_image.h"

// Makes, measures and frees coverage mask records. Creation adopts the pixel pointer without
// copying it, and KvGMaskDestroy later frees it, so the pixels must come from the KvMemory
// allocator; when creation fails they stay with the caller.
bool KvGMaskCreate(const KvGMaskDescription &description, KvGMask **r_mask) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGMask), &block))
        return false;
    KvGMask *mask = static_cast<KvGMask *>(block);
    mask->pixels = description.pixels;
    mask->bounds = KvGIntegerBox{description.x, description.y,
                                 KvGClampToInt32(int64_t(description.x) + description.width),
                                 KvGClampToInt32(int64_t(description.y) + description.height)};
    bool known = description.kind == kKvGMaskFormatBit || description.kind == kKvGMaskFormatByte;
    mask->format = known ? description.kind : kKvGMaskFormatBit;
    mask->row_bytes = known ? description.width : 0;
    *r_mask = mask;
    return true;
}

void KvGMaskDestroy(KvGMask *mask) {
    if (mask == nullptr)
        return;
    KvMemoryDeallocate(mask->pixels);
    KvMemoryDelete(mask);
}

KvGRectangle KvGMaskGetBounds(const KvGMask *mask) {
    if (mask == nullptr)
        return KvGRectangle{0, 0, 0, 0};
    // The edges are widened before subtracting, because left -2000000000 and right 2000000000 give
    // 4000000000, more than a signed 32-bit integer holds.
    return KvGRectangle{float(mask->bounds.left), float(mask->bounds.top),
                        float(int64_t(mask->bounds.right) - mask->bounds.left),
                        float(int64_t(mask->bounds.bottom) - mask->bounds.top)};
}
