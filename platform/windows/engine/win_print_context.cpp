#include "platform/windows/engine/win_print_context.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/engine/win_print_text.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

constexpr int kBandScale = 4;

// The high bytes of the 16-bit channels.
COLORREF ColorRefOf(const KvColor &color) {
    return COLORREF(color.red >> 8) | COLORREF(color.green >> 8) << 8 | COLORREF(color.blue >> 8) << 16;
}

} // namespace

void KvWinPrintContext::deviceDraw(KvMark *mark) {
    if (m_dc == nullptr)
        return;
    POINT corners[2] = {{mark->clip.x, mark->clip.y},
                        {LONG(mark->clip.x + mark->clip.width), LONG(mark->clip.y + mark->clip.height)}};
    LPtoDP(m_dc, corners, 2);
    HRGN clip = CreateRectRgn(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    SelectClipRgn(m_dc, clip);
    DeleteObject(clip);
    if (mark->kind == kKvMarkText)
        printText(static_cast<const KvTextMark *>(mark));
    SelectClipRgn(m_dc, nullptr);
}

void KvWinPrintContext::printText(const KvTextMark *mark) {
    uint32_t length = KvStringGetLength(mark->text);
    uint32_t offset = std::min(mark->range.offset, length);
    uint32_t count = std::min(mark->range.length, length - offset);
    std::vector<KvUnichar> chars(count + 1);
    count = KvStringGetChars(mark->text, {offset, count}, chars.data());
    HFONT font = KvWinPrintCreateFont(mark->font);
    if (font == nullptr)
        return;
    HGDIOBJ old = SelectObject(m_dc, font);
    SetTextColor(m_dc, ColorRefOf(mark->fill != nullptr ? mark->fill->color : KvColor{}));
    if (mark->background != nullptr) {
        SetBkColor(m_dc, ColorRefOf(mark->background->color));
        SetBkMode(m_dc, OPAQUE);
    } else {
        SetBkMode(m_dc, TRANSPARENT);
    }
    TextOutW(m_dc, int(std::lround(mark->x)), mark->y, reinterpret_cast<const WCHAR *>(chars.data()), int(count));
    SelectObject(m_dc, old);
    DeleteObject(font);
}

void KvWinPrintContext::render(HDC dc) {
    m_dc = dc;
    replayToDevice();
    m_dc = nullptr;
}

void KvWinPrintContext::closeBand() {
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
    m_bitmap = nullptr;
}

bool KvWinPrintContext::deviceBeginBand(const KvRectangle &band, KvGContextRef &r_context) {
    closeBand();
    if (m_dc == nullptr || band.width == 0 || band.height == 0)
        return false;
    uint32_t width = uint32_t(band.width) * kBandScale, height = uint32_t(band.height) * kBandScale;
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), LONG(width), -LONG(height), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *pixels = nullptr;
    HDC screen = GetDC(nullptr);
    m_bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    ReleaseDC(nullptr, screen);
    KvGContextRef context = nullptr;
    if (m_bitmap == nullptr || !KvGContextCreateWithPixels(width, height, width * 4, pixels, true, &context)) {
        closeBand();
        return false;
    }
    KvGContextScaleCTM(context, float(kBandScale), float(kBandScale));
    KvGContextTranslateCTM(context, -float(band.x), -float(band.y));
    r_context = context;
    return true;
}

// The band's pixels are the DIB section's.
void KvWinPrintContext::deviceEndBand(const KvRectangle &band, KvGImageRef) {
    if (m_dc == nullptr || m_bitmap == nullptr)
        return;
    POINT origin;
    SIZE extent;
    GetWindowOrgEx(m_dc, &origin);
    GetWindowExtEx(m_dc, &extent);
    SetWindowOrgEx(m_dc, origin.x * kBandScale, origin.y * kBandScale, nullptr);
    SetWindowExtEx(m_dc, extent.cx * kBandScale, extent.cy * kBandScale, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, m_bitmap);
    BitBlt(m_dc, band.x * kBandScale, band.y * kBandScale, band.width * kBandScale, band.height * kBandScale, memory,
           0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    SetWindowOrgEx(m_dc, origin.x, origin.y, nullptr);
    SetWindowExtEx(m_dc, extent.cx, extent.cy, nullptr);
    closeBand();
}

