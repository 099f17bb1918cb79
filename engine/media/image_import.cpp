// The compressed record, drawing probe, import, frame decoding and export
// with a palette.
#include "engine/media/image_import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/media/image_export.h"
#include "engine/media/image_loader.h"
#include "engine/media/image_palette.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Carries pictures between streams, compressed records and bitmaps. Import sniffs the format, then
// either keeps the encoded bytes in a record or decodes through a loader and keeps the first
// frame. Export goes the other way: it may flatten alpha and map a copy to a palette before
// calling the export dispatch, and can add a mask after it. Results are mostly built in locals and
// handed over on success, with failure paths releasing what was made. Two allocators meet here:
// record arrays belong to the KvMemory functions, while buffers read from or taken from streams
// are released with free.
bool CopyArray(const void *source, size_t size, void *&r_copy) {
    r_copy = nullptr;
    // An absent array counts as copied, with a null result, so optional parts of a record do not
    // make its copy fail.
    if (source == nullptr || size == 0)
        return true;
    return KvMemoryAllocateCopy(source, size, &r_copy);
}

} // namespace

bool KvImageCompressedCreate(uint32_t compression, KvImageCompressed *&r_record) {
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvImageCompressed), &block))
        return false;
    r_record = static_cast<KvImageCompressed *>(block);
    r_record->compression = compression;
    return true;
}

void KvImageCompressedFree(KvImageCompressed *record) {
    if (record == nullptr)
        return;
    KvMemoryDeallocate(record->data);
    KvMemoryDeallocate(record->colours);
    KvMemoryDeallocate(record->mask);
    // The colour count doubles as the number of planes. The planes must go before the array that
    // points to them.
    if (record->planes != nullptr)
        for (uint32_t i = 0; i < record->colour_count; i++)
            KvMemoryDeallocate(record->planes[i]);
    KvMemoryDeallocate(record->planes);
    KvMemoryDeallocate(record->plane_sizes);
    KvMemoryDelete(record);
}

bool KvImageCompressedCopy(const KvImageCompressed *record, KvImageCompressed *&r_copy) {
    KvImageCompressed *copy = nullptr;
    if (record == nullptr || !KvImageCompressedCreate(record->compression, copy))
        return false;
    copy->data_size = record->data_size;
    copy->width = record->width;
    copy->height = record->height;
    // Set before the planes exist, because KvImageCompressedFree uses this count to walk them if a
    // later step fails.
    copy->colour_count = record->colour_count;
    copy->mask_size = record->mask_size;
    void *data = nullptr, *colours = nullptr, *mask = nullptr, *sizes = nullptr;
    bool ok = CopyArray(record->data, record->data_size, data) &&
              CopyArray(record->colours, sizeof(KvColor) * record->colour_count, colours) &&
              CopyArray(record->mask, record->mask_size, mask);
    // Stored even when a copy failed, so that the single cleanup below releases whatever was made.
    // Pointers not reached are still null.
    copy->data = static_cast<uint8_t *>(data);
    copy->colours = static_cast<KvColor *>(colours);
    copy->mask = static_cast<uint8_t *>(mask);
    if (ok && record->planes != nullptr && record->colour_count != 0) {
        void *planes = nullptr;
        ok = KvMemoryNew(sizeof(uint8_t *) * record->colour_count, &planes) &&
             CopyArray(record->plane_sizes, sizeof(uint32_t) * record->colour_count, sizes);
        copy->planes = static_cast<uint8_t **>(planes);
        copy->plane_sizes = static_cast<uint32_t *>(sizes);
        for (uint32_t i = 0; ok && i < record->colour_count; i++) {
            void *plane = nullptr;
            // Without a size list a plane's length is taken as 0, and its copy is null.
            ok = CopyArray(record->planes[i], record->plane_sizes != nullptr ? record->plane_sizes[i] : 0, plane);
            copy->planes[i] = static_cast<uint8_t *>(plane);
        }
    }
    if (!ok) {
        KvImageCompressedFree(copy);
        return false;
    }
    r_copy = copy;
    return true;
}

