// The framed life cycle (header, bitmap frames, drawable frames, flush), the
// least-recently-used list with its budget, and the kinds kept in memory.
#include "engine/media/image_rep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/system_globals.h"
#include "engine/core/url_path.h"
#include "engine/media/image_loader.h"
#include "engine/media/image_resample.h"
#include "engine/media/image_rle.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"

// Keeps decoded pictures for drawing and drops them again when their total size passes
// g_imageCacheLimit. A representation joins the list when constructed, reads its size and frame
// count on first demand, and decodes its pixels when a frame is first locked. Decoded bitmaps are
// turned into drawable images, which are what the budget counts; evicting throws those images away
// but leaves the representation listed, so a later lock decodes again. Subclasses supply just the
// header and the frames, from encoded bytes, files, raw pixels or another representation. The list
// and the usage total are plain globals with no locking here.
KvCachedImageRep *g_imageRepCacheHead = nullptr;
KvCachedImageRep *g_imageRepCacheTail = nullptr;
// Bytes estimated for drawable frames: convertFrames adds to it and flushFrames subtracts. Bitmap
// frames are not counted.
uint32_t g_imageRepCacheUsage = 0;

// --- the list ---------------------------------------------------------------

void KvImageRepCacheAdd(KvCachedImageRep *rep) {
    // The head is the most recently used end. The representation must not be listed already, since
    // its old neighbours would keep pointing at it while its own links are overwritten.
    rep->previous = nullptr;
    rep->next = g_imageRepCacheHead;
    if (g_imageRepCacheHead != nullptr)
        g_imageRepCacheHead->previous = rep;
    g_imageRepCacheHead = rep;
    // An empty tail means the list was empty, so the one entry becomes both ends.
    if (g_imageRepCacheTail == nullptr)
        g_imageRepCacheTail = rep;
}

void KvImageRepCacheRemove(KvCachedImageRep *rep) {
    // A null link with the matching end pointing elsewhere means the representation is not listed,
    // and then neither end is changed. Removing twice is therefore harmless, because the links are
    // cleared below.
    if (rep->previous != nullptr)
        rep->previous->next = rep->next;
    else if (g_imageRepCacheHead == rep)
        g_imageRepCacheHead = rep->next;
    if (rep->next != nullptr)
        rep->next->previous = rep->previous;
    else if (g_imageRepCacheTail == rep)
        g_imageRepCacheTail = rep->previous;
    rep->next = rep->previous = nullptr;
}

void KvImageRepCacheTouch(KvCachedImageRep *rep) {
    // The head is already in the right place, which spares the unlinking for a picture drawn
    // repeatedly.
    if (g_imageRepCacheHead == rep)
        return;
    KvImageRepCacheRemove(rep);
    KvImageRepCacheAdd(rep);
}

KvCachedImageRep *KvImageRepCacheFind(KvStringRef name) {
    // Walks from the most recently used end, so among equal keys the latest used wins.
    // Representations without a key are passed over. The result is not retained; a caller that
    // keeps it must do that itself.
    for (KvCachedImageRep *rep = g_imageRepCacheHead; rep != nullptr; rep = rep->next) {
        KvStringRef key = rep->getSearchKey();
        if (key != nullptr && KvStringIsEqualTo(key, name, kKvCompareExact))
            return rep;
    }
    return nullptr;
}

// The tail stays the true least recently used end: each walk has its own
// cursor, so a representation touched after an eviction is visited by the
// next one.
void KvImageRepCacheEvict(void) {
    // Stops as soon as usage is back within the limit. With a limit of 100 and entries of 30, 40
    // and 60 from the tail, usage 130 drops to 100 after the first flush and the other two stay.
    // An entry that is locked or has no drawable frames frees nothing and the walk goes on, so
    // usage can still be over the limit at the end.
    for (KvCachedImageRep *rep = g_imageRepCacheTail; rep != nullptr && g_imageRepCacheUsage > g_imageCacheLimit;) {
        KvCachedImageRep *toward_head = rep->previous;
        rep->flushFrames();
        rep = toward_head;
    }
}

// --- the root ---------------------------------------------------------------

KvCachedImageRep::KvCachedImageRep() { KvImageRepCacheAdd(this); }

// Runs after the subclass destructors, so the representation is still listed while they free their
// frames.
KvCachedImageRep::~KvCachedImageRep() { KvImageRepCacheRemove(this); }

// Gives back the reference that lockFrame took on the image. The representation's own reference
// stays until its frames are flushed.
void KvCachedImageRep::unlockFrame(uint32_t, KvImageDrawableFrame &x_frame) {
    KvGImageRelease(x_frame.image);
    x_frame.image = nullptr;
}

// Unpacks the frame form of the lock for callers that want separate values. The reference to the
// image passes to the caller, who returns it through the unlockFrame that takes an image. On
// failure the outputs are left untouched.
bool KvCachedImageRep::lockFrame(uint32_t index, float scale, KvGImageRef &r_image, float &r_xScale, float &r_yScale) {
    KvImageDrawableFrame frame{};
    if (!lockFrame(index, scale, frame))
        return false;
    r_image = frame.image;
    r_xScale = frame.x_scale;
    r_yScale = frame.y_scale;
    return true;
}

void KvCachedImageRep::unlockFrame(uint32_t, KvGImageRef image) { KvGImageRelease(image); }

bool KvCachedImageRep::renderTransformed(KvGImageRef image, const KvGAffineTransform &transform, int32_t filter,
                                         KvGImageRef &r_image) {
    KvImageBitmap *bitmap = nullptr;
    // A null size lets the bitmap take its size from the transformed bounds instead of being
    // stretched to a given one.
    if (!KvImageRenderTransformedBitmap(image, transform, filter, nullptr, bitmap))
        return false;
    KvImageFrame frame{bitmap, 0, 1.0f, 1.0f};
    if (!KvImageBitmapCopyAsGImage(frame, true, r_image)) {
        KvImageBitmapFree(bitmap);
        return false;
    }
    return true;
}

void KvImageRepRetain(KvCachedImageRep *rep) {
    if (rep != nullptr)
        rep->retain();
}

void KvImageRepRelease(KvCachedImageRep *rep) {
    if (rep != nullptr)
        rep->release();
}

