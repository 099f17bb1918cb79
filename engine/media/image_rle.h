// The engine's own run-length picture form: 32-bit packets of pixels, or
// byte packets of palette rows (4 or 8 bits) or of 1-bit planes, with a
// 1-bit opacity mask. Only full transparency survives a round trip.
#pragma once

#include <cstdint>

#include "engine/media/image_import.h"
#include "graphics/kv_image_bitmap.h"

bool KvImageBitmapCompressRLE(const KvImageBitmap *bitmap, KvImageCompressed *&r_record);
bool KvImageIndexedBitmapCompressRLE(const KvImageIndexedBitmap *indexed, KvImageCompressed *&r_record);
// A new bitmap of the record's size; false on malformed data.
bool KvImageDecompressRLE(const KvImageCompressed *record, KvImageBitmap *&r_bitmap);

// Packet coders; the output is allocated with KvMemoryAllocate.
bool KvRLEEncode32(const uint32_t *pixels, uint32_t byte_count, uint8_t *&r_data, uint32_t &r_size);
bool KvRLEEncode8(const uint8_t *bytes, uint32_t count, uint8_t *&r_data, uint32_t &r_size);
// Rows padded to a multiple of 4 bytes with zeros first.
bool KvRLEEncodeRows(const uint8_t *rows, uint32_t row_bytes, uint32_t row_count, uint8_t *&r_data,
                     uint32_t &r_size);
// Into zero-filled output of the given room; false when a packet runs past
// the output or the input.
bool KvRLEDecode32(const uint8_t *data, uint32_t size, uint32_t *pixels, uint32_t byte_room);
bool KvRLEDecode8(const uint8_t *data, uint32_t size, uint8_t *bytes, uint32_t room);
bool KvRLEDecodeRows(const uint8_t *data, uint32_t size, uint8_t *rows, uint32_t row_bytes, uint32_t row_count);