bool KvImageDrawingGetSize(KvIoHandle *stream, uint32_t &r_width, uint32_t &r_height) {
    int64_t position = KvIoHandleTell(stream);
    uint8_t header[12];
    bool read = KvIoHandleRead(header, 12, stream) == kKvIoStatusNormal;
    // Restored before any check, so each outcome leaves the stream where it was. Import depends on
    // this to read the header again as part of the stored bytes.
    KvIoHandleSeekSet(stream, position);
    if (!read || std::memcmp(header, "OXD\0", 4) != 0)
        return false;
    float sizes[2];
    // A NaN fails the range comparison too, so it is rejected along with negative and oversized
    // values.
    for (int i = 0; i < 2; i++) {
        // Builds the value from its low byte up, independent of the host's byte order: 00 00 20 41
        // gives 0x41200000, which is 10.0.
        uint32_t bits = uint32_t(header[4 + 4 * i]) | uint32_t(header[5 + 4 * i]) << 8 |
                        uint32_t(header[6 + 4 * i]) << 16 | uint32_t(header[7 + 4 * i]) << 24;
        std::memcpy(&sizes[i], &bits, 4);
        // Sizes that no integer holds are no drawing.
        if (!(sizes[i] >= 0 && sizes[i] <= 2147483647.0f))
            return false;
    }
    // A width of 10.25 gives 11. The upper bound rounds to 2147483648 as a float, which still fits
    // the unsigned result.
    r_width = uint32_t(std::ceil(sizes[0]));
    r_height = uint32_t(std::ceil(sizes[1]));
    return true;
}

bool KvImageStreamReadRest(KvIoHandle *stream, void *&r_bytes, uint32_t &r_length) {
    size_t capacity = 4096, length = 0;
    uint8_t *buffer = static_cast<uint8_t *>(malloc(capacity));
    if (buffer == nullptr)
        return false;
    for (;;) {
        // Keeps at least 4096 bytes free for each read: after 1000 bytes in the first buffer 3096
        // remain, so it doubles to 8192.
        if (capacity - length < 4096) {
            // Refusing to grow past 2^31 bytes ends the doubling and keeps the final length within
            // 32 bits.
            if (capacity >= (size_t(1) << 31)) {
                free(buffer);
                return false;
            }
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and it must still be freed.
            uint8_t *grown = static_cast<uint8_t *>(realloc(buffer, capacity * 2));
            if (grown == nullptr) {
                free(buffer);
                return false;
            }
            buffer = grown;
            capacity *= 2;
        }
        uint32_t read = 0;
        KvIoStatus status = KvIoHandleReadAvailable(buffer + length, uint32_t(capacity - length), stream, read);
        // Counted before the status is looked at, so bytes that arrive together with the end of
        // the stream are kept.
        length += read;
        // A normal read of 0 bytes also counts as the end; otherwise the loop could repeat without
        // progress.
        if (status == kKvIoStatusEndOfFile || (status == kKvIoStatusNormal && read == 0))
            break;
        if (status != kKvIoStatusNormal) {
            free(buffer);
            return false;
        }
    }
    // An empty stream succeeds with length 0 and a non-null buffer, which the caller still has to
    // free.
    r_bytes = buffer;
    r_length = uint32_t(length);
    return true;
}

bool KvImageApplyMask(KvImageBitmap *bitmap, const KvImageBitmap *mask) {
    if (bitmap == nullptr || mask == nullptr || bitmap->width != mask->width || bitmap->height != mask->height)
        return false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        const uint32_t *bits = mask->data + size_t(y) * (mask->stride / 4);
        // The whole mask pixel is compared, so even a nearly white one hides its pixel. Only the
        // alpha byte is cleared: 0xFF102030 becomes 0x00102030.
        for (uint32_t x = 0; x < bitmap->width; x++)
            if (bits[x] != 0xFFFFFFFFu)
                row[x] &= 0x00FFFFFFu;
    }
    return true;
}

