// The display device over the stand-in's windows.
#include "platform/macos/engine/mac_screen.h"

#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"
#include "engine/core/native_layer_platform.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/system_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_name.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_abort_key.h"
#include "platform/macos/engine/mac_backdrop.h"
#include "platform/macos/engine/mac_font_files.h"
#include "platform/macos/engine/mac_keyboard_events.h"
#include "platform/macos/engine/mac_menu_bridge.h"
#include "platform/macos/engine/mac_menus.h"
#include "platform/macos/engine/mac_mouse_state.h"
#include "platform/macos/engine/mac_native_layer.h"
#include "platform/macos/engine/mac_screen_snapshot.h"
#include "platform/macos/engine/mac_screens.h"
#include "platform/macos/engine/mac_stack_windows.h"
#include "platform/macos/engine/mac_system_values.h"
#include "platform/macos/engine/mac_window_masks.h"
#include "platform/macos/engine/mac_window_events.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/x11/x11_bridge.h"

namespace {

// Features are numbered from 0, so hasFeature says yes to 0 through 3.
constexpr uint32_t kFeatureCount = 4;

// Each output pixel is the mean of the store pixels its box covers, so a
// store at backing scale 2 comes back at point size exactly where the
// content is aligned to points. An opaque store's alpha byte means nothing;
// a masked window's store is premultiplied and keeps its alpha.
void ScaleInto(const uint32_t *store, uint32_t storeStride, double left, double top, double width, double height,
               bool withAlpha, KvImageBitmap *bitmap) {
    // Store pixels per output pixel. A 200 pixel wide area drawn into 100 gives a step of 2, so
    // output column 3 averages store columns 6 and 7.
    double stepX = width / bitmap->width;
    double stepY = height / bitmap->height;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        int64_t y0 = int64_t(std::floor(top + y * stepY));
        // Rounding outwards gives partly covered pixels full weight: with a step of 1.5, output 0
        // takes pixels 0 and 1 and output 1 takes pixels 1 and 2. The max keeps at least one row
        // in the box, so count below is never zero.
        int64_t y1 = std::max(y0 + 1, int64_t(std::ceil(top + (y + 1) * stepY)));
        for (uint32_t x = 0; x < bitmap->width; x++) {
            int64_t x0 = int64_t(std::floor(left + x * stepX));
            int64_t x1 = std::max(x0 + 1, int64_t(std::ceil(left + (x + 1) * stepX)));
            uint64_t alpha = 0, red = 0, green = 0, blue = 0, count = 0;
            for (int64_t sy = y0; sy < y1; sy++)
                for (int64_t sx = x0; sx < x1; sx++) {
                    uint32_t pixel = store[size_t(sy) * storeStride + size_t(sx)];
                    // Averaging premultiplied channels weights each colour by its alpha, so clear
                    // pixels do not darken the edges once the result is unpremultiplied.
                    alpha += withAlpha ? pixel >> 24 : 0xFF;
                    red += (pixel >> 16) & 0xFF;
                    green += (pixel >> 8) & 0xFF;
                    blue += pixel & 0xFF;
                    count++;
                }
            // Adding half the count rounds to nearest: samples 10, 10, 11 and 11 sum to 42, and
            // (42 + 2) / 4 gives 11.
            bitmap->data[size_t(y) * bitmap->width + x] =
                uint32_t((alpha + count / 2) / count) << 24 | uint32_t((red + count / 2) / count) << 16 | uint32_t((green + count / 2) / count) << 8 |
                uint32_t((blue + count / 2) / count);
        }
    }
}

} // namespace

