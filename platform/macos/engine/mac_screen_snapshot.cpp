/*
 * Captures part of the screen with CGWindowListCreateImage and turns the picture into an engine
 * bitmap. Both entry points end in CaptureScreenArea, which pumps the window server before it
 * captures and hands the image to CaptureToBitmap. An area in engine coordinates is first shifted
 * by the origin of screen 0, while a dragged selection is used just as it was tracked.
 */
#include "platform/macos/engine/mac_screen_snapshot.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/engine/mac_screens.h"
#include "platform/macos/standin/window_capture_standin.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// The window server puts on screen what was drawn before it answers.
void WaitForDisplay() { KvStandinWindowPump(); }

// Takes over the image and releases it on each path, so the caller must not use it afterwards. The
// bitmap returned is the caller's.
KvImageBitmap *CaptureToBitmap(CGImageRef image, uint32_t width, uint32_t height) {
    if (image == nullptr)
        return nullptr;
    KvImageBitmap *bitmap = nullptr;
    CGContextRef context = nullptr;
    if (width == 0 || height == 0 || !KvImageBitmapCreate(width, height, bitmap)) {
        CGImageRelease(image);
        return nullptr;
    }
    // Drawing blends over what the bitmap holds, so leftover memory would show through transparent
    // parts.
    KvImageBitmapClear(bitmap);
    KvGRaster raster{kKvGRasterFormatPremultipliedARGB, bitmap->width, bitmap->height, bitmap->stride, bitmap->data};
    if (!KvMacCGBitmapContextCreateForRaster(raster, context)) {
        CGImageRelease(image);
        KvImageBitmapFree(bitmap);
        return nullptr;
    }
    double imageWidth = double(CGImageGetWidth(image)), imageHeight = double(CGImageGetHeight(image));
    // The image is drawn at its own pixel size and the context scales it: 200 pixels into a width
    // of 100 gives a factor of 0.5.
    CGContextScaleCTM(context, width / imageWidth, height / imageHeight);
    CGContextDrawImage(context, CGRectMake(0, 0, imageWidth, imageHeight), image);
    CGContextRelease(context);
    CGImageRelease(image);
    KvImageBitmapCheckTransparency(bitmap);
    // Core Graphics drew premultiplied colours. Opaque pixels are the same in both forms, so only
    // a bitmap with transparency is converted.
    if (bitmap->has_transparency)
        KvImageBitmapUnpremultiply(bitmap);
    return bitmap;
}

// The area in top-left screen points of the main display.
KvImageBitmap *CaptureScreenArea(const KvRectangle &area, const KvPoint *size) {
    // A negative side would become a huge number in the unsigned casts below.
    if (size != nullptr && (size->x <= 0 || size->y <= 0))
        return nullptr;
    WaitForDisplay();
    CGImageRef image = CGWindowListCreateImage(CGRectMake(area.x, area.y, area.width, area.height),
                                               kCGWindowListOptionOnScreenOnly, kCGNullWindowID,
                                               kCGWindowImageDefault);
    return CaptureToBitmap(image, size != nullptr ? uint32_t(size->x) : area.width,
                           size != nullptr ? uint32_t(size->y) : area.height);
}

} // namespace

KvImageBitmap *KvPlatformScreenSnapshot(const KvRectangle &area, const KvPoint *size) {
    KvRectangle origin = KvPlatformGetScreenViewport(0);
    KvRectangle onScreen{int16_t(area.x - origin.x), int16_t(area.y - origin.y), area.width, area.height};
    return CaptureScreenArea(onScreen, size);
}

KvImageBitmap *KvPlatformScreenSnapshotOfUserArea(const KvPoint *size) {
    KvPoint start{0, 0}, current{0, 0};
    KvStandinSnapshotWindowTrack(start, current);
    // The drag may go in any direction: from (300, 200) to (100, 250) selects 200 by 50 at (100,
    // 200).
    int32_t width = std::abs(int32_t(current.x) - start.x), height = std::abs(int32_t(current.y) - start.y);
    KvRectangle selection{std::min(start.x, current.x), std::min(start.y, current.y), uint16_t(width),
                          uint16_t(height)};
    // A drag straight along one axis also has an empty side and is treated like a click.
    if (selection.width != 0 && selection.height != 0)
        return CaptureScreenArea(selection, size);
    const KvDisplayInfo *displays = nullptr;
    if (g_screen == nullptr || g_screen->getDisplays(false, displays) == 0 || displays == nullptr)
        return nullptr;
    return KvPlatformScreenSnapshot(displays[0].viewport, size);
}
