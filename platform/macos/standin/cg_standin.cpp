/*
 * Draws CoreGraphics calls with cairo: data providers hold bytes, images describe the pixels in
 * them, and contexts wrap a cairo surface with a stack of drawing states. An image on its way to a
 * context is converted straight into its pixels, converted into a new surface, or wrapped or
 * copied unconverted, in that order of preference. Image drawing and fills set a cairo source and
 * end in KvCGDraw, which applies the top state's alpha, operator and mask. That stack must hold at
 * least one state and move in step with cairo's own saves. Objects start with one reference and
 * release what they hold when the last one goes.
 */
#include "platform/macos/standin/cg_standin.h"
#include "platform/macos/standin/cg_color_space_internal.h"
#include "platform/macos/standin/cg_context_internal.h"

#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Refers to bytes it does not copy. The callback, if there is one, gets them back when the last
// reference goes.
struct KvCGDataProvider {
    int references;
    void *info;
    const void *data;
    size_t size;
    CGDataProviderReleaseDataCallback release;
};

// Holds a reference to its space, its provider and, when set, its JPEG; CGImageRelease drops all
// three. Rows run from the top of the picture down.
struct KvCGImage {
    int references;
    size_t width, height, bits_per_pixel, bytes_per_row;
    CGColorSpaceRef space;
    CGBitmapInfo info;
    CGDataProviderRef provider;
    bool interpolate;
    // The JPEG the pixels came from, for documents that embed it as it is.
    CGDataProviderRef jpeg;
};

namespace {

// A field of an object that may be null, else the field's zero.
template <typename Object, typename Field>
Field FieldOf(const Object *object, Field Object::*field) {
    return object != nullptr ? object->*field : Field{};
}

} // namespace

// --- data providers --------------------------------------------------------

CGDataProviderRef CGDataProviderCreateWithData(void *info, const void *data, size_t size,
                                               CGDataProviderReleaseDataCallback release) {
    return new KvCGDataProvider{1, info, data, size, release};
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
    if (provider != nullptr)
        provider->references++;
    return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
    if (provider == nullptr || --provider->references != 0)
        return;
    // Without a callback the bytes are left alone and stay the business of whoever supplied them.
    if (provider->release != nullptr)
        provider->release(provider->info, provider->data, provider->size);
    delete provider;
}

const void *KvCGDataProviderGetBytePtr(CGDataProviderRef provider) {
    return provider != nullptr ? provider->data : nullptr;
}

size_t KvCGDataProviderGetSize(CGDataProviderRef provider) {
    return provider != nullptr ? provider->size : 0;
}

// --- images ----------------------------------------------------------------

namespace {

// Accepts the pixel layouts the readers below can decode: 8-bit alpha, 32-bit CMYK with its bytes
// in order, and 32-bit RGB with an alpha or filler byte at either end. CGImageCreate refuses the
// rest, so the readers do not check again.
bool ImageLayoutKnown(size_t bits_per_pixel, CGBitmapInfo info, CGColorSpaceRef space) {
    CGBitmapInfo alpha = info & kCGBitmapAlphaInfoMask;
    CGBitmapInfo order = info & kCGBitmapByteOrderMask;
    if (bits_per_pixel == 8)
        return alpha == kCGImageAlphaOnly;
    if (bits_per_pixel != 32)
        return false;
    // CMYK is read byte by byte as C, M, Y, K, so a little-endian order, which would reverse them,
    // is refused.
    if (CGColorSpaceGetModel(space) == kCGColorSpaceModelCMYK)
        return alpha == kCGImageAlphaNone && (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big);
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Big && order != kCGBitmapByteOrder32Little)
        return false;
    // A range test over the enum: it spans the premultiplied, straight and skipped alpha values
    // and leaves out both "none" and "only".
    return alpha >= kCGImageAlphaPremultipliedLast && alpha <= kCGImageAlphaNoneSkipFirst;
}

bool IsCmyk(CGImageRef image) {
    return CGColorSpaceGetModel(image->space) == kCGColorSpaceModelCMYK;
}

// C, M, Y, K bytes without a profile: the plain complement.
uint32_t NaiveCmykPixel(const uint8_t *p) {
    // Each ink's complement is scaled by the black's, rounding down. Bytes 0, 128, 255, 51 give k
    // = 204, then red 204, green 127 * 204 / 255 = 101 and blue 0, so the word is 0xFFCC6500.
    unsigned k = 255u - p[3];
    return 0xFF000000u | ((255u - p[0]) * k / 255) << 16 | ((255u - p[1]) * k / 255) << 8 | (255u - p[2]) * k / 255;
}

