/*
 * Wraps raster, image and bitmap pixels as CoreGraphics images without converting them, and makes
 * bitmap contexts that draw straight into a raster. The image functions narrow the pixels to a
 * rectangle, put a data provider over them and build the image on that provider. What differs
 * between the paths is who keeps the pixels alive: the caller, a packed copy owned by the
 * provider, or a retained source image. The last two functions stand apart and serve drawing arcs
 * and collecting clip rectangles.
 */
#include "platform/macos/engine/mac_cg_images.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_memory.h"

namespace {

// A format other than the three 32-bit ones counts as one byte of alpha per pixel.
// KvMacCGBitmapInfoForRaster has the same fallback, and the two must stay in step.
size_t PixelBytes(int32_t format) {
    return format == kKvGRasterFormatXRGB || format == kKvGRasterFormatPremultipliedARGB ||
                   format == kKvGRasterFormatUnpremultipliedARGB
               ? 4
               : 1;
}

// Provider callback that frees the packed rows once the provider is done with them.
void FreeCopy(void *, const void *data, size_t) {
    KvMemoryDeallocate(const_cast<void *>(data));
}

// Provider callback for shared pixels: the info pointer is the retained image, and this drops that
// reference.
void ReleaseImage(void *info, const void *, size_t) {
    KvGImageRelease(static_cast<KvGImageRef>(info));
}

// The sums are made in 64 bits, because x 1 with width 0xFFFFFFFF would wrap to 0 in 32 bits and
// pass. Refusing empty rectangles also keeps the later "height - 1" from wrapping.
bool RectangleInside(const KvGIntegerRectangle &r, uint32_t width, uint32_t height) {
    return r.width != 0 && r.height != 0 && r.x >= 0 && r.y >= 0 && uint64_t(r.x) + r.width <= width &&
           uint64_t(r.y) + r.height <= height;
}

// Alpha-only pixels are 8 bits each and get no colour space; the others are 32 bits with 8 per
// component. The provider stays the caller's to release.
CGImageRef CreateImage(uint32_t width, uint32_t height, int32_t format, uint32_t stride, CGColorSpaceRef space,
                       CGDataProviderRef provider) {
    bool alpha_only = PixelBytes(format) == 1;
    return CGImageCreate(width, height, 8, alpha_only ? 8 : 32, stride, alpha_only ? nullptr : space,
                         KvMacCGBitmapInfoForRaster(format), provider, nullptr, true, kCGRenderingIntentDefault);
}

} // namespace

CGColorSpaceRef KvMacCreateSRGBColorSpace(void) {
    return CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
}

CGBitmapInfo KvMacCGBitmapInfoForPixelFormat(int32_t format, bool alpha) {
    switch (format) {
    case 1:
        return kCGBitmapByteOrder32Big | (alpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast);
    case 2:
        return kCGBitmapByteOrder32Little | (alpha ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast);
    case 3:
        return kCGBitmapByteOrder32Big | (alpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst);
    default:
        return kCGBitmapByteOrder32Little | (alpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst);
    }
}

CGBitmapInfo KvMacCGBitmapInfoForRaster(int32_t format) {
    switch (format) {
    case kKvGRasterFormatXRGB:
        return kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst;
    case kKvGRasterFormatPremultipliedARGB:
        return kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst;
    case kKvGRasterFormatUnpremultipliedARGB:
        return kCGBitmapByteOrder32Little | kCGImageAlphaFirst;
    default:
        return kCGImageAlphaOnly;
    }
}

