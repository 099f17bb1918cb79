// Codec glue between streams, the compressed picture record and the
// encoders: the record itself, the drawing header probe, import of one
// picture, decoding every frame, export with a palette, and the helpers they
// share.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/media/image_pixels.h"
#include "foundation/kv_base.h"
#include "graphics/kv_image_png.h"

class KvIoHandle;
struct KvColorTransform;

// Stored compressions of a picture.
enum : uint32_t {
    kKvImageCompressionRle = 0,
    kKvImageCompressionGif = 0x20000,
    kKvImageCompressionJpeg = 0x40000,
    kKvImageCompressionPng = 0x60000,
    kKvImageCompressionDrawing = 0x400000,
};

// The engine's compressed picture record; every array is owned.
struct KvImageCompressed {
    uint32_t compression;
    uint8_t *data;
    uint32_t data_size;
    uint32_t width;
    uint32_t height;
    int32_t depth;
    KvColor *colours;
    uint32_t colour_count;
    uint8_t *mask;
    uint32_t mask_size;
    uint8_t **planes;
    uint32_t *plane_sizes;
};

// Zero-filled apart from the compression.
bool KvImageCompressedCreate(uint32_t compression, KvImageCompressed *&r_record);
// Deep copy; the copy's depth is 0.
bool KvImageCompressedCopy(const KvImageCompressed *record, KvImageCompressed *&r_copy);
void KvImageCompressedFree(KvImageCompressed *record);

// The 12-byte drawing header: "OXD", 0, then width and height as
// little-endian floats rounded up. The stream is put back either way.
bool KvImageDrawingGetSize(KvIoHandle *stream, uint32_t &r_width, uint32_t &r_height);

// Palette settings of an export: kind 0 none, 1 web, 2 optimised, 3 custom.
struct KvImagePaletteSettings {
    uint32_t kind;
    const KvImagePaletteColour *colours; // custom colours, not owned
    uint32_t colour_count;
};

// One picture from a stream: GIF, PNG, JPEG and drawings are kept as bytes
// in a record; other formats are decoded into a bitmap (a netpbm picture
// takes its mask from the mask stream when one is given). Exactly one of the
// record and the bitmap is set; the name is a new reference.
bool KvImageImport(KvIoHandle *stream, KvIoHandle *mask_stream, KvPoint &r_hot_spot, KvStringRef &r_name,
                   KvImageCompressed *&r_compressed, KvImageBitmap *&r_bitmap);
// Alpha 0 where the mask is not opaque white; false when the sizes differ.
bool KvImageApplyMask(KvImageBitmap *bitmap, const KvImageBitmap *mask);
// The bytes from the position to the end (free them with free).
bool KvImageStreamReadRest(KvIoHandle *stream, void *&r_bytes, uint32_t &r_length);
bool KvImageDecodeFrames(KvIoHandle *stream, KvImageFrame *&r_frames, uint32_t &r_count);
bool KvImageDecodeFramesFromBytes(const void *bytes, uint32_t length, KvImageFrame *&r_frames, uint32_t &r_count);

// Encodes the bitmap, through a palette when the settings ask for one, and
// writes its alpha as a PBM mask to the mask stream when one is given.
bool KvImageExportWithPalette(const KvImageBitmap *bitmap, uint32_t format, const KvImagePaletteSettings *settings,
                              bool dither, const KvImageMetadata *metadata, KvIoHandle *stream,
                              KvIoHandle *mask_stream, uint64_t &r_bytes);
bool KvImageQuantizeForExport(const KvImageBitmap *bitmap, const KvImagePaletteSettings &settings, bool dither,
                              bool transparency, KvImageIndexedBitmap *&r_indexed);
// Partial alpha composited over black and made opaque; fully transparent
// pixels become 0 (keep) or opaque black.
void KvImageBitmapFlattenAlpha(KvImageBitmap *bitmap, bool keep_transparent);
bool KvImageExportFormatIsRaw(uint32_t format);
// PNG data in a new data value.
bool KvImageBitmapEncodePng(const KvImageBitmap *bitmap, KvDataRef &r_data);
bool KvImageBitmapApplyColorTransform(KvColorTransform *transform, KvImageBitmap *bitmap);
