// Picture decoders behind one interface: sniffing a stream's format, the
// loader of each format (GIF, PNG, JPEG over their libraries; BMP, netpbm,
// XBM, XPM and XWD of our own), reading a header, then the frames. A loader
// answers false for data that is not a picture of its format, is cut short
// or damaged, or is larger than the pixel cap; it never hands out a partial
// picture, and after one failure it stays unusable.
#pragma once

#include <cstdint>

#include "engine/media/image_pixels.h"
#include "foundation/kv_base.h"
#include "graphics/kv_image_png.h"

class KvIoHandle;

typedef uint32_t KvImageFormat;
enum : uint32_t {
    kKvImageFormatUnknown = 0,
    kKvImageFormatSniffGif = 1,
    kKvImageFormatSniffPng = 2,
    kKvImageFormatSniffJpeg = 3,
    kKvImageFormatDrawing = 4,
    kKvImageFormatBmpFile = 5,
    kKvImageFormatXbm = 6,
    kKvImageFormatXpm = 7,
    kKvImageFormatNetpbmFile = 8,
    kKvImageFormatXwd = 9,
};

class KvImageLoader {
public:
    explicit KvImageLoader(KvIoHandle *stream) : m_stream(stream) {}
    virtual ~KvImageLoader();
    virtual KvImageFormat getFormat() const = 0;
    virtual uint32_t getFrameCount();

    bool getGeometry(uint32_t &r_width, uint32_t &r_height);
    bool getHotSpot(int32_t &r_x, int32_t &r_y);
    // A new reference.
    bool getName(KvStringRef &r_name);
    bool getMetadata(KvImageMetadata &r_metadata);
    // The loader keeps the frames.
    bool getFrames(const KvImageFrame *&r_frames, uint32_t &r_count);
    // The caller takes the frames; a second call gives none.
    bool takeFrames(KvImageFrame *&r_frames, uint32_t &r_count);

protected:
    // The name out-parameter may be left null for an empty name.
    virtual bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                            KvStringRef &r_name, uint32_t &r_frame_count, KvImageMetadata &r_metadata) = 0;
    virtual bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) = 0;
    bool ensureHeader();
    bool ensureFrames();

    KvIoHandle *m_stream;
    uint32_t m_width = 0, m_height = 0;
    uint32_t m_frame_count = 0;

private:
    bool m_header_loaded = false, m_frames_loaded = false, m_usable = true;
    int32_t m_hot_x = 0, m_hot_y = 0;
    KvImageFrame *m_frames = nullptr;
    KvImageMetadata m_metadata{0, 0};
    KvStringRef m_name = nullptr;
};

// Reads 8 bytes and moves back; false when they cannot be read or the
// stream cannot move back.
bool KvImageSniffFormat(KvIoHandle *stream, KvImageFormat &r_format);
// The loader for a format: 0 and 9 XWD, 1 GIF, 2 PNG, 3 JPEG, 5 BMP, 6 XBM,
// 7 XPM, 8 netpbm; false for drawings and any other code.
bool KvImageLoaderCreate(KvIoHandle *stream, KvImageFormat format, KvImageLoader *&r_loader);
bool KvImageLoaderCreateForStream(KvIoHandle *stream, KvImageLoader *&r_loader);
// A bare device-independent bitmap (no file header).
bool KvImageLoaderCreateForDib(KvIoHandle *stream, KvImageLoader *&r_loader);
// One bitmap straight from a bare DIB or a netpbm stream.
bool KvImageDecodeDib(KvIoHandle *stream, KvImageBitmap *&r_bitmap);
bool KvImageDecodeNetpbm(KvIoHandle *stream, KvImageBitmap *&r_bitmap);

// Header-only size probes over bytes in memory.
bool KvImageJpegGetSize(const void *bytes, uint32_t length, uint16_t &r_width, uint16_t &r_height);
bool KvImagePngGetSize(const void *bytes, uint32_t length, uint16_t &r_width, uint16_t &r_height);