// --- framed -----------------------------------------------------------------

KvFramedImageRep::~KvFramedImageRep() {
    // flushFrames does nothing while lock_count is above 0, so it is zeroed to make sure the
    // images are released and their bytes leave the usage total.
    lock_count = 0;
    flushFrames();
    // flushFrames returns early when there are no drawable frames, so bitmap frames that were
    // loaded but not converted need their own call.
    freeBitmapFrames();
    std::free(durations);
}

// Success is remembered but failure is not, so each later call after a failed load tries the
// source again. loadHeader writes straight into the fields, which means that width, height and
// frame_count count as valid only when this returns true.
bool KvFramedImageRep::ensureHeader() {
    if (!header_loaded)
        header_loaded = loadHeader(width, height, frame_count);
    return header_loaded;
}

uint32_t KvFramedImageRep::getFrameCount() { return ensureHeader() ? frame_count : 0; }

bool KvFramedImageRep::getGeometry(uint32_t &r_width, uint32_t &r_height) {
    // A side of 0 has no geometry: nothing divides by it later.
    if (!ensureHeader() || width == 0 || height == 0)
        return false;
    r_width = width;
    r_height = height;
    return true;
}

bool KvFramedImageRep::getMetadata(KvImageMetadata &r_metadata) {
    // The result is ignored on purpose of the contract here: loading the header may fill in
    // metadata, and when it fails the caller gets whatever metadata holds, still with true.
    // Callers test the flags rather than the return value.
    ensureHeader();
    r_metadata = metadata;
    return true;
}

void KvFramedImageRep::freeBitmapFrames() {
    // frame_count serves as the length of bitmap_frames, so the two must change together.
    KvImageFramesFree(bitmap_frames, frame_count);
    bitmap_frames = nullptr;
}

// Either kind of frame counts as loaded, so after success a caller must still check which of the
// two arrays it has.
bool KvFramedImageRep::ensureFrames() {
    if (bitmap_frames != nullptr || drawable_frames != nullptr)
        return true;
    if (!ensureHeader())
        return false;
    KvImageFrame *frames = nullptr;
    uint32_t count = 0;
    bool frames_premultiplied = false;
    if (!loadFrames(frames, count, frames_premultiplied))
        return false;
    if (count == 0) {
        KvImageFramesFree(frames, count);
        return false;
    }
    bitmap_frames = frames;
    // The decoded count replaces the one from the header, and they can differ. That is why
    // lockFrame checks its index again after this call.
    frame_count = count;
    premultiplied = frames_premultiplied;
    // Premultiplied frames are converted at once, which frees the bitmap frames. Later requests
    // for a bitmap rebuild it from the drawable images through makeBitmapFrames.
    if (frames_premultiplied && !convertFrames(true))
        return false;
    return true;
}

// Builds drawable images from the bitmap frames, then frees the bitmap frames and charges the new
// images to the budget. Until every image exists nothing in the object changes, so a failure
// leaves the state as it was.
bool KvFramedImageRep::convertFrames(bool is_premultiplied) {
    if (frame_count == 0 || bitmap_frames == nullptr)
        return false;
    KvImageDrawableFrame *drawables = nullptr;
    if (!KvMemoryNewArray(frame_count, drawables))
        return false;
    uint32_t *new_durations = nullptr;
    // Durations live in the bitmap frames, which are about to be freed, so they are saved first. A
    // single frame needs no list: durations stays null and its duration reads as 0.
    bool want_durations = !durations_known && frame_count >= 2;
    if (want_durations && !KvMemoryNewArray(frame_count, new_durations)) {
        KvMemoryDeallocateArray(drawables);
        return false;
    }
    // Made into images from copies, so that a failure part way leaves the
    // bitmap frames whole.
    for (uint32_t i = 0; i < frame_count; i++) {
        drawables[i].x_scale = bitmap_frames[i].x_scale;
        drawables[i].y_scale = bitmap_frames[i].y_scale;
        if (new_durations != nullptr)
            new_durations[i] = bitmap_frames[i].duration;
        if (!KvImageBitmapToGImage(bitmap_frames[i].image, is_premultiplied, drawables[i].image)) {
            // Releases just the images made before the failing one; entry i itself has none.
            for (uint32_t j = 0; j < i; j++)
                KvGImageRelease(drawables[j].image);
            KvMemoryDeallocateArray(drawables);
            KvMemoryDeallocateArray(new_durations);
            return false;
        }
    }
    freeBitmapFrames();
    drawable_frames = drawables;
    if (!durations_known) {
        if (new_durations != nullptr) {
            // Copied to malloc memory because durations is released with std::free, while the
            // temporary array comes from KvMemoryNewArray. If this allocation fails the conversion
            // still succeeds and the durations stay unknown.
            uint32_t *kept = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * frame_count));
            if (kept != nullptr)
                std::memcpy(kept, new_durations, sizeof(uint32_t) * frame_count);
            std::free(durations);
            durations = kept;
            durations_known = kept != nullptr;
        } else {
            durations_known = true;
        }
    }
    KvMemoryDeallocateArray(new_durations);
    // Must come after drawable_frames is set, since getMemoryUsage measures those images and
    // returns 0 without them.
    g_imageRepCacheUsage += getMemoryUsage();
    if (g_imageRepCacheUsage > g_imageCacheLimit) {
        // The raised lock count keeps the eviction walk from flushing the frames just made, which
        // the caller is about to use. A picture larger than the whole limit therefore stays after
        // its own conversion and can go in a later walk.
        lock_count++;
        KvImageRepCacheEvict();
        lock_count--;
    }
    return true;
}

uint32_t KvFramedImageRep::getMemoryUsage() {
    if (drawable_frames == nullptr || frame_count == 0)
        return 0;
    KvGRaster raster{};
    if (!KvGImageGetRaster(drawable_frames[0].image, &raster))
        return 0;
    // Takes the first frame's size for all of them, plus 40 bytes a frame. Three frames with a
    // stride of 400 and 50 rows count as (400 * 50 + 40) * 3 = 60120. The sum is made in 64 bits
    // and capped, so a huge picture cannot wrap round to a small figure.
    uint64_t usage = (uint64_t(raster.stride) * raster.height + 40) * frame_count;
    return usage > UINT32_MAX ? UINT32_MAX : uint32_t(usage);
}

