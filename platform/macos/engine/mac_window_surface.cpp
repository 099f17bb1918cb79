// One repaint of a stand-in window.
#include "platform/macos/engine/mac_window_surface.h"

#include <cmath>
#include <cstdlib>

#include "platform/macos/engine/mac_cg_images.h"

namespace {

// Points to the device pixels that cover them.
KvGIntegerRectangle ToPixels(const KvGIntegerRectangle &points, float scale) {
    // Rounds outwards, so a partly covered pixel is included: at scale 1.5, x 1 and width 1 run
    // from 1.5 to 3, giving left 1 and width 2. The sums are 64-bit so that x + width cannot wrap.
    int64_t left = int64_t(std::floor(points.x * double(scale)));
    int64_t top = int64_t(std::floor(points.y * double(scale)));
    int64_t right = int64_t(std::ceil((int64_t(points.x) + points.width) * double(scale)));
    int64_t bottom = int64_t(std::ceil((int64_t(points.y) + points.height) * double(scale)));
    if (right <= left || bottom <= top)
        return KvGIntegerRectangleMake(0, 0, 0, 0);
    return KvGIntegerRectangleMake(int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top));
}

// The library's blend modes by index, as the window context names them.
constexpr CGBlendMode kBlendModes[] = {
    kCGBlendModeClear,      kCGBlendModeCopy,           kCGBlendModeNormal,          kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,  kCGBlendModeSourceAtop,     kCGBlendModeDestinationOver, kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut, kCGBlendModeDestinationAtop, kCGBlendModeXOR,         kCGBlendModePlusDarker,
    kCGBlendModePlusLighter, kCGBlendModeMultiply,      kCGBlendModeScreen,          kCGBlendModeOverlay,
    kCGBlendModeDarken,     kCGBlendModeLighten,        kCGBlendModeColorDodge,      kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,  kCGBlendModeHardLight,      kCGBlendModeDifference,      kCGBlendModeExclusion,
    kCGBlendModeHue,        kCGBlendModeSaturation,     kCGBlendModeColor,           kCGBlendModeLuminosity,
};

} // namespace

// A mask forces the surface to be non-opaque, because masking needs an alpha channel in the
// buffer. The graphics state saved here is restored by the destructor, which also removes the mask
// clip that lockTarget may have added.
KvMacWindowSurface::KvMacWindowSurface(CGContextRef window, uint32_t windowHeightPixels, KvGRegionRef region,
                                       float scale, bool opaque, CGImageRef mask)
    : m_window(CGContextRetain(window)), m_mask(mask != nullptr ? CGImageRetain(mask) : nullptr),
      m_windowHeight(windowHeightPixels), m_scale(scale), m_opaque(opaque && mask == nullptr) {
    m_bounds = ToPixels(KvGRegionGetBounds(region), scale);
    CGContextSaveGState(m_window);
}

// The buffer reaches the window only here, so flush must run before the saved state and the
// context are given up.
KvMacWindowSurface::~KvMacWindowSurface() {
    flush();
    CGContextRestoreGState(m_window);
    CGContextRelease(m_window);
    if (m_mask != nullptr)
        CGImageRelease(m_mask);
}

// In a window 100 pixels high, a rectangle at y 10 with height 20 has its lower edge at 100 - 30 =
// 70.
CGRect KvMacWindowSurface::flipped(double x, double y, double width, double height) const {
    return CGRectMake(x, double(m_windowHeight) - (y + height), width, height);
}

bool KvMacWindowSurface::lock() { return m_window != nullptr; }
void KvMacWindowSurface::unlock() {}

