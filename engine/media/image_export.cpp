// The export dispatch and the engine's own writers.
#include "engine/media/image_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/media/image_encoders_internal.h"
#include "engine/media/image_pixels.h"

// Turns 32-bit or palette pictures into the bytes of a chosen format and pushes them to a stream.
// The two export entry points reject null pointers, then pick a writer by format code: raw pixels,
// PPM, BMP and packed indices are built here row by row, while PNG, GIF and JPEG go to their own
// encoders. Palette input that has no palette writer is expanded and goes through the 32-bit
// dispatch. The row writers report their byte count only after the last write succeeded, so a
// failure can leave a partial stream.
bool KvImageStreamSink(void *context, const void *bytes, size_t length) {
    KvIoHandle *stream = static_cast<KvIoHandle *>(context);
    while (length > 0) {
        // The part is held in 32 bits, so a longer buffer goes out in pieces: 4294967306 bytes are
        // written as 4294967295 and then 11. A length of 0 succeeds without a write.
        uint32_t part = length > UINT32_MAX ? UINT32_MAX : uint32_t(length);
        if (KvIoHandleWrite(bytes, 1, part, stream) != kKvIoStatusNormal)
            return false;
        bytes = static_cast<const uint8_t *>(bytes) + part;
        length -= part;
    }
    return true;
}

