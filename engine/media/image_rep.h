// Image representations: the reference-counted holders of the pixels behind
// images, icons and patterns. Each knows where its picture comes from (a
// file, encoded bytes, drawing data, the engine's compressed record, raw
// pixels, another representation resampled, a set of density variants),
// reads the header only when the size or frame count is first asked for,
// and decodes the frames only when they are first drawn, keeping them as
// library images. Every representation is linked in one least-recently-used
// list; the bytes its drawable frames hold count against g_imageCacheLimit,
// and a conversion that passes the limit flushes the frames of the least
// recently used others (never a locked one). Main thread only.
//
// Locks: lockFrame and lockBitmapFrame fail for an index at or past the
// frame count or when the picture cannot be read; every successful lock is
// given back with its unlock. A bitmap lock holds a reference on the
// representation until its unlock.
#pragma once

#include <cstdint>

#include "engine/media/image_import.h"
#include "engine/media/image_pixels.h"
#include "foundation/kv_base.h"
#include "engine/drawing/image_rep.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"

class KvIoHandle;

enum : uint32_t {
    kKvImageRepKindEditable = 1,
    kKvImageRepKindFile = 2,
    kKvImageRepKindData = 3,
    kKvImageRepKindDrawing = 4,
    kKvImageRepKindCompressed = 5,
    kKvImageRepKindPixels = 6,
    kKvImageRepKindResampled = 8,
};

// A frame as drawn: the image (one reference held by whoever has the
// frame) and its pixels per logical pixel.
struct KvImageDrawableFrame {
    KvGImageRef image;
    float x_scale;
    float y_scale;
};

class KvCachedImageRep : public KvImageRep {
public:
    KvCachedImageRep();

    virtual uint32_t getKind() = 0;
    // 0x20000 GIF, 0x40000 JPEG, 0x60000 PNG, 0x400000 drawing, else 0.
    virtual uint32_t getCompression() { return 0; }
    // 0 when the header cannot be read.
    virtual uint32_t getFrameCount() = 0;
    virtual bool getFrameDuration(uint32_t index, uint32_t &r_duration) = 0;
    virtual bool lockBitmapFrame(uint32_t index, float density, KvImageBitmap *&r_bitmap) = 0;
    virtual void unlockBitmapFrame(uint32_t index, KvImageBitmap *bitmap) = 0;
    virtual bool lockFrame(uint32_t index, float density, KvImageDrawableFrame &r_frame) = 0;
    virtual void unlockFrame(uint32_t index, KvImageDrawableFrame &x_frame);
    // Logical pixels; false when the header cannot be read or a side is 0.
    virtual bool getGeometry(uint32_t &r_width, uint32_t &r_height) = 0;
    virtual bool getMetadata(KvImageMetadata &r_metadata) = 0;
    virtual bool isBusy() { return false; }
    // The file name of a file or density set; null for the others.
    virtual KvStringRef getSearchKey() { return nullptr; }
    virtual uint32_t getMemoryUsage() { return 0; }
    virtual void flushFrames() {}

    // The pattern interface of the drawing side.
    bool getSize(uint32_t &r_width, uint32_t &r_height) override { return getGeometry(r_width, r_height); }
    bool lockFrame(uint32_t index, float scale, KvGImageRef &r_image, float &r_xScale, float &r_yScale) override;
    void unlockFrame(uint32_t index, KvGImageRef image) override;
    bool renderTransformed(KvGImageRef image, const KvGAffineTransform &transform, int32_t filter,
                           KvGImageRef &r_image) override;
    // The source rectangle (logical pixels) drawn into the destination: a
    // drawing through the drawing renderer with the caller's paint (or
    // none), a picture from its frame for the context's device scale.
    // Nothing is drawn when the frame cannot be had.
    void drawInContext(KvGContextRef context, uint32_t index, const KvGRectangle &source,
                       const KvGRectangle &destination, int32_t filter, KvGPaintRef paint);

    // The list links: next toward the least recently used end.
    KvCachedImageRep *next = nullptr;
    KvCachedImageRep *previous = nullptr;
    KvImageMetadata metadata{0, 0};

protected:
    ~KvCachedImageRep() override;
};