// Drops the decoded pixels but keeps the header and the durations, so the next lock only has to
// load frames again.
void KvFramedImageRep::flushFrames() {
    if (lock_count != 0 || drawable_frames == nullptr)
        return;
    // Measured before the images are released, because the figure is read from the first image.
    uint32_t usage = getMemoryUsage();
    // Clamped at 0, since an unsigned subtraction below zero would wrap to a huge usage and make
    // each later conversion evict.
    g_imageRepCacheUsage = usage > g_imageRepCacheUsage ? 0 : g_imageRepCacheUsage - usage;
    for (uint32_t i = 0; i < frame_count; i++)
        KvGImageRelease(drawable_frames[i].image);
    KvMemoryDeallocateArray(drawable_frames);
    drawable_frames = nullptr;
    freeBitmapFrames();
}

// The scale is ignored because a framed picture has one set of pixels; density sets are what
// choose by it. The way to a frame is header, bitmap frames, then drawable frames, each step
// skipped when already done.
bool KvFramedImageRep::lockFrame(uint32_t index, float, KvImageDrawableFrame &r_frame) {
    if (!ensureHeader() || index >= frame_count)
        return false;
    if (!ensureFrames())
        return false;
    if (drawable_frames == nullptr && !convertFrames(premultiplied))
        return false;
    // Loading may have lowered frame_count below what the header promised.
    if (index >= frame_count)
        return false;
    r_frame = drawable_frames[index];
    // The caller gets a reference of its own, so the image outlives an eviction that flushes this
    // representation while it is being drawn.
    KvGImageRetain(r_frame.image);
    KvImageRepCacheTouch(this);
    return true;
}

// Rebuilds bitmap frames from the drawable images, for pictures whose source was premultiplied.
// The caller must make sure that drawable_frames is loaded.
bool KvFramedImageRep::makeBitmapFrames() {
    KvImageFrame *frames = nullptr;
    if (!KvImageFramesCreate(frame_count, frames))
        return false;
    for (uint32_t i = 0; i < frame_count; i++) {
        KvGRaster raster{};
        KvImageBitmap *bitmap = nullptr;
        if (!KvGImageGetRaster(drawable_frames[i].image, &raster) ||
            !KvImageBitmapCreate(raster.width, raster.height, bitmap)) {
            KvImageFramesFree(frames, frame_count);
            return false;
        }
        // Both strides are passed because the image's rows may be spaced differently from the new
        // bitmap's.
        KvImageCopyRows(bitmap->data, bitmap->stride, raster.pixels, raster.stride, raster.width, raster.height);
        // Bitmap frames built here hold straight alpha, so premultiplied colour is divided back
        // out: a channel of 64 at alpha 128 becomes about 128. Rounding means that the result can
        // differ slightly from the source.
        if (raster.format == kKvGRasterFormatPremultipliedARGB) {
            bitmap->has_transparency = bitmap->has_alpha = true;
            KvImageBitmapUnpremultiply(bitmap);
        }
        KvImageBitmapCheckTransparency(bitmap);
        frames[i] = KvImageFrame{bitmap, durations != nullptr ? durations[i] : 0, drawable_frames[i].x_scale,
                                 drawable_frames[i].y_scale};
    }
    bitmap_frames = frames;
    return true;
}

// Hands out a pointer into bitmap_frames, not a copy. Each successful call must be matched by
// unlockBitmapFrame with the same index and bitmap.
bool KvFramedImageRep::lockBitmapFrame(uint32_t index, float, KvImageBitmap *&r_bitmap) {
    if (!ensureHeader() || index >= frame_count)
        return false;
    if (!ensureFrames())
        return false;
    // Frames are loaded but not as bitmaps, so they were converted earlier. Premultiplied pictures
    // are read back from the images; others are decoded afresh from the source, which avoids any
    // loss from the round trip.
    if (bitmap_frames == nullptr) {
        if (premultiplied) {
            if (!makeBitmapFrames())
                return false;
        } else {
            KvImageFrame *frames = nullptr;
            uint32_t count = 0;
            bool ignored = false;
            if (!loadFrames(frames, count, ignored))
                return false;
            // frame_count also gives the length of drawable_frames, so a second decode with
            // another count cannot be accepted without breaking the release of those images.
            if (count != frame_count) {
                KvImageFramesFree(frames, count);
                return false;
            }
            bitmap_frames = frames;
        }
    }
    // Keeps the representation alive while the caller holds the bitmap. unlockBitmapFrame gives
    // this reference back.
    retain();
    r_bitmap = bitmap_frames[index].image;
    return true;
}

void KvFramedImageRep::unlockBitmapFrame(uint32_t index, KvImageBitmap *bitmap) {
    // Accepts just the bitmap that lockBitmapFrame gave out for this index. Anything else returns
    // without releasing, so a mismatched call does not drop a reference.
    if (index >= frame_count || bitmap_frames == nullptr || bitmap_frames[index].image != bitmap)
        return;
    // Changes made to a locked bitmap become what is drawn.
    if (drawable_frames == nullptr)
        convertFrames(false);
    freeBitmapFrames();
    KvImageRepCacheTouch(this);
    // Must stay last: it may drop the final reference and destroy this object.
    release();
}

bool KvFramedImageRep::getFrameDuration(uint32_t index, uint32_t &r_duration) {
    if (!ensureHeader())
        return false;
    if (!durations_known) {
        // One frame needs no timing, so the question is settled without decoding. With durations
        // left null the answer below is 0.
        if (frame_count == 1) {
            durations_known = true;
        } else {
            // The result is not tested, because what matters is whether the durations became
            // known. Converting premultiplied frames records them on the way; frames still held as
            // bitmaps are read in the block below.
            ensureFrames();
            if (!durations_known && bitmap_frames != nullptr) {
                uint32_t *list = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * frame_count));
                if (list == nullptr)
                    return false;
                for (uint32_t i = 0; i < frame_count; i++)
                    list[i] = bitmap_frames[i].duration;
                std::free(durations);
                durations = list;
                durations_known = true;
            }
        }
    }
    // The index is checked this late because loading the frames can change frame_count.
    if (!durations_known || index >= frame_count)
        return false;
    r_duration = durations != nullptr ? durations[index] : 0;
    return true;
}

