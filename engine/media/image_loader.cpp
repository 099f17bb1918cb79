// The loader base, sniffing and the loader factory.
#include "engine/media/image_loader.h"

#include <cstring>

#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/media/image_import.h"
#include "engine/media/image_loaders_internal.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Decodes pictures lazily: the first question about size, hot spot, name or metadata reads the
// header, and the first request for frames reads the header and then the frames, with the results
// cached in the loader. Sniffing looks at the first eight bytes of a stream to choose a format
// code, and the factory turns that code into the loader that reads the same stream. The decode
// helpers at the end build a loader, take the bitmap of its first frame and throw the rest away.
// Frames nobody took and the held name are let go when the loader is destroyed.
KvImageLoader::~KvImageLoader() {
    KvImageFramesFree(m_frames, m_frame_count);
    if (m_name != nullptr)
        KvValueRelease(m_name);
}

// Size, hot spot and metadata are written straight into the members by the format's loadHeader. If
// that fails, m_usable stays false and later header queries return at once without reading the
// stream again.
bool KvImageLoader::ensureHeader() {
    if (m_header_loaded)
        return true;
    if (!m_usable)
        return false;
    KvStringRef name = nullptr;
    uint32_t frame_count = 0;
    m_usable = loadHeader(m_width, m_height, m_hot_x, m_hot_y, name, frame_count, m_metadata);
    // The reference is taken over even when loadHeader failed, so a name set before the failure is
    // still released by the destructor.
    if (name != nullptr) {
        if (m_name != nullptr)
            KvValueRelease(m_name);
        m_name = name;
    }
    if (m_usable && m_frames == nullptr)
        m_frame_count = frame_count;
    m_header_loaded = m_usable;
    return m_usable;
}

bool KvImageLoader::ensureFrames() {
    if (m_frames_loaded)
        return true;
    if (!ensureHeader())
        return false;
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    m_usable = loadFrames(frames, count);
    // Locals reach the members only on success. The decoded count then replaces the one the header
    // announced, which may differ.
    if (m_usable) {
        m_frames = frames;
        m_frame_count = count;
    }
    m_frames_loaded = m_usable;
    return m_usable;
}

uint32_t KvImageLoader::getFrameCount() {
    return ensureHeader() ? m_frame_count : 0;
}

bool KvImageLoader::getGeometry(uint32_t &r_width, uint32_t &r_height) {
    if (!ensureHeader())
        return false;
    r_width = m_width;
    r_height = m_height;
    return true;
}

bool KvImageLoader::getHotSpot(int32_t &r_x, int32_t &r_y) {
    if (!ensureHeader())
        return false;
    r_x = m_hot_x;
    r_y = m_hot_y;
    return true;
}

bool KvImageLoader::getName(KvStringRef &r_name) {
    if (!ensureHeader())
        return false;
    // A missing name becomes the empty string, so a caller that gets true always has a reference
    // to release.
    r_name = static_cast<KvStringRef>(KvValueRetain(m_name != nullptr ? m_name : kKvEmptyString));
    return true;
}

bool KvImageLoader::getMetadata(KvImageMetadata &r_metadata) {
    if (!ensureHeader())
        return false;
    r_metadata = m_metadata;
    return true;
}

bool KvImageLoader::getFrames(const KvImageFrame *&r_frames, uint32_t &r_count) {
    if (!ensureFrames())
        return false;
    r_frames = m_frames;
    r_count = m_frames != nullptr ? m_frame_count : 0;
    return true;
}

// m_frames_loaded stays true after the handover, so a later call succeeds with null and 0 instead
// of decoding the stream again. From then on the base getFrameCount also answers 0.
bool KvImageLoader::takeFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    if (!ensureFrames())
        return false;
    r_frames = m_frames;
    r_count = m_frames != nullptr ? m_frame_count : 0;
    m_frames = nullptr;
    m_frame_count = 0;
    return true;
}

// The bitmap belongs to this function from the call on: it ends up in the frame or is freed here,
// so the caller must not free it in either case.
bool KvImageSingleFrame(KvImageBitmap *bitmap, KvImageFrame *&r_frames, uint32_t &r_count) {
    KvImageFrame *frames = nullptr;
    if (!KvImageFramesCreate(1, frames)) {
        KvImageBitmapFree(bitmap);
        return false;
    }
    frames[0].image = bitmap;
    r_frames = frames;
    r_count = 1;
    return true;
}

bool KvImageApplyColorSpace(const KvColorSpaceInfo &info, KvImageBitmap *bitmap) {
    if (g_screen == nullptr)
        return false;
    KvColorTransform *transform = g_screen->createColorTransform(info);
    if (transform == nullptr)
        return false;
    bool applied = KvImageBitmapApplyColorTransform(transform, bitmap);
    // The transform lives for this one call and is destroyed whether or not it could be applied.
    g_screen->destroyColorTransform(transform);
    return applied;
}