uint8_t Premultiply(uint8_t channel, uint8_t alpha) {
    // Channel times alpha over 255, rounded, without a division: 200 at alpha 128 gives t = 25728,
    // and (25728 + 100) >> 8 is 100. At alpha 255 the channel comes back unchanged.
    unsigned t = unsigned(channel) * alpha + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// One 32-bit pixel of the layout as a premultiplied 0xAARRGGBB word.
uint32_t ReadPixel(const uint8_t *p, CGBitmapInfo info) {
    CGBitmapInfo alpha = info & kCGBitmapAlphaInfoMask;
    // The default order is read as big-endian, like 32Big.
    bool little = (info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    // The 32-bit value in the layout's byte order.
    uint32_t word = little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                           : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
    // Alpha first means the top byte of the word, not the first byte in memory. Little-endian
    // bytes 10 20 30 FF make 0xFF302010: alpha FF, red 30, green 20, blue 10.
    bool alpha_first = alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaFirst ||
                       alpha == kCGImageAlphaNoneSkipFirst;
    uint8_t a, r, g, b;
    if (alpha_first) {
        a = uint8_t(word >> 24), r = uint8_t(word >> 16), g = uint8_t(word >> 8), b = uint8_t(word);
    } else {
        r = uint8_t(word >> 24), g = uint8_t(word >> 16), b = uint8_t(word >> 8), a = uint8_t(word);
    }
    // Skipped alpha bytes may hold anything, so they are replaced by 255. Straight alpha is
    // multiplied in, and premultiplied colours pass through as they are.
    if (alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast)
        a = 255;
    else if (alpha == kCGImageAlphaFirst || alpha == kCGImageAlphaLast)
        r = Premultiply(r, a), g = Premultiply(g, a), b = Premultiply(b, a);
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

void ReleaseMalloced(void *data) {
    std::free(data);
}

// The image in the target's colours as a cairo surface of its own, or null
// when it needs no conversion or none can be made.
cairo_surface_t *ImageCreateConvertedSurface(CGImageRef image, CGColorSpaceRef target) {
    // 8-bit images carry coverage, not colour, so they are left to ImageCreateSurface.
    if (image->bits_per_pixel != 32 || !KvCGColorSpacesNeedConversion(image->space, target))
        return nullptr;
    CGBitmapInfo alpha = image->info & kCGBitmapAlphaInfoMask;
    bool little = (image->info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    // Opaque sources get an RGB24 surface, whose top byte cairo ignores, so whatever the
    // conversion leaves there does not show.
    bool opaque = IsCmyk(image) || alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
    cairo_surface_t *surface = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                          int(image->width), int(image->height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // cairo must finish with the pixels before they are written directly, and be told of the
    // change by cairo_surface_mark_dirty afterwards.
    cairo_surface_flush(surface);
    uint8_t *pixels = cairo_image_surface_get_data(surface);
    size_t stride = size_t(cairo_image_surface_get_stride(surface));
    const uint8_t *bytes = static_cast<const uint8_t *>(image->provider->data);
    bool converted;
    // These two layouts can be fed to the converter as they lie in memory, with no pass through
    // ReadPixel.
    if (IsCmyk(image) || (little && alpha == kCGImageAlphaNoneSkipFirst)) {
        converted = KvCGColorSpaceConvertPixels(image->space, target,
                                                IsCmyk(image) ? KvCGPixelLayout::kCmyk : KvCGPixelLayout::kOpaque,
                                                bytes, image->bytes_per_row, pixels, stride, image->width,
                                                image->height);
    } else {
        // Other layouts are read as premultiplied words first.
        for (size_t y = 0; y < image->height; y++)
            for (size_t x = 0; x < image->width; x++) {
                // The word is stored with memcpy, so the rows need no particular alignment as
                // uint32_t. The conversion then runs in place, with the surface's rows as both
                // source and target.
                uint32_t pixel = ReadPixel(bytes + y * image->bytes_per_row + x * 4, image->info);
                std::memcpy(pixels + y * stride + x * 4, &pixel, 4);
            }
        converted = KvCGColorSpaceConvertPixels(image->space, target,
                                                opaque ? KvCGPixelLayout::kOpaque : KvCGPixelLayout::kPremultiplied,
                                                pixels, stride, pixels, stride, image->width, image->height);
    }
    // Null sends CGContextDrawImage on to ImageCreateSurface, so the picture is drawn unconverted
    // instead of being left out.
    if (!converted) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The image as a cairo surface: its own bytes when they are cairo's layout,
// else a converted copy. Null when cairo refuses.
cairo_surface_t *ImageCreateSurface(CGImageRef image) {
    const uint8_t *bytes = static_cast<const uint8_t *>(image->provider->data);
    int width = int(image->width), height = int(image->height);
    CGBitmapInfo alpha = image->info & kCGBitmapAlphaInfoMask;
    bool little = (image->info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    // In memory these layouts are what cairo uses on a little-endian machine, so no pixel has to
    // be touched.
    if (image->bits_per_pixel == 8 || (!IsCmyk(image) && little && (alpha == kCGImageAlphaPremultipliedFirst ||
                                                                    alpha == kCGImageAlphaNoneSkipFirst))) {
        cairo_format_t format = image->bits_per_pixel == 8                 ? CAIRO_FORMAT_A8
                                : alpha == kCGImageAlphaNoneSkipFirst ? CAIRO_FORMAT_RGB24
                                                                           : CAIRO_FORMAT_ARGB32;
        // cairo requires strides that are a multiple of 4. An 8-bit image 5 pixels wide with
        // 5-byte rows therefore goes through the copy below, into rows of the surface's own
        // stride.
        if (image->bytes_per_row % 4 == 0)
            return cairo_image_surface_create_for_data(const_cast<uint8_t *>(bytes), format, width, height,
                                                       int(image->bytes_per_row));
    }
    cairo_surface_t *surface = cairo_image_surface_create(
        image->bits_per_pixel == 8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width, height);
    // cairo reports failure through an error surface and not through null, so callers test
    // cairo_surface_status and still destroy what they got.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return surface;
    cairo_surface_flush(surface);
    uint8_t *target = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; y++) {
        const uint8_t *row = bytes + size_t(y) * image->bytes_per_row;
        // Source and target rows are stepped by their own strides, which may differ.
        uint8_t *out = target + size_t(y) * stride;
        if (image->bits_per_pixel == 8) {
            std::memcpy(out, row, size_t(width));
            continue;
        }
        for (int x = 0; x < width; x++) {
            const uint8_t *p = row + size_t(x) * 4;
            uint32_t pixel = IsCmyk(image) ? NaiveCmykPixel(p) : ReadPixel(p, image->info);
            std::memcpy(out + size_t(x) * 4, &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace

CGImageRef CGImageCreate(size_t width, size_t height, size_t bits_per_component, size_t bits_per_pixel,
                         size_t bytes_per_row, CGColorSpaceRef space, CGBitmapInfo info, CGDataProviderRef provider,
                         const double *, bool should_interpolate, CGColorRenderingIntent) {
    if (provider == nullptr || provider->data == nullptr || bits_per_component != 8 || width == 0 || height == 0 ||
        width > 0x7FFF'FFFF || height > 0x7FFF'FFFF || !ImageLayoutKnown(bits_per_pixel, info, space))
        return nullptr;
    // Every row must lie within the provider's bytes.
    size_t row = width * (bits_per_pixel / 8);
    if (bytes_per_row < row || (height - 1) > (provider->size - row) / bytes_per_row || provider->size < row)
        return nullptr;
    // The image takes its own references, so the caller still has to release the space and
    // provider it passed in.
    return new KvCGImage{1, width, height, bits_per_pixel, bytes_per_row, CGColorSpaceRetain(space), info,
                         CGDataProviderRetain(provider), should_interpolate, nullptr};
}

CGImageRef CGImageRetain(CGImageRef image) {
    if (image != nullptr)
        image->references++;
    return image;
}

void CGImageRelease(CGImageRef image) {
    if (image == nullptr || --image->references != 0)
        return;
    CGDataProviderRelease(image->provider);
    CGDataProviderRelease(image->jpeg);
    CGColorSpaceRelease(image->space);
    delete image;
}

void KvCGImageSetJPEGData(CGImageRef image, CGDataProviderRef jpeg) {
    if (image == nullptr)
        return;
    // Retained before the old one is released, so setting the same provider again cannot free it
    // in between. A null clears the JPEG.
    CGDataProviderRetain(jpeg);
    CGDataProviderRelease(image->jpeg);
    image->jpeg = jpeg;
}

size_t CGImageGetWidth(CGImageRef image) {
    return FieldOf(image, &KvCGImage::width);
}

size_t CGImageGetHeight(CGImageRef image) {
    return FieldOf(image, &KvCGImage::height);
}

size_t CGImageGetBytesPerRow(CGImageRef image) {
    return FieldOf(image, &KvCGImage::bytes_per_row);
}

size_t CGImageGetBitsPerPixel(CGImageRef image) {
    return FieldOf(image, &KvCGImage::bits_per_pixel);
}

CGBitmapInfo CGImageGetBitmapInfo(CGImageRef image) {
    return FieldOf(image, &KvCGImage::info);
}

// Borrowed: the caller gets no reference of its own, and the same goes for the data provider
// below.
CGColorSpaceRef CGImageGetColorSpace(CGImageRef image) {
    return FieldOf(image, &KvCGImage::space);
}

CGDataProviderRef CGImageGetDataProvider(CGImageRef image) {
    return FieldOf(image, &KvCGImage::provider);
}

// One pixel as a premultiplied 0xAARRGGBB word, with row 0 at the top and no colour conversion. An
// 8-bit image gives its value as the alpha of black, and a point outside the image gives 0.
uint32_t KvCGImageGetPixel(CGImageRef image, size_t x, size_t y) {
    if (image == nullptr || x >= image->width || y >= image->height)
        return 0;
    const uint8_t *row = static_cast<const uint8_t *>(image->provider->data) + y * image->bytes_per_row;
    if (image->bits_per_pixel == 8)
        return uint32_t(row[x]) << 24;
    return IsCmyk(image) ? NaiveCmykPixel(row + x * 4) : ReadPixel(row + x * 4, image->info);
}

// --- bitmap contexts -------------------------------------------------------

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bits_per_component,
                                   size_t bytes_per_row, CGColorSpaceRef space, CGBitmapInfo info) {
    cairo_format_t format;
    size_t pixel_bytes = 4;
    // Only three layouts are taken, the ones cairo can draw into directly: alpha alone without a
    // colour space, and little-endian words with premultiplied or skipped alpha. The flags must
    // match exactly; any other bit set means null.
    if (info == kCGImageAlphaOnly && space == nullptr) {
        format = CAIRO_FORMAT_A8;
        pixel_bytes = 1;
    } else if (info == (kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst) && space != nullptr) {
        format = CAIRO_FORMAT_ARGB32;
    } else if (info == (kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst) && space != nullptr) {
        format = CAIRO_FORMAT_RGB24;
    } else {
        return nullptr;
    }
    // 32767 is the largest side cairo's image surfaces allow.
    if (bits_per_component != 8 || width == 0 || height == 0 || width > 32767 || height > 32767)
        return nullptr;
    if (bytes_per_row == 0)
        bytes_per_row = size_t(cairo_format_stride_for_width(format, int(width)));
    // A caller's own stride must hold a full row, be a multiple of 4 for cairo and fit in an int.
    if (bytes_per_row < width * pixel_bytes || bytes_per_row % 4 != 0 || bytes_per_row > 0x7FFF'FFFF)
        return nullptr;
    bool owns = data == nullptr;
    // Memory made here starts as zeros, which is transparent black. Memory from the caller keeps
    // its contents, and the context draws over them without ever freeing it.
    if (owns && (data = std::calloc(height, bytes_per_row)) == nullptr)
        return nullptr;
    cairo_surface_t *surface = cairo_image_surface_create_for_data(static_cast<unsigned char *>(data), format,
                                                                   int(width), int(height), int(bytes_per_row));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        if (owns)
            std::free(data);
        return nullptr;
    }
    cairo_t *cairo = cairo_create(surface);
    // CoreGraphics' user space is y up from the bottom-left corner.
    cairo_matrix_t flip;
    // Maps y to height - y: in a context 100 high, y = 0 falls on device 100, the bottom edge, and
    // y = 30 on device 70.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, double(height));
    cairo_set_matrix(cairo, &flip);
    auto *context = new KvCGContext{1, surface, cairo, data, owns, true, width, height, bytes_per_row, info, {}, {}, {0, 0},
                                    CGColorSpaceRetain(space)};
    // The base state. KvCGState takes the last entry without a check, so the stack must never be
    // empty.
    context->states.emplace_back();
    return context;
}

void *CGBitmapContextGetData(CGContextRef context) {
    if (context == nullptr)
        return nullptr;
    // Finishes pending drawing so that the caller reads up-to-date pixels.
    cairo_surface_flush(context->surface);
    return context->data;
}

size_t CGBitmapContextGetWidth(CGContextRef context) {
    return FieldOf(context, &KvCGContext::width);
}

size_t CGBitmapContextGetHeight(CGContextRef context) {
    return FieldOf(context, &KvCGContext::height);
}

size_t CGBitmapContextGetBytesPerRow(CGContextRef context) {
    return FieldOf(context, &KvCGContext::bytes_per_row);
}

CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context) {
    return FieldOf(context, &KvCGContext::info);
}

// Takes a snapshot: the pixels are copied, so later drawing in the context does not change the
// image.
CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
    if (context == nullptr)
        return nullptr;
    cairo_surface_flush(context->surface);
    size_t size = context->bytes_per_row * context->height;
    void *copy = std::malloc(size);
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, context->data, size);
    // The provider owns the copy and frees it through the callback.
    CGDataProviderRef provider =
        CGDataProviderCreateWithData(copy, copy, size, [](void *info, const void *, size_t) { ReleaseMalloced(info); });
    CGColorSpaceRef space = context->info == kCGImageAlphaOnly ? nullptr : CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    CGImageRef image = CGImageCreate(context->width, context->height, 8, context->info == kCGImageAlphaOnly ? 8 : 32,
                                     context->bytes_per_row, space, context->info, provider, nullptr, true,
                                     kCGRenderingIntentDefault);
    // The image holds its own references by now. If it could not be made, dropping the provider
    // here frees the copy as well.
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return image;
}

CGContextRef CGContextRetain(CGContextRef context) {
    if (context != nullptr)
        context->references++;
    return context;
}

void CGContextRelease(CGContextRef context) {
    if (context == nullptr || --context->references != 0)
        return;
    // Unbalanced saves may have left several states, each holding its own mask reference.
    for (KvCGGState &state : context->states)
        if (state.mask != nullptr)
            cairo_pattern_destroy(state.mask);
    cairo_destroy(context->cairo);
    // Finishing cuts the surface off from the pixel memory before that is freed below. A surface
    // that belongs to a document is not finished, so its owner can go on using it; only this
    // context's reference is dropped.
    if (context->owns_surface)
        cairo_surface_finish(context->surface);
    cairo_surface_destroy(context->surface);
    if (context->owns_data)
        std::free(context->data);
    CGColorSpaceRelease(context->space);
    delete context;
}

// --- drawing ---------------------------------------------------------------

namespace {

cairo_operator_t BlendToCairo(CGBlendMode mode) {
    // Indexed by the blend mode's value, so the order must follow the CGBlendMode enum. Plain
    // copying, for instance, is entry 17, CAIRO_OPERATOR_SOURCE, which DrawConvertedInPlace looks
    // for.
    static const cairo_operator_t kOperators[] = {
        CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_SCREEN,
        CAIRO_OPERATOR_OVERLAY,     CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,
        CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,  CAIRO_OPERATOR_SOFT_LIGHT,
        CAIRO_OPERATOR_HARD_LIGHT,  CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
        CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
        CAIRO_OPERATOR_HSL_LUMINOSITY, CAIRO_OPERATOR_CLEAR,    CAIRO_OPERATOR_SOURCE,
        CAIRO_OPERATOR_IN,          CAIRO_OPERATOR_OUT,         CAIRO_OPERATOR_ATOP,
        CAIRO_OPERATOR_DEST_OVER,   CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_DEST_OUT,
        CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,
        // cairo has no darkening sum; the plain one is the nearest.
        CAIRO_OPERATOR_ADD,         CAIRO_OPERATOR_ADD,
    };
    // Modes outside the table draw normally.
    if (mode < 0 || size_t(mode) >= sizeof kOperators / sizeof kOperators[0])
        return CAIRO_OPERATOR_OVER;
    return kOperators[mode];
}

} // namespace

void KvCGDraw(CGContextRef context, bool fill) {
    cairo_t *cairo = context->cairo;
    KvCGGState &state = KvCGState(context);
    // The pixels may have been written directly through the context's data since cairo last drew,
    // so cairo must drop anything it remembers about them.
    cairo_surface_mark_dirty(context->surface);
    cairo_save(cairo);
    // Clipping and then painting, instead of filling, confines operators such as IN or SOURCE to
    // the shape. The clip uses the fill rule in force and uses up cairo's path; the restore at the
    // end lifts the clip but does not bring the path back.
    if (fill)
        cairo_clip(cairo);
    cairo_set_operator(cairo, state.op);
    if (state.mask == nullptr) {
        cairo_paint_with_alpha(cairo, state.alpha);
    } else {
        // The source is locked to the user space it was set in; the mask
        // pattern maps device pixels.
        cairo_identity_matrix(cairo);
        // cairo_mask takes no alpha, so the mask is first painted at the state's alpha into an
        // alpha-only group: coverage 0.5 at alpha 0.5 becomes 0.25. Popping the group restores the
        // caller's source, which is then drawn through the result.
        if (state.alpha < 1) {
            cairo_push_group_with_content(cairo, CAIRO_CONTENT_ALPHA);
            cairo_set_source(cairo, state.mask);
            cairo_paint_with_alpha(cairo, state.alpha);
            cairo_pattern_t *coverage = cairo_pop_group(cairo);
            cairo_mask(cairo, coverage);
            cairo_pattern_destroy(coverage);
        } else {
            cairo_mask(cairo, state.mask);
        }
    }
    cairo_restore(cairo);
}

void CGContextSaveGState(CGContextRef context) {
    if (context == nullptr)
        return;
    // cairo keeps the clip, transform and line settings, while the context's stack keeps what
    // cairo has no place for. Both are pushed here and popped together in CGContextRestoreGState.
    cairo_save(context->cairo);
    KvCGGState copy = KvCGState(context);
    // Each state on the stack owns one reference to its mask, so the copy needs another.
    if (copy.mask != nullptr)
        cairo_pattern_reference(copy.mask);
    context->states.push_back(copy);
}

void CGContextRestoreGState(CGContextRef context) {
    // The base state is not popped, so a restore without a save is ignored.
    if (context == nullptr || context->states.size() < 2)
        return;
    if (KvCGState(context).mask != nullptr)
        cairo_pattern_destroy(KvCGState(context).mask);
    context->states.pop_back();
    cairo_restore(context->cairo);
}

void CGContextScaleCTM(CGContextRef context, double sx, double sy) {
    // A zero factor cannot be inverted. It would put the cairo context into an error state that it
    // does not leave, and all later drawing would be lost.
    if (context != nullptr && sx != 0 && sy != 0)
        cairo_scale(context->cairo, sx, sy);
}

void CGContextTranslateCTM(CGContextRef context, double dx, double dy) {
    if (context != nullptr)
        cairo_translate(context->cairo, dx, dy);
}

void CGContextConcatCTM(CGContextRef context, CGAffineTransform t) {
    if (context == nullptr)
        return;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The inversion is only a test, for the same reason as the zero check in CGContextScaleCTM. It
    // overwrites the matrix, which is why it is filled in again below.
    if (cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS)
        return;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(context->cairo, &matrix);
}

CGAffineTransform CGContextGetCTM(CGContextRef context) {
    if (context == nullptr)
        return {1, 0, 0, 1, 0, 0};
    // The user space's map to y-up device pixels: the flip taken away.
    cairo_matrix_t matrix, flip;
    cairo_get_matrix(context->cairo, &matrix);
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, double(context->height));
    cairo_matrix_t ctm;
    // The context's matrix applies first, then the flip. In a fresh context the two flips cancel
    // to the identity. After a translation by (10, 20) at height 100, the origin goes to device
    // (10, 80) and back to (10, 20), so tx is 10 and ty is 20.
    cairo_matrix_multiply(&ctm, &matrix, &flip);
    return {ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0};
}

void CGContextSetAlpha(CGContextRef context, double alpha) {
    // Clamped to 0..1; NaN counts as fully opaque.
    if (context != nullptr)
        KvCGState(context).alpha = std::isnan(alpha) ? 1 : std::fmin(1, std::fmax(0, alpha));
}

void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode) {
    if (context != nullptr)
        KvCGState(context).op = BlendToCairo(mode);
}

void CGContextSetShouldAntialias(CGContextRef context, bool antialias) {
    if (context == nullptr)
        return;
    // cairo holds the setting as part of its saved state, so a restore brings the earlier one
    // back.
    KvCGState(context).antialias = antialias;
    cairo_set_antialias(context->cairo, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGContextSetRGBFillColor(CGContextRef context, double red, double green, double blue, double alpha) {
    if (context == nullptr)
        return;
    double *fill = KvCGState(context).fill;
    fill[0] = red, fill[1] = green, fill[2] = blue, fill[3] = alpha;
}

void CGContextClipToRect(CGContextRef context, CGRect rect) {
    CGContextClipToRects(context, &rect, 1);
}

// The new clip is the union of the rectangles, cut with the clip already in force. It can only
// shrink until a saved state is restored. The current path is lost.
void CGContextClipToRects(CGContextRef context, const CGRect *rects, size_t count) {
    if (context == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    cairo_new_path(cairo);
    for (size_t k = 0; k < count; k++)
        cairo_rectangle(cairo, rects[k].origin.x, rects[k].origin.y, rects[k].size.width, rects[k].size.height);
    // No rectangle clips everything away.
    if (count == 0)
        cairo_rectangle(cairo, 0, 0, 0, 0);
    cairo_clip(cairo);
    context->path.clear();
}

// Narrows the clip to the rectangle and keeps the image as a coverage pattern in the current
// state, where KvCGDraw applies it. The pattern is tied to device pixels, so later changes of the
// transform do not move it.
void CGContextClipToMask(CGContextRef context, CGRect rect, CGImageRef mask) {
    if (context == nullptr || mask == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    CGContextClipToRect(context, rect);
    cairo_surface_t *surface = ImageCreateSurface(mask);
    // Grey images mask by their lightness: take red as the coverage.
    bool grey = mask->bits_per_pixel == 32 && (mask->info & kCGBitmapAlphaInfoMask) >= kCGImageAlphaNoneSkipLast;
    if (grey && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t *alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, int(mask->width), int(mask->height));
        // Both surfaces are accessed through their memory, so cairo has to be done with them
        // first.
        cairo_surface_flush(surface);
        cairo_surface_flush(alpha);
        for (size_t y = 0; y < mask->height; y++)
            for (size_t x = 0; x < mask->width; x++) {
                uint32_t pixel;
                std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
                cairo_image_surface_get_data(alpha)[y * cairo_image_surface_get_stride(alpha) + x] = uint8_t(pixel >> 16);
            }
        cairo_surface_mark_dirty(alpha);
        cairo_surface_destroy(surface);
        surface = alpha;
    }
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    // The pattern holds its own reference to the surface.
    cairo_surface_destroy(surface);
    // Device pixels to mask pixels: the rectangle in user space, top row
    // at its top edge, taken through the current transform.
    cairo_save(cairo);
    cairo_translate(cairo, rect.origin.x, rect.origin.y + rect.size.height);
    // For a rectangle at (10, 20) of 40 by 30 and a mask of 80 by 60, the origin moves to (10, 50)
    // and the scale is 0.5 and -0.5. Mask pixel (0, 0) then falls on (10, 50), the top left, and
    // (80, 60) on (50, 20), the bottom right.
    cairo_scale(cairo, rect.size.width / double(mask->width), -rect.size.height / double(mask->height));
    cairo_matrix_t matrix;
    cairo_get_matrix(cairo, &matrix);
    cairo_restore(cairo);
    // cairo's pattern matrices run from the drawing's space to the pattern's, the opposite way to
    // the matrix just built.
    if (cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return;
    }
    cairo_pattern_set_matrix(pattern, &matrix);
    KvCGGState &state = KvCGState(context);
    if (state.mask != nullptr) {
        // Masks met one after another both apply.
        cairo_surface_t *both =
            cairo_image_surface_create(CAIRO_FORMAT_A8, int(context->width), int(context->height));
        cairo_t *combine = cairo_create(both);
        cairo_set_source(combine, state.mask);
        cairo_mask(combine, pattern);
        cairo_destroy(combine);
        cairo_pattern_destroy(pattern);
        // Drops this state's reference only; saved states that share the old mask keep theirs.
        cairo_pattern_destroy(state.mask);
        pattern = cairo_pattern_create_for_surface(both);
        cairo_surface_destroy(both);
    }
    state.mask = pattern;
}

// Makes the rectangle transparent within the clip. The state's alpha, operator and mask play no
// part.
void CGContextClearRect(CGContextRef context, CGRect rect) {
    if (context == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    cairo_surface_mark_dirty(context->surface);
    cairo_save(cairo);
    cairo_new_path(cairo);
    cairo_rectangle(cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_set_operator(cairo, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cairo);
    cairo_restore(cairo);
}

// The rectangle replaces any path under construction, and no path is left afterwards.
void CGContextFillRect(CGContextRef context, CGRect rect) {
    if (context == nullptr)
        return;
    cairo_t *cairo = context->cairo;
    cairo_new_path(cairo);
    cairo_rectangle(cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    const double *fill = KvCGState(context).fill;
    cairo_set_source_rgba(cairo, fill[0], fill[1], fill[2], fill[3]);
    KvCGDraw(context, true);
    cairo_new_path(cairo);
    context->path.clear();
}

namespace {

// An opaque image copied over the whole of an opaque context of its size,
// as a conversion of colours does: converted straight into its pixels.
bool DrawConvertedInPlace(CGContextRef context, CGRect rect, CGImageRef image) {
    // Returns true when the image has been drawn. On false nothing has been changed and
    // CGContextDrawImage takes its usual route.
    const KvCGGState &state = KvCGState(context);
    CGBitmapInfo alpha = image->info & kCGBitmapAlphaInfoMask;
    bool little = (image->info & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    bool opaque_layout = IsCmyk(image) || (little && alpha == kCGImageAlphaNoneSkipFirst);
    // The image must replace every pixel exactly: copy operator, full alpha, no mask, the same
    // size and the rectangle at the origin. A context without pixel memory, such as a document
    // page, is ruled out here too.
    if (!opaque_layout || state.op != CAIRO_OPERATOR_SOURCE || state.alpha != 1 || state.mask != nullptr ||
        context->data == nullptr || context->info != (kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst) ||
        image->width != context->width || image->height != context->height || rect.origin.x != 0 ||
        rect.origin.y != 0 || rect.size.width != double(image->width) || rect.size.height != double(image->height) ||
        !KvCGColorSpacesNeedConversion(image->space, context->space))
        return false;
    // The transform must still be the one CGBitmapContextCreate set. The bytes are compared, so
    // even a tiny difference takes the usual route.
    cairo_matrix_t matrix, flip;
    cairo_get_matrix(context->cairo, &matrix);
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, double(context->height));
    if (std::memcmp(&matrix, &flip, sizeof matrix) != 0)
        return false;
    // A clip whose bounds are smaller than the image would be ignored by writing pixels directly.
    double x1, y1, x2, y2;
    cairo_clip_extents(context->cairo, &x1, &y1, &x2, &y2);
    if (x1 > 0 || y1 > 0 || x2 < double(image->width) || y2 < double(image->height))
        return false;
    cairo_surface_flush(context->surface);
    // The converter refuses only before it writes, so a failure leaves the context's pixels
    // untouched for the usual route.
    if (!KvCGColorSpaceConvertPixels(image->space, context->space,
                                     IsCmyk(image) ? KvCGPixelLayout::kCmyk : KvCGPixelLayout::kOpaque,
                                     image->provider->data, image->bytes_per_row, context->data,
                                     context->bytes_per_row, image->width, image->height))
        return false;
    cairo_surface_mark_dirty(context->surface);
    return true;
}

} // namespace

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
    // An empty rectangle would mean a scale of zero, which cairo treats as an error.
    if (context == nullptr || image == nullptr || rect.size.width == 0 || rect.size.height == 0)
        return;
    if (DrawConvertedInPlace(context, rect, image))
        return;
    // Null here means that no conversion is needed or that none could be made; in both cases the
    // image's own values are drawn.
    cairo_surface_t *surface = ImageCreateConvertedSurface(image, context->space);
    if (surface == nullptr)
        surface = ImageCreateSurface(image);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // Attaches the original JPEG so that a document surface can embed it instead of the decoded
    // pixels. The surface then needs its own provider reference, which the callback releases. It
    // is taken only on success, because after a failure the callback is not called.
    if (image->jpeg != nullptr &&
        cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG,
                                    static_cast<const unsigned char *>(image->jpeg->data), image->jpeg->size,
                                    [](void *provider) { CGDataProviderRelease(static_cast<CGDataProviderRef>(provider)); },
                                    image->jpeg) == CAIRO_STATUS_SUCCESS)
        CGDataProviderRetain(image->jpeg);
    cairo_t *cairo = context->cairo;
    cairo_save(cairo);
    // The image's top row goes to the rectangle's top edge.
    cairo_translate(cairo, rect.origin.x, rect.origin.y + rect.size.height);
    // A 200 by 100 image drawn into 50 by 50 at the origin moves to (0, 50) and scales by 0.25 and
    // -0.5, so from here on the drawing is in image pixels with row 0 on top.
    cairo_scale(cairo, rect.size.width / double(image->width), -rect.size.height / double(image->height));
    cairo_new_path(cairo);
    cairo_rectangle(cairo, 0, 0, double(image->width), double(image->height));
    cairo_set_source_surface(cairo, surface, 0, 0);
    // The filter and extend belong to the source pattern, so they are set after
    // cairo_set_source_surface, which makes a new one.
    cairo_pattern_set_filter(cairo_get_source(cairo), image->interpolate ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Padding would make a PDF redraw the picture, losing its JPEG.
    cairo_pattern_set_extend(cairo_get_source(cairo), image->jpeg != nullptr ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    KvCGDraw(context, true);
    cairo_new_path(cairo);
    cairo_restore(cairo);
    cairo_surface_destroy(surface);
}

void CGContextBeginPath(CGContextRef context) {
    if (context == nullptr)
        return;
    cairo_new_path(context->cairo);
    context->path.clear();
}

void CGContextMoveToPoint(CGContextRef context, double x, double y) {
    if (context == nullptr)
        return;
    // Path calls go to cairo for drawing and to the list for KvCGContextCopyPath. The list keeps
    // the coordinates as they were passed, before the transform.
    cairo_move_to(context->cairo, x, y);
    context->path.push_back({KvCGPathElement::kMove, {{x, y}}});
}

void CGContextAddLineToPoint(CGContextRef context, double x, double y) {
    if (context == nullptr)
        return;
    cairo_line_to(context->cairo, x, y);
    context->path.push_back({KvCGPathElement::kLine, {{x, y}}});
}

void CGContextAddCurveToPoint(CGContextRef context, double c1x, double c1y, double c2x, double c2y, double x,
                              double y) {
    if (context == nullptr)
        return;
    cairo_curve_to(context->cairo, c1x, c1y, c2x, c2y, x, y);
    context->path.push_back({KvCGPathElement::kCurve, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
}

void CGContextClosePath(CGContextRef context) {
    if (context == nullptr)
        return;
    cairo_close_path(context->cairo);
    context->path.push_back({KvCGPathElement::kClose, {}});
}

bool CGContextIsPathEmpty(CGContextRef context) {
    // Judged by the recorded list, so a lone move already makes the path non-empty.
    return context == nullptr || KvCGContextCopyPath(context).empty();
}

CGPoint CGContextGetPathCurrentPoint(CGContextRef context) {
    CGPoint point = {0, 0};
    // Comes from cairo, which gives it in the present user space. Without a current point the
    // answer is (0, 0).
    if (context != nullptr && cairo_has_current_point(context->cairo))
        cairo_get_current_point(context->cairo, &point.x, &point.y);
    return point;
}

std::vector<KvCGPathElement> KvCGContextCopyPath(CGContextRef context) {
    return context != nullptr ? context->path : std::vector<KvCGPathElement>();
}

void CGContextFillPath(CGContextRef context) {
    if (context == nullptr)
        return;
    const double *fill = KvCGState(context).fill;
    cairo_set_source_rgba(context->cairo, fill[0], fill[1], fill[2], fill[3]);
    // Set explicitly, since the clip in KvCGDraw follows whichever rule cairo holds.
    cairo_set_fill_rule(context->cairo, CAIRO_FILL_RULE_WINDING);
    KvCGDraw(context, true);
    cairo_new_path(context->cairo);
    context->path.clear();
}

void CGContextFlush(CGContextRef context) {
    if (context != nullptr)
        cairo_surface_flush(context->surface);
}