// --- kinds kept in memory ---------------------------------------------------

namespace {

// Bytes of a picture in any format the loaders read.
class EncodedRep : public KvFramedImageRep {
public:
    // Once a loader has recognised the format its answer is reused. Before that, the stream is
    // opened just to sniff the format, which is cheaper than decoding; this result is not stored,
    // so repeated calls open the stream again. Returns 0 when the stream cannot be opened or the
    // format has no code.
    uint32_t getCompression() override {
        if (compression_known)
            return compression;
        KvIoHandle *stream = nullptr;
        if (!openStream(stream))
            return 0;
        KvImageFormat format = kKvImageFormatUnknown;
        KvImageSniffFormat(stream, format);
        KvIoHandleClose(stream);
        return CompressionOf(format);
    }

protected:
    virtual bool openStream(KvIoHandle *&r_stream) = 0;

    static uint32_t CompressionOf(KvImageFormat format) {
        switch (format) {
        case kKvImageFormatSniffGif: return kKvImageCompressionGif;
        case kKvImageFormatSniffPng: return kKvImageCompressionPng;
        case kKvImageFormatSniffJpeg: return kKvImageCompressionJpeg;
        case kKvImageFormatDrawing: return kKvImageCompressionDrawing;
        default: return 0;
        }
    }

    // On success the caller owns both the stream and the loader, and deletes the loader before
    // closing the stream it was made on. On failure nothing is left open.
    bool makeLoader(KvIoHandle *&r_stream, KvImageLoader *&r_loader) {
        if (!openStream(r_stream))
            return false;
        if (!KvImageLoaderCreateForStream(r_stream, r_loader)) {
            KvIoHandleClose(r_stream);
            return false;
        }
        uint32_t code = CompressionOf(r_loader->getFormat());
        // A code of 0 is not stored, so getCompression goes on sniffing rather than reporting an
        // unknown format as settled.
        if (code != 0) {
            compression = code;
            compression_known = true;
        }
        return true;
    }

    bool loadHeader(uint32_t &r_width, uint32_t &r_height, uint32_t &r_frame_count) override {
        KvIoHandle *stream = nullptr;
        KvImageLoader *loader = nullptr;
        if (!makeLoader(stream, loader))
            return false;
        bool done = loader->getGeometry(r_width, r_height);
        if (done) {
            r_frame_count = loader->getFrameCount();
            // Fills the inherited metadata field as a side effect, which is how getMetadata gets
            // its values.
            loader->getMetadata(metadata);
            done = r_frame_count > 0;
        }
        delete loader;
        KvIoHandleClose(stream);
        return done;
    }

    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override {
        KvIoHandle *stream = nullptr;
        KvImageLoader *loader = nullptr;
        if (!makeLoader(stream, loader))
            return false;
        // The frames pass to the caller, so they remain after the loader is deleted.
        bool done = loader->takeFrames(r_frames, r_count);
        delete loader;
        KvIoHandleClose(stream);
        if (!done)
            return false;
        // A lone frame is drawn at its own size whatever scale the loader gave. Pictures with
        // several frames keep the loader's scales.
        if (r_count == 1)
            r_frames[0].x_scale = r_frames[0].y_scale = 1.0f;
        r_premultiplied = false;
        return true;
    }

    bool compression_known = false;
    uint32_t compression = 0;
};

class DataRep final : public EncodedRep {
public:
    // A malloc copy owned by this object and freed in the destructor.
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    uint32_t getKind() override { return kKvImageRepKindData; }

protected:
    ~DataRep() override { std::free(bytes); }
    bool openStream(KvIoHandle *&r_stream) override {
        r_stream = KvIoHandleCreateForReading(bytes, length);
        return r_stream != nullptr;
    }
};

class FileRep final : public EncodedRep {
public:
    // The path is what gets opened, the key is what KvImageRepCacheFind compares. They may differ,
    // so that a file can be listed under another name.
    KvAutoString path, key;
    // Kept for the life of the representation, so the header and each later decode read from
    // memory after one fetch.
    uint8_t *fetched_bytes = nullptr;
    uint32_t fetched_length = 0;
    bool fetched = false;

    uint32_t getKind() override { return kKvImageRepKindFile; }
    KvStringRef getSearchKey() override { return key; }

protected:
    ~FileRep() override { std::free(fetched_bytes); }
    bool openStream(KvIoHandle *&r_stream) override;
};

bool FileRep::openStream(KvIoHandle *&r_stream) {
    // The disk is tried on each call, so a file read this way is opened again for every decode and
    // its bytes are not kept.
    if (KvSecurityCanAccessDisk()) {
        r_stream = KvSysOpenFile(path, kKvOpenRead, false, false, 0);
        if (r_stream != nullptr)
            return true;
    }
    // Network names and files the disk check refuses go through the URL
    // reader, once per representation.
    if (!fetched) {
        // Set before the attempt, so a failed fetch is remembered too and is not repeated on the
        // next call.
        fetched = true;
        KvValueRef contents = nullptr;
        if (KvUrlGetContents(nullptr, path, contents) && contents != nullptr) {
            KvAutoData data;
            // The reader may return either data or a string; a string is converted to bytes first.
            // Any other type leaves data empty, which gives length 0.
            if (KvValueGetTypeCode(contents) == kKvValueTypeCodeData)
                data.Retain(static_cast<KvDataRef>(contents));
            else if (KvValueGetTypeCode(contents) == kKvValueTypeCodeString)
                KvDataConvertStringToData(static_cast<KvStringRef>(contents), data.OutRef());
            uint32_t length = data ? KvDataGetLength(data) : 0;
            // An empty result or a failed allocation leaves fetched_bytes null, and the test below
            // then reports failure.
            if (length > 0 && (fetched_bytes = static_cast<uint8_t *>(std::malloc(length))) != nullptr) {
                std::memcpy(fetched_bytes, KvDataGetBytePtr(data), length);
                fetched_length = length;
            }
        }
        KvValueRelease(contents);
    }
    if (fetched_bytes == nullptr)
        return false;
    r_stream = KvIoHandleCreateForReading(fetched_bytes, fetched_length);
    return r_stream != nullptr;
}

class DrawingRep final : public KvFramedImageRep {
public:
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    uint32_t getKind() override { return kKvImageRepKindDrawing; }
    uint32_t getCompression() override { return kKvImageCompressionDrawing; }
    // Answered without reading the bytes, so the count is 1 even for a drawing whose header cannot
    // be read.
    uint32_t getFrameCount() override { return 1; }

protected:
    ~DrawingRep() override { std::free(bytes); }
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, uint32_t &r_frame_count) override {
        KvIoHandle *stream = KvIoHandleCreateForReading(bytes, length);
        if (stream == nullptr)
            return false;
        bool done = KvImageDrawingGetSize(stream, r_width, r_height);
        KvIoHandleClose(stream);
        r_frame_count = 1;
        return done;
    }
    // Drawings have no frames: the drawing renderer draws them.
    bool loadFrames(KvImageFrame *&, uint32_t &, bool &) override { return false; }
};

