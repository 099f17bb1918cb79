#include "graphics/kv_image_bitmap.h"

#include <cstring>

#include "foundation/kv_memory.h"

bool KvImageBitmapCreate(uint32_t width, uint32_t height, KvImageBitmap *&r_bitmap) {
    // stride x height must stay a valid byte count for every row walk.
    uint64_t stride = uint64_t(width) * 4;
    if (stride > UINT32_MAX || stride * height > UINT32_MAX)
        return false;
    void *record;
    if (!KvMemoryNew(sizeof(KvImageBitmap), &record))
        return false;
    void *pixels;
    if (!KvMemoryAllocate(size_t(stride * height), &pixels)) {
        KvMemoryDelete(record);
        return false;
    }
    KvImageBitmap *bitmap = static_cast<KvImageBitmap *>(record);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = uint32_t(stride);
    bitmap->data = static_cast<uint32_t *>(pixels);
    r_bitmap = bitmap;
    return true;
}

void KvImageBitmapClear(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    std::memset(bitmap->data, 0, size_t(bitmap->stride) * bitmap->height);
    bitmap->has_transparency = true;
}

void KvImageBitmapFree(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    KvMemoryDeallocate(bitmap->data);
    KvMemoryDelete(bitmap);
}