// The locked area may be smaller than the one asked for, so callers must go by r_locked. False
// when the area misses the bounds or the buffer cannot be had.
bool KvMacWindowSurface::lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster,
                                    KvGIntegerRectangle &r_locked) {
    if (m_bounds.width == 0 || m_bounds.height == 0)
        return false;
    // One zeroed buffer serves the whole repaint, so later locks see what earlier ones drew.
    if (m_raster.pixels == nullptr) {
        uint64_t bytes = uint64_t(m_bounds.width) * m_bounds.height * 4;
        // Keeps the byte count, and with it the 32-bit stride, from overflowing.
        if (bytes > UINT32_MAX)
            return false;
        void *pixels = std::calloc(1, size_t(bytes));
        if (pixels == nullptr)
            return false;
        m_raster = KvGRaster{m_opaque ? kKvGRasterFormatXRGB : kKvGRasterFormatPremultipliedARGB, m_bounds.width,
                             m_bounds.height, m_bounds.width * 4, pixels};
    }
    KvGIntegerRectangle locked = KvGIntegerRectangleIntersection(area, m_bounds);
    if (locked.width == 0 || locked.height == 0)
        return false;
    r_raster = m_raster;
    r_raster.width = locked.width;
    r_raster.height = locked.height;
    // The part shares the buffer and its full stride. With bounds at (10, 5) and 100 wide, an area
    // at (12, 6) starts 2 * 4 + 400 = 408 bytes in.
    r_raster.pixels = static_cast<uint8_t *>(m_raster.pixels) + size_t(locked.x - m_bounds.x) * 4 +
                      size_t(m_raster.stride) * size_t(locked.y - m_bounds.y);
    r_locked = locked;
    return true;
}

// Nothing to copy back: the caller wrote into the buffer itself, which waits for flush.
void KvMacWindowSurface::unlockPixels(const KvGIntegerRectangle &, const KvGRaster &) {}

// Draws into the same buffer as lockPixels. On success the caller holds the context until
// unlockGraphics releases it.
bool KvMacWindowSurface::lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) {
    KvGRaster raster;
    KvGIntegerRectangle locked;
    if (!lockPixels(area, raster, locked))
        return false;
    KvGContextRef context;
    if (!KvGContextCreateWithRaster(raster, &context))
        return false;
    // The raster's first pixel is the locked corner, so shifting by it lets the caller keep
    // drawing in window coordinates.
    KvGContextTranslateCTM(context, -float(locked.x), -float(locked.y));
    KvGContextClipToRect(context, KvGRectangle{float(locked.x), float(locked.y), float(locked.width),
                                               float(locked.height)});
    r_context = context;
    return true;
}

void KvMacWindowSurface::unlockGraphics(const KvGIntegerRectangle &, KvGContextRef context) {
    KvGContextRelease(context);
}

// Each successful call must be paired with unlockTarget, which pops the state saved here.
bool KvMacWindowSurface::lockTarget(int32_t kind, void *&r_target) {
    if (kind != kKvStackSurfaceTargetPlatformContext || m_window == nullptr)
        return false;
    // The first drawing straight into the window clears what the mask
    // leaves out, then stays inside the mask.
    if (m_maskPending) {
        // The clip is set before the state is saved below, so unlockTarget does not undo it and it
        // holds for later targets too. That is why once is enough.
        m_maskPending = false;
        if (m_mask != nullptr) {
            CGContextClearRect(m_window, flipped(m_bounds.x, m_bounds.y, m_bounds.width, m_bounds.height));
            double width = double(CGImageGetWidth(m_mask)), height = double(CGImageGetHeight(m_mask));
            CGContextClipToMask(m_window, flipped(0, 0, width, height), m_mask);
        }
    }
    // The stand-in's window context is in device pixels already.
    CGContextSaveGState(m_window);
    r_target = m_window;
    return true;
}

void KvMacWindowSurface::unlockTarget() { CGContextRestoreGState(m_window); }

