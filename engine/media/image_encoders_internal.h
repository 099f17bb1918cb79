// The encoders behind the export dispatch.
#pragma once

#include <cstdint>

#include "graphics/kv_image_bitmap.h"
#include "graphics/kv_image_png.h"

class KvIoHandle;

bool KvImageGifEncodeIndexed(const KvImageIndexedBitmap *indexed, KvIoHandle *stream, uint64_t &r_bytes);
bool KvImageJpegEncode(const KvImageBitmap *bitmap, uint32_t quality, const KvImageMetadata *metadata,
                       KvIoHandle *stream, uint64_t &r_bytes);
// Whole writes; false when the stream refuses one.
bool KvImageStreamSink(void *context, const void *bytes, size_t length);
