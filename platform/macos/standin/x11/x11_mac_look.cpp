/*
 * Turns a window's look, mask, pixels and cursor into the values the X11 layer takes, without
 * calling the X server. Shapes are built by handing KvX11ShapeRuns a test that says whether a
 * pixel is covered. The functions keep no state, and the cursor's picture is passed on as a
 * pointer into the cursor's own pixels.
 */
#include "platform/macos/standin/x11/x11_mac_look.h"

#include <X11/cursorfont.h>

#include <algorithm>

KvX11WindowHints KvX11MacHintsOfLook(const KvStandinWindowLook &look) {
    KvX11WindowHints hints;
    switch (look.style) {
    case 2:
        hints.type = KvX11WindowHints::kUtility;
        hints.above = true;
        break;
    case 3:
        hints.type = KvX11WindowHints::kDialog;
        hints.modal = true;
        break;
    case 4:
        hints.type = KvX11WindowHints::kUtility;
        break;
    case 5:
        hints.type = KvX11WindowHints::kPopupMenu;
        break;
    case 6:
        hints.type = KvX11WindowHints::kNotification;
        break;
    default:
        break;
    }
    // Tested after the switch so that it replaces the type the style chose; the above and modal
    // flags set there stay.
    if (look.belowOthers)
        hints.type = KvX11WindowHints::kDesktop;
    hints.bypassManager = look.style == 5 || look.style == 6;
    hints.titleBar = look.titleBar;
    hints.resizable = look.resizeBox;
    hints.minimisable = look.minimiseBox;
    hints.maximisable = look.zoomBox;
    hints.closable = look.closeBox;
    hints.ignoreMouse = look.ignoreMouse;
    hints.opacity = look.opacity;
    return hints;
}

std::vector<XRectangle> KvX11MacShapeOfMask(CGImageRef mask) {
    return KvX11ShapeRuns(CGImageGetWidth(mask), CGImageGetHeight(mask),
                          [mask](size_t x, size_t y) { return (KvCGImageGetPixel(mask, x, y) >> 24) != 0; });
}

std::vector<XRectangle> KvX11MacShapeOfStore(const KvX11Pixels &store, CGImageRef mask) {
    return KvX11ShapeRuns(store.width, store.height, [&store, mask](size_t x, size_t y) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(store.pixels) + y * store.stride);
        // The mask is read at the store's own coordinates, without scaling.
        return (row[x] >> 24) >= 0x80 && (mask == nullptr || (KvCGImageGetPixel(mask, x, y) >> 24) != 0);
    });
}

uint32_t KvX11MacUncovered(uint32_t premultiplied) {
    uint32_t alpha = premultiplied >> 24;
    if (alpha == 0 || alpha == 0xFF)
        return premultiplied;
    // Divides each colour by alpha with rounding: 0x40 at alpha 0x80 gives (64 * 255 + 64) / 128 =
    // 128, or 0x80. The cap at 255 keeps a colour larger than its alpha from spilling into the
    // next channel, and the early return keeps alpha 0 out of the division.
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        result |= std::min<uint32_t>(255, (((premultiplied >> shift) & 0xFF) * 255 + alpha / 2) / alpha) << shift;
    return result;
}

KvX11CursorSpec KvX11MacCursorSpec(const KvStandinCursor *cursor) {
    KvX11CursorSpec spec;
    spec.glyph = XC_left_ptr;
    if (cursor == nullptr)
        return spec;
    switch (cursor->shape) {
    case kKvStandinCursorHidden:
        spec.kind = KvX11CursorSpec::kHidden;
        break;
    case kKvStandinCursorCrosshair:
        spec.glyph = XC_crosshair;
        break;
    case kKvStandinCursorIBeam:
        spec.glyph = XC_xterm;
        break;
    case kKvStandinCursorPicture:
        spec.kind = KvX11CursorSpec::kPicture;
        spec.width = cursor->width;
        spec.height = cursor->height;
        spec.hotX = cursor->hotX;
        spec.hotY = cursor->hotY;
        spec.pixels = cursor->pixels.data();
        break;
    default:
        break;
    }
    return spec;
}
