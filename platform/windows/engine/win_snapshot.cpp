// The display device's snapshot and the selection's inverted outline.
#include "platform/windows/engine/win_snapshot.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/geometry.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

// Grows the rectangle behind data to cover one more monitor; an empty one takes the first monitor
// as it is. Monitors spanning 0 to 1920 and -1280 to 0 give -1280 to 1920, so the left edge can be
// negative.
BOOL JoinMonitor(HMONITOR, HDC, RECT *rect, LPARAM data) {
    RECT &desktop = *reinterpret_cast<RECT *>(data);
    if (desktop.right <= desktop.left) {
        desktop = *rect;
    } else {
        desktop.left = std::min(desktop.left, rect->left);
        desktop.top = std::min(desktop.top, rect->top);
        desktop.right = std::max(desktop.right, rect->right);
        desktop.bottom = std::max(desktop.bottom, rect->bottom);
    }
    return TRUE;
}

RECT DesktopRect() {
    RECT desktop{0, 0, 0, 0};
    EnumDisplayMonitors(nullptr, nullptr, JoinMonitor, LPARAM(&desktop));
    return desktop;
}

// Rectangles that do not meet give an empty result instead of a negative size: 0 to 100 and 200 to
// 300 first give left 200 and right 100, then right becomes 200.
RECT Intersection(const RECT &a, const RECT &b) {
    RECT result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (result.right < result.left)
        result.right = result.left;
    if (result.bottom < result.top)
        result.bottom = result.top;
    return result;
}

// The halves are signed: 0xFFF6 is -10, not 65526.
POINT PointOf(LPARAM lParam) {
    return POINT{LONG(int16_t(lParam & 0xFFFF)), LONG(int16_t((lParam >> 16) & 0xFFFF))};
}

// Inverting twice restores, so the same call shows and hides the outline.
void InvertOutline(const KvWinSnapshotSelection &state) {
    // Relies on the R2_NOT mode and the null brush that snapshot selects into the DC, so only the
    // border is inverted.
    if (state.dc != nullptr)
        Rectangle(state.dc, state.outline.left, state.outline.top, state.outline.right, state.outline.bottom);
}

// Tests the flag because a second inversion would draw the outline again instead of removing it.
void HideOutline(KvWinSnapshotSelection &state) {
    if (state.outlined)
        InvertOutline(state);
    state.outlined = false;
}

void ShowOutline(KvWinSnapshotSelection &state, POINT to) {
    // The old outline must go before state.outline is overwritten, as it can only be erased at its
    // own coordinates.
    HideOutline(state);
    // Orders the two corners, so that dragging up or to the left works too.
    KvRectangle spanned = KvRectangleFromPoints(state.anchor.x, state.anchor.y, to.x, to.y);
    state.outline = RECT{spanned.x, spanned.y, spanned.x + spanned.width, spanned.y + spanned.height};
    InvertOutline(state);
    state.outlined = true;
}

// The DC is released with the same window that GetDC was given, null for the whole screen, and
// before the selection window is destroyed.
void TakeDown(HWND selection, HDC source, bool composition) {
    SetWindowPos(selection, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    ReleaseDC(composition ? nullptr : selection, source);
    DestroyWindow(selection);
}

} // namespace

// The one state shared by snapshot and the window procedure; snapshot resets it at each start, so
// only one can run at a time.
KvWinSnapshotSelection &KvWinSnapshotState(void) {
    static KvWinSnapshotSelection s_selection;
    return s_selection;
}

