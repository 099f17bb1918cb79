// halvex-win's backdrop: a window of the backdrop class over the first
// display's work area, behind every stack window, painted in the backdrop
// colour or tiled with its pattern, whose clicks reach the default stack as
// backdrop messages.
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "foundation/kv_name.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"
#include "graphics/kv_g_paint.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

// Null without a default stack; SendBackdropMessage then drops the click.
KvObject *CurrentCardOfDefaultStack(void) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return stack != nullptr ? stack->getCurrentCard() : nullptr;
}

// The message's parameter is 1 for the left button and 2 for the right or middle one.
void SendBackdropMessage(const char *name, UINT message) {
    bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
    if (KvObject *card = CurrentCardOfDefaultStack())
        KvObject::messageWithInteger(card, KvNAME(name), left ? 1 : 2);
}

// The stack windows in the stack list's order, then the backdrop below
// the last of them; an activating change also brings the stacks forward.
struct StackWalk {
    // When false, the stack windows stay where they are and are only walked to find the last one.
    bool activates;
    // The window to go below next; SetWindowPos takes null as HWND_TOP, so an activating walk puts
    // its first window on top.
    HWND after;
};

// Callback of the stack list, called for one stack at a time. Hidden, minimised and topmost
// windows are passed over and leave walk.after unchanged, so the backdrop is not placed relative
// to them.
void PlaceStackWindow(KvObject *object, void *context) {
    auto &walk = *static_cast<StackWalk *>(context);
    HWND window = reinterpret_cast<HWND>(uintptr_t(static_cast<KvStack *>(object)->getWindow()));
    if (window == nullptr || !IsWindowVisible(window) || IsIconic(window) ||
        (GetWindowLongA(window, GWL_EXSTYLE) & LONG(WS_EX_TOPMOST)) != 0)
        return;
    if (walk.activates)
        SetWindowPos(window, walk.after, 0, 0, 0, 0, SWP_NOSENDCHANGING | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    walk.after = window;
}

// Runs while the backdrop's own position change is still pending, and replaces its z-order part. A
// change that hides the window, or that neither reorders nor activates, passes through untouched.
void KeepBehindStacks(HWND backdrop, WINDOWPOS *position) {
    if (position == nullptr || g_stackList == nullptr || (position->flags & SWP_HIDEWINDOW) != 0 ||
        (position->flags & (SWP_NOZORDER | SWP_NOACTIVATE)) == (SWP_NOZORDER | SWP_NOACTIVATE))
        return;
    // With visible stacks A and B in list order, an activating change puts A on top, B below A and
    // the backdrop below B; any other change leaves A and B alone and puts the backdrop below B.
    StackWalk walk{(position->flags & SWP_NOACTIVATE) == 0, nullptr};
    // Survives only when no stack window qualifies, because PlaceStackWindow overwrites it.
    if (!walk.activates && (position->flags & SWP_NOZORDER) == 0)
        walk.after = position->hwndInsertAfter;
    g_stackList->forEach(PlaceStackWindow, &walk);
    // SWP_NOSENDCHANGING keeps this nested call from sending WM_WINDOWPOSCHANGING and so entering
    // this function again.
    if (walk.after != nullptr)
        SetWindowPos(backdrop, walk.after, 0, 0, 0, 0,
                     SWP_NOSENDCHANGING | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    // Without this flag the pending change would apply its own order over the one just made.
    position->flags |= SWP_NOZORDER;
}

// The pattern's paint when it can be made, else the plain colour. The image comes back through
// r_image even if its paint fails, so the caller must release both. Colour channels are 16 bits:
// 65535 becomes 1.0.
KvGPaintRef FillOf(const KvColor &color, const KvImageBitmap *pattern, KvGImageRef &r_image) {
    KvGPaintRef paint = nullptr;
    if (pattern != nullptr && KvGImageCreateWithRaster(KvImageBitmapGetRaster(pattern, true), &r_image) &&
        KvGPaintCreateWithPattern(r_image, KvGAffineTransformMakeScale(1, 1), 0, &paint))
        return paint;
    KvGPaintCreateWithRGBAColor(color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f, 1, &paint);
    return paint;
}

} // namespace

LRESULT KvWinBackdropWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWinScreen *screen = KvWinGetScreen();
    switch (message) {
    // All painting happens here: DefWindowProcA answers WM_PAINT by beginning a paint, which sends
    // this message for areas invalidated with erase. Returning 1 tells Windows that the background
    // is done.
    case WM_ERASEBKGND:
        if (screen != nullptr)
            screen->paintBackdrop(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_WINDOWPOSCHANGING:
        KeepBehindStacks(window, reinterpret_cast<WINDOWPOS *>(lParam));
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: SendBackdropMessage("mouseDownInBackdrop", message); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: SendBackdropMessage("mouseUpInBackdrop", message); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

void KvWinScreen::showBackdrop() {
    if (m_backdropShown)
        return;
    // Set before the window is made, so repeated calls do nothing until hideBackdrop clears it.
    m_backdropShown = true;
    // The window left by an earlier hide is replaced rather than reused, so that it takes the
    // current display area and scale.
    if (m_backdropWindow != nullptr)
        DestroyWindow(m_backdropWindow);
    const KvDisplayInfo *displays = nullptr;
    KvRectangle area = {0, 0, getWidth(), getHeight()};
    if (getDisplays(false, displays) > 0) {
        // A work area as high as the whole display means that no bar takes height from it: 1080
        // then becomes 1078.
        area = m_taskBarHidden ? displays[0].viewport : displays[0].workarea;
        // Room for a task bar that hides itself to come back.
        if (!m_taskBarHidden && area.height == displays[0].viewport.height && area.height > 2)
            area.height = uint16_t(area.height - 2);
        m_backdropScale = displays[0].pixelScale;
    }
    // Painting starts at the client area's origin, so only the size is kept here, in logical
    // units; the window itself is placed in screen units.
    m_backdropRect = KvRectangle{0, 0, area.width, area.height};
    KvRectangle place = logicalToScreenRect(area);
    m_backdropWindow = CreateWindowExA(0, "KvBackdropWinClass", "", WS_POPUP, place.x, place.y, place.width,
                                       place.height, m_hiddenWindow, nullptr, nullptr, nullptr);
    if (m_backdropWindow == nullptr)
        return;
    // Asks for the erase through which the backdrop is painted.
    InvalidateRect(m_backdropWindow, nullptr, TRUE);
    ShowWindow(m_backdropWindow, SW_SHOW);
}

// Only hides the window; showBackdrop or destroyBackdrop destroys it later.
void KvWinScreen::hideBackdrop() {
    if (!m_backdropShown)
        return;
    m_backdropShown = false;
    if (m_backdropWindow != nullptr)
        ShowWindow(m_backdropWindow, SW_HIDE);
}

// Keeps its own copy of the pattern, so the caller's bitmap is not held after the call.
void KvWinScreen::configureBackdrop(const KvColor &color, KvImageBitmap *pattern) {
    // Patterns are not compared: a call that gives one, or that removes one, always rebuilds and
    // repaints.
    bool samePattern = pattern == nullptr && m_backdropPattern == nullptr;
    if (samePattern && std::memcmp(&color, &m_backdropColor, sizeof color) == 0)
        return;
    m_backdropColor = color;
    KvImageBitmapFree(m_backdropPattern);
    m_backdropPattern = nullptr;
    if (pattern != nullptr && KvImageBitmapCreate(pattern->width, pattern->height, m_backdropPattern)) {
        // Copied row by row, 4 bytes a pixel, because the two bitmaps may have different strides.
        for (uint32_t y = 0; y < pattern->height; y++)
            std::memcpy(reinterpret_cast<uint8_t *>(m_backdropPattern->data) + size_t(y) * m_backdropPattern->stride,
                        reinterpret_cast<const uint8_t *>(pattern->data) + size_t(y) * pattern->stride,
                        size_t(pattern->width) * 4);
        m_backdropPattern->has_transparency = pattern->has_transparency;
        m_backdropPattern->has_alpha = pattern->has_alpha;
    }
    if (m_backdropShown && m_backdropWindow != nullptr)
        InvalidateRect(m_backdropWindow, nullptr, TRUE);
}

// Draws into an off-screen bitmap of the client size and copies it to the DC in one step.
void KvWinScreen::paintBackdrop(HDC dc) {
    RECT client{0, 0, 0, 0};
    GetClientRect(m_backdropWindow, &client);
    uint32_t width = uint32_t(client.right), height = uint32_t(client.bottom);
    HBITMAP bitmap = nullptr;
    uint32_t *pixels = nullptr;
    if (dc == nullptr || width == 0 || height == 0 ||
        !KvWinCreateDibSection(m_blitDc1, width, height, bitmap, pixels))
        return;
    KvGContextRef context = nullptr;
    KvGImageRef image = nullptr;
    // The context draws straight into the bitmap's memory, so rows are width * 4 bytes apart.
    KvGRaster raster{kKvGRasterFormatPremultipliedARGB, width, height, width * 4, pixels};
    if (KvGContextCreateWithRaster(raster, &context)) {
        // The rectangle below is in logical units: with a scale of 2, 960 by 540 covers 1920 by
        // 1080 pixels.
        KvGContextScaleCTM(context, m_backdropScale, m_backdropScale);
        KvGPaintRef paint = FillOf(m_backdropColor, m_backdropPattern, image);
        KvGContextSetFillPaint(context, paint);
        KvGContextAddRectangle(context, KvGRectangle{0, 0, float(m_backdropRect.width), float(m_backdropRect.height)});
        KvGContextFill(context);
        KvGPaintRelease(paint);
        KvGContextRelease(context);
    }
    KvGImageRelease(image);
    HGDIOBJ old = SelectObject(m_blitDc1, bitmap);
    BitBlt(dc, 0, 0, int(width), int(height), m_blitDc1, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(m_blitDc1, old);
    DeleteObject(bitmap);
}

// Clears both pointers as well, so that a later showBackdrop starts without a window or pattern.
void KvWinScreen::destroyBackdrop() {
    m_backdropShown = false;
    if (m_backdropWindow != nullptr)
        DestroyWindow(m_backdropWindow);
    m_backdropWindow = nullptr;
    KvImageBitmapFree(m_backdropPattern);
    m_backdropPattern = nullptr;
}