class CompressedRep final : public KvFramedImageRep {
public:
    // An owned copy, set right after construction. The methods read it without a null check, so it
    // must be in place before anything asks for the header.
    KvImageCompressed *record = nullptr;
    uint32_t getKind() override { return kKvImageRepKindCompressed; }
    uint32_t getFrameCount() override { return 1; }

protected:
    ~CompressedRep() override { KvImageCompressedFree(record); }
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, uint32_t &r_frame_count) override {
        r_width = record->width;
        r_height = record->height;
        r_frame_count = 1;
        return true;
    }
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override {
        KvImageBitmap *bitmap = nullptr;
        if (!KvImageDecompressRLE(record, bitmap))
            return false;
        // The bitmap belongs to this method until it is stored in the frame, so it has to be freed
        // here when no frame can be made.
        if (!KvImageFramesCreate(1, r_frames)) {
            KvImageBitmapFree(bitmap);
            return false;
        }
        r_frames[0] = KvImageFrame{bitmap, 0, 1.0f, 1.0f};
        r_count = 1;
        r_premultiplied = false;
        return true;
    }
};

class PixelsRep final : public KvFramedImageRep {
public:
    // Holds a reference to the caller's data rather than a copy of it.
    KvAutoData pixels;
    uint32_t pixel_width = 0, pixel_height = 0, format = 0;
    bool pixels_premultiplied = false;
    uint32_t getKind() override { return kKvImageRepKindPixels; }
    uint32_t getFrameCount() override { return 1; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, uint32_t &r_frame_count) override {
        r_width = pixel_width;
        r_height = pixel_height;
        r_frame_count = 1;
        return true;
    }
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override {
        KvImageBitmap *bitmap = nullptr;
        // The size comes from the caller, so it is checked against the cap before any memory is
        // asked for.
        if (!KvImageSizeIsWithinCap(pixel_width, pixel_height) ||
            !KvImageBitmapCreate(pixel_width, pixel_height, bitmap))
            return false;
        const uint8_t *bytes = KvDataGetBytePtr(pixels);
        // Only whole 4-byte words count. With 10 bytes and a 2 by 2 picture there are 2 words for
        // 4 pixels, so the last two pixels take the fixed filler below instead of reading past the
        // end. The product is made in 64 bits to avoid overflow.
        uint64_t words = KvDataGetLength(pixels) / 4, total = uint64_t(pixel_width) * pixel_height;
        for (uint64_t i = 0; i < total; i++) {
            uint32_t word = 0x01000000;
            // The word is put together byte by byte, lowest byte first, so the result does not
            // depend on the byte order of the machine.
            if (i < words)
                word = KvImageConvertPixel(format, uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                                       uint32_t(bytes[4 * i + 2]) << 16 |
                                                       uint32_t(bytes[4 * i + 3]) << 24);
            // One index runs across all rows, which relies on the bitmap having no padding between
            // them.
            bitmap->data[i] = word;
        }
        KvImageBitmapCheckTransparency(bitmap);
        if (!KvImageFramesCreate(1, r_frames)) {
            KvImageBitmapFree(bitmap);
            return false;
        }
        r_frames[0] = KvImageFrame{bitmap, 0, 1.0f, 1.0f};
        r_count = 1;
        r_premultiplied = pixels_premultiplied;
        return true;
    }
};

class ResampledRep final : public KvFramedImageRep {
public:
    uint32_t target_width = 0, target_height = 0;
    bool flip_horizontal = false, flip_vertical = false;
    // Retained at creation and released in the destructor. It is not null, as
    // KvImageRepCreateResampled refuses a null source.
    KvCachedImageRep *source = nullptr;
    uint32_t getKind() override { return kKvImageRepKindResampled; }
    uint32_t getCompression() override { return source->getCompression(); }
    uint32_t getFrameCount() override { return source->getFrameCount(); }

protected:
    ~ResampledRep() override { KvImageRepRelease(source); }
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, uint32_t &r_frame_count) override {
        r_frame_count = source->getFrameCount();
        // The geometry is the target size, known without decoding; just the frame count has to
        // come from the source.
        r_width = target_width;
        r_height = target_height;
        return r_frame_count > 0;
    }
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) override;
};