bool KvMacRasterCreateDataProvider(const KvGRaster &raster, const KvGIntegerRectangle &rectangle, bool copy,
                                   bool flip, CGDataProviderRef &r_provider, uint32_t &r_stride) {
    if (raster.pixels == nullptr || !RectangleInside(rectangle, raster.width, raster.height))
        return false;
    size_t pixel_bytes = PixelBytes(raster.format);
    size_t row_bytes = size_t(rectangle.width) * pixel_bytes;
    // A stride shorter than the rectangle's row would make rows overlap; with a single row the
    // stride is never stepped over, so it does not matter.
    if (raster.stride < row_bytes && raster.height > 1)
        return false;
    const uint8_t *first =
        static_cast<const uint8_t *>(raster.pixels) + size_t(rectangle.y) * raster.stride + size_t(rectangle.x) * pixel_bytes;
    CGDataProviderRef provider;
    // The provider borrows the raster's bytes and frees nothing, so the raster must outlive it.
    // For a stride of 400 and a rectangle of 20 by 10 four-byte pixels the length is 400 * 9 + 80
    // = 3680.
    if (!copy && !flip) {
        // The last row ends with the rectangle, not a whole stride later.
        size_t length = size_t(raster.stride) * (rectangle.height - 1) + row_bytes;
        provider = CGDataProviderCreateWithData(nullptr, first, length, nullptr);
        r_stride = raster.stride;
    } else {
        void *block;
        if (!KvMemoryAllocate(row_bytes * rectangle.height, &block))
            return false;
        uint8_t *rows = static_cast<uint8_t *>(block);
        for (uint32_t y = 0; y < rectangle.height; y++) {
            // When flipping 10 rows, output row 0 comes from source row 9.
            uint32_t source = flip ? rectangle.height - 1 - y : y;
            std::memcpy(rows + row_bytes * y, first + size_t(raster.stride) * source, row_bytes);
        }
        // From here the provider owns the block and frees it through FreeCopy. If no provider was
        // made, nobody else would free it, hence the branch below.
        provider = CGDataProviderCreateWithData(nullptr, rows, row_bytes * rectangle.height, FreeCopy);
        if (provider == nullptr) {
            KvMemoryDeallocate(rows);
            return false;
        }
        r_stride = uint32_t(row_bytes);
    }
    if (provider == nullptr)
        return false;
    r_provider = provider;
    return true;
}

CGImageRef KvMacRasterCreateCGImage(const KvGRaster &raster, const KvGIntegerRectangle &rectangle,
                                    CGColorSpaceRef space, bool copy, bool flip) {
    CGDataProviderRef provider;
    uint32_t stride;
    if (!KvMacRasterCreateDataProvider(raster, rectangle, copy, flip, provider, stride))
        return nullptr;
    CGImageRef image = CreateImage(rectangle.width, rectangle.height, raster.format, stride, space, provider);
    // The image holds its own reference to the provider, so only the local one is dropped. If the
    // image failed, this frees any copy as well.
    CGDataProviderRelease(provider);
    return image;
}

bool KvMacCGImageCreateFromGImage(KvGImageRef image, const KvGIntegerRectangle &rectangle, CGColorSpaceRef space,
                                  bool flip, CGImageRef &r_image) {
    KvGRaster raster;
    if (image == nullptr || !KvGImageGetRaster(image, &raster))
        return false;
    // Flipping makes a packed copy, so the result does not depend on the source image and no
    // reference to it is kept.
    if (flip) {
        CGImageRef made = KvMacRasterCreateCGImage(raster, rectangle, space, true, true);
        if (made == nullptr)
            return false;
        r_image = made;
        return true;
    }
    // Checked here because the shared path below builds its provider directly, without
    // KvMacRasterCreateDataProvider and its check.
    if (!RectangleInside(rectangle, raster.width, raster.height))
        return false;
    size_t pixel_bytes = PixelBytes(raster.format);
    const uint8_t *first =
        static_cast<const uint8_t *>(raster.pixels) + size_t(rectangle.y) * raster.stride + size_t(rectangle.x) * pixel_bytes;
    size_t length = size_t(raster.stride) * (rectangle.height - 1) + size_t(rectangle.width) * pixel_bytes;
    // The provider keeps the image, whose pixels it shows, alive.
    CGDataProviderRef provider = CGDataProviderCreateWithData(KvGImageRetain(image), first, length, ReleaseImage);
    // With no provider the release callback never runs, so the reference taken for it is given
    // back by hand.
    if (provider == nullptr) {
        KvGImageRelease(image);
        return false;
    }
    CGImageRef made = CreateImage(rectangle.width, rectangle.height, raster.format, raster.stride, space, provider);
    // If the image could not be made, this was the provider's last reference, and ReleaseImage
    // lets go of the source image.
    CGDataProviderRelease(provider);
    if (made == nullptr)
        return false;
    r_image = made;
    return true;
}

bool KvMacCGImageCreateFromGImageSRGB(KvGImageRef image, const KvGIntegerRectangle &rectangle, bool flip,
                                      CGImageRef &r_image) {
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    bool made = KvMacCGImageCreateFromGImage(image, rectangle, space, flip, r_image);
    CGColorSpaceRelease(space);
    return made;
}