// Works in two units: area and frame are in points, the store is in device pixels. A null result
// covers a missing window, an empty area, a bad size and a failed allocation.
KvImageBitmap *KvMacWindowSnapshot(uint32_t number, const KvRectangle *area, const KvPoint *size, bool transparent) {
    KvRectangle frame;
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(number);
    if (store == nullptr || !KvStandinWindowGetContentFrame(number, frame))
        return nullptr;
    // The area is in content coordinates, so the frame's own position on the screen is dropped. An
    // area with either side zero means the whole content.
    KvRectangle captured{0, 0, frame.width, frame.height};
    if (area != nullptr && area->width != 0 && area->height != 0)
        captured = KvRectangleIntersect(*area, captured);
    if (captured.width == 0 || captured.height == 0)
        return nullptr;
    if (size != nullptr && (size->x <= 0 || size->y <= 0))
        return nullptr;
    // At scale 2 an area at 10,20 of 100 by 50 points reads the store from 20,40 over 200 by 100
    // pixels and, with no size given, makes a 100 by 50 bitmap.
    double scale = KvStandinWindowGetBackingScale(number);
    double left = captured.x * scale, top = captured.y * scale;
    double width = captured.width * scale, height = captured.height * scale;
    // The store may be a pixel short of the frame times the scale.
    width = std::min(width, double(store->getWidth()) - left);
    // Also keeps ScaleInto, which does no bounds check of its own, from reading past the last row.
    height = std::min(height, double(store->getHeight()) - top);
    if (width <= 0 || height <= 0)
        return nullptr;
    // The requested size is taken as it is, so a different aspect ratio stretches the picture.
    uint32_t outWidth = size != nullptr ? uint32_t(size->x) : captured.width;
    uint32_t outHeight = size != nullptr ? uint32_t(size->y) : captured.height;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(outWidth, outHeight, bitmap))
        return nullptr;
    // Either the caller's flag or a mask on the window makes the store's alpha count; otherwise
    // ScaleInto writes 0xFF throughout.
    bool masked = transparent || KvStandinWindowGetMask(number) != nullptr;
    ScaleInto(store->getPixels(), store->getWidth(), left, top, width, height, masked, bitmap);
    bitmap->has_transparency = false;
    bitmap->has_alpha = false;
    if (masked) {
        KvImageBitmapCheckTransparency(bitmap);
        // Done after the scaling, because the averages need premultiplied values.
        KvImageBitmapUnpremultiply(bitmap);
    }
    return bitmap;
}

// The drag image and its offset are not used.
uint32_t KvMacScreen::dragAndDrop(KvWindowId window, uint32_t allowed, KvImageBitmap *, const KvPoint *) {
    return KvMacRunPlatformDrag(window, allowed);
}

void KvMacScreen::grabPointer(KvWindowId window) { KvPlatformGrabPointer(uint32_t(window)); }

void KvMacScreen::ungrabPointer() { KvPlatformUngrabPointer(); }

bool KvMacScreen::getMouseButtonState(uint16_t button) {
    // The window server knows the buttons while no event of them came.
    uint32_t pressed = 0;
    // The server's mask has bit 2 for the right button and bit 4 for the middle one, the reverse
    // of the engine's numbering, where 2 is middle and 3 is right.
    if (KvStandinPressedMouseButtons(pressed)) {
        if (button == 0)
            return pressed != 0;
        // Other buttons map straight to their bit, so button 4 tests 8. Numbers above 16 give an
        // empty mask and read as up, which also keeps the shift in range.
        uint32_t bit = button == 2 ? 4 : button == 3 ? 2 : button <= 16 ? 1u << (button - 1) : 0;
        return (pressed & bit) != 0;
    }
    if (button == 0)
        return g_mouseButtons != 0;
    // The state left by window events already uses engine numbering, so no swap is needed here.
    // The range test must come before the shift.
    return button <= 16 && (g_mouseButtons & (1u << (button - 1))) != 0;
}

uint16_t KvMacScreen::queryModifiers() { return g_lastModifiers; }

bool KvMacScreen::getAbortKey() {
    if (!KvPlatformGetAbortKeyPressed())
        return false;
    if (g_allowInterrupts)
        return true;
    // Scripts that forbid interrupts learn of it through the interrupt.
    g_interrupt = 1;
    return false;
}

bool KvMacScreen::isTripleClick() { return g_tripleClick; }

bool KvMacScreen::hasFeature(uint32_t feature) { return feature < kFeatureCount; }

