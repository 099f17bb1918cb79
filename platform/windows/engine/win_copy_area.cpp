/*
 * Copies a rectangle of pixels between windows and bitmaps. When both ends are the same window the
 * copy is a scroll; else Take borrows a DC for each end, the blit runs if both were obtained, and
 * Give undoes each borrowing. Only the scroll can report true, and scrollStackArea answers that by
 * updating the windows at once.
 */
#include "platform/windows/engine/win_copy_area.h"

#include "platform/windows/engine/win_raster_ops.h"
#include "platform/windows/engine/win_screen.h"

namespace {

constexpr KvInk kInkSrcCopy = 3;

// The DC of one end and how to give it back; null when it has none.
struct EndDc {
    HDC dc = nullptr;
    HWND window = nullptr;
    HDC blit = nullptr;
    HGDIOBJ old = nullptr;
};

EndDc Take(const KvWinCopyEnd &end, HDC blit) {
    EndDc taken;
    if (end.kind == 0) {
        taken.window = static_cast<HWND>(end.handle);
        taken.dc = GetDC(taken.window);
    } else if (blit != nullptr && (taken.old = SelectObject(blit, end.handle)) != nullptr) {
        // Set only once the bitmap is selected, so Give puts an old bitmap back just where one was
        // displaced.
        taken.dc = taken.blit = blit;
    }
    return taken;
}

void Give(const EndDc &taken) {
    if (taken.window != nullptr && taken.dc != nullptr)
        ReleaseDC(taken.window, taken.dc);
    if (taken.blit != nullptr)
        SelectObject(taken.blit, taken.old);
}

} // namespace

bool KvWinCopyArea(HDC blitDc1, HDC blitDc2, const KvWinCopyEnd &source, const KvWinCopyEnd &destination,
                   const KvRectangle &area, int32_t x, int32_t y, KvInk ink, bool scrollInvalidates) {
    if (source.kind == 0 && destination.kind == 0 && source.handle == destination.handle) {
        RECT scrolled = {area.x, area.y, area.x + area.width, area.y + area.height};
        // The scroll takes a distance, not a target point: an area at x 10 going to x 4 scrolls by
        // -6. A simple or empty update region compares unequal and returns false.
        return ScrollWindowEx(static_cast<HWND>(source.handle), x - area.x, y - area.y, &scrolled, nullptr, nullptr,
                              nullptr, scrollInvalidates ? UINT(SW_INVALIDATE) : 0u) == COMPLEXREGION;
    }
    EndDc from = Take(source, blitDc1), to = Take(destination, blitDc2);
    if (from.dc != nullptr && to.dc != nullptr)
        BitBlt(to.dc, x, y, area.width, area.height, from.dc, area.x, area.y, KvWinRasterOpOfInk(ink));
    Give(to);
    Give(from);
    return false;
}

void KvWinScreen::scrollStackArea(KvWindowId window, const KvRectangle &area, int32_t x, int32_t y) {
    KvWinCopyEnd end = {0, reinterpret_cast<HWND>(window)};
    if (KvWinCopyArea(m_blitDc1, m_blitDc2, end, end, area, x, y, kInkSrcCopy, m_scrollInvalidates))
        updateWindows();
}