bool KvImageImport(KvIoHandle *stream, KvIoHandle *mask_stream, KvPoint &r_hot_spot, KvStringRef &r_name,
                   KvImageCompressed *&r_compressed, KvImageBitmap *&r_bitmap) {
    KvImageFormat format = 0;
    if (!KvImageSniffFormat(stream, format))
        return false;
    // Indexed directly by the sniffed format, so the order of the entries must follow the format
    // codes.
    static const uint32_t kKept[] = {0, kKvImageCompressionGif, kKvImageCompressionPng, kKvImageCompressionJpeg,
                                     kKvImageCompressionDrawing};
    if (format >= kKvImageFormatSniffGif && format <= kKvImageFormatDrawing) {
        KvImageCompressed *record = nullptr;
        if (!KvImageCompressedCreate(kKept[format], record))
            return false;
        // Only drawings get their size filled in here; for the other kept formats width and height
        // stay 0.
        if (format == kKvImageFormatDrawing && !KvImageDrawingGetSize(stream, record->width, record->height)) {
            KvImageCompressedFree(record);
            return false;
        }
        void *bytes = nullptr;
        uint32_t length = 0;
        // An empty stream still asks for a 1-byte block, while data_size records 0. The read
        // buffer holds at least 4096 bytes, so that byte exists.
        if (!KvImageStreamReadRest(stream, bytes, length) ||
            !KvMemoryAllocateCopy(bytes, length == 0 ? 1 : length, reinterpret_cast<void **>(&record->data))) {
            free(bytes);
            KvImageCompressedFree(record);
            return false;
        }
        // The record needs its own copy because its data is later released by KvMemoryDeallocate,
        // not by free.
        free(bytes);
        record->data_size = length;
        r_compressed = record;
        r_bitmap = nullptr;
        r_hot_spot = {0, 0};
        // The caller owns one reference to the name, so the shared empty string is retained before
        // it is handed out.
        r_name = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return true;
    }
    KvImageLoader *loader = nullptr;
    if (!KvImageLoaderCreate(stream, format, loader))
        return false;
    int32_t hot_x = 0, hot_y = 0;
    KvStringRef name = nullptr;
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    // At least one frame is required, since the first one becomes the result.
    bool ok = loader->getHotSpot(hot_x, hot_y) && loader->takeFrames(frames, count) && count > 0;
    // A missing name is no failure; it turns into the empty string further down.
    if (ok && !loader->getName(name))
        name = nullptr;
    delete loader;
    // For other formats a given mask stream is ignored. For netpbm, a mask that cannot be decoded
    // or differs in size fails the whole import.
    if (ok && mask_stream != nullptr && format == kKvImageFormatNetpbmFile) {
        KvImageBitmap *mask = nullptr;
        ok = KvImageDecodeNetpbm(mask_stream, mask) && KvImageApplyMask(frames[0].image, mask);
        KvImageBitmapFree(mask);
    }
    if (!ok) {
        KvImageFramesFree(frames, count);
        if (name != nullptr)
            KvValueRelease(name);
        return false;
    }
    r_bitmap = frames[0].image;
    // Detached before the frames are freed, so the bitmap just handed to the caller survives.
    frames[0].image = nullptr;
    KvImageFramesFree(frames, count);
    // The point holds 16-bit coordinates, so a hot spot of 40000 becomes 32767 instead of wrapping
    // to a negative value.
    auto clamp16 = [](int32_t v) { return int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); };
    r_hot_spot = {clamp16(hot_x), clamp16(hot_y)};
    r_name = name != nullptr ? name : static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    r_compressed = nullptr;
    return true;
}

bool KvImageDecodeFrames(KvIoHandle *stream, KvImageFrame *&r_frames, uint32_t &r_count) {
    KvImageLoader *loader = nullptr;
    if (!KvImageLoaderCreateForStream(stream, loader))
        return false;
    // Unlike import, this does not reject a count of 0, so callers must check it before using the
    // first frame.
    bool ok = loader->takeFrames(r_frames, r_count);
    delete loader;
    return ok;
}

bool KvImageDecodeFramesFromBytes(const void *bytes, uint32_t length, KvImageFrame *&r_frames, uint32_t &r_count) {
    KvIoHandle *stream = KvIoHandleCreateForReading(bytes, length);
    if (stream == nullptr)
        return false;
    bool ok = KvImageDecodeFrames(stream, r_frames, r_count);
    KvIoHandleClose(stream);
    return ok;
}

void KvImageBitmapFlattenAlpha(KvImageBitmap *bitmap, bool keep_transparent) {
    // Nothing to do when the bitmap is flagged opaque, or when it has no partial alpha and
    // transparent pixels may stay.
    if (bitmap == nullptr || !bitmap->has_transparency || (!bitmap->has_alpha && keep_transparent))
        return;
    bool transparent = false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t alpha = row[x] >> 24;
            if (alpha == 0) {
                row[x] = keep_transparent ? 0 : 0xFF000000u;
                transparent |= keep_transparent;
            } else if (alpha != 255) {
                // Scaling the colours by alpha and then forcing alpha to 255 equals compositing
                // over black: 0x80FF0000 becomes about 0xFF800000.
                row[x] = KvImagePremultiplyPixel(row[x]) | 0xFF000000u;
            }
        }
    }
    // Every pixel is now fully opaque or fully transparent, so only the second flag can remain
    // set.
    bitmap->has_alpha = false;
    bitmap->has_transparency = transparent;
}

bool KvImageExportFormatIsRaw(uint32_t format) {
    // The range test relies on the raw codes running without gaps from 17 to 21; the indices code
    // lies apart at 26.
    return (format >= kKvImageFormatRaw && format <= kKvImageFormatBgra) || format == kKvImageFormatIndices;
}