// Lets the user drag a rectangle while snapshot pumps messages; setting done ends that loop.
// Outlines are drawn in client coordinates, while the selection is kept with the origin added:
// with an origin of -1280, client x 100 becomes -1180.
LRESULT KvWinSnapshotWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    KvWinSnapshotSelection &state = KvWinSnapshotState();
    POINT client = PointOf(lParam);
    POINT point = client;
    point.x += state.origin.x;
    point.y += state.origin.y;
    switch (message) {
    case WM_SETCURSOR:
        SetCursor(LoadCursorA(nullptr, IDC_CROSS));
        return TRUE;
    case WM_KEYDOWN:
        if (wParam != VK_ESCAPE)
            break;
        HideOutline(state);
        state.dragging = false;
        // done ends the message loop, and cancelled keeps snapshot from copying anything.
        state.cancelled = state.done = true;
        return 0;
    case WM_LBUTTONDOWN:
        state.start = point;
        state.anchor = client;
        state.dragging = true;
        ShowOutline(state, client);
        return 0;
    case WM_MOUSEMOVE:
        if (state.dragging)
            ShowOutline(state, client);
        return 0;
    case WM_LBUTTONUP: {
        // A release without a press in this window does not end the selection.
        if (!state.dragging)
            return 0;
        HideOutline(state);
        state.dragging = false;
        KvRectangle spanned = KvRectangleFromPoints(state.start.x, state.start.y, point.x, point.y);
        state.selected = RECT{spanned.x, spanned.y, spanned.x + spanned.width, spanned.y + spanned.height};
        // A click chooses nothing.
        if (spanned.width <= 3 && spanned.height <= 3)
            state.selected.right = state.selected.left, state.selected.bottom = state.selected.top;
        state.done = true;
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Copies a part of the screen into a new bitmap. An area.x of -32768 without a window lets the
// user choose; otherwise the area, the window or both decide. The rectangle is clipped to the
// desktop, scaled to size if one is given, and null is returned when nothing was copied. The
// caller owns the bitmap.
KvImageBitmap *KvWinScreen::snapshot(const KvRectangle &area, KvWindowId window, const KvPoint *size) {
    BOOL composition = FALSE;
    // If the query fails, composition counts as off.
    if (DwmIsCompositionEnabled(&composition) != 0)
        composition = FALSE;
    updateWindows();
    RECT desktop = DesktopRect();
    bool interactive = window == 0 && area.x == -32768;
    DWORD exStyle = DWORD(WS_EX_TOPMOST) | WS_EX_TRANSPARENT | (interactive ? 0 : WS_EX_LAYERED);
    HWND selection = CreateWindowExA(exStyle, "KvSnapshotWinClass", "", WS_POPUP, desktop.left, desktop.top,
                                     desktop.right - desktop.left, desktop.bottom - desktop.top, hiddenWindow(),
                                     nullptr, nullptr, nullptr);
    if (selection == nullptr)
        return nullptr;
    // The insert-after value of -1 is HWND_TOPMOST.
    SetWindowPos(selection, reinterpret_cast<HWND>(intptr_t(-1)), desktop.left, desktop.top,
                 desktop.right - desktop.left, desktop.bottom - desktop.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    KvWinSnapshotSelection &state = KvWinSnapshotState();
    // Clears what the previous snapshot left; a done flag still set would end the loop below at
    // once.
    state = KvWinSnapshotSelection();
    state.origin = composition ? POINT{desktop.left, desktop.top} : POINT{0, 0};
    // With composition the copy reads from the screen's DC, otherwise from that of the selection
    // window.
    HDC source = GetDC(composition ? nullptr : selection);
    RECT taken{0, 0, 0, 0};
    HWND from = window != 0 ? KvStandinWindowOfNumber(uintptr_t(window)) : nullptr;
    if (interactive) {
        SetFocus(selection);
        SetCursor(LoadCursorA(nullptr, IDC_CROSS));
        state.dc = GetDC(selection);
        if (state.dc != nullptr) {
            // R2_NOT inverts what is below, so drawing the same outline again restores it; the
            // null brush leaves the inside untouched.
            SetROP2(state.dc, R2_NOT);
            SelectObject(state.dc, GetStockObject(NULL_BRUSH));
        }
        MSG message;
        while (!state.done && GetMessageW(&message, nullptr, 0, 0)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Does nothing after a normal end; it matters when the loop stops in the middle of a drag,
        // where the outline would remain on the screen.
        HideOutline(state);
        if (state.dc != nullptr)
            ReleaseDC(selection, state.dc);
        state.dc = nullptr;
        taken = state.selected;
    } else {
        KvRectangle given = area;
        // With a window, the marker means no offset, so the area starts at the client origin.
        if (window != 0 && given.x == -32768)
            given.x = given.y = 0;
        KvRectangle onScreen = logicalToScreenRect(given);
        taken = RECT{onScreen.x, onScreen.y, onScreen.x + onScreen.width, onScreen.y + onScreen.height};
        bool sized = onScreen.width != 0 && onScreen.height != 0;
        if (from == nullptr && !sized) {
            // Hidden during the lookup, so that WindowFromPoint finds the window below and not the
            // selection window.
            ShowWindow(selection, SW_HIDE);
            from = WindowFromPoint(POINT{taken.left, taken.top});
            if (from == nullptr) {
                TakeDown(selection, source, composition);
                return nullptr;
            }
            ShowWindow(selection, SW_SHOWNA);
        }
        if (from != nullptr) {
            RECT client{0, 0, 0, 0};
            GetClientRect(from, &client);
            POINT origin{0, 0};
            ClientToScreen(from, &origin);
            // A sized area is relative to the client origin: with the origin at 200,100, an area
            // at 10,20 of 50 by 40 becomes 210,120 to 260,160. Without a size the whole client
            // area is taken.
            taken = sized ? RECT{origin.x + onScreen.x, origin.y + onScreen.y, origin.x + onScreen.x + onScreen.width,
                                 origin.y + onScreen.y + onScreen.height}
                          : RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        }
    }
    HBITMAP bitmap = nullptr;
    uint32_t outWidth = 0, outHeight = 0;
    if (!state.cancelled) {
        taken = Intersection(taken, desktop);
        // A given size sets the output only, and the copy is stretched to it. A negative value
        // becomes 0, which leads to no bitmap.
        outWidth = size != nullptr ? uint32_t(std::max<int16_t>(size->x, 0)) : uint32_t(taken.right - taken.left);
        outHeight = size != nullptr ? uint32_t(std::max<int16_t>(size->y, 0)) : uint32_t(taken.bottom - taken.top);
        uint32_t *pixels = nullptr;
        if (outWidth != 0 && outHeight != 0 && taken.right > taken.left && taken.bottom > taken.top &&
            KvWinCreateDibSection(blitDc2(), outWidth, outHeight, bitmap, pixels)) {
            HGDIOBJ old = SelectObject(blitDc2(), bitmap);
            // The screen's DC takes screen coordinates; the selection window's DC starts at the
            // desktop's corner, so with a desktop left of -1280 a taken left of -1180 reads from
            // 100.
            int x = composition ? taken.left : taken.left - desktop.left;
            int y = composition ? taken.top : taken.top - desktop.top;
            StretchBlt(blitDc2(), 0, 0, int(outWidth), int(outHeight), source, x, y, taken.right - taken.left,
                       taken.bottom - taken.top, SRCCOPY | CAPTUREBLT);
            // GetDIBits below requires that the bitmap is not selected into a DC.
            SelectObject(blitDc2(), old);
        }
    }
    TakeDown(selection, source, composition);
    if (bitmap == nullptr)
        return nullptr;
    KvImageBitmap *raster = nullptr;
    if (KvImageBitmapCreate(outWidth, outHeight, raster)) {
        BITMAPINFO info{};
        // The negative height asks for rows from top to bottom, the order in which they are copied
        // into the raster.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), LONG(outWidth), -LONG(outHeight), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        std::vector<uint32_t> rows(size_t(outWidth) * outHeight);
        GetDIBits(blitDc2(), bitmap, 0, outHeight, rows.data(), &info, DIB_RGB_COLORS);
        for (uint32_t y = 0; y < outHeight; y++) {
            // Rows of the raster are stride bytes apart, which need not be the width times four,
            // so they are addressed in bytes.
            uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(raster->data) +
                                                         size_t(y) * raster->stride);
            // The alpha byte is forced to opaque, as the screen copy does not supply a usable one.
            for (uint32_t x = 0; x < outWidth; x++)
                row[x] = rows[size_t(y) * outWidth + x] | 0xFF000000u;
        }
    }
    DeleteObject(bitmap);
    return raster;
}
