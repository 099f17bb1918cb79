// Fill patterns and the frame each draw picks.
#include "engine/drawing/pattern.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/drawing/image_rep.h"

namespace {

// Value-initialisation leaves the image and representation pointers null and the cached scales
// zero, so each creator only has to fill in its own source. The count starts at 1, owned by the
// caller.
KvPattern *NewPattern(const KvGAffineTransform &transform, int32_t filter) {
    KvPattern *pattern = new (std::nothrow) KvPattern{};
    if (pattern == nullptr)
        return nullptr;
    pattern->transform = transform;
    pattern->filter = filter;
    pattern->references = 1;
    return pattern;
}

// Clearing the pointer matters as much as the release: a null cachedImage is what tells
// KvPatternLockForTransform to render the tile again.
void DropCache(KvPattern *pattern) {
    KvGImageRelease(pattern->cachedImage);
    pattern->cachedImage = nullptr;
}

} // namespace

// r_pattern is written only on success, and the new pattern takes over the reference that creating
// the image gave.
bool KvPatternCreateWithImage(const KvGRaster &raster, float scale, int32_t filter, KvPattern *&r_pattern) {
    KvGImageRef image;
    if (!KvGImageCreateWithRaster(raster, &image))
        return false;
    KvPattern *pattern = NewPattern(KvGAffineTransformMakeScale(scale, scale), filter);
    if (pattern == nullptr) {
        KvGImageRelease(image);
        return false;
    }
    pattern->sourceImage = image;
    r_pattern = pattern;
    return true;
}

bool KvPatternCreateWithImageRep(KvImageRep *imageRep, const KvGAffineTransform &transform, int32_t filter,
                                 KvPattern *&r_pattern) {
    if (imageRep == nullptr)
        return false;
    KvPattern *pattern = NewPattern(transform, filter);
    if (pattern == nullptr)
        return false;
    // Retained only once the allocation has succeeded, so the failure path above has nothing to
    // give back.
    pattern->imageRep = imageRep->retain();
    r_pattern = pattern;
    return true;
}

KvPattern *KvPatternRetain(KvPattern *pattern) {
    if (pattern != nullptr)
        pattern->references++;
    return pattern;
}

// The count is a plain integer, so retains and releases from several threads need outside locking.
// The last release gives up the source image, the cached tile and the representation before the
// struct itself.
void KvPatternRelease(KvPattern *pattern) {
    if (pattern == nullptr || --pattern->references > 0)
        return;
    KvGImageRelease(pattern->sourceImage);
    DropCache(pattern);
    if (pattern->imageRep != nullptr)
        pattern->imageRep->release();
    delete pattern;
}

// A pattern over a representation answers false whatever its frames hold, since its frame is not
// chosen until it is locked.
bool KvPatternIsOpaque(const KvPattern *pattern) {
    return pattern != nullptr && pattern->sourceImage != nullptr && KvGImageIsOpaque(pattern->sourceImage);
}

// The pointer is borrowed: a caller that keeps it beyond the pattern's life must retain it.
KvImageRep *KvPatternGetImageRep(const KvPattern *pattern) {
    return pattern != nullptr ? pattern->imageRep : nullptr;
}

KvGAffineTransform KvPatternGetTransform(const KvPattern *pattern) {
    return pattern != nullptr ? pattern->transform : KvGAffineTransformMakeIdentity();
}

bool KvPatternGetFilter(const KvPattern *pattern, int32_t &r_filter) {
    if (pattern == nullptr)
        return false;
    r_filter = pattern->filter;
    return true;
}

bool KvPatternGetSize(const KvPattern *pattern, uint32_t &r_width, uint32_t &r_height) {
    if (pattern == nullptr)
        return false;
    // Locals take the size first, so the caller's values stay untouched when the representation
    // cannot tell.
    uint32_t width, height;
    if (pattern->sourceImage != nullptr) {
        width = uint32_t(KvGImageGetWidth(pattern->sourceImage));
        height = uint32_t(KvGImageGetHeight(pattern->sourceImage));
    } else if (pattern->imageRep == nullptr || !pattern->imageRep->getSize(width, height))
        return false;
    KvGRectangle tile =
        KvGRectangleApplyAffineTransform(KvGRectangle{0, 0, float(width), float(height)}, pattern->transform);
    // A 10 by 10 tile scaled by 1.25 measures 12.5 and is reported as 13 by 13.
    r_width = uint32_t(std::ceil(tile.width));
    r_height = uint32_t(std::ceil(tile.height));
    return true;
}