bool ResampledRep::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count, bool &r_premultiplied) {
    uint32_t sw = 0, sh = 0, n = source->getFrameCount();
    if (n == 0 || !source->getGeometry(sw, sh) || target_width == 0 || target_height == 0)
        return false;
    // The larger ratio of the two sides, so that the source offers enough detail for both. From
    // 100 by 50 to 50 by 50 the ratios are 0.5 and 1.0, giving 1.0; the smaller one could pick a
    // density variant too coarse for the height.
    float density = std::max(float(target_width) / float(sw), float(target_height) / float(sh));
    KvImageFrame *frames = nullptr;
    if (!KvImageFramesCreate(n, frames))
        return false;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t duration = 0;
        // A source that cannot tell the duration leaves it at 0 and the frame is still made.
        source->getFrameDuration(i, duration);
        KvImageBitmap *locked = nullptr, *resampled = nullptr, *flipped = nullptr;
        bool done = source->lockBitmapFrame(i, density, locked);
        if (done) {
            done = KvImageBitmapResample(locked, target_width, target_height, 2, resampled);
            // Unlocked before the next frame is locked, because a density set allows one bitmap
            // lock at a time.
            source->unlockBitmapFrame(i, locked);
        }
        if (done && flip_horizontal) {
            done = KvImageBitmapCopyMirrored(resampled, flipped);
            // The unflipped bitmap is freed whether or not the copy worked. After a failure done
            // is false, so resampled is not used again.
            KvImageBitmapFree(resampled);
            resampled = flipped;
        }
        if (done && flip_vertical) {
            done = KvImageBitmapCopyFlippedVertically(resampled, flipped);
            KvImageBitmapFree(resampled);
            resampled = flipped;
        }
        if (!done) {
            KvImageFramesFree(frames, n);
            return false;
        }
        frames[i] = KvImageFrame{resampled, duration, 1.0f, 1.0f};
    }
    r_frames = frames;
    r_count = n;
    r_premultiplied = false;
    return true;
}

// Density variants of one name: the member chosen for a density draws.
class DensitySetRep final : public KvCachedImageRep {
public:
    // Runs parallel to scales: members[i] is drawn at scales[i]. Each member is retained by the
    // set, and both arrays come from malloc.
    KvCachedImageRep **members = nullptr;
    float *scales = nullptr;
    uint32_t member_count = 0;
    // Unlocking gets no density, so the set remembers which member gave out the bitmap. That makes
    // room for one lock at a time; a second lockBitmapFrame fails until the first is undone.
    bool locked = false;
    uint32_t locked_member = 0;
    KvAutoString name;

    // The same kind as FileRep, although the class is different. The kind alone is therefore no
    // ground for casting to FileRep.
    uint32_t getKind() override { return kKvImageRepKindFile; }
    // Questions without a density are answered by the member chosen for 1.0, so compression,
    // count, durations, metadata and geometry all describe the same member.
    uint32_t getCompression() override { return members[choose(1.0f)]->getCompression(); }
    uint32_t getFrameCount() override { return members[choose(1.0f)]->getFrameCount(); }
    bool getFrameDuration(uint32_t index, uint32_t &r_duration) override {
        return members[choose(1.0f)]->getFrameDuration(index, r_duration);
    }
    bool getMetadata(KvImageMetadata &r_metadata) override { return members[choose(1.0f)]->getMetadata(r_metadata); }
    KvStringRef getSearchKey() override { return name; }
    bool getGeometry(uint32_t &r_width, uint32_t &r_height) override {
        uint32_t i = choose(1.0f), w = 0, h = 0;
        if (!members[i]->getGeometry(w, h))
            return false;
        // A 1-pixel @2x file is 0 logical pixels wide: no geometry then.
        r_width = uint32_t(float(w) / scales[i]);
        r_height = uint32_t(float(h) / scales[i]);
        return r_width > 0 && r_height > 0;
    }
    using KvCachedImageRep::lockFrame;
    bool lockFrame(uint32_t index, float density, KvImageDrawableFrame &r_frame) override {
        uint32_t i = choose(density), w = 0, h = 0;
        if (!getGeometry(w, h) || !members[i]->lockFrame(index, density, r_frame))
            return false;
        KvImageRepCacheTouch(this);
        // Replaces the member's own scales with image pixels per logical pixel. An image 200 wide
        // for a logical width of 100 gives 2.0, so every member draws at the same logical size.
        // getGeometry has ruled out a zero divisor.
        r_frame.x_scale = float(KvGImageGetWidth(r_frame.image)) / float(w);
        r_frame.y_scale = float(KvGImageGetHeight(r_frame.image)) / float(h);
        return true;
    }
    bool lockBitmapFrame(uint32_t index, float density, KvImageBitmap *&r_bitmap) override {
        uint32_t i = choose(density), w = 0, h = 0;
        if (locked || !getGeometry(w, h) || !members[i]->lockBitmapFrame(index, density, r_bitmap))
            return false;
        locked = true;
        locked_member = i;
        return true;
    }
    void unlockBitmapFrame(uint32_t index, KvImageBitmap *bitmap) override {
        if (!locked)
            return;
        locked = false;
        members[locked_member]->unlockBitmapFrame(index, bitmap);
    }

    // The smallest scale not below the density, else the largest.
    uint32_t choose(float density) const {
        // Works for scales in any order. With 1, 2 and 3 and density 1.5, it moves from 1 to 2 and
        // stays there, as 3 is not smaller. With density 4 it climbs to 3. An exact match is kept
        // at once. Index 0 is returned even for an empty set, so members must not be empty when
        // this is used.
        uint32_t best = 0;
        for (uint32_t i = 1; i < member_count; i++) {
            float b = scales[best], s = scales[i];
            if ((b < density && s > b) || (b > density && s >= density && s < b))
                best = i;
        }
        return best;
    }

protected:
    ~DensitySetRep() override {
        // member_count is still 0 when creation fails part way, so the loop then touches no unset
        // entries.
        for (uint32_t i = 0; i < member_count; i++)
            KvImageRepRelease(members[i]);
        std::free(members);
        std::free(scales);
    }
};

uint8_t *CopyBytes(const void *bytes, uint32_t length) {
    // Asks for at least 1 byte, since malloc(0) may return null and an empty input would look like
    // a failed allocation.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(length == 0 ? 1 : length));
    if (copy != nullptr && length > 0)
        std::memcpy(copy, bytes, length);
    return copy;
}

} // namespace

// --- creation ---------------------------------------------------------------

bool KvImageRepCreateWithFile(KvStringRef path, KvStringRef key, KvCachedImageRep *&r_rep) {
    // Opens nothing, so a wrong path shows up when the header or a frame is first needed, not
    // here.
    FileRep *rep = new (std::nothrow) FileRep();
    if (rep == nullptr)
        return false;
    rep->path.Reset(static_cast<KvStringRef>(KvValueRetain(path)));
    rep->key.Reset(static_cast<KvStringRef>(KvValueRetain(key)));
    r_rep = rep;
    return true;
}