// The base device opens first, and nothing of this one is started if that fails. Everything set up
// here is taken down again in close.
bool KvMacScreen::open() {
    if (!KvScreen::open())
        return false;
    KvX11BridgeStart();
    int32_t blink = 0;
    // The blink rate is replaced only when the system has a value for it.
    if (KvPlatformGetSystemProperty(kKvMacSystemValueBlinkPeriod, kKvMacSystemValueInt, &blink))
        g_blinkRate = uint32_t(blink);
    KvPlatformGetSystemProperty(kKvMacSystemValueHiliteColor, kKvMacSystemValueColor, &g_hiliteColor);
    KvPlatformGetSystemProperty(kKvMacSystemValueAccentColor, kKvMacSystemValueColor, &g_accentColor);
    // The main screen's work area bounds windows until a script says else.
    clearDisplays();
    // Read after the display cache is emptied. constrainWindowRect uses this rectangle for modes
    // below 5.
    g_windowBoundingRect = KvPlatformGetScreenWorkarea(0);
    // Installs the tables through which the engine reaches stack windows and native layers on this
    // platform.
    g_stackWindowPlatform = KvMacStackWindowsGet();
    g_nativeLayerPlatform = KvMacNativeLayersGet();
    KvMacMenusOpen();
    return true;
}

// Releases this device's own menus, cursors and backdrop before the base device closes, and stops
// the bridge last.
bool KvMacScreen::close(bool force) {
    KvMacMenusClose();
    freeCursors();
    KvMacBackdropClose();
    KvPlatformResetMouseState();
    KvMacKeyboardReset();
    // Cleared only while it is still this device's table, so one installed by someone else is left
    // in place.
    if (g_stackWindowPlatform == KvMacStackWindowsGet())
        g_stackWindowPlatform = nullptr;
    if (g_nativeLayerPlatform == KvMacNativeLayersGet())
        g_nativeLayerPlatform = nullptr;
    // The result is held back so that the bridge stops even when the base close reports failure.
    bool closed = KvScreen::close(force);
    KvX11BridgeStop();
    return closed;
}

// The working area follows the bar, so the displays are read again.
void KvMacScreen::hideMenuBar() {
    KvPlatformHideMenubar();
    clearDisplays();
}

void KvMacScreen::showMenuBar() {
    KvPlatformShowMenubar();
    clearDisplays();
}

void KvMacScreen::updateMenuBar(bool force) {
    KvScreen::updateMenuBar(force);
    KvMacUpdateMenuBar();
}

void KvMacScreen::setIconMenu(KvStringRef menu) { KvMacSetIconMenu(menu); }

// The cache never expires by itself; clearDisplays empties it when something changes, such as the
// menu bar being shown or hidden.
bool KvMacScreen::isDisplayCacheValid() { return true; }
uint16_t KvMacScreen::getWidth() { return KvPlatformGetScreenViewport(0).width; }
uint16_t KvMacScreen::getHeight() { return KvPlatformGetScreenViewport(0).height; }

bool KvMacScreen::fetchDisplays(bool, KvDisplayInfo *&r_displays, uint32_t &r_count) {
    return KvMacFetchDisplays(r_displays, r_count);
}

void KvMacScreen::constrainWindowRect(KvRectangle &x_rect, bool titleBar, uint32_t mode, bool resizable) {
    KvRectangle area = g_windowBoundingRect;
    // Modes from 5 up are held to the work area of the display nearest the window instead of the
    // global bounds. With no display found the rectangle is left as it was.
    if (mode >= 5) {
        const KvDisplayInfo *nearest = getNearestDisplay(x_rect);
        if (nearest == nullptr)
            return;
        area = nearest->workarea;
    }
    KvMacConstrainWindowRect(x_rect, area, titleBar, mode, resizable);
}

uint16_t KvMacScreen::getMaxPoints() { return 32767; }

void KvMacScreen::showBackdrop() { KvMacBackdropShow(); }
void KvMacScreen::hideBackdrop() { KvMacBackdropHide(); }
void KvMacScreen::configureBackdrop(const KvColor &color, KvImageBitmap *pattern) {
    KvMacBackdropConfigure(color, pattern);
}
uint16_t KvMacScreen::getDepth() { return 32; }
KvNameRef KvMacScreen::getPlatformName() { return KvNAME("Mac OS"); }

bool KvMacScreen::getWindowGeometry(KvWindowId window, KvRectangle &r_rect) {
    return window != 0 && KvStandinWindowGetContentFrame(uint32_t(window), r_rect);
}

