/*
 * Draws recorded marks into a printer DC, either directly with GDI or through an enlarged bitmap.
 * render lends the DC to the context for one replay, and the device methods do nothing or refuse
 * while it is null. deviceDraw clips the DC to a mark and hands it on by kind. A band takes two
 * steps: deviceBeginBand makes m_bitmap and a context drawing into it, and deviceEndBand blits
 * that bitmap to the page and deletes it.
 */
#include "platform/windows/engine/win_print_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"
#include "platform/windows/engine/win_print_text.h"
#include "platform/windows/engine/win_regions.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

constexpr int kBandScale = 4;

} // namespace

// Pictures kept as JPEG at their own size go to the printer as they are.
bool KvWinPrintContext::isPrintableJpeg(const KvImageMark *mark) {
    const KvImageDescriptor &image = mark->image;
    // A scale of 0 passes as unscaled, just like 1. The length limit keeps the cast to int below
    // from overflowing.
    if (m_dc == nullptr || image.encodedFormat != 3 || image.encodedBytes == nullptr ||
        (image.flags & kKvImageDescriptorHasTransform) != 0 || (image.xScale != 0 && image.xScale != 1) ||
        (image.yScale != 0 && image.yScale != 1) || image.encodedLength > uint32_t(INT32_MAX))
        return false;
    DWORD escape = CHECKJPEGFORMAT, answer = 0;
    // The first escape asks whether the driver knows CHECKJPEGFORMAT at all; only then does it get
    // the picture's bytes to judge. Both the call's success and an answer of 1 are needed.
    return ExtEscape(m_dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<const char *>(&escape), 0, nullptr) > 0 &&
           ExtEscape(m_dc, CHECKJPEGFORMAT, int(image.encodedLength), reinterpret_cast<const char *>(image.encodedBytes),
                     sizeof answer, reinterpret_cast<char *>(&answer)) > 0 &&
           answer == 1;
}

void KvWinPrintContext::printJpeg(const KvImageMark *mark) {
    const KvImageDescriptor &image = mark->image;
    BITMAPINFO info = {};
    // For BI_JPEG the bit count is 0 and the image size must be the length of the encoded data.
    // The negative height marks the picture as top-down.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), KvGImageGetWidth(image.image), -KvGImageGetHeight(image.image), 1, 0,
                      BI_JPEG, image.encodedLength, 0, 0, 0, 0};
    StretchDIBits(m_dc, mark->dx, mark->dy, mark->sw, mark->sh, mark->sx, mark->sy, mark->sw, mark->sh,
                  image.encodedBytes, &info, DIB_RGB_COLORS, SRCCOPY);
}

void KvWinPrintContext::deviceDraw(KvMark *mark) {
    if (m_dc == nullptr)
        return;
    KvGRegionRef clip = nullptr;
    bool clipped = KvGRegionCreate(&clip) &&
                   KvGRegionSetRect(clip, KvGIntegerRectangleMake(mark->clip.x, mark->clip.y, mark->clip.width,
                                                                  mark->clip.height)) &&
                   KvWinClipDcToRegion(m_dc, clip);
    KvGRegionDestroy(clip);
    // Unclipped, a mark could cover what lies outside its object.
    if (!clipped)
        return;
    // printJpeg does not check the picture again, so an image mark must have passed
    // isPrintableJpeg before it comes here.
    if (mark->kind == kKvMarkText)
        printText(static_cast<const KvTextMark *>(mark));
    else if (mark->kind == kKvMarkImage)
        printJpeg(static_cast<const KvImageMark *>(mark));
    else
        printShape(mark);
    // The clip belongs to this mark alone; left selected, it would also cut whatever is drawn
    // next.
    SelectClipRgn(m_dc, nullptr);
}

void KvWinPrintContext::printText(const KvTextMark *mark) {
    uint32_t length = KvStringGetLength(mark->text);
    // The range is cut to the text: for 10 characters, offset 8 and length 5 give 2 characters,
    // and offset 12 gives none. Clamping the offset first keeps the subtraction from wrapping
    // below zero.
    uint32_t offset = std::min(mark->range.offset, length);
    uint32_t count = std::min(mark->range.length, length - offset);
    std::vector<KvUnichar> chars(count + 1);
    count = KvStringGetChars(mark->text, {offset, count}, chars.data());
    HFONT font = KvWinPrintCreateFont(mark->font);
    if (font == nullptr)
        return;
    HGDIOBJ old = SelectObject(m_dc, font);
    SetTextColor(m_dc, KvWinPrintColorRef(mark->fill != nullptr ? mark->fill->color : KvColor{}));
    if (mark->background != nullptr) {
        SetBkColor(m_dc, KvWinPrintColorRef(mark->background->color));
        SetBkMode(m_dc, OPAQUE);
    } else {
        SetBkMode(m_dc, TRANSPARENT);
    }
    TextOutW(m_dc, int(std::lround(mark->x)), mark->y, reinterpret_cast<const WCHAR *>(chars.data()), int(count));
    // The font has to leave the DC before it is deleted.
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
    // A band that was begun but not ended would otherwise leak its bitmap.
    closeBand();
    if (m_dc == nullptr || band.width == 0 || band.height == 0)
        return false;
    uint32_t width = uint32_t(band.width) * kBandScale, height = uint32_t(band.height) * kBandScale;
    BITMAPINFO info = {};
    // The negative height makes the rows run top-down. A band of 100 by 50 units gets 400 by 200
    // pixels, 1600 bytes a row.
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
    // Marks keep their card coordinates: the point 10 right and 5 below the band's corner lands on
    // pixel (40, 20).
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
    // Enlarging the window origin and extent while the viewport stays makes one logical unit a
    // quarter as large, so one bitmap pixel is one unit. A band at x 50, 100 wide, is blitted at
    // 200, 400 wide, and covers the same paper. The mapping mode must be one that lets extents be
    // set.
    SetWindowOrgEx(m_dc, origin.x * kBandScale, origin.y * kBandScale, nullptr);
    SetWindowExtEx(m_dc, extent.cx * kBandScale, extent.cy * kBandScale, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, m_bitmap);
    BitBlt(m_dc, band.x * kBandScale, band.y * kBandScale, band.width * kBandScale, band.height * kBandScale, memory,
           0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    // Later marks are placed in unscaled units, so the mapping must be put back.
    SetWindowOrgEx(m_dc, origin.x, origin.y, nullptr);
    SetWindowExtEx(m_dc, extent.cx, extent.cy, nullptr);
    closeBand();
}