bool KvImageRepFindOrCreateWithFile(KvStringRef name, KvCachedImageRep *&r_rep) {
    if (KvCachedImageRep *found = KvImageRepCacheFind(name)) {
        // Retained so that the caller owes one release whether the representation was found or
        // newly made.
        found->retain();
        r_rep = found;
        return true;
    }
    return KvImageRepCreateWithFile(name, name, r_rep);
}

bool KvImageRepCreateWithData(const void *bytes, uint32_t length, KvCachedImageRep *&r_rep) {
    // The length test comes first so that memcmp does not read past a shorter buffer. Bytes with
    // this prefix go to the drawing kind; all others are left for the loaders to recognise.
    if (length > 2 && std::memcmp(bytes, "OXD", 3) == 0)
        return KvImageRepCreateWithDrawing(bytes, length, r_rep);
    return KvImageRepCreateWithEncodedBytes(bytes, length, r_rep);
}

bool KvImageRepCreateWithEncodedBytes(const void *bytes, uint32_t length, KvCachedImageRep *&r_rep) {
    // The bytes are copied, so the caller may free its buffer afterwards. The copy belongs to this
    // function until the representation takes it over.
    uint8_t *copy = CopyBytes(bytes, length);
    if (copy == nullptr)
        return false;
    DataRep *rep = new (std::nothrow) DataRep();
    if (rep == nullptr) {
        std::free(copy);
        return false;
    }
    rep->bytes = copy;
    rep->length = length;
    r_rep = rep;
    return true;
}

bool KvImageRepCreateWithDrawing(const void *bytes, uint32_t length, KvCachedImageRep *&r_rep) {
    uint8_t *copy = CopyBytes(bytes, length);
    if (copy == nullptr)
        return false;
    DrawingRep *rep = new (std::nothrow) DrawingRep();
    if (rep == nullptr) {
        std::free(copy);
        return false;
    }
    rep->bytes = copy;
    rep->length = length;
    r_rep = rep;
    return true;
}

bool KvImageRepCreateWithCompressed(const KvImageCompressed *record, KvCachedImageRep *&r_rep) {
    KvImageCompressed *copy = nullptr;
    // The representation works on its own copy, which its destructor frees; the caller keeps the
    // record it passed in.
    if (record == nullptr || !KvImageCompressedCopy(record, copy))
        return false;
    CompressedRep *rep = new (std::nothrow) CompressedRep();
    if (rep == nullptr) {
        KvImageCompressedFree(copy);
        return false;
    }
    rep->record = copy;
    r_rep = rep;
    return true;
}

bool KvImageRepCreateWithPixels(KvDataRef pixels, uint32_t width, uint32_t height, uint32_t format,
                                bool is_premultiplied, KvCachedImageRep *&r_rep) {
    PixelsRep *rep = new (std::nothrow) PixelsRep();
    if (rep == nullptr)
        return false;
    // The data is shared by reference, so its bytes should not be changed while the representation
    // may still decode from it.
    rep->pixels.Reset(static_cast<KvDataRef>(KvValueRetain(pixels)));
    rep->pixel_width = width;
    rep->pixel_height = height;
    rep->format = format;
    rep->pixels_premultiplied = is_premultiplied;
    r_rep = rep;
    return true;
}

bool KvImageRepCreateResampled(uint32_t width, uint32_t height, bool flip_horizontal, bool flip_vertical,
                               KvCachedImageRep *source, KvCachedImageRep *&r_rep) {
    if (source == nullptr)
        return false;
    ResampledRep *rep = new (std::nothrow) ResampledRep();
    if (rep == nullptr)
        return false;
    // A zero side is accepted here, but getGeometry then reports none and loadFrames refuses.
    rep->target_width = width;
    rep->target_height = height;
    rep->flip_horizontal = flip_horizontal;
    rep->flip_vertical = flip_vertical;
    rep->source = source;
    source->retain();
    r_rep = rep;
    return true;
}

bool KvImageRepIsResampledAs(KvCachedImageRep *rep, uint32_t width, uint32_t height, bool flip_horizontal,
                             bool flip_vertical, KvCachedImageRep *source) {
    // The kind is reported by ResampledRep alone among the classes here, which is what makes the
    // cast below valid.
    if (rep == nullptr || rep->getKind() != kKvImageRepKindResampled)
        return false;
    ResampledRep *resampled = static_cast<ResampledRep *>(rep);
    return resampled->target_width == width && resampled->target_height == height &&
           resampled->flip_horizontal == flip_horizontal && resampled->flip_vertical == flip_vertical &&
           resampled->source == source;
}

bool KvImageRepCreateDensitySet(KvStringRef name, KvCachedImageRep *const *members, const float *scales,
                                uint32_t count, KvCachedImageRep *&r_rep) {
    // An empty set is refused because choose returns index 0 and the methods read that member
    // unchecked.
    if (count == 0)
        return false;
    DensitySetRep *rep = new (std::nothrow) DensitySetRep();
    if (rep == nullptr)
        return false;
    rep->members = static_cast<KvCachedImageRep **>(std::malloc(sizeof(KvCachedImageRep *) * count));
    rep->scales = static_cast<float *>(std::malloc(sizeof(float) * count));
    if (rep->members == nullptr || rep->scales == nullptr) {
        // Releasing runs the destructor, which frees whichever array was allocated.
        rep->release();
        return false;
    }
    for (uint32_t i = 0; i < count; i++) {
        rep->members[i] = members[i];
        members[i]->retain();
        rep->scales[i] = scales[i];
    }
    // Set after the arrays are filled, so the destructor can rely on every counted member being
    // retained.
    rep->member_count = count;
    rep->name.Reset(static_cast<KvStringRef>(KvValueRetain(name)));
    r_rep = rep;
    return true;
}

