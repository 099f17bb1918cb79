// Drawing pieces several control classes share: the selection handles, the
// focus border and the look-and-feel arrow; each asks the theme first.
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/controls/theme.h"
#include "engine/drawing/drawing_context.h"

bool g_platformAppearance = false;

namespace {

constexpr KvInk kInkCopy = 3;
constexpr uint32_t kFlagHilite = 0x40;

KvPoint P(int32_t x, int32_t y) { return KvPoint{int16_t(x), int16_t(y)}; }

// A negative size becomes 0, since the unsigned fields would turn -1 into 65535.
KvRectangle Square(int32_t x, int32_t y, int32_t size) {
    return KvRectangle{int16_t(x), int16_t(y), uint16_t(size < 0 ? 0 : size), uint16_t(size < 0 ? 0 : size)};
}

// Moves every vertex of the bevelled triangle one pixel inward: the apex
// toward the base, the corners toward each other and toward the apex.
void StepInward(uint32_t direction, KvPoint &apex, KvPoint &first, KvPoint &second) {
    // Relies on the corner order set in drawArrow: first is the right corner for up, the left for
    // down, the bottom for left and the top for right. Swapping them there would make the triangle
    // grow along its base instead of shrink.
    switch (direction) {
    case kKvArrowUp:
        apex.y += 1, first.x -= 1, second.x += 1, first.y -= 1, second.y -= 1;
        break;
    case kKvArrowDown:
        apex.y -= 1, first.x += 1, second.x -= 1, first.y += 1, second.y += 1;
        break;
    case kKvArrowLeft:
        apex.x += 1, first.y -= 1, second.y += 1, first.x -= 1, second.x -= 1;
        break;
    default:
        apex.x -= 1, first.y += 1, second.y -= 1, first.x += 1, second.x += 1;
        break;
    }
}

} // namespace

void KvControl::getThemeDrawInfo(KvThemeDrawInfo &r_info) {
    // Clears the whole structure, so fields not set below reach the theme as zero.
    memset(&r_info, 0, sizeof(r_info));
    if (isDisabled()) {
        r_info.state = 1;
    } else {
        bool pressed = getStateFlag(kKvControlStatePressed) && !getStateFlag(kKvObjectStateSelected);
        // The right and bottom edges are outside: x 10 with width 20 covers 10 to 29. Dragging a
        // pressed control's mouse out therefore returns the state to 0 until it comes back.
        bool inside = m_lastMouseX >= m_rect.x && m_lastMouseY >= m_rect.y &&
                      m_lastMouseX < m_rect.x + m_rect.width && m_lastMouseY < m_rect.y + m_rect.height;
        r_info.state = pressed && inside ? 2 : 0;
    }
    r_info.object = this;
}

// Handles are centred on the corners and edge middles, so they reach half their size outside. For
// x 10, width 100 and size 8 the columns start at 6, 56 and 106.
void KvControl::computeHandleRects(const KvRectangle &rect, KvRectangle r_handles[8]) {
    int32_t s = g_selectionHandleSize;
    // The sizes are made signed before subtracting, so a control narrower than a handle still
    // works: width 4 with size 8 puts the middle handle 2 to the left of the control's x.
    int32_t columns[3] = {rect.x - s / 2, rect.x + (int32_t(rect.width) - s) / 2, rect.x + rect.width - s / 2};
    int32_t rows[3] = {rect.y - s / 2, rect.y + (int32_t(rect.height) - s) / 2, rect.y + rect.height - s / 2};
    uint32_t index = 0;
    for (int32_t row = 0; row < 3; row++) {
        for (int32_t column = 0; column < 3; column++) {
            // Leaving out the centre gives the numbering 0 to 7 that hitSelectionHandle decodes,
            // so the loop order must not change on its own.
            if (row == 1 && column == 1)
                continue;
            r_handles[index++] = Square(columns[column], rows[row], s);
        }
    }
}

void KvControl::drawSelectionHandles(KvDrawingContext *context) {
    if (!getStateFlag(kKvObjectStateSelected) || g_scriptDragging)
        return;
    context->setOpacity(255);
    context->setQuality(kKvQualityAntialiased);
    context->setInk(kInkCopy);
    drawDottedRect(context, m_rect);
    KvRectangle handles[8];
    // The same rectangles serve for hit testing, which keeps the drawn handles and the places that
    // react to a press together.
    computeHandleRects(m_rect, handles);
    context->setForeground(g_selectionHandleColor);
    bool locked = getFlag(kKvObjectFlagLockLocation);
    context->setFillStyle(locked ? kKvFillStyleStippled : kKvFillStyleSolid, nullptr, 0, 0);
    for (const KvRectangle &handle : handles)
        context->fillArc(handle, 0, 360, false);
    // Puts the solid fill back so that later drawing in this context isn't stippled.
    if (locked)
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    // Quality is set to 0 here, not to whatever the caller had before.
    context->setQuality(0);
}