// Draws straight into the window, not the buffer. Empty sources and unknown blend modes count as
// done and return true; false means only that the target could not be locked.
bool KvMacWindowSurface::composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source,
                                   float opacity, int32_t blendMode) {
    // Written as !(x > 0) so that NaN is turned away as well, before the divisions below.
    if (image == nullptr || !(source.width > 0) || !(source.height > 0) || blendMode < 0 ||
        blendMode >= int32_t(sizeof(kBlendModes) / sizeof(kBlendModes[0])))
        return true;
    // The whole image placed so that the source lands on the destination.
    double kx = destination.width / double(source.width), ky = destination.height / double(source.height);
    uint32_t width = KvGImageGetWidth(image), height = KvGImageGetHeight(image);
    // A source at x 10, 20 wide, going to x 100, 40 wide, gives kx 2 and placedX 80: the source's
    // left edge lands at 80 + 10 * 2 = 100.
    double placedX = destination.x - source.x * kx, placedY = destination.y - source.y * ky;
    double placedWidth = width * kx, placedHeight = height * ky;
    void *target = nullptr;
    if (!lockTarget(kKvStackSurfaceTargetPlatformContext, target))
        return false;
    // The whole image is drawn, so this clip hides what lies outside the source part.
    KvGIntegerRectangle clip = KvGRectangleGetIntegerBounds(destination);
    CGContextClipToRect(m_window, flipped(clip.x, clip.y, clip.width, clip.height));
    CGImageRef picture = nullptr;
    // If the picture cannot be made the drawing is skipped, but the target is still unlocked.
    if (KvMacCGImageCreateFromGImageSRGB(image, KvGIntegerRectangleMake(0, 0, width, height), false, picture)) {
        CGRect placed = flipped(placedX, placedY, placedWidth, placedHeight);
        CGContextSaveGState(m_window);
        CGContextClipToRect(m_window, placed);
        CGContextSetAlpha(m_window, opacity);
        CGContextSetBlendMode(m_window, kBlendModes[blendMode]);
        CGContextDrawImage(m_window, placed, picture);
        CGContextRestoreGState(m_window);
        CGImageRelease(picture);
    }
    unlockTarget();
    return true;
}

// Needs the four-channel premultiplied buffer, which the constructor ensures by dropping opaque
// when there is a mask.
void KvMacWindowSurface::applyMask() {
    // Premultiplied pixels: every channel takes the mask's coverage.
    for (uint32_t y = 0; y < m_raster.height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(m_raster.pixels) + size_t(y) * m_raster.stride);
        for (uint32_t x = 0; x < m_raster.width; x++) {
            // The buffer starts at the bounds' corner and the mask at the window's, hence the
            // offset.
            uint32_t coverage = KvCGImageGetPixel(m_mask, size_t(m_bounds.x) + x, size_t(m_bounds.y) + y) >> 24;
            uint32_t pixel = row[x], scaled = 0;
            // Adding 127 rounds to nearest: 200 at coverage 128 gives 25727 / 255 = 100. Coverage
            // 255 leaves a channel as it was and 0 clears it.
            for (uint32_t shift = 0; shift < 32; shift += 8)
                scaled |= (((pixel >> shift) & 0xFF) * coverage + 127) / 255 << shift;
            row[x] = scaled;
        }
    }
}

// Does nothing when no pixels were ever locked, as when all drawing went straight to the window.
void KvMacWindowSurface::flush() {
    if (m_raster.pixels == nullptr)
        return;
    if (m_mask != nullptr)
        applyMask();
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    CGImageRef image = space != nullptr
                           ? KvMacRasterCreateCGImage(m_raster,
                                                      KvGIntegerRectangleMake(0, 0, m_raster.width, m_raster.height),
                                                      space, false, false)
                           : nullptr;
    if (image != nullptr) {
        // The window's context has its origin at the bottom left.
        CGRect bounds = flipped(m_bounds.x, m_bounds.y, m_bounds.width, m_bounds.height);
        CGContextSaveGState(m_window);
        CGContextClipToRect(m_window, bounds);
        CGContextSetAlpha(m_window, 1);
        // Copy replaces the window's pixels, alpha included, instead of blending over them, so
        // cleared pixels come out transparent.
        CGContextSetBlendMode(m_window, kCGBlendModeCopy);
        CGContextDrawImage(m_window, bounds, image);
        CGContextRestoreGState(m_window);
        CGImageRelease(image);
    }
    CGColorSpaceRelease(space);
    // Freed only after the image over these pixels is released; the null marks the buffer as gone.
    std::free(m_raster.pixels);
    m_raster.pixels = nullptr;
}