// The bytes are borrowed: they stay owned by the representation and must not be freed or used
// after it is gone. Kinds that hold no single block of source bytes, and files, return false.
bool KvImageRepGetBytes(KvCachedImageRep *rep, const uint8_t *&r_bytes, uint32_t &r_length) {
    if (rep == nullptr)
        return false;
    switch (rep->getKind()) {
    case kKvImageRepKindData:
        r_bytes = static_cast<DataRep *>(rep)->bytes;
        r_length = static_cast<DataRep *>(rep)->length;
        return true;
    case kKvImageRepKindDrawing:
        r_bytes = static_cast<DrawingRep *>(rep)->bytes;
        r_length = static_cast<DrawingRep *>(rep)->length;
        return true;
    case kKvImageRepKindCompressed: {
        const KvImageCompressed *record = static_cast<CompressedRep *>(rep)->record;
        r_bytes = record->data;
        r_length = record->data_size;
        // A record without combined data may still have separate planes, and then the first plane
        // stands for it.
        if (r_length == 0 && record->colour_count > 0 && record->planes != nullptr) {
            r_bytes = record->planes[0];
            r_length = record->plane_sizes[0];
        }
        return true;
    }
    default:
        return false;
    }
}

const KvImageCompressed *KvImageRepGetCompressed(KvCachedImageRep *rep) {
    return rep != nullptr && rep->getKind() == kKvImageRepKindCompressed ? static_cast<CompressedRep *>(rep)->record
                                                                         : nullptr;
}

bool KvImageRepGetMetadataArray(KvCachedImageRep *rep, KvArrayRef &r_array) {
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    // The array is returned empty when there is no representation or its density flag is not set,
    // and that still counts as success. Only a failed allocation or store returns false.
    KvImageMetadata data{0, 0};
    if (rep != nullptr && rep->getMetadata(data) && (data.flags & 1) != 0) {
        KvAutoNumber number;
        KvAutoName key;
        if (!KvNumberCreateWithReal(data.density, number.OutRef()) ||
            !KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>("density"), 7, key.OutRef()) ||
            !KvArrayStoreValue(array, false, key, number))
            return false;
    }
    r_array = array.Take();
    return true;
}

bool KvImageMetadataFromArray(KvArrayRef array, KvImageMetadata &r_metadata) {
    // The reverse of KvImageRepGetMetadataArray. Each path returns true, and a missing array,
    // missing key or unparsable value leaves flags at 0, so callers learn whether a density was
    // found from bit 0 of flags.
    r_metadata.flags = 0;
    r_metadata.density = 0;
    KvAutoName key;
    KvValueRef value = nullptr;
    if (array == nullptr ||
        !KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>("density"), 7, key.OutRef()) ||
        !KvArrayFetchValue(array, false, key, value) || value == nullptr)
        return true;
    KvAutoNumber number;
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeNumber)
        number.Retain(static_cast<KvNumberRef>(value));
    else if (KvValueGetTypeCode(value) == kKvValueTypeCodeString)
        KvNumberParse(static_cast<KvStringRef>(value), number.OutRef());
    if (number) {
        r_metadata.flags = 1;
        r_metadata.density = KvNumberFetchAsReal(number);
    }
    return true;
}

double KvImageRepGetDensity(KvCachedImageRep *rep) {
    KvImageMetadata data{0, 0};
    if (rep != nullptr && rep->getMetadata(data) && (data.flags & 1) != 0)
        return data.density;
    // Used when there is no representation or its metadata carries no density, so callers have a
    // number to work with.
    return 72.0;
}

uint32_t KvImageConvertPixel(uint32_t format, uint32_t word) {
    // b0 is the lowest byte, the first one in memory as PixelsRep reads it. The result has alpha
    // in the top byte, then red, green and blue. In format 1 the bytes 10 20 30 FF arrive as
    // 0xFF302010 and leave as 0xFF102030. An unknown format gives 0.
    uint32_t b0 = word & 0xFF, b1 = (word >> 8) & 0xFF, b2 = (word >> 16) & 0xFF, b3 = word >> 24;
    switch (format) {
    case 0: return word;                                       // B G R A
    case 1: return b3 << 24 | b0 << 16 | b1 << 8 | b2;         // R G B A
    case 2: return b0 << 24 | b3 << 16 | b2 << 8 | b1;         // A B G R
    case 3: return b0 << 24 | b1 << 16 | b2 << 8 | b3;         // A R G B
    default: return 0;
    }
}

bool KvImageRenderTransformedBitmap(KvGImageRef image, const KvGAffineTransform &transform, int32_t filter,
                                    const uint32_t *size, KvImageBitmap *&r_bitmap) {
    if (image == nullptr)
        return false;
    // Just the width and height of these bounds are used below. Their origin is not subtracted, so
    // the transform itself decides where the picture lands in the bitmap.
    KvGRectangle bounds = KvGRectangleApplyAffineTransform(
        KvGRectangle{0, 0, float(KvGImageGetWidth(image)), float(KvGImageGetHeight(image))}, transform);
    KvGAffineTransform t = transform;
    uint32_t w, h;
    if (size != nullptr) {
        w = size[0];
        h = size[1];
        // Scales the result to the requested size, each side separately: bounds of 200 by 100 into
        // 100 by 100 use 0.5 and 1.0. Empty bounds are skipped, as they would divide by zero.
        if (bounds.width > 0 && bounds.height > 0)
            t = KvGAffineTransformConcat(KvGAffineTransformMakeScale(float(w) / bounds.width, float(h) / bounds.height),
                                         t);
    } else {
        // Rounded up so that a partly covered last column or row is kept: a width of 10.2 gives
        // 11.
        w = uint32_t(std::max(0.0f, std::ceil(bounds.width)));
        h = uint32_t(std::max(0.0f, std::ceil(bounds.height)));
    }
    if (!KvImageSizeIsWithinCap(w, h))
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(w, h, bitmap))
        return false;
    // The transformed picture may not cover the whole bitmap, so the rest needs a defined value
    // before drawing.
    KvImageBitmapClear(bitmap);
    // With a zero side there is nothing to draw into, so no context is made and the cleared bitmap
    // is returned as a success.
    if (w > 0 && h > 0) {
        KvGContextRef context = nullptr;
        if (!KvGContextCreateWithPixels(w, h, bitmap->stride, bitmap->data, true, &context)) {
            KvImageBitmapFree(bitmap);
            return false;
        }
        KvGContextSetTransform(context, t);
        KvGContextDrawImage(context, image, KvGRectangle{0, 0, float(KvGImageGetWidth(image)),
                                                         float(KvGImageGetHeight(image))}, filter);
        KvGContextRelease(context);
    }
    KvImageBitmapCheckTransparency(bitmap);
    r_bitmap = bitmap;
    return true;
}