void KvControl::drawFocusBorder(KvDrawingContext *context, const KvRectangle &dirty) {
    if (g_lookAndFeel == kKvLookWindows95 || (m_extraFlags & kKvObjectExtraHideFocusBorder) != 0)
        return;
    int32_t w = g_focusBorderWidth;
    // The ring lies outside the control: with a width of 2, a control at 10, 10 of 100 by 20 gives
    // 8, 8 and 104 by 24.
    KvRectangle border = KvRectangle{int16_t(m_rect.x - w), int16_t(m_rect.y - w), uint16_t(m_rect.width + 2 * w),
                                     uint16_t(m_rect.height + 2 * w)};
    // A true answer means the theme drew the ring, and nothing more is done.
    if (g_theme != nullptr && g_theme->drawFocusBorder(context, dirty, border))
        return;
    setDrawingForeground(context, kKvColorSlotFocus, false);
    bool macWithoutTheme = g_theme == nullptr && g_lookAndFeel == kKvLookMacintosh;
    bool macTheme = g_theme != nullptr && g_theme->getThemeId() == kKvThemeIdMac && !g_platformAppearance;
    // In both Macintosh cases the ring moves in by one pixel on each side. The tests for 2 keep
    // the unsigned sizes from wrapping below zero.
    if (macWithoutTheme || macTheme)
        border = KvRectangle{int16_t(border.x + 1), int16_t(border.y + 1),
                             uint16_t(border.width >= 2 ? border.width - 2 : 0),
                             uint16_t(border.height >= 2 ? border.height - 2 : 0)};
    uint16_t oldWidth = 0;
    uint16_t style = 0;
    uint16_t cap = 0;
    uint16_t join = 0;
    // The caller's line settings and miter limit are read here and put back after the rectangle is
    // drawn; style and cap are kept while drawing.
    context->getLineAttributes(oldWidth, style, cap, join);
    double miter = context->getMiterLimit();
    // Square corners: a right-angle miter needs a limit above the square
    // root of two.
    context->setLineAttributes(uint16_t(w), style, cap, kKvJoinStyleMiter);
    context->setMiterLimit(2.0);
    context->drawRect(border, true);
    context->setLineAttributes(oldWidth, style, cap, join);
    context->setMiterLimit(miter);
}

