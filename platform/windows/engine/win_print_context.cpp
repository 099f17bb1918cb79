#include "platform/windows/engine/win_print_context.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_image.h"
#include "platform/windows/engine/win_print_text.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

constexpr int kBandScale = 4;

// The high bytes of the 16-bit channels.
COLORREF ColorRefOf(const KvColor &color) {
    return COLORREF(color.red >> 8) | COLORREF(color.green >> 8) << 8 | COLORREF(color.blue >> 8) << 16;
}

} // namespace

// Solid paint, and a plain stroke: GDI's solid pens and brushes.
static bool IsPlainShape(const KvMark *mark) {
    if (mark->kind != kKvMarkLine && mark->kind != kKvMarkPoints && mark->kind != kKvMarkRectangle)
        return false;
    const KvFillState *fill = mark->fill;
    if (fill != nullptr && (fill->style != 0 || fill->gradient != nullptr || fill->pattern != nullptr))
        return false;
    const KvStrokeState *stroke = mark->stroke;
    return stroke == nullptr || (stroke->style != kKvLineStyleDashed && (stroke->cap & kKvCapArrowBits) == 0);
}

bool KvWinPrintContext::deviceCanDraw(KvMark *mark) {
    return mark->kind == kKvMarkText || IsPlainShape(mark) ||
           (mark->kind == kKvMarkImage && isPrintableJpeg(static_cast<const KvImageMark *>(mark)));
}

void KvWinPrintContext::printShape(const KvMark *mark) {
    COLORREF color = ColorRefOf(mark->fill != nullptr ? mark->fill->color : KvColor{});
    const KvStrokeState *stroke = mark->stroke;
    HGDIOBJ pen = GetStockObject(NULL_PEN), brush = GetStockObject(NULL_BRUSH);
    bool ownPen = false, ownBrush = false;
    if (stroke != nullptr) {
        int32_t cap = stroke->cap & ~kKvCapArrowBits;
        DWORD style = PS_GEOMETRIC | PS_SOLID |
                      (stroke->join == 1 ? PS_JOIN_MITER : stroke->join == 2 ? PS_JOIN_BEVEL : PS_JOIN_ROUND) |
                      (cap == 1 ? PS_ENDCAP_FLAT : cap == kKvCapStyleSquare ? PS_ENDCAP_SQUARE : PS_ENDCAP_ROUND);
        DWORD width = DWORD(stroke->width);
        // Width 0 is a one-unit flat, mitred pen inside the frame.
        if (width == 0) {
            width = 1;
            style = PS_GEOMETRIC | PS_INSIDEFRAME | PS_ENDCAP_FLAT | PS_JOIN_MITER;
        } else if (width < 2 || (mark->kind == kKvMarkRectangle && static_cast<const KvRectangleMark *>(mark)->inset != 0)) {
            style = (style & ~DWORD(PS_STYLE_MASK)) | PS_INSIDEFRAME;
        }
        LOGBRUSH paint = {BS_SOLID, color, 0};
        pen = ExtCreatePen(style, width, &paint, 0, nullptr);
        ownPen = pen != nullptr;
    } else {
        LOGBRUSH paint = {BS_SOLID, color, 0};
        brush = CreateBrushIndirect(&paint);
        ownBrush = brush != nullptr;
    }
    if (pen == nullptr || brush == nullptr) {
        if (ownPen)
            DeleteObject(pen);
        if (ownBrush)
            DeleteObject(brush);
        return;
    }
    HGDIOBJ oldPen = SelectObject(m_dc, pen), oldBrush = SelectObject(m_dc, brush);
    switch (mark->kind) {
    case kKvMarkLine: {
        auto *line = static_cast<const KvLineMark *>(mark);
        MoveToEx(m_dc, line->x1, line->y1, nullptr);
        LineTo(m_dc, line->x2, line->y2);
        break;
    }
    case kKvMarkPoints: {
        auto *shape = static_cast<const KvPointsMark *>(mark);
        std::vector<POINT> points(shape->count);
        for (uint16_t k = 0; k < shape->count; k++)
            points[k] = {shape->points[k].x, shape->points[k].y};
        if (stroke != nullptr && !shape->closed)
            Polyline(m_dc, points.data(), int(points.size()));
        else
            Polygon(m_dc, points.data(), int(points.size()));
        break;
    }
    case kKvMarkRectangle: {
        const KvRectangle &rect = static_cast<const KvRectangleMark *>(mark)->rect;
        Rectangle(m_dc, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
        break;
    }
    default:
        break;
    }
    SelectObject(m_dc, oldPen);
    SelectObject(m_dc, oldBrush);
    if (ownPen)
        DeleteObject(pen);
    if (ownBrush)
        DeleteObject(brush);
}

// Pictures kept as JPEG at their own size go to the printer as they are.
bool KvWinPrintContext::isPrintableJpeg(const KvImageMark *mark) {
    const KvImageDescriptor &image = mark->image;
    if (m_dc == nullptr || image.encodedFormat != 3 || image.encodedBytes == nullptr ||
        (image.flags & kKvImageDescriptorHasTransform) != 0 || (image.xScale != 0 && image.xScale != 1) ||
        (image.yScale != 0 && image.yScale != 1) || image.encodedLength > uint32_t(INT32_MAX))
        return false;
    DWORD escape = CHECKJPEGFORMAT, answer = 0;
    return ExtEscape(m_dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<const char *>(&escape), 0, nullptr) > 0 &&
           ExtEscape(m_dc, CHECKJPEGFORMAT, int(image.encodedLength), reinterpret_cast<const char *>(image.encodedBytes),
                     sizeof answer, reinterpret_cast<char *>(&answer)) > 0 &&
           answer == 1;
}

void KvWinPrintContext::printJpeg(const KvImageMark *mark) {
    const KvImageDescriptor &image = mark->image;
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), KvGImageGetWidth(image.image), -KvGImageGetHeight(image.image), 1, 0,
                      BI_JPEG, image.encodedLength, 0, 0, 0, 0};
    StretchDIBits(m_dc, mark->dx, mark->dy, mark->sw, mark->sh, mark->sx, mark->sy, mark->sw, mark->sh,
                  image.encodedBytes, &info, DIB_RGB_COLORS, SRCCOPY);
}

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
    else if (mark->kind == kKvMarkImage)
        printJpeg(static_cast<const KvImageMark *>(mark));
    else
        printShape(mark);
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