namespace {

const auto StreamSink = KvImageStreamSink;

double FileGamma() {
    // The file gamma is the inverse of the screen's, so 2.2 gives about 0.4545. The test also
    // keeps a zero setting from being divided by.
    return g_screenGamma > 0 ? 1 / g_screenGamma : 1 / 2.2;
}

// Byte shifts of alpha, red, green, blue within the four output bytes.
struct RawOrder {
    uint32_t format;
    uint8_t alpha, red, green, blue;
};

// Positions follow the field order alpha, red, green, blue. With the last entry, pixel 0x80112233
// goes out as 33 22 11 80.
const RawOrder kRawOrders[] = {
    {kKvImageFormatArgb, 0, 1, 2, 3},
    {kKvImageFormatAbgr, 0, 3, 2, 1},
    {kKvImageFormatRgba, 3, 0, 1, 2},
    {kKvImageFormatBgra, 3, 2, 1, 0},
};

bool ExportRaw(const KvImageBitmap *bitmap, const RawOrder &order, KvIoHandle *stream, uint64_t &r_bytes) {
    std::vector<uint8_t> row(size_t(bitmap->width) * 4);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        // The stride counts bytes but the data pointer steps in 32-bit pixels, hence the division
        // by 4. Going through the stride also skips any padding at the row end.
        const uint32_t *pixels = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t pixel = pixels[x];
            uint8_t *out = row.data() + 4 * size_t(x);
            // Shifting the value apart, instead of copying its memory, gives the same output on
            // hosts of either byte order.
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
    // The format must take exactly two unsigned values. The longest header used here is 29
    // characters, so 64 bytes hold it and the returned length is never that of a cut text.
    int length = std::snprintf(header, sizeof header, format, bitmap->width, bitmap->height);
    if (length <= 0 || !StreamSink(stream, header, size_t(length)))
        return false;
    // Adds to the count instead of setting it, so the caller has to start it at 0.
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
            // Each pixel becomes red, green, blue; alpha is dropped without weighting the colours
            // by it.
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

// The smallest of 1, 2, 4 and 8 bits that holds the colour count.
uint32_t IndexBits(uint32_t count) {
    // Doubling visits only 1, 2, 4 and 8: five colours fail at 2 and at 4 entries and stop at 4
    // bits. Counts of 0 and 1 still give 1 bit, and counts above 256 stop at 8.
    uint32_t bits = 1;
    while (bits < 8 && (1u << bits) < count)
        bits *= 2;
    return bits;
}

// Puts the leftmost pixel in the highest bits: at 2 bits, indices 1 and 2 become 0x40 and 0x20,
// together 0x60. Bits are only ORed in, so the output must be zeroed beforehand, and an index
// wider than the bit size would spill into its neighbour.
void PackRow(const uint8_t *indices, uint32_t width, uint32_t bits, uint8_t *out) {
    uint32_t per_byte = 8 / bits;
    for (uint32_t x = 0; x < width; x++)
        out[x / per_byte] |= uint8_t(indices[x] << (8 - bits * (x % per_byte + 1)));
}

// Writes bare index rows with neither header nor palette, so a reader has to know the size, bit
// depth and colours from elsewhere.
bool ExportIndices(const KvImageIndexedBitmap *indexed, KvIoHandle *stream, uint64_t &r_bytes) {
    uint32_t bits = IndexBits(indexed->colour_count);
    // Each row starts on a whole byte: 10 pixels at 2 bits are 20 bits, so 3 bytes. The product is
    // taken in 64 bits so that a large width cannot wrap.
    size_t row_bytes = size_t((uint64_t(bits) * indexed->width + 7) / 8);
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; y < indexed->height; y++) {
        std::fill(row.begin(), row.end(), 0);
        PackRow(indexed->data + size_t(y) * indexed->stride, indexed->width, bits, row.data());
        if (row_bytes != 0 && !StreamSink(stream, row.data(), row_bytes))
            return false;
    }
    r_bytes = uint64_t(row_bytes) * indexed->height;
    return true;
}

void PutLe16(std::vector<uint8_t> &out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutLe32(std::vector<uint8_t> &out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

bool ExportBmp(const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &r_bytes) {
    KvImageIndexedBitmap *indexed = nullptr;
    // A picture that converts to a palette is stored with one; otherwise the count stays 0 and the
    // pixels are written as 24-bit colour without alpha.
    bool paletted = KvImageBitmapToIndexed(bitmap, false, indexed);
    uint32_t colours = paletted ? indexed->colour_count : 0;
    uint32_t bits = 24;
    if (paletted) {
        bits = IndexBits(colours);
        // BMP has no common 2-bit depth, so pictures of 3 or 4 colours move up to 4 bits.
        if (bits == 2)
            bits = 4;
    }
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, which gives
    // 16 bytes.
    uint64_t row_bytes = (uint64_t(bitmap->width) * bits + 31) / 32 * 4;
    uint64_t image_size = row_bytes * bitmap->height;
    // The pixels follow a 14-byte file header, a 40-byte info header and 4 bytes for each colour,
    // so 16 colours put them at 118.
    uint64_t offset = 54 + 4 * uint64_t(colours);
    uint64_t file_size = offset + image_size;
    // The header holds 32-bit sizes and signed dimensions, so larger pictures are refused before
    // anything is written.
    if (file_size > UINT32_MAX || bitmap->width > INT32_MAX || bitmap->height > INT32_MAX) {
        KvImageIndexedBitmapFree(indexed);
        return false;
    }
    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    PutLe32(header, uint32_t(file_size));
    PutLe32(header, 0);
    PutLe32(header, uint32_t(offset));
    PutLe32(header, 40);
    PutLe32(header, bitmap->width);
    // A positive height declares the rows bottom-up, which the row loop below has to match.
    PutLe32(header, bitmap->height);
    PutLe16(header, 1);
    PutLe16(header, bits);
    PutLe32(header, 0);
    PutLe32(header, uint32_t(image_size));
    PutLe32(header, 0);
    PutLe32(header, 0);
    PutLe32(header, colours);
    PutLe32(header, 0);
    for (uint32_t i = 0; i < colours; i++) {
        const KvImagePaletteColour &c = indexed->palette[i];
        // Palette components are 16 bits wide and only the high byte is kept, in the order blue,
        // green, red and a zero.
        header.push_back(uint8_t(c.blue >> 8));
        header.push_back(uint8_t(c.green >> 8));
        header.push_back(uint8_t(c.red >> 8));
        header.push_back(0);
    }
    bool ok = StreamSink(stream, header.data(), header.size());
    std::vector<uint8_t> row(size_t(row_bytes), 0);
    // Runs from the last row to the first. Testing before the decrement keeps the unsigned counter
    // from wrapping inside the loop, and a failed write ends it.
    for (uint32_t y = bitmap->height; ok && y-- > 0;) {
        if (paletted) {
            std::fill(row.begin(), row.end(), 0);
            PackRow(indexed->data + size_t(y) * indexed->stride, bitmap->width, bits, row.data());
        } else {
            const uint32_t *pixels = bitmap->data + size_t(y) * (bitmap->stride / 4);
            for (uint32_t x = 0; x < bitmap->width; x++) {
                // Only the first 3 * width bytes are overwritten, so the padding keeps the zeros
                // the row was created with.
                row[3 * size_t(x)] = uint8_t(pixels[x]);
                row[3 * size_t(x) + 1] = uint8_t(pixels[x] >> 8);
                row[3 * size_t(x) + 2] = uint8_t(pixels[x] >> 16);
            }
        }
        ok = row.empty() || StreamSink(stream, row.data(), row.size());
    }
    KvImageIndexedBitmapFree(indexed);
    if (!ok)
        return false;
    r_bytes = file_size;
    return true;
}

bool ExportGif(const KvImageBitmap *bitmap, bool dither, KvIoHandle *stream, uint64_t &r_bytes) {
    KvImageIndexedBitmap *indexed = nullptr;
    if (!KvImageBitmapToIndexedForGif(bitmap, dither, indexed))
        return false;
    bool ok = KvImageGifEncodeIndexed(indexed, stream, r_bytes);
    KvImageIndexedBitmapFree(indexed);
    return ok;
}

bool ExportBitmapIndices(const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &r_bytes) {
    KvImageIndexedBitmap *indexed = nullptr;
    if (!KvImageBitmapToIndexed(bitmap, false, indexed))
        return false;
    bool ok = ExportIndices(indexed, stream, r_bytes);
    KvImageIndexedBitmapFree(indexed);
    return ok;
}

} // namespace

bool KvImageExport(const KvImageBitmap *bitmap, uint32_t format, bool dither, const KvImageMetadata *metadata,
                   KvIoHandle *stream, uint64_t &r_bytes) {
    if (bitmap == nullptr || stream == nullptr)
        return false;
    switch (format) {
    case kKvImageFormatPng:
        return KvImagePNGEncodeBitmap(bitmap, FileGamma(), metadata, StreamSink, stream, r_bytes);
    case kKvImageFormatGif:
        return ExportGif(bitmap, dither, stream, r_bytes);
    case kKvImageFormatJpeg:
        return KvImageJpegEncode(bitmap, g_jpegQuality, metadata, stream, r_bytes);
    case kKvImageFormatIndices:
        return ExportBitmapIndices(bitmap, stream, r_bytes);
    case kKvImageFormatBmp:
        return ExportBmp(bitmap, stream, r_bytes);
    default:
        break;
    }
    // Codes missing from the table, kKvImageFormatRaw among them, fall through to the PPM writer
    // below.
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
    if (format == kKvImageFormatGif)
        return KvImageGifEncodeIndexed(bitmap, stream, r_bytes);
    if (format == kKvImageFormatIndices)
        return ExportIndices(bitmap, stream, r_bytes);
    KvImageBitmap *expanded = nullptr;
    if (!KvImageIndexedBitmapToBitmap(bitmap, expanded))
        return false;
    // PNG, GIF and indices have returned above, so this call reaches only JPEG, BMP, raw or PPM.
    // None of these uses the dither flag, which is why false loses nothing.
    bool ok = KvImageExport(expanded, format, false, metadata, stream, r_bytes);
    KvImageBitmapFree(expanded);
    return ok;
}

bool KvImageExportMask(const KvImageBitmap *bitmap, KvIoHandle *stream, uint64_t &r_bytes) {
    if (bitmap == nullptr || stream == nullptr)
        return false;
    uint64_t bytes = 0;
    if (!WriteHeader("P4\n%u %u\n", bitmap, stream, bytes))
        return false;
    // One bit per pixel, rounded up: 9 pixels take 2 bytes. Widening before adding 7 keeps the
    // largest widths from wrapping.
    uint32_t row_bytes = uint32_t((uint64_t(bitmap->width) + 7) / 8);
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        // Converts a single row per call, so one small buffer serves the whole picture.
        KvImageAlphaToMaskRows(bitmap->data + size_t(y) * (bitmap->stride / 4), bitmap->stride, row.data(), row_bytes,
                               bitmap->width, 1, 0);
        if (row_bytes != 0 && !StreamSink(stream, row.data(), row_bytes))
            return false;
        bytes += row_bytes;
    }
    r_bytes = bytes;
    return true;
}
