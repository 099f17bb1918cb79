// The CoreGraphics stand-in's colour spaces, shared by its drawing files.
#pragma once

#include <cstddef>
#include <lcms2.h>

#include "platform/macos/standin/cg_standin.h"

struct KvCGColorSpace {
    int references;
    size_t components;
    CGColorSpaceModel model;
    // Owned; null for the sRGB spaces, which share one, and for spaces
    // whose colours are not known.
    cmsHPROFILE profile;
    bool srgb;
};

enum class KvCGPixelLayout {
    // Bytes C, M, Y, K.
    kCmyk,
    // 0xAARRGGBB words, the alpha byte ignored.
    kOpaque,
    // 0xAARRGGBB words, premultiplied.
    kPremultiplied,
};

// True when drawing from one space into the other changes the values:
// both have profiles and they are not the same colours.
bool KvCGColorSpacesNeedConversion(CGColorSpaceRef from, CGColorSpaceRef to);
// Rows of pixels in `from`'s colours to 0xAARRGGBB words in `to`'s: the
// alpha is copied (255 for CMYK). Source and target may be the same rows
// when both are 32-bit words. False when no transform can be made.
bool KvCGColorSpaceConvertPixels(CGColorSpaceRef from, CGColorSpaceRef to, KvCGPixelLayout layout,
                                 const void *source, size_t source_stride, void *target, size_t target_stride,
                                 size_t width, size_t height);
