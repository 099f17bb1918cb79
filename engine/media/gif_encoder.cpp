// The GIF encoder over giflib: one frame with its colour map and, for a
// transparent index, a graphic control extension (which needs GIF89a).
#include <gif_lib.h>

#include <vector>

#include "engine/media/image_encoders_internal.h"

namespace {

// Writes one indexed bitmap as a GIF into a KvIoHandle through giflib. The entry point checks the
// limits, builds a colour map from the palette and opens giflib with a callback that receives a
// Sink as its user data. Screen description, optional transparency extension, image description
// and pixel rows must follow in that order, and the first failure skips the remaining steps.
struct Sink {
    KvIoHandle *stream;
    uint64_t bytes;
};

// Giflib compares the returned count with the length it asked for, so 0 reports a failed write.
int WriteToStream(GifFileType *gif, const GifByteType *bytes, int length) {
    Sink *sink = static_cast<Sink *>(gif->UserData);
    if (length <= 0)
        return 0;
    if (!KvImageStreamSink(sink->stream, bytes, size_t(length)))
        return 0;
    sink->bytes += uint64_t(length);
    return length;
}

} // namespace

bool KvImageGifEncodeIndexed(const KvImageIndexedBitmap *indexed, KvIoHandle *stream, uint64_t &r_bytes) {
    if (indexed == nullptr || indexed->width > 65535 || indexed->height > 65535 || indexed->colour_count > 256)
        return false;
    // The map size must be a power of two: 5 colours give 3 bits and 8 entries, the last 3 left
    // black.
    int bits = GifBitSize(int(indexed->colour_count));
    std::vector<GifColorType> colours(size_t(1) << bits, GifColorType{0, 0, 0});
    for (uint32_t i = 0; i < indexed->colour_count; i++)
        colours[i] = {GifByteType(indexed->palette[i].red >> 8), GifByteType(indexed->palette[i].green >> 8),
                      GifByteType(indexed->palette[i].blue >> 8)};
    bool transparent = KvImageIndexedBitmapHasTransparentIndex(indexed);
    // A reader that ignores the extension shows white here.
    if (transparent)
        colours[indexed->transparent_index] = {255, 255, 255};
    ColorMapObject *map = GifMakeMapObject(int(colours.size()), colours.data());
    if (map == nullptr)
        return false;
    Sink sink{stream, 0};
    int error = 0;
    GifFileType *gif = EGifOpen(&sink, WriteToStream, &error);
    if (gif == nullptr) {
        GifFreeMapObject(map);
        return false;
    }
    // The extension is only defined from GIF89a on.
    EGifSetGifVersion(gif, transparent);
    bool ok = EGifPutScreenDesc(gif, int(indexed->width), int(indexed->height), bits, 0, map) == GIF_OK;
    if (ok && transparent) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, int(indexed->transparent_index)};
        GifByteType extension[4];
        size_t length = EGifGCBToExtension(&gcb, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, int(indexed->width), int(indexed->height), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(indexed->width);
    for (uint32_t y = 0; ok && y < indexed->height; y++) {
        const uint8_t *row = indexed->data + size_t(y) * indexed->stride;
        // giflib takes a writable line, so the const row is copied first.
        line.assign(row, row + indexed->width);
        ok = EGifPutLine(gif, line.data(), int(indexed->width)) == GIF_OK;
    }
    // Closing writes the trailer and releases gif even after a failure; map is still ours to free.
    bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok || !closed)
        return false;
    r_bytes = sink.bytes;
    return true;
}