// A representation with frames of its own: the header, frame and cache
// life cycle shared by every kind but the density set.
class KvFramedImageRep : public KvCachedImageRep {
public:
    uint32_t getFrameCount() override;
    bool getFrameDuration(uint32_t index, uint32_t &r_duration) override;
    bool lockBitmapFrame(uint32_t index, float density, KvImageBitmap *&r_bitmap) override;
    void unlockBitmapFrame(uint32_t index, KvImageBitmap *bitmap) override;
    using KvCachedImageRep::lockFrame;
    bool lockFrame(uint32_t index, float density, KvImageDrawableFrame &r_frame) override;
    bool getGeometry(uint32_t &r_width, uint32_t &r_height) override;
    bool getMetadata(KvImageMetadata &r_metadata) override;
    uint32_t getMemoryUsage() override;
    void flushFrames() override;
    // Whether decoded frames are held (for tests and the cache).
    bool hasDrawableFrames() const { return drawable_frames != nullptr; }

protected:
    ~KvFramedImageRep() override;
    virtual bool loadHeader(uint32_t &r_width, uint32_t &r_height, uint32_t &r_frame_count) = 0;
    virtual bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) = 0;

    bool ensureHeader();
    bool ensureFrames();
    bool convertFrames(bool premultiplied);
    bool makeBitmapFrames();
    void freeBitmapFrames();

    bool header_loaded = false;
    bool durations_known = false;
    uint32_t width = 0, height = 0;
    uint32_t *durations = nullptr;
    int32_t lock_count = 0;
    KvImageFrame *bitmap_frames = nullptr;
    KvImageDrawableFrame *drawable_frames = nullptr;
    uint32_t frame_count = 0;
    bool premultiplied = false;
};

// Creation: each answers false without a representation when memory runs
// out; on success the caller holds the one reference, and the new
// representation is at the head of the list.
bool KvImageRepCreateWithFile(KvStringRef path, KvStringRef key, KvCachedImageRep *&r_rep);
// The listed representation whose search key is the name exactly (case
// matters), retained; else a new file representation.
bool KvImageRepFindOrCreateWithFile(KvStringRef name, KvCachedImageRep *&r_rep);
// Drawing data when it begins "OXD", else encoded bytes.
bool KvImageRepCreateWithData(const void *bytes, uint32_t length, KvCachedImageRep *&r_rep);
bool KvImageRepCreateWithEncodedBytes(const void *bytes, uint32_t length, KvCachedImageRep *&r_rep);
bool KvImageRepCreateWithDrawing(const void *bytes, uint32_t length, KvCachedImageRep *&r_rep);
bool KvImageRepCreateWithCompressed(const KvImageCompressed *record, KvCachedImageRep *&r_rep);
// Raw 32-bit words in one of four byte orders (0 BGRA, 1 RGBA, 2 ABGR,
// 3 ARGB in memory); missing words read as 0x01000000.
bool KvImageRepCreateWithPixels(KvDataRef pixels, uint32_t width, uint32_t height, uint32_t format,
                                bool premultiplied, KvCachedImageRep *&r_rep);
bool KvImageRepCreateResampled(uint32_t width, uint32_t height, bool flip_horizontal, bool flip_vertical,
                               KvCachedImageRep *source, KvCachedImageRep *&r_rep);
// Whether a resampled representation is the one these five values ask for.
bool KvImageRepIsResampledAs(KvCachedImageRep *rep, uint32_t width, uint32_t height, bool flip_horizontal,
                             bool flip_vertical, KvCachedImageRep *source);
// A set of density variants: members in ascending order of scale, each
// retained by the set.
bool KvImageRepCreateDensitySet(KvStringRef name, KvCachedImageRep *const *members, const float *scales,
                                uint32_t count, KvCachedImageRep *&r_rep);

void KvImageRepRetain(KvCachedImageRep *rep);
void KvImageRepRelease(KvCachedImageRep *rep);
// The data of the bytes-kept kinds: encoded bytes (kind 3), drawing data
// (kind 4), the record (kind 5); false for the others.
bool KvImageRepGetBytes(KvCachedImageRep *rep, const uint8_t *&r_bytes, uint32_t &r_length);
const KvImageCompressed *KvImageRepGetCompressed(KvCachedImageRep *rep);
// {"density": n} when the picture has a density, else the empty array.
bool KvImageRepGetMetadataArray(KvCachedImageRep *rep, KvArrayRef &r_array);
// 72 when the picture names none.
double KvImageRepGetDensity(KvCachedImageRep *rep);
bool KvImageMetadataFromArray(KvArrayRef array, KvImageMetadata &r_metadata);
// A pixel word in one of the four byte orders as 0xAARRGGBB; 0 for others.
uint32_t KvImageConvertPixel(uint32_t format, uint32_t word);

// The list: head most recently used, the usage in bytes of drawable frames.
extern KvCachedImageRep *g_imageRepCacheHead;
extern KvCachedImageRep *g_imageRepCacheTail;
extern uint32_t g_imageRepCacheUsage;
void KvImageRepCacheAdd(KvCachedImageRep *rep);
void KvImageRepCacheRemove(KvCachedImageRep *rep);
void KvImageRepCacheTouch(KvCachedImageRep *rep);
// Not retained.
KvCachedImageRep *KvImageRepCacheFind(KvStringRef name);
// While the usage passes the limit: flushes from the least recently used
// end toward the head, passing locked representations.
void KvImageRepCacheEvict(void);

// The image drawn through the transform into a new bitmap (premultiplied
// pixels), of the given size when one is given, else of the transformed
// bounds rounded up.
bool KvImageRenderTransformedBitmap(KvGImageRef image, const KvGAffineTransform &transform, int32_t filter,
                                    const uint32_t *size, KvImageBitmap *&r_bitmap);