bool KvImageQuantizeForExport(const KvImageBitmap *bitmap, const KvImagePaletteSettings &settings, bool dither,
                              bool transparency, KvImageIndexedBitmap *&r_indexed) {
    KvImageBitmap *copy = nullptr;
    // Flattening rewrites pixels, so it works on a copy and the caller's bitmap stays unchanged.
    if (!KvImageBitmapCopy(bitmap, copy))
        return false;
    KvImageBitmapFlattenAlpha(copy, transparency);
    bool needed = transparency && copy->has_transparency;
    uint32_t count = settings.colour_count;
    uint32_t bits = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    // Leaves one index free when transparent pixels remain: 16 colours need 4 bits, so at most 15
    // are used. A request for 10 also has 4 bits but keeps all 10.
    uint32_t limit = needed ? (1u << bits) - 1 : 1u << bits;
    KvImagePaletteColour *palette = nullptr;
    uint32_t palette_count = 0;
    bool ok = true;
    switch (settings.kind) {
    case 1:
        // The web palette sets its own count; neither the requested count nor the limit applies to
        // it.
        ok = KvImageWebPalette(palette_count, palette);
        break;
    case 2:
        palette_count = std::min(limit, count);
        ok = KvImageBitmapQuantize(copy, palette_count, palette);
        break;
    case 3:
        palette_count = std::min(limit, count);
        // Custom colours are copied, cut to the limit, so the common cleanup can delete the
        // palette without touching the caller's array. A count of 0 still allocates one entry.
        ok = settings.colours != nullptr &&
             KvMemoryNew(sizeof(KvImagePaletteColour) * (palette_count == 0 ? 1 : palette_count),
                         reinterpret_cast<void **>(&palette));
        for (uint32_t i = 0; ok && i < palette_count; i++)
            palette[i] = settings.colours[i];
        break;
    // Kind 0 also ends here, so callers must handle "no palette" themselves.
    default:
        ok = false;
        break;
    }
    ok = ok && KvImageBitmapMapToPalette(copy, palette, palette_count, dither, needed, r_indexed);
    KvMemoryDelete(palette);
    KvImageBitmapFree(copy);
    return ok;
}

bool KvImageExportWithPalette(const KvImageBitmap *bitmap, uint32_t format, const KvImagePaletteSettings *settings,
                              bool dither, const KvImageMetadata *metadata, KvIoHandle *stream,
                              KvIoHandle *mask_stream, uint64_t &r_bytes) {
    if (bitmap == nullptr || stream == nullptr)
        return false;
    bool ok;
    if (settings != nullptr && settings->kind != 0) {
        KvImageIndexedBitmap *indexed = nullptr;
        // For other formats no index is set aside for transparency, and fully transparent pixels
        // are flattened to opaque black.
        bool transparency = format == kKvImageFormatGif || format == kKvImageFormatPng;
        ok = KvImageQuantizeForExport(bitmap, *settings, dither, transparency, indexed) &&
             KvImageIndexedExport(indexed, format, metadata, stream, r_bytes);
        KvImageIndexedBitmapFree(indexed);
    } else {
        ok = KvImageExport(bitmap, format, dither, metadata, stream, r_bytes);
    }
    // The mask comes from the original bitmap, not the flattened copy, so its alpha is intact. If
    // the mask fails, the call returns false although the picture has already been written and
    // counted.
    if (ok && mask_stream != nullptr) {
        uint64_t mask_bytes = 0;
        ok = KvImageExportMask(bitmap, mask_stream, mask_bytes);
    }
    return ok;
}

bool KvImageBitmapEncodePng(const KvImageBitmap *bitmap, KvDataRef &r_data) {
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    if (stream == nullptr)
        return false;
    uint64_t bytes = 0;
    if (!KvImageExport(bitmap, kKvImageFormatPng, false, nullptr, stream, bytes)) {
        KvIoHandleClose(stream);
        return false;
    }
    void *buffer = nullptr;
    uint32_t length = 0;
    if (KvIoHandleTakeBuffer(stream, buffer, length) != kKvIoStatusNormal)
        return false;
    bool made = KvDataCreateWithBytes(static_cast<const uint8_t *>(buffer), length, r_data);
    // The taken buffer is released here whether or not the data value could be made.
    free(buffer);
    return made;
}

bool KvImageBitmapApplyColorTransform(KvColorTransform *transform, KvImageBitmap *bitmap) {
    // Without a screen or a transform the result is false and the bitmap is left alone.
    return g_screen != nullptr && transform != nullptr && g_screen->transformImageColors(transform, bitmap);
}
