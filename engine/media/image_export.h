// Image encoders by export format code: GIF, JPEG, PNG (32-bit or palette),
// BMP, packed palette indices, raw pixels in four byte orders, binary PPM
// for every code without an encoder of its own, and the P4 mask. Each writes
// to a stream and reports the bytes written; on failure the count is not set
// and the stream holds whatever was written so far.
#pragma once

#include <cstdint>

#include "graphics/kv_image_bitmap.h"
#include "graphics/kv_image_png.h"

class KvIoHandle;

// Export format codes.
enum : uint32_t {
    kKvImageFormatGif = 4,
    kKvImageFormatJpeg = 5,
    kKvImageFormatNetpbm = 6,
    kKvImageFormatPng = 7,
    kKvImageFormatRaw = 17,
    kKvImageFormatArgb = 18,
    kKvImageFormatAbgr = 19,
    kKvImageFormatRgba = 20,
    kKvImageFormatBgra = 21,
    kKvImageFormatIndices = 26,
    kKvImageFormatBmp = 27,
};

bool KvImageExport(const KvImageBitmap *bitmap, uint32_t format, bool dither, const KvImageMetadata *metadata,
                   KvIoHandle *stream, uint64_t &r_bytes);
bool KvImageIndexedExport(const KvImageIndexedBitmap *bitmap, uint32_t format, const KvImageMetadata *metadata,
                          KvIoHandle *stream, uint64_t &r_bytes);
// "P4\n<w> <h>\n" then rows of bits set where alpha is above 0.
bool KvImageExportMask(const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &r_bytes);
