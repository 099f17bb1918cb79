// Shared pieces of the picture codec suites: bitmaps from a pixel function,
// encoding through the export dispatch, decoding through the loaders, and a
// display device that records colour transform requests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/media/image_export.h"
#include "engine/media/image_import.h"
#include "engine/media/image_loader.h"
#include "engine/media/image_pixels.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/object_double.h"

namespace media_test {

// An animated GIF of three 2 x 2 frames of 100 ms each (make_image_files.py's
// gif()), as its bytes.
inline std::string ThreeFrameGif() {
    static const char kBase64[] = "R0lGODlhAgACAIEAAAAAAP8AAAD/AAAA/yH5BAUKAAEALAAAAAACAAIAAAIDRKgVACH5BAkKAAEALAAAAAAC"
                                  "AAIAAAIDRKgVACH5BAkKAAEALAAAAAACAAIAAAIDRKgVADs=";
    // A letter's index in this string is its six-bit value.
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    // The padding ends the loop; by then fewer than eight bits are left over in acc, and they are
    // dropped.
    for (const char *p = kBase64; *p != 0 && *p != '='; p++) {
        // acc is never masked: old high bits shift out, which unsigned arithmetic allows, and no
        // more than the low 12 bits are read again. Four letters leave bits at 6, 4, 2 and 0, so
        // they yield three bytes.
        acc = (acc << 6) | uint32_t(alphabet.find(*p));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Calls pixel row by row from the top, with rows written width pixels apart. The caller has to
// free the result, for instance through a BitmapHolder.
inline KvImageBitmap *MakeBitmap(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)> &pixel) {
    KvImageBitmap *bitmap = nullptr;
    EXPECT_TRUE(KvImageBitmapCreate(width, height, bitmap));
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            bitmap->data[size_t(y) * width + x] = pixel(x, y);
    // Has to follow the fill, because it judges the pixels just written.
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

// The stride counts bytes and a pixel takes four, hence the division. x and y must lie inside the
// bitmap.
inline uint32_t Pixel(const KvImageBitmap *bitmap, uint32_t x, uint32_t y) {
    return bitmap->data[size_t(y) * (bitmap->stride / 4) + x];
}

// Frees its bitmap when the scope ends, also when an ASSERT leaves the test early.
struct BitmapHolder {
    KvImageBitmap *bitmap = nullptr;
    ~BitmapHolder() { KvImageBitmapFree(bitmap); }
};

// The encoded bytes, or "<failed>".
inline std::string Encode(const KvImageBitmap *bitmap, uint32_t format, bool dither = false,
                          const KvImageMetadata *metadata = nullptr) {
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    uint64_t bytes = 0;
    bool ok = KvImageExport(bitmap, format, dither, metadata, stream, bytes);
    void *buffer = nullptr;
    size_t length = 0;
    // Taken before ok is looked at, so that the buffer is freed after a failed export as well.
    KvIoHandleTakeData(stream, buffer, length);
    std::string out(static_cast<const char *>(buffer), length);
    free(buffer);
    if (!ok)
        return "<failed>";
    EXPECT_EQ(bytes, out.size());
    return out;
}

// The counterpart of Encode for bitmaps with a palette, with the same "<failed>" result.
inline std::string EncodeIndexed(const KvImageIndexedBitmap *bitmap, uint32_t format) {
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    uint64_t bytes = 0;
    bool ok = KvImageIndexedExport(bitmap, format, nullptr, stream, bytes);
    void *buffer = nullptr;
    size_t length = 0;
    KvIoHandleTakeData(stream, buffer, length);
    std::string out(static_cast<const char *>(buffer), length);
    free(buffer);
    return ok ? out : "<failed>";
}

// Every frame of the bytes through a loader made for them.
struct Decoded {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int32_t hot_x = 0, hot_y = 0;
    std::string name;
    KvImageMetadata metadata{0, 0};
    KvImageFormat format = 0;
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    Decoded() = default;
    // A copy would free the same frames a second time.
    Decoded(const Decoded &) = delete;
    ~Decoded() { KvImageFramesFree(frames, count); }
    // Needs i below count; frames is null until takeFrames has filled it, so check ok first.
    const KvImageBitmap *frame(uint32_t i = 0) const { return frames[i].image; }
};

// The format sniffed, or the one given.
inline void Decode(const std::string &bytes, Decoded &out, int format = -1) {
    KvIoHandle *stream = KvIoHandleCreateForReading(bytes.data(), bytes.size());
    KvImageLoader *loader = nullptr;
    // A negative format asks the loader to recognise the bytes itself; 0 and up selects that
    // format without sniffing.
    if (format >= 0 ? KvImageLoaderCreate(stream, KvImageFormat(format), loader)
                    : KvImageLoaderCreateForStream(stream, loader)) {
        out.format = loader->getFormat();
        KvStringRef name = nullptr;
        // The chain stops at the first call that fails, and what comes after it keeps its default.
        // takeFrames stands last and hands the frames to out, whose destructor frees them.
        out.ok = loader->getGeometry(out.width, out.height) && loader->getHotSpot(out.hot_x, out.hot_y) &&
                 loader->getMetadata(out.metadata) && loader->getName(name) &&
                 loader->takeFrames(out.frames, out.count);
        // Tested apart from out.ok: getName may have given a name before takeFrames failed, and it
        // still has to be released.
        if (name != nullptr) {
            uint32_t length = 0;
            KvAutoString native;
            if (KvStringNativeCopy(name, native.OutRef())) {
                const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(native, length);
                out.name.assign(reinterpret_cast<const char *>(chars), length);
            }
            KvValueRelease(name);
        }
        // The loader goes before the stream it was created on.
        delete loader;
    }
    KvIoHandleClose(stream);
}

inline bool Decodes(const std::string &bytes) {
    Decoded decoded;
    Decode(bytes, decoded);
    return decoded.ok;
}

// Compares the four 8-bit channels one by one as signed ints, so that a negative difference stays
// negative. With a tolerance of 3, 0x80 against 0x83 passes and 0x80 against 0x84 does not.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Records transform requests; applying one paints every pixel its marker.
class RecordingScreen : public KvScreen {
public:
    RecordingScreen() : KvScreen(TestClock::Read) {}
    KvColorTransform *createColorTransform(const KvColorSpaceInfo &info) override {
        requests.push_back(info);
        // The info kept in requests holds just a pointer to the profile, so its bytes are copied
        // here for tests to read after the call.
        if (info.kind == kKvColorSpaceIcc)
            profiles.emplace_back(static_cast<const char *>(info.profile), info.profile_size);
        // The handle is merely the address of marker, a non-null value that must not be used as a
        // real transform. With give off the request is still recorded, but refused.
        return give ? reinterpret_cast<KvColorTransform *>(&marker) : nullptr;
    }
    void destroyColorTransform(KvColorTransform *) override { destroyed++; }
    bool transformImageColors(KvColorTransform *, KvImageBitmap *image) override {
        // Runs over width x height pixels without looking at the stride, so the rows must be
        // packed.
        for (size_t i = 0; i < size_t(image->width) * image->height; i++)
            image->data[i] = marker;
        return true;
    }
    std::vector<KvColorSpaceInfo> requests;
    std::vector<std::string> profiles;
    bool give = true;
    uint32_t marker = 0xFF123456;
    int destroyed = 0;
};

} // namespace media_test