void KvMacScreen::openWindow(KvWindowId window, bool) {
    // A window that was hidden is marked for redrawing before it is shown, so that its content
    // gets drawn; one already visible is only made key.
    if (!KvStandinWindowIsVisible(uint32_t(window)))
        KvStandinWindowSetNeedsDisplay(uint32_t(window));
    KvStandinWindowSetVisible(uint32_t(window), true);
    KvStandinWindowMakeKey(uint32_t(window));
}

// Only hides the window, which can be opened again until destroyWindow. A hidden window must not
// stay key, so the key window becomes none.
void KvMacScreen::closeWindow(KvWindowId window) {
    KvStandinWindowSetVisible(uint32_t(window), false);
    if (KvStandinWindowGetKey() == uint32_t(window))
        KvStandinWindowMakeKey(0);
}

void KvMacScreen::destroyWindow(KvWindowId &x_window) {
    KvStandinWindowDestroy(uint32_t(x_window));
    // Clears the caller's id, so that it cannot be used for a window that no longer exists.
    x_window = 0;
}

void KvMacScreen::raiseWindow(KvWindowId window) { KvStandinWindowMakeKey(uint32_t(window)); }

void KvMacScreen::beep() { KvStandinBeep(); }

void KvMacScreen::clearIME(KvWindowId window) {
    if (KvObjectHandleGet(g_activeField) != nullptr)
        KvStandinWindowResetTextInput(uint32_t(window));
}

void KvMacScreen::setWindowTitle(KvWindowId window, KvStringRef title) {
    char *text = nullptr;
    // A null title, or one that does not convert, leaves the window's present title alone.
    if (title == nullptr || !KvStringConvertToUTF8String(title, text))
        return;
    KvStandinWindowSetTitle(uint32_t(window), text);
    KvMemoryDeallocate(text);
}

uintptr_t KvMacScreen::getWindowNativeId(KvWindowId window) {
    return KvStandinWindowExists(uint32_t(window)) ? uintptr_t(window) : 0;
}

bool KvMacScreen::createWindowForNativeId(uintptr_t id, KvWindowId &r_window) {
    // The range test comes before the narrowing cast: 0x100000001 would otherwise be cut to 1 and
    // match window 1.
    if (id == 0 || id > UINT32_MAX || !KvStandinWindowExists(uint32_t(id)))
        return false;
    r_window = KvWindowId(id);
    return true;
}

KvImageBitmap *KvMacScreen::snapshot(const KvRectangle &area, KvWindowId window, const KvPoint *size) {
    // Window 0 means the screen itself. An area with either side zero goes to the user-area call
    // instead of capturing nothing.
    if (window == 0)
        return area.width != 0 && area.height != 0 ? KvPlatformScreenSnapshot(area, size)
                                                   : KvPlatformScreenSnapshotOfUserArea(size);
    // A stack that is not opaque shows through where it leaves pixels clear.
    KvStack *stack = g_dispatcher != nullptr ? g_dispatcher->findStackForWindow(window) : nullptr;
    // With no dispatcher or no stack for the window, the picture is treated as opaque unless the
    // window has a mask.
    return KvMacWindowSnapshot(uint32_t(window), &area, size, stack != nullptr && !stack->isOpaque());
}

void *KvMacScreen::createWindowRegion(const KvImageBitmap *bitmap) {
    // The returned pointer is a CGImageRef behind void*, and the caller gives it back through
    // releaseWindowRegion, which casts it back to release it.
    return bitmap != nullptr ? KvMacWindowMaskCreateFromOpaquePixels(*bitmap) : nullptr;
}

void KvMacScreen::releaseWindowRegion(void *region) {
    if (region != nullptr)
        CGImageRelease(static_cast<CGImageRef>(region));
}

bool KvMacScreen::loadFont(KvStringRef path, bool globally, void *&r_handle) {
    return KvMacFontLoadFile(path, globally, r_handle);
}

bool KvMacScreen::unloadFont(KvStringRef path, bool globally, void *handle) {
    return KvMacFontUnloadFile(path, globally, handle);
}
