// The export dispatch and the engine's own writers.
#include "engine/media/image_export.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"

namespace {

bool StreamSink(void *context, const void *bytes, size_t length) {
    KvIoHandle *stream = static_cast<KvIoHandle *>(context);
    while (length > 0) {
        uint32_t part = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
        if (KvIoHandleWrite(bytes, 1, part, stream) != kKvIoStatusNormal)
            return false;
        bytes = static_cast<const uint8_t *>(bytes) + part;
        length -= part;
    }
    return true;
}

double FileGamma() {
    return g_screenGamma > 0 ? 1 / g_screenGamma : 1 / 2.2;
}

// Byte shifts of alpha, red, green, blue within the four output bytes.
struct RawOrder {
    uint32_t format;
    uint8_t alpha, red, green, blue;
};

const RawOrder kRawOrders[] = {
    {kKvImageFormatArgb, 0, 1, 2, 3},
    {kKvImageFormatAbgr, 0, 3, 2, 1},
    {kKvImageFormatRgba, 3, 0, 1, 2},
    {kKvImageFormatBgra, 3, 2, 1, 0},
};

bool ExportRaw(const KvImageBitmap *bitmap, const RawOrder &order, KvIoHandle *stream, uint64_t &r_bytes) {
    std::vector<uint8_t> row(size_t(bitmap->width) * 4);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *pixels = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t pixel = pixels[x];
            uint8_t *out = row.data() + 4 * size_t(x);
            out[order.alpha] = uint8_t(pixel >> 24);
            out[order.red] = uint8_t(pixel >> 16);
            out[order.green] = uint8_t(pixel >> 8);
            out[order.blue] = uint8_t(pixel);
        }
        if (!StreamSink(stream, row.data(), row.size()))
            return false;
    }
    r_bytes = uint64_t(bitmap->width) * bitmap->height * 4;
    return true;
}

bool WriteHeader(const char *format, const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &x_bytes) {
    char header[64];
    int length = std::snprintf(header, sizeof header, format, bitmap->width, bitmap->height);
    if (length <= 0 || !StreamSink(stream, header, size_t(length)))
        return false;
    x_bytes += uint64_t(length);
    return true;
}

bool ExportP6(const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &r_bytes) {
    uint64_t bytes = 0;
    if (!WriteHeader("P6\n%u %u\n255\n", bitmap, stream, bytes))
        return false;
    std::vector<uint8_t> row(size_t(bitmap->width) * 3);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *pixels = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            row[3 * size_t(x)] = uint8_t(pixels[x] >> 16);
            row[3 * size_t(x) + 1] = uint8_t(pixels[x] >> 8);
            row[3 * size_t(x) + 2] = uint8_t(pixels[x]);
        }
        if (!StreamSink(stream, row.data(), row.size()))
            return false;
        bytes += row.size();
    }
    r_bytes = bytes;
    return true;
}

} // namespace

bool KvImageExport(const KvImageBitmap *bitmap, uint32_t format, bool, const KvImageMetadata *metadata,
                   KvIoHandle *stream, uint64_t &r_bytes) {
    if (bitmap == nullptr || stream == nullptr)
        return false;
    switch (format) {
    case kKvImageFormatPng:
        return KvImagePNGEncodeBitmap(bitmap, FileGamma(), metadata, StreamSink, stream, r_bytes);
    case kKvImageFormatGif:
    case kKvImageFormatJpeg:
    case kKvImageFormatIndices:
    case kKvImageFormatBmp:
        return false;
    default:
        break;
    }
    for (const RawOrder &order : kRawOrders)
        if (order.format == format)
            return ExportRaw(bitmap, order, stream, r_bytes);
    return ExportP6(bitmap, stream, r_bytes);
}

bool KvImageIndexedExport(const KvImageIndexedBitmap *bitmap, uint32_t format, const KvImageMetadata *metadata,
                          KvIoHandle *stream, uint64_t &r_bytes) {
    if (bitmap == nullptr || stream == nullptr)
        return false;
    if (format == kKvImageFormatPng)
        return KvImagePNGEncodeIndexed(bitmap, FileGamma(), metadata, StreamSink, stream, r_bytes);
    // GIF and packed indices wait for their encoders; expanding to 32 bits
    // for the other codes waits for the palette expansion.
    return false;
}

bool KvImageExportMask(const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &r_bytes) {
    if (bitmap == nullptr || stream == nullptr)
        return false;
    uint64_t bytes = 0;
    if (!WriteHeader("P4\n%u %u\n", bitmap, stream, bytes))
        return false;
    uint32_t row_bytes = uint32_t((uint64_t(bitmap->width) + 7) / 8);
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        KvImageAlphaToMaskRows(bitmap->data + size_t(y) * (bitmap->stride / 4), bitmap->stride, row.data(), row_bytes,
                               bitmap->width, 1, 0);
        if (row_bytes != 0 && !StreamSink(stream, row.data(), row_bytes))
            return false;
        bytes += row_bytes;
    }
    r_bytes = bytes;
    return true;
}
