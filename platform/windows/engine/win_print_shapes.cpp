// The shapes of printed cards through GDI: the pen and brush of a mark and
// its geometry by kind. What GDI cannot draw (gradients, patterns, arrows,
// dash patterns longer than a pen takes) goes through a band instead.
#include <algorithm>
#include <vector>

#include "platform/windows/engine/win_arcs.h"
#include "platform/windows/engine/win_pen_dashes.h"
#include "platform/windows/engine/win_print_context.h"
#include "platform/windows/standin/win_gdi_printer.h"

namespace {

// As many lengths as ExtCreatePen takes in a user style.
constexpr size_t kMostPenDashes = 16;

std::vector<uint32_t> DashesOf(const KvStrokeState *stroke) {
    if (stroke == nullptr || stroke->style != kKvLineStyleDashed || stroke->dashes == nullptr)
        return {};
    std::vector<uint32_t> lengths(stroke->dashes, stroke->dashes + stroke->dashCount);
    return KvWinPenDashes(stroke->dashOffset, lengths);
}

// The stroke width a shape keeps inside its bounds, 0 when it need not.
int16_t InsetOf(const KvMark *mark) {
    switch (mark->kind) {
    case kKvMarkRectangle:
        return static_cast<const KvRectangleMark *>(mark)->inset;
    case kKvMarkRoundRectangle:
        return static_cast<const KvRoundRectangleMark *>(mark)->inset;
    case kKvMarkArc:
        return static_cast<const KvArcMark *>(mark)->inset;
    default:
        return 0;
    }
}

bool IsShape(KvMarkKind kind) {
    return kind == kKvMarkLine || kind == kKvMarkPoints || kind == kKvMarkRectangle ||
           kind == kKvMarkRoundRectangle || kind == kKvMarkArc;
}

// The rectangle kept inside its bounds by hand: a dashed pen cannot be an
// inside-frame one, a fill has no pen, and an open arc ignores the frame.
// Half an odd inset is rounded up for a stroke, which stays inside, and
// down for a fill, which stays under the stroke drawn over it.
KvRectangle InsetByHand(const KvRectangle &rect, int16_t inset, bool stroked) {
    int32_t half = stroked ? (inset + 1) / 2 : inset / 2;
    int32_t width = std::max(0, int32_t(rect.width) - 2 * half), height = std::max(0, int32_t(rect.height) - 2 * half);
    return KvRectangle{int16_t(rect.x + half), int16_t(rect.y + half), uint16_t(width), uint16_t(height)};
}

} // namespace

COLORREF KvWinPrintColorRef(const KvColor &color) {
    return COLORREF(color.red >> 8) | COLORREF(color.green >> 8) << 8 | COLORREF(color.blue >> 8) << 16;
}

bool KvWinPrintContext::deviceCanDraw(KvMark *mark) {
    if (mark->kind == kKvMarkText)
        return true;
    if (mark->kind == kKvMarkImage)
        return isPrintableJpeg(static_cast<const KvImageMark *>(mark));
    if (!IsShape(mark->kind))
        return false;
    const KvFillState *fill = mark->fill;
    if (fill != nullptr && (fill->style != 0 || fill->gradient != nullptr || fill->pattern != nullptr))
        return false;
    const KvStrokeState *stroke = mark->stroke;
    return stroke == nullptr || ((stroke->cap & kKvCapArrowBits) == 0 && DashesOf(stroke).size() <= kMostPenDashes);
}

void KvWinPrintContext::printShape(const KvMark *mark) {
    LOGBRUSH paint = {BS_SOLID, KvWinPrintColorRef(mark->fill != nullptr ? mark->fill->color : KvColor{}), 0};
    const KvStrokeState *stroke = mark->stroke;
    std::vector<uint32_t> dashes = DashesOf(stroke);
    bool handInset = stroke == nullptr || !dashes.empty();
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
        } else if (width < 2 || InsetOf(mark) != 0) {
            style = (style & ~DWORD(PS_STYLE_MASK)) | PS_INSIDEFRAME;
        }
        if (!dashes.empty())
            style = (style & ~DWORD(PS_STYLE_MASK)) | PS_USERSTYLE;
        std::vector<DWORD> lengths(dashes.begin(), dashes.end());
        pen = ExtCreatePen(style, width, &paint, DWORD(lengths.size()), lengths.empty() ? nullptr : lengths.data());
        ownPen = pen != nullptr;
    } else {
        brush = CreateBrushIndirect(&paint);
        ownBrush = brush != nullptr;
    }
    if (pen != nullptr && brush != nullptr) {
        HGDIOBJ oldPen = SelectObject(m_dc, pen), oldBrush = SelectObject(m_dc, brush);
        drawShape(mark, handInset);
        SelectObject(m_dc, oldPen);
        SelectObject(m_dc, oldBrush);
    }
    if (ownPen)
        DeleteObject(pen);
    if (ownBrush)
        DeleteObject(brush);
}

void KvWinPrintContext::drawShape(const KvMark *mark, bool handInset) {
    bool stroked = mark->stroke != nullptr;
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
        if (stroked && !shape->closed)
            Polyline(m_dc, points.data(), int(points.size()));
        else
            Polygon(m_dc, points.data(), int(points.size()));
        break;
    }
    case kKvMarkRectangle: {
        auto *shape = static_cast<const KvRectangleMark *>(mark);
        KvRectangle rect = handInset ? InsetByHand(shape->rect, shape->inset, stroked) : shape->rect;
        Rectangle(m_dc, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height);
        break;
    }
    case kKvMarkRoundRectangle: {
        auto *shape = static_cast<const KvRoundRectangleMark *>(mark);
        KvRectangle rect = handInset ? InsetByHand(shape->rect, shape->inset, stroked) : shape->rect;
        RoundRect(m_dc, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, shape->radius, shape->radius);
        break;
    }
    case kKvMarkArc: {
        auto *arc = static_cast<const KvArcMark *>(mark);
        int sweep = std::min<int>(arc->angle, 360);
        if (sweep == 0)
            break;
        // A stroked closed arc adds the two radii: a pie, as a filled one.
        bool pie = !stroked || arc->segment;
        bool open = !pie && sweep < 360;
        KvRectangle bounds = handInset || open ? InsetByHand(arc->rect, arc->inset, stroked) : arc->rect;
        RECT box = {bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height};
        int start = arc->start % 360;
        KvWinDrawArc(m_dc, nullptr, pie, box, start, start + sweep);
        break;
    }
    default:
        break;
    }
}
