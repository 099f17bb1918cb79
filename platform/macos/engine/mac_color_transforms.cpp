/*
 * Converts a bitmap's colours in place from a described colour space to sRGB. A transform is a
 * counted holder of one CoreGraphics colour space, built from calibration values, the sRGB name or
 * an ICC profile. Applying it presents the bitmap's pixels as an image in that space, draws the
 * image into an sRGB scratch buffer and copies the colours back. The screen's methods at the end
 * only pass on to these functions.
 */
#include <cstring>

#include "engine/core/screen.h"
#include "engine/media/colour_chromaticity.h"
#include "foundation/kv_memory.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/macos/standin/cf_collections_standin.h"
#include "platform/macos/standin/cf_standin.h"
#include "platform/macos/standin/cg_standin.h"

// The count is a plain integer, so retains and releases from several threads at once would need
// outside locking. The transform owns one reference to the space.
struct KvColorTransform {
    uint32_t references;
    CGColorSpaceRef space;
};

namespace {

// 32-bit big-endian words without alpha: C, M, Y, K in memory.
const CGBitmapInfo kCmykInfo = kCGBitmapByteOrder32Big | kCGImageAlphaNone;
// 32-bit little-endian words, the high byte skipped.
const CGBitmapInfo kRgbInfo = kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst;

// Returns a space the caller must release, or null for an unknown kind, missing data or a failed
// creation.
CGColorSpaceRef CreateSpace(const KvColorSpaceInfo &info) {
    switch (info.kind) {
    case kKvColorSpaceCalibrated: {
        // Refused because the gamma is inverted below.
        if (info.gamma == 0)
            return nullptr;
        KvChromaticityMatrix matrix;
        if (!KvColorComputeChromaticityMatrix(info, matrix))
            return nullptr;
        // CoreGraphics wants the decoding exponent, so a stored gamma of 0.5 is passed as 2.
        double gamma = 1 / info.gamma;
        const double gammas[3] = {gamma, gamma, gamma};
        double columns[9];
        // Flattened column by column, as CoreGraphics expects: column 1, row 2 lands at index 5.
        for (int column = 0; column < 3; column++)
            for (int row = 0; row < 3; row++)
                columns[column * 3 + row] = matrix.columns[column][row];
        return CGColorSpaceCreateCalibratedRGB(matrix.white, nullptr, gammas, columns);
    }
    case kKvColorSpaceSrgb:
        return CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    case kKvColorSpaceIcc: {
        if (info.profile == nullptr)
            return nullptr;
        CFDataRef data =
            CFDataCreate(nullptr, static_cast<const UInt8 *>(info.profile), CFIndex(info.profile_size));
        if (data == nullptr)
            return nullptr;
        CGColorSpaceRef space = CGColorSpaceCreateWithICCProfile(data);
        // The space keeps what it needs of the data, so the local reference can go at once.
        CFRelease(data);
        return space;
    }
    default:
        return nullptr;
    }
}

} // namespace

// Starts with one reference, which belongs to the caller. The transform takes over the space, so
// that is released here only when the block cannot be allocated.
KvColorTransform *KvMacColorTransformCreate(const KvColorSpaceInfo &info) {
    CGColorSpaceRef space = CreateSpace(info);
    if (space == nullptr)
        return nullptr;
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvColorTransform), &block)) {
        CGColorSpaceRelease(space);
        return nullptr;
    }
    KvColorTransform *transform = static_cast<KvColorTransform *>(block);
    transform->references = 1;
    transform->space = space;
    return transform;
}

KvColorTransform *KvMacColorTransformRetain(KvColorTransform *transform) {
    if (transform != nullptr)
        transform->references++;
    return transform;
}

// Null is accepted. The release that brings the count to 0 frees both the space and the block.
void KvMacColorTransformRelease(KvColorTransform *transform) {
    if (transform == nullptr || --transform->references != 0)
        return;
    CGColorSpaceRelease(transform->space);
    KvMemoryDelete(transform);
}

// The bitmap is written only after the drawing has been made, so a false result leaves its pixels
// untouched.
bool KvMacColorTransformApply(KvColorTransform *transform, KvImageBitmap *bitmap) {
    if (transform == nullptr || bitmap == nullptr || bitmap->width == 0 || bitmap->height == 0)
        return false;
    // The scratch buffer shares the bitmap's stride, so the same row offset serves both. It is
    // separate because the image reads the bitmap's own pixels while it is drawn.
    size_t stride = bitmap->stride, size = size_t(bitmap->height) * stride;
    void *scratch = nullptr;
    if (!KvMemoryAllocate(size, &scratch))
        return false;
    // Over the pixels themselves: neither copied nor freed.
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bitmap->data, size, nullptr);
    bool cmyk = CGColorSpaceGetModel(transform->space) == kCGColorSpaceModelCMYK;
    // Each object is made only if the one before it exists, so a context that is not null proves
    // the whole chain worked.
    CGImageRef image = provider == nullptr ? nullptr
                                           : CGImageCreate(bitmap->width, bitmap->height, 8, 32, stride,
                                                           transform->space, cmyk ? kCmykInfo : kRgbInfo, provider,
                                                           nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRef srgb = image == nullptr ? nullptr : CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    CGContextRef context = srgb == nullptr ? nullptr
                                           : CGBitmapContextCreate(scratch, bitmap->width, bitmap->height, 8,
                                                                   stride, srgb, kRgbInfo);
    bool drawn = context != nullptr;
    if (drawn) {
        // The scratch memory was never cleared; copy mode replaces what is there instead of
        // blending with it.
        CGContextSetBlendMode(context, kCGBlendModeCopy);
        CGContextDrawImage(context, CGRectMake(0, 0, bitmap->width, bitmap->height), image);
    }
    // A broken chain leaves some of these null, which the CoreGraphics release functions accept.
    CGContextRelease(context);
    CGColorSpaceRelease(srgb);
    CGImageRelease(image);
    CGDataProviderRelease(provider);
    if (drawn) {
        const uint32_t *from = static_cast<const uint32_t *>(scratch);
        for (uint32_t y = 0; y < bitmap->height; y++) {
            uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(bitmap->data) + y * stride);
            const uint32_t *drawn_row = reinterpret_cast<const uint32_t *>(
                reinterpret_cast<const uint8_t *>(from) + y * stride);
            // Takes the colours from the drawing and the high byte from the bitmap, as the
            // drawing's own high byte carries no meaning: drawn 0x00112233 over 0x80445566 gives
            // 0x80112233.
            for (uint32_t x = 0; x < bitmap->width; x++)
                row[x] = (drawn_row[x] & 0x00FFFFFFu) | (row[x] & 0xFF000000u);
        }
    }
    KvMemoryDeallocate(scratch);
    return drawn;
}

KvColorTransform *KvMacScreen::createColorTransform(const KvColorSpaceInfo &info) {
    return KvMacColorTransformCreate(info);
}

// Gives up one reference only, so a transform retained elsewhere lives on.
void KvMacScreen::destroyColorTransform(KvColorTransform *transform) {
    KvMacColorTransformRelease(transform);
}

bool KvMacScreen::transformImageColors(KvColorTransform *transform, KvImageBitmap *image) {
    return KvMacColorTransformApply(transform, image);
}