bool KvImageSniffFormat(KvIoHandle *stream, KvImageFormat &r_format) {
    uint8_t b[8];
    // Moving back leaves the stream where the caller had it, so the loader created next starts at
    // the signature.
    if (KvIoHandleRead(b, 8, stream) != kKvIoStatusNormal || KvIoHandleSeekCur(stream, -8) != kKvIoStatusNormal)
        return false;
    uint32_t width = 0, height = 0;
    // The order matters: the longer signatures come before the drawing probe, which looks at the
    // stream itself, and the two-byte "BM" and netpbm tests come late because they match so
    // easily. "P4" gives netpbm, while "P7" falls through to unknown. Unknown still returns true,
    // since the bytes could be read.
    if (std::memcmp(b, "GIF8", 4) == 0 && (std::memcmp(b + 4, "7a", 2) == 0 || std::memcmp(b + 4, "9a", 2) == 0))
        r_format = kKvImageFormatSniffGif;
    else if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        r_format = kKvImageFormatSniffPng;
    else if (b[0] == 0xFF && b[1] == 0xD8)
        r_format = kKvImageFormatSniffJpeg;
    else if (KvImageDrawingGetSize(stream, width, height))
        r_format = kKvImageFormatDrawing;
    else if (b[0] == 'B' && b[1] == 'M')
        r_format = kKvImageFormatBmpFile;
    else if (std::memcmp(b, "#define", 7) == 0)
        r_format = kKvImageFormatXbm;
    else if (std::memcmp(b, "/* XPM", 6) == 0)
        r_format = kKvImageFormatXpm;
    else if (b[0] == 'P' && b[1] >= '1' && b[1] <= '6')
        r_format = kKvImageFormatNetpbmFile;
    else
        r_format = kKvImageFormatUnknown;
    return true;
}

bool KvImageLoaderCreate(KvIoHandle *stream, KvImageFormat format, KvImageLoader *&r_loader) {
    KvImageLoader *loader = nullptr;
    // Sniffing never reports XWD, so unrecognised data goes to the XWD loader, whose header
    // reading then accepts or refuses it. A drawing code ends in the default case and leaves
    // r_loader untouched.
    switch (format) {
    case kKvImageFormatUnknown:
    case kKvImageFormatXwd:
        loader = KvImageXwdLoaderNew(stream);
        break;
    case kKvImageFormatSniffGif:
        loader = KvImageGifLoaderNew(stream);
        break;
    case kKvImageFormatSniffPng:
        loader = KvImagePngLoaderNew(stream);
        break;
    case kKvImageFormatSniffJpeg:
        loader = KvImageJpegLoaderNew(stream);
        break;
    case kKvImageFormatBmpFile:
        loader = KvImageBmpLoaderNew(stream, true);
        break;
    case kKvImageFormatXbm:
        loader = KvImageXbmLoaderNew(stream);
        break;
    case kKvImageFormatXpm:
        loader = KvImageXpmLoaderNew(stream);
        break;
    case kKvImageFormatNetpbmFile:
        loader = KvImageNetpbmLoaderNew(stream);
        break;
    default:
        return false;
    }
    if (loader == nullptr)
        return false;
    r_loader = loader;
    return true;
}

bool KvImageLoaderCreateForStream(KvIoHandle *stream, KvImageLoader *&r_loader) {
    KvImageFormat format = 0;
    return KvImageSniffFormat(stream, format) && KvImageLoaderCreate(stream, format, r_loader);
}

bool KvImageLoaderCreateForDib(KvIoHandle *stream, KvImageLoader *&r_loader) {
    r_loader = KvImageBmpLoaderNew(stream, false);
    return r_loader != nullptr;
}

namespace {

// Takes over the loader and deletes it on every path; null is accepted, so a constructor's result
// can be passed in directly.
bool DecodeFirstFrame(KvImageLoader *loader, KvImageBitmap *&r_bitmap) {
    if (loader == nullptr)
        return false;
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    bool taken = loader->takeFrames(frames, count) && count > 0;
    if (taken) {
        // The bitmap is detached from its frame first, because freeing the frames below would
        // otherwise free what the caller receives.
        r_bitmap = frames[0].image;
        frames[0].image = nullptr;
    }
    KvImageFramesFree(frames, count);
    delete loader;
    return taken;
}

} // namespace

bool KvImageDecodeDib(KvIoHandle *stream, KvImageBitmap *&r_bitmap) {
    return DecodeFirstFrame(KvImageBmpLoaderNew(stream, false), r_bitmap);
}

bool KvImageDecodeNetpbm(KvIoHandle *stream, KvImageBitmap *&r_bitmap) {
    return DecodeFirstFrame(KvImageNetpbmLoaderNew(stream), r_bitmap);
}