bool KvMacCGImageCreateFromBitmap(const KvImageBitmap *bitmap, CGColorSpaceRef space, bool copy, bool flip,
                                  CGImageRef &r_image) {
    if (bitmap == nullptr || bitmap->data == nullptr)
        return false;
    // Without transparency the high byte of each pixel is skipped rather than read as alpha;
    // otherwise the colours are taken as already premultiplied.
    KvGRaster raster = {bitmap->has_transparency ? kKvGRasterFormatPremultipliedARGB : kKvGRasterFormatXRGB,
                        bitmap->width, bitmap->height, bitmap->stride, bitmap->data};
    CGImageRef made =
        KvMacRasterCreateCGImage(raster, {0, 0, bitmap->width, bitmap->height}, space, copy, flip);
    if (made == nullptr)
        return false;
    r_image = made;
    return true;
}

bool KvMacCGImageCreateFromBitmapSRGB(const KvImageBitmap *bitmap, bool copy, bool flip, CGImageRef &r_image) {
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    bool made = KvMacCGImageCreateFromBitmap(bitmap, space, copy, flip, r_image);
    CGColorSpaceRelease(space);
    return made;
}

// Straight alpha is refused because CoreGraphics bitmap contexts cannot draw into unpremultiplied
// pixels. The context borrows the raster's memory, which must outlive it.
bool KvMacCGBitmapContextCreateForRaster(const KvGRaster &raster, CGContextRef &r_context) {
    if (raster.pixels == nullptr || raster.format == kKvGRasterFormatUnpremultipliedARGB)
        return false;
    bool alpha_only = PixelBytes(raster.format) == 1;
    CGColorSpaceRef space = alpha_only ? nullptr : KvMacCreateSRGBColorSpace();
    CGContextRef context = CGBitmapContextCreate(raster.pixels, raster.width, raster.height, 8, raster.stride, space,
                                                 KvMacCGBitmapInfoForRaster(raster.format));
    // The context keeps its own reference. For alpha-only rasters the space is null, which this
    // call accepts.
    CGColorSpaceRelease(space);
    if (context == nullptr)
        return false;
    r_context = context;
    return true;
}

// Places the two control points along the tangents at the arc's ends. With centre 0,0, both radii
// 10 and angles 0 to 90, the curve runs from (10, 0) to (0, -10) through controls near (10, -5.52)
// and (5.52, -10). One cubic fits well only up to about a quarter turn, so longer arcs should be
// split.
void KvMacCGContextAddArc(CGContextRef context, bool move_first, double cx, double cy, double rx, double ry,
                          double start, double end) {
    // The general arm length is 4/3 of the tangent of a quarter of the sweep; dividing degrees by
    // 720 instead of 180 takes that quarter while converting to radians.
    double sweep = end - start;
    // The quarter circle's own arm length, exact in 16.16.
    double factor = sweep == 90 ? 36195.0 / 65536.0 : (4.0 / 3.0) * std::tan(sweep * M_PI / 720.0);
    double a = start * M_PI / 180.0, b = end * M_PI / 180.0;
    double sx = cx + rx * std::cos(a), sy = cy - ry * std::sin(a);
    double ex = cx + rx * std::cos(b), ey = cy - ry * std::sin(b);
    // Without the move the curve continues from the context's current point, which should then be
    // this arc's start.
    if (move_first)
        CGContextMoveToPoint(context, sx, sy);
    CGContextAddCurveToPoint(context, sx - std::sin(a) * factor * rx, sy - std::cos(a) * factor * ry,
                             ex + std::sin(b) * factor * rx, ey + std::cos(b) * factor * ry, ex, ey);
}

bool KvMacCollectClipRect(void *list, const KvGIntegerRectangle &rectangle) {
    auto *rects = static_cast<KvMacCGRectList *>(list);
    // The result goes to a separate pointer because a failed realloc leaves the old block valid:
    // the list and its count stay as they were, still for its owner to free. The list must start
    // with count 0 and a null pointer.
    void *grown = std::realloc(rects->rects, (rects->count + 1) * sizeof(CGRect));
    if (grown == nullptr)
        return false;
    rects->rects = static_cast<CGRect *>(grown);
    rects->rects[rects->count++] =
        CGRectMake(rectangle.x, rectangle.y, double(rectangle.width), double(rectangle.height));
    return true;
}