// On success the caller owns a reference to r_image and gives it back through KvPatternUnlock; on
// failure there is nothing to unlock.
bool KvPatternLockForTransform(KvPattern *pattern, const KvGAffineTransform &device, KvGImageRef &r_image,
                               KvGAffineTransform &r_transform) {
    if (pattern == nullptr)
        return false;
    if (pattern->sourceImage != nullptr) {
        r_image = KvGImageRetain(pattern->sourceImage);
        r_transform = pattern->transform;
        return true;
    }
    if (pattern->imageRep == nullptr)
        return false;
    // Pattern pixels to device pixels: the largest scale the tile shows at.
    KvGAffineTransform total = KvGAffineTransformConcat(device, pattern->transform);
    // Each sum covers one device axis. A plain scale of 2 gives 2, while an unscaled 45 degree
    // turn gives about 1.41, which asks for a slightly denser frame.
    float scale = std::max(std::fabs(total.a) + std::fabs(total.c), std::fabs(total.b) + std::fabs(total.d));
    KvGImageRef frame;
    float xScale, yScale;
    if (!pattern->imageRep->lockFrame(0, scale, frame, xScale, yScale))
        return false;
    // Written as a negation so that NaN is caught along with zero and negatives. The scales are
    // divisors below and also the cache's key, so both need a usable value.
    if (!(xScale > 0))
        xScale = 1;
    if (!(yScale > 0))
        yScale = 1;
    KvGAffineTransform toUnits = KvGAffineTransformMakeScale(1 / xScale, 1 / yScale);
    const KvGAffineTransform &p = pattern->transform;
    bool locked = true;
    if (p.b != 0 || p.c != 0) {
        // Rotated or skewed tiles do not tile through the paint's transform:
        // render the tile once per frame density and keep it.
        if (pattern->cachedImage != nullptr &&
            (pattern->cachedXScale != xScale || pattern->cachedYScale != yScale))
            DropCache(pattern);
        if (pattern->cachedImage == nullptr) {
            // Read from the right: frame pixels become units, P turns or skews them, and the
            // result is scaled back up to the frame's density. P is then baked into the pixels, so
            // the tile needs only toUnits to reach user space; at a density of 2 that is a scale
            // of 0.5.
            KvGAffineTransform render = KvGAffineTransformConcat(
                KvGAffineTransformMakeScale(xScale, yScale), KvGAffineTransformConcat(p, toUnits));
            KvGImageRef rendered;
            if (pattern->imageRep->renderTransformed(frame, render, pattern->filter, rendered)) {
                // The cache keeps the reference that rendering returned. After a failure it stays
                // empty, and the next lock tries again.
                pattern->cachedImage = rendered;
                pattern->cachedTransform = toUnits;
                pattern->cachedXScale = xScale;
                pattern->cachedYScale = yScale;
            } else
                locked = false;
        }
        if (locked) {
            // The caller gets a reference of its own, so a later lock at another density may drop
            // the cache while this image is still in use.
            r_image = KvGImageRetain(pattern->cachedImage);
            r_transform = pattern->cachedTransform;
        }
    } else {
        r_image = KvGImageRetain(frame);
        r_transform = KvGAffineTransformConcat(p, toUnits);
    }
    // Reached whether or not rendering worked, so each locked frame is unlocked. It comes after
    // the retain above, which keeps a directly returned frame alive for the caller.
    pattern->imageRep->unlockFrame(0, frame);
    return locked;
}

void KvPatternUnlock(KvPattern *pattern, KvGImageRef image) {
    if (pattern != nullptr)
        KvGImageRelease(image);
}
