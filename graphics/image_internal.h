// The image record, shared by the image sources and the cairo bridge.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/kv_g_image.h"

enum KvGImagePixelKind : uint8_t {
    kKvGImagePixelsOpaque,
    kKvGImagePixelsPremultiplied,
    kKvGImagePixelsAlpha,
};

struct KvGImage {
    uint8_t *pixels;
    uint32_t width;
    uint32_t height;
    uint32_t row_bytes;
    KvGImagePixelKind kind;
    // Freed with the image: copies with KvMemoryDeallocate, adopted buffers
    // with free.
    bool owns_copy;
    bool owns_adopted;
    bool valid;
    std::atomic<int32_t> references;
};