void KvControl::drawArrow(KvDrawingContext *context, int16_t x16, int16_t y16, uint16_t size16, uint32_t direction,
                          bool framed, bool pressed) {
    int32_t x = x16;
    int32_t y = y16;
    int32_t size = size16;
    uint32_t look = KvThemeEffectiveLook();
    bool mac = look == kKvLookMacintosh;
    // This shift is added to both axes. Under the Windows 95 look it goes from -1 to 0 while
    // pressed, so the arrow moves one pixel right and down with the button.
    int32_t o = pressed && g_lookAndFeel == kKvLookWindows95 ? 0 : -1;
    // A theme that supports the arrow widget leaves nothing to draw here, not even the frame.
    if (g_theme != nullptr && g_theme->isWidgetSupported(kKvThemeWidgetArrow))
        return;
    bool vertical = direction == kKvArrowUp || direction == kKvArrowDown;

    if (g_lookAndFeel == kKvLookMotif) {
        int32_t r = x + size - 1;
        int32_t b = y + size - 1;
        KvPoint apex, first, second;
        switch (direction) {
        case kKvArrowUp: apex = P(x + size / 2, y + 1), first = P(r, y + size - 2), second = P(x + 1, y + size - 2); break;
        case kKvArrowDown: apex = P(x + size / 2, b), first = P(x + 1, y + 1), second = P(r, y + 1); break;
        case kKvArrowLeft: apex = P(x, y + size / 2), first = P(x + size - 2, b), second = P(x + size - 2, y + 1); break;
        default: apex = P(r, y + size / 2), first = P(x + 1, y + 1), second = P(x + 1, b); break;
        }
        KvPoint triangle[3] = {apex, first, second};
        setDrawingForeground(context, kKvColorSlotBackground, false);
        context->fillPolygon(triangle, 3);
        bool threeD = getFlag(kKvObjectFlagThreeD);
        // Keeps the light at the top left in all four directions. For up and left, the two-segment
        // line covers the sides facing right and down and is drawn first in the bottom colour; for
        // down and right, it covers the sides facing up and left and is drawn second in the top
        // colour.
        bool polylineFirst = direction == kKvArrowUp || direction == kKvArrowLeft;
        // The second pass, one pixel further in, makes the bevel two lines thick. Without the 3D
        // flag both colours are the border colour.
        for (int pass = 0; pass < 2; pass++) {
            KvPoint polyline[3] = {apex, first, second};
            setDrawingForeground(context, threeD ? kKvColorSlotBottom : kKvColorSlotBorder, pressed);
            if (polylineFirst)
                context->drawLines(polyline, 3, false);
            else
                context->drawLine(apex.x, apex.y, second.x, second.y);
            setDrawingForeground(context, threeD ? kKvColorSlotTop : kKvColorSlotBorder, pressed);
            if (polylineFirst)
                context->drawLine(apex.x, apex.y, second.x, second.y);
            else
                context->drawLines(polyline, 3, false);
            StepInward(direction, apex, first, second);
        }
    }

    bool hilite = getFlag(kFlagHilite);
    if (framed) {
        if (hilite && pressed && mac) {
            setDrawingForeground(context, kKvColorSlotHilite, false);
        } else {
            KvObject *owner = getParent();
            // A scrollbar inside a field takes the field's background colour, so that its arrow
            // squares match the field; others use their own.
            bool inField = getType() == kKvObjectTypeScrollbar && owner != nullptr &&
                           owner->getType() == kKvObjectTypeField;
            (inField ? owner : this)->setDrawingForeground(context, kKvColorSlotBackground, false);
        }
        context->fillRect(Square(x, y, size), false);
    }

    int32_t arrowSize = mac ? size + 2 : size;
    // Here f is the length of the base and m, half of it, the height, which gives sloping sides of
    // about 45 degrees. For a size of 16 outside the Macintosh look, f is 6, g is 5 and m is 3.
    int32_t f = mac ? arrowSize / 2 - 1 : arrowSize / 2 - 2;
    int32_t g = (arrowSize - f) / 2;
    int32_t m = f / 2;
    // Along the arrow's base, then across it.
    int32_t along = vertical ? x : y;
    int32_t across = vertical ? y : x;
    // Continuing with 16 at 0, 0 and a shift of -1: the base runs from 4 to 10, the tip sits at 7,
    // near is 5 and far is 8. A down arrow thus has its base at y 5 and its tip at y 8.
    int32_t base1 = along + g + o;
    int32_t base2 = base1 + f;
    int32_t tipAlong = base1 + m;
    int32_t near = across + o + (arrowSize - m) / 2;
    int32_t far = near + m;
    // Up and left point toward smaller coordinates, so they take the base from far and the tip
    // from near; the other two do the reverse.
    bool pointsBack = direction == kKvArrowUp || direction == kKvArrowLeft;
    int32_t baseAcross = pointsBack ? far : near;
    int32_t tipAcross = pointsBack ? near : far;
    // An odd base gives a tip two pixels wide.
    int32_t tipAlong1 = f % 2 != 0 ? tipAlong + 1 : tipAlong;
    // All values above are worked out along and across the base, and only this step turns them
    // into x and y, so one calculation serves all four directions.
    auto point = [vertical](int32_t a, int32_t c) { return vertical ? P(a, c) : P(c, a); };
    // The first corner is repeated to close the outline. The two tip points coincide for an even
    // base; size 18 gives a base of 7 from 4 to 11 and tips at 7 and 8.
    KvPoint outline[5] = {point(base1, baseAcross), point(base2, baseAcross), point(tipAlong1, tipAcross),
                          point(tipAlong, tipAcross), point(base1, baseAcross)};

    if (!hilite)
        setDrawingForeground(context, kKvColorSlotForeground, false);
    else if (pressed && !framed && mac)
        setDrawingForeground(context, kKvColorSlotBackground, true);
    else {
        // A highlighted arrow is drawn in plain black, or in gray when disabled, except that Motif
        // stays black.
        context->setForeground(isDisabled() && g_lookAndFeel != kKvLookMotif ? context->getGray()
                                                                              : context->getBlack());
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    }
    context->fillPolygon(outline, 5);
    context->drawLines(outline, 5, true);

    // The frame comes last so that the background square and the arrow can't cover it.
    if (framed) {
        KvRectangle frame = Square(x, y, size);
        if (mac)
            draw3DBorder(context, frame, pressed ? 2 : 0, 1);
        else if (pressed)
            drawBorder(context, frame, 1);
        else
            draw3DBorder(context, frame, 1, 2);
    }
}

// resizeTo calls the flips for any control whose edge is crossed, so classes with nothing to
// mirror can keep these empty versions.
void KvControl::flipHorizontal() {}
void KvControl::flipVertical() {}
void KvControl::readScrollbars() {}
void KvControl::layoutScrollbars() {}
void KvControl::resetScrollbars() {}
void KvControl::scrollbarDeleted(KvObject *) {}
