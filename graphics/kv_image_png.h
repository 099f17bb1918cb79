// The PNG encoder over libpng: a straight-alpha bitmap (as a palette PNG
// when it converts exactly) or a palette image, handed to a byte sink.
// Debugging pictures (kv_g_png.h) go through the same encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_image_bitmap.h"

// Pixels per inch carried with an image; flags bit 0 says a density is there.
struct KvImageMetadata {
    uint8_t flags;
    double density;
};

enum : uint8_t {
    kKvImageMetadataDensity = 1u << 0,
};

// False stops the encoder (a write failure).
typedef bool (*KvImageByteSink)(void *context, const void *bytes, size_t length);

// file_gamma goes to gAMA; metadata may be null. r_bytes is set only on success.
KV_API bool KvImagePNGEncodeBitmap(const KvImageBitmap *bitmap, double file_gamma, const KvImageMetadata *metadata,
                                   KvImageByteSink sink, void *context, uint64_t &r_bytes);
KV_API bool KvImagePNGEncodeIndexed(const KvImageIndexedBitmap *bitmap, double file_gamma,
                                    const KvImageMetadata *metadata, KvImageByteSink sink, void *context,
                                    uint64_t &r_bytes);
// pHYs pixels per metre for a density: truncated, at most 2147483647.
KV_API uint32_t KvImagePNGPixelsPerMetre(double density);
