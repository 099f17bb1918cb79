// Drawing a scrollbar, slider or progress bar: through the theme when it
// draws the widget, else in the emulated Motif, Macintosh and Windows 95
// looks (track, arrows, thumb, ticks, value, progress chunks and border).
// Sizes are worked out wide and clamped to the context's 16-bit
// coordinates.
#include <algorithm>
#include <cmath>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/controls/theme.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/font_text.h"
#include "graphics/kv_g_geometry.h"

namespace {

// Also the fill of an inactive slider's thumb in drawMacSlider, not just of the flat track of
// inactive bars and progress bars.
const KvColor kInactiveTrack = {0xE8E8, 0xE8E8, 0xE8E8};
const KvColor kMacThumb = {0x9999, 0x9999, 0xFFFF};
const KvColor kMacThumbDragging = {0x6666, 0x6666, 0xCCCC};
// The blue ramp of the emulated Macintosh progress bar, outside in.
const KvColor kMacProgressRamp[] = {
    {0x3333, 0x5555, 0xBBBB}, {0x4444, 0x6666, 0xCCCC}, {0x5555, 0x7777, 0xDDDD}, {0x7777, 0x9999, 0xEEEE}};
const KvColor kMacGroove = {0xAAAA, 0xAAAA, 0xAAAA};
// One grip line is two adjacent one-pixel strokes, entry 0 first and entry 1 one pixel further
// along. drawMacThumbGrip indexes both tables with 0 and 1, so each needs two entries.
const KvColor kMacGrip[] = {{0x4444, 0x4444, 0x9999}, {0xCCCC, 0xCCCC, 0xFFFF}};
const KvColor kMacGripDragging[] = {{0x3333, 0x3333, 0x7777}, {0x9999, 0x9999, 0xDDDD}};
constexpr int32_t kTickLength = 3;
constexpr int32_t kEndTickLength = 4;

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it into -25536
// and throw the shape to the other side.
int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

// A negative width or height becomes 0, so callers may subtract margins from a small bar without
// checking first. Position and size are clamped separately: moving x into range does not shorten
// the width.
KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{Clamp16(x), Clamp16(y), uint16_t(std::clamp<int64_t>(width, 0, UINT16_MAX)),
                       uint16_t(std::clamp<int64_t>(height, 0, UINT16_MAX))};
}

// A margin wider than the rectangle leaves it empty, but the origin still moves: 10 pixels at x 0
// inset by 6 gives x 6 and width 0.
KvRectangle Inset(const KvRectangle &r, int64_t by) {
    return Rect(int64_t(r.x) + by, int64_t(r.y) + by, int64_t(r.width) - 2 * by, int64_t(r.height) - 2 * by);
}

KvPoint P(int64_t x, int64_t y) { return KvPoint{Clamp16(x), Clamp16(y)}; }

void Line(KvDrawingContext *context, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    context->drawLine(Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2));
}

// Sets the fill style along with the colour, as a stipple or pattern left in the context by an
// earlier step would otherwise show through the next fill.
void FillColourStyle(KvDrawingContext *context, const KvColor &colour) {
    context->setForeground(colour);
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
}

void FillColour(KvDrawingContext *context, const KvColor &colour, const KvRectangle &rect) {
    FillColourStyle(context, colour);
    context->fillRect(rect, false);
}

// Whether the bar or one of its owners below the dispatcher sets a colour
// or pattern for the slot.
bool SlotIsSet(KvObject *object, uint32_t slot) {
    // The walk gives up after 256 owners, so a chain that loops back on itself still ends; slots
    // set further up than that count as unset.
    for (uint32_t depth = 0; object != nullptr && depth < 256; depth++) {
        uint16_t index;
        if (object->getColorIndex(slot, index) || object->getPatternIndex(slot, index))
            return true;
        object = object->getOwner();
        // Stops before the dispatcher is asked, so a colour set only there counts as set nowhere.
        // Without a dispatcher the walk runs until an owner is null.
        if (g_dispatcher != nullptr && object == static_cast<KvObject *>(g_dispatcher))
            break;
    }
    return false;
}

// One past the last pixel column, as Bottom is one past the last row; hence the "- 1" wherever a
// line has to end on the edge itself. The sum is 64-bit because a 16-bit x plus width could
// overflow.
int64_t Right(const KvRectangle &r) { return int64_t(r.x) + r.width; }
int64_t Bottom(const KvRectangle &r) { return int64_t(r.y) + r.height; }

} // namespace

// With isolated set, the caller's context is used as it stands: no opacity, ink, begin or end.
// With only sprite set, opacity and ink are left alone but begin and end still run. Later steps
// paint over earlier ones, so the order track, arrows, thumb, border matters.
void KvScrollbar::draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) {
    updateOrientation();
    if (!isolated) {
        if (!sprite) {
            // Turns a percentage into 0 to 255, rounding down: 100 gives 255 and 50 gives 127.
            // m_opacity has to stay within 100 for the result to fit in the byte.
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() != nullptr) {
            // On false the method leaves without calling end(). Past this point every return has
            // to call end() unless isolated is set.
            if (!context->beginWithEffects(getBitmapEffects(), m_rect))
                return;
        } else {
            context->begin(false);
        }
    }
    uint32_t look = KvThemeEffectiveLook();
    bool motif = look == kKvLookMotif;
    bool mac = look == kKvLookMacintosh;
    // The emulated Macintosh drawing needs the Macintosh look and no theme object at all. If a
    // theme is loaded but does not support this widget, the bar falls through to the generic
    // branches below instead.
    bool macNoTheme = mac && g_theme == nullptr;
    bool horizontal = isHorizontal();
    bool inactive = isInactive();
    bool opaque = getFlag(kKvObjectFlagOpaque);
    uint32_t widget = getThemeWidgetType();

    // The theme paints the whole widget, so track, arrows, thumb and border below are all skipped;
    // only the value text is added on top.
    if (g_theme != nullptr && g_theme->isWidgetSupported(widget)) {
        KvThemeDrawInfo info{};
        info.widgetType = widget;
        getThemeDrawInfo(info);
        g_theme->drawWidget(context, info, m_rect);
        if (getFlag(kKvScrollbarFlagShowValue))
            drawValue(context, getThumbRect(thumbPosition));
        if (!isolated)
            context->end();
        return;
    }

    KvRectangle track = getTrackRect();
    if (motif && getStateFlag(kKvScrollbarStateFocused) && (m_extraFlags & kKvObjectExtraHideFocusBorder) == 0)
        drawFocusBorder(context, dirty);
    // The emulated Macintosh border is one pixel wide whatever m_borderWidth says, so the inset
    // has to be 1 there too, or a gap or overlap would appear between border and track.
    KvRectangle inner = Inset(track, macNoTheme ? 1 : m_borderWidth);
    // The short side of the bar, which is also the side of the square each arrow is drawn in.
    int64_t thickness = horizontal ? inner.height : inner.width;

    // Track.
    bool stippled = false;
    if (macNoTheme && (inactive || isProgress())) {
        FillColour(context, kInactiveTrack, inner);
    } else if (look == kKvLookWindows95 && isScrollbarStyle()) {
        // A stipple of grey on white gives the lighter, dithered track. Background and fill style
        // are put back afterwards so that the arrows and thumb are not drawn with them.
        context->setForeground(context->getGray());
        context->setBackground(context->getWhite());
        context->setFillStyle(kKvFillStyleOpaqueStippled, nullptr, 0, 0);
        context->fillRect(inner, false);
        context->setBackground(context->getBackgroundGray());
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
        // A horizontal slider outside Motif meets none of the bracketed conditions, so it gets no
        // track here: drawSlider and drawMacSlider draw a groove of their own. Inactive and
        // non-opaque bars are not filled either.
        stippled = true;
    } else if (!inactive && opaque && (motif || isProgress() || !horizontal || (isScrollbarStyle() && macNoTheme))) {
        // Set nowhere, the shadow colour would fall back to black: the track
        // takes the looks' shaded grey instead.
        if (SlotIsSet(this, kKvColorSlotShadow))
            setDrawingForeground(context, kKvColorSlotShadow, false);
        else
            FillColourStyle(context, context->getGray());
        context->fillRect(inner, false);
        // Black lines part the arrow squares from the track. With inner at x 1, 100 wide and 15
        // thick, they stand at x 16 and 85, and the area between them starts at 17 and is 68 wide,
        // ending at 84.
        if (macNoTheme && isScrollbarStyle()) {
            context->setForeground(context->getBlack());
            context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
            KvRectangle between;
            if (horizontal) {
                Line(context, inner.x + thickness, inner.y, inner.x + thickness, Bottom(inner) - 1);
                Line(context, Right(inner) - thickness - 1, inner.y, Right(inner) - thickness - 1, Bottom(inner) - 1);
                between = Rect(int64_t(inner.x) + thickness + 1, inner.y, int64_t(inner.width) - 2 * thickness - 2,
                               inner.height);
            } else {
                Line(context, inner.x, inner.y + thickness, Right(inner) - 1, inner.y + thickness);
                Line(context, inner.x, Bottom(inner) - thickness - 1, Right(inner) - 1, Bottom(inner) - thickness - 1);
                between = Rect(inner.x, int64_t(inner.y) + thickness + 1, inner.width,
                               int64_t(inner.height) - 2 * thickness - 2);
            }
            draw3DBorder(context, between, 2, 1);
        }
    }
    (void)stippled;

    // Arrows.
    if (isScrollbarStyle() && thickness > 0) {
        bool pressed = getStateFlag(kKvScrollbarStatePressed);
        // Inactive arrows in the emulated Macintosh look have no frame; the black lines drawn
        // below mark off their squares instead.
        bool framed = !(macNoTheme && inactive);
        uint16_t size = uint16_t(std::min<int64_t>(thickness, UINT16_MAX));
        if (horizontal) {
            // g_scrollbarMode is shared by all bars, so this bar's own pressed state must be
            // tested with it; otherwise an arrow held on one bar would look pressed on the others.
            drawArrow(context, inner.x, inner.y, size, kKvArrowLeft, framed,
                      pressed && g_scrollbarMode == kKvScrollbarModeLineDec);
            drawArrow(context, Clamp16(Right(inner) - thickness), inner.y, size, kKvArrowRight, framed,
                      pressed && g_scrollbarMode == kKvScrollbarModeLineInc);
        } else {
            drawArrow(context, inner.x, inner.y, size, kKvArrowUp, framed,
                      pressed && g_scrollbarMode == kKvScrollbarModeLineDec);
            drawArrow(context, inner.x, Clamp16(Bottom(inner) - thickness), size, kKvArrowDown, framed,
                      pressed && g_scrollbarMode == kKvScrollbarModeLineInc);
        }
        // The same dividing lines as in the track step, which an inactive bar never reaches
        // because it gets the flat track.
        if (!framed) {
            context->setForeground(context->getBlack());
            if (horizontal) {
                Line(context, inner.x + thickness, inner.y, inner.x + thickness, Bottom(inner) - 1);
                Line(context, Right(inner) - thickness - 1, inner.y, Right(inner) - thickness - 1, Bottom(inner) - 1);
            } else {
                Line(context, inner.x, inner.y + thickness, Right(inner) - 1, inner.y + thickness);
                Line(context, inner.x, Bottom(inner) - thickness - 1, Right(inner) - 1, Bottom(inner) - thickness - 1);
            }
        }
    }

    if (isProgress()) {
        // One more pixel inside the border inset, so that a strip of track stays visible around
        // the fill.
        KvRectangle bar = Inset(inner, 1);
        double range = endValue - startValue;
        // The fill runs from the start of the bar; an empty range fills nothing.
        double filled = range != 0 ? thumbPosition / range * double(bar.width) : 0.0;
        // An infinite position over an infinite range gives NaN, which std::clamp passes through
        // unchanged and whose conversion to an integer is undefined.
        if (std::isnan(filled))
            filled = 0;
        // Clamped as a double, before the conversion, so that a position far outside the range
        // stays on the bar. From 0 to 100 at position 25, a bar 200 pixels wide is filled for 50.
        int64_t end = int64_t(bar.x) + int64_t(std::clamp(filled, 0.0, double(bar.width)));
        if (macNoTheme && horizontal)
            drawMacProgress(context, bar, int32_t(end));
        else
            drawProgress(context, bar, int32_t(end));
    } else {
        KvRectangle thumb = getThumbRect(thumbPosition);
        // Only the length along the bar counts: a thumb with no length there is not drawn,
        // whatever its thickness.
        bool empty = horizontal ? thumb.width == 0 : thumb.height == 0;
        // These sliders have a pointed thumb of their own and are drawn even when inactive, in a
        // muted colour. The other thumbs below disappear when the bar is inactive, and their value
        // text with them.
        if (horizontal && isScale() && !motif) {
            if (macNoTheme)
                drawMacSlider(context, inner);
            else
                drawSlider(context, inner);
        } else if (!inactive && !empty) {
            if (macNoTheme) {
                FillColour(context, getStateFlag(kKvScrollbarStateDragging) ? kMacThumbDragging : kMacThumb, thumb);
            } else {
                // The bar's own colour is the default; the owner's is used only when every
                // condition below holds.
                KvObject *source = this;
                KvObject *owner = getOwner();
                // A bar in a field takes its thumb colour from the field's owner.
                if (!motif && opaque && embedded && owner != nullptr && owner->getType() == 60 &&
                    owner->getOwner() != nullptr)
                    source = owner->getOwner();
                source->setDrawingForeground(context, kKvColorSlotBackground, false);
                context->fillRect(thumb, false);
            }
            // With one bit of depth there are no shades for a bevel or grip, so the thumb stays a
            // plain fill.
            if (context->getDepth() > 1) {
                if (macNoTheme && isScrollbarStyle())
                    drawMacThumbGrip(context, thumb);
                else if (getFlag(kKvObjectFlagThreeD))
                    draw3DBorder(context, thumb, 1, 2);
                else
                    drawBorder(context, thumb, 2);
            }
            if (isScale()) {
                // A notch across the middle of the slider thumb, made of two adjacent lines in the
                // top and bottom colours. For a horizontal thumb at x 10 and 30 wide, the groove
                // starts at 12 and is 26 wide, so the lines fall at 25 and 26.
                KvRectangle groove = Inset(thumb, 2);
                setDrawingForeground(context, kKvColorSlotTop, false);
                if (horizontal) {
                    int64_t x = int64_t(groove.x) + groove.width / 2;
                    Line(context, x, groove.y, x, Bottom(groove) - 1);
                    setDrawingForeground(context, kKvColorSlotBottom, false);
                    Line(context, x + 1, groove.y, x + 1, Bottom(groove) - 1);
                } else {
                    int64_t y = int64_t(groove.y) + groove.height / 2;
                    Line(context, groove.x, y, Right(groove) - 1, y);
                    setDrawingForeground(context, kKvColorSlotBottom, false);
                    Line(context, groove.x, y + 1, Right(groove) - 1, y + 1);
                }
            }
            if (getFlag(kKvScrollbarFlagShowValue))
                drawValue(context, thumb);
        }
    }

    // Border.
    if (getFlag(kKvObjectFlagShowBorder)) {
        // Sliders lying flat lose their border in the emulated Macintosh look, and in Windows 95
        // unless the bar is three-dimensional.
        bool horizontalScale = horizontal && isScale();
        if (mac && !macNoTheme) {
            if (getFlag(kKvObjectFlagThreeD))
                draw3DBorder(context, track, 2, m_borderWidth);
            else
                drawBorder(context, track, m_borderWidth);
        } else if (macNoTheme) {
            if (isProgress()) {
                context->setForeground(context->getGray());
                context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
                context->drawRect(track, true);
                context->setForeground(context->getWhite());
                // Drawn after the grey frame so that it replaces the frame's bottom edge, starting
                // one pixel in to leave the left corner grey.
                Line(context, int64_t(track.x) + 1, Bottom(track) - 1, Right(track) - 1, Bottom(track) - 1);
            } else if (!horizontalScale) {
                drawBorder(context, track, 1);
            }
        } else if (getFlag(kKvObjectFlagThreeD)) {
            draw3DBorder(context, track, 2, m_borderWidth);
        } else if (!(horizontalScale && look == kKvLookWindows95)) {
            drawBorder(context, track, m_borderWidth);
        }
    }
    if (!isolated)
        context->end();
}

// Draws a horizontal slider for the looks other than Motif and the emulated Macintosh: a groove
// across the full bar, then a thumb that points down, then either the value or the ticks, which
// share the space below.
void KvScrollbar::drawSlider(KvDrawingContext *context, const KvRectangle &inner) {
    int64_t height = m_rect.height;
    // Integer division makes f 0 up to an inner height of 25, and 1 above that. A bar 40 high then
    // has its groove min(10, 7) + 1 = 8 pixels below the top, while a low one has it 1 pixel
    // below.
    int64_t f = inner.height > 25 ? 1 : inner.height / 26;
    int64_t grooveY = int64_t(m_rect.y) + std::min<int64_t>(height / 4 * f, 7) + 1;
    int64_t left = m_rect.x, right = Right(m_rect) - 1;
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    context->setForeground(context->getGray());
    Line(context, left, grooveY, right, grooveY);
    context->setForeground(context->getBlack());
    Line(context, left, grooveY + 1, right, grooveY + 1);
    setDrawingForeground(context, kKvColorSlotTop, false);
    Line(context, left, grooveY + 2, right, grooveY + 2);
    Line(context, left, grooveY + 3, right, grooveY + 3);

    KvRectangle thumb = getThumbRect(thumbPosition);
    int64_t x = thumb.x, y = thumb.y, w = thumb.width, h = thumb.height;
    // Clockwise from the top left: two top corners, right shoulder, tip, left shoulder. A 16 by 20
    // thumb at the origin gives (2,2), (14,2), (14,11), (8,18), (2,11). The edge lines below pick
    // points by index, so the order must stay.
    KvPoint shape[5] = {P(x + 2, y + 2), P(x + w - 2, y + 2), P(x + w - 2, y + h - w / 2 - 1), P(x + w / 2, y + h - 2),
                        P(x + 2, y + h - w / 2 - 1)};
    if (isInactive())
        setDrawingForeground(context, kKvColorSlotBackground, false);
    else
        setDrawingForeground(context, kKvColorSlotShadow, false);
    context->fillPolygon(shape, 5);
    setDrawingForeground(context, kKvColorSlotBackground, false);
    // The edges go over the fill, lighter on the left and top, grey on the right and black
    // underneath, so the thumb looks raised. Filling afterwards would cover them.
    Line(context, shape[4].x, shape[4].y, shape[0].x, shape[0].y);
    setDrawingForeground(context, kKvColorSlotTop, false);
    Line(context, shape[0].x, shape[0].y, shape[1].x, shape[1].y);
    context->setForeground(context->getGray());
    Line(context, shape[1].x, shape[1].y, shape[2].x, shape[2].y);
    context->setForeground(context->getBlack());
    Line(context, shape[2].x, shape[2].y, shape[3].x, shape[3].y);
    Line(context, shape[3].x, shape[3].y, shape[4].x, shape[4].y);
    if (getFlag(kKvScrollbarFlagShowValue))
        drawValue(context, thumb);
    else
        drawTicks(context, inner, thumb.width);
}

void KvScrollbar::drawTicks(KvDrawingContext *context, const KvRectangle &inner, int32_t thumbWidth) {
    bool macNoTheme = KvThemeEffectiveLook() == kKvLookMacintosh && g_theme == nullptr;
    // The emulated Macintosh look ignores thumbWidth and works with 27 here. Ticks mark where the
    // middle of the thumb can stand, so the row starts and ends half of t in from the edges.
    int64_t t = macNoTheme ? 27 : thumbWidth;
    int64_t left = int64_t(inner.x) + (macNoTheme ? 1 : 0);
    int64_t width = inner.width;
    KvRectangle thumb = getThumbRect(thumbPosition);
    int64_t top = Bottom(thumb) + 2;
    context->setForeground(context->getBlack());
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    double step = pageIncrement - lineIncrement;
    double span = std::fabs(endValue - startValue);
    // Inner ticks only for a positive step, and never more than one a pixel.
    if (step > 0 && span > 0) {
        // From 0 to 100 with a step of 25 the count is 5. With a width of 117 and t of 16, travel
        // is 102 and the four inner ticks stand 28, 48, 69 and 89 from left, between end ticks at
        // 8 and 109.
        double count = std::floor(span / step) + 1;
        int64_t travel = width - t + 1;
        // The limit is applied while count is still a double: a tiny step can make it larger than
        // int64_t holds, and converting such a value is undefined.
        if (count > double(std::max<int64_t>(travel, 1)))
            count = double(std::max<int64_t>(travel, 1));
        int64_t n = int64_t(count);
        for (int64_t i = 1; i < n; i++) {
            int64_t x = left + t / 2 + travel * i / n;
            Line(context, x, top, x, top + kTickLength - 1);
        }
    }
    // The two longer end ticks are drawn even when the step or range allows no inner ones.
    Line(context, left + t / 2, top, left + t / 2, top + kEndTickLength - 1);
    Line(context, left + width - t / 2, top, left + width - t / 2, top + kEndTickLength - 1);
}

void KvScrollbar::drawValue(KvDrawingContext *context, const KvRectangle &thumb) {
    KvAutoString text(copyFormattedPosition());
    if (text.Get() == nullptr || m_font == nullptr)
        return;
    int32_t ascent = int32_t(std::ceil(KvFontGetAscent(m_font)));
    int32_t descent = int32_t(std::ceil(KvFontGetDescent(m_font)));
    bool horizontal = isHorizontal();
    int64_t thumbHeight = thumb.height;
    // A horizontal bar shows its value only if the height left beside the thumb is more than the
    // ascent: a 30-pixel bar with a 20-pixel thumb takes an ascent of 9 but not 10. Vertical bars
    // have no such limit.
    if (ascent >= int64_t(m_rect.height) - thumbHeight && horizontal)
        return;
    KvGRectangle size;
    measureText(text.Get(), size);
    int64_t width = int64_t(std::lround(size.width));
    int64_t x, y;
    if (horizontal) {
        // Centred on the thumb, then pushed back inside the bar. The inner max keeps the upper
        // bound from falling below the lower one, which std::clamp does not allow; text wider than
        // the bar therefore starts at its left edge.
        x = int64_t(thumb.x) + thumb.width / 2 - width / 2;
        x = std::clamp<int64_t>(x, m_rect.x, std::max<int64_t>(m_rect.x, Right(m_rect) - width));
        // The value stands along the top of the bar in Motif and along the bottom in the other
        // looks.
        y = KvThemeEffectiveLook() == kKvLookMotif ? int64_t(m_rect.y) + ascent : Bottom(m_rect) - descent;
    } else {
        int64_t space = Right(m_rect) - Right(thumb);
        // Centred between the thumb and the right edge: 40 pixels of space and a 24-pixel text
        // leave 8 on each side. Text wider than the space starts over the thumb.
        x = Right(thumb) + (space - width) / 2;
        y = int64_t(thumb.y) + (ascent + thumbHeight) / 2;
    }
    setDrawingForeground(context, kKvColorSlotForeground, false);
    context->drawText(float(x), Clamp16(y), text.Get(), m_font, false, 0, 0);
}

void KvScrollbar::drawProgress(KvDrawingContext *context, const KvRectangle &bar, int32_t filledEnd) {
    uint32_t pattern = 0;
    // A pattern in the hilite slot is painted as one unbroken bar up to filledEnd; only plain
    // colours are cut into chunks. Pattern id 0 counts as no pattern.
    if (getPatternId(kKvColorSlotHilite, pattern) && pattern != 0) {
        setDrawingForeground(context, kKvColorSlotHilite, false);
        context->fillRect(Rect(bar.x, bar.y, int64_t(filledEnd) - bar.x, bar.height), false);
        return;
    }
    uint16_t index = 0;
    if (getColorIndex(kKvColorSlotHilite, index)) {
        setDrawingForeground(context, kKvColorSlotHilite, false);
    } else {
        context->setForeground(g_hiliteColor);
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    }
    // Chunks are two thirds as wide as the bar is high, with gaps of 2. At a height of 12 they are
    // 8 wide and start every 10 pixels; a fill of 25 shows three, the third running on to 28. The
    // minimum of 1 keeps a one-pixel-high bar visible.
    int64_t chunk = std::max<int64_t>(2 * int64_t(bar.height) / 3, 1);
    // Chunks stop at the bar: the last one is cut rather than drawn over the frame.
    for (int64_t x = bar.x; x < filledEnd; x += chunk + 2) {
        int64_t width = std::min<int64_t>(chunk, Right(bar) - x);
        if (width <= 0)
            break;
        context->fillRect(Rect(x, bar.y, width, bar.height), false);
    }
}

void KvScrollbar::drawMacProgress(KvDrawingContext *context, const KvRectangle &bar, int32_t filledEnd) {
    KvRectangle filled = Rect(bar.x, bar.y, int64_t(filledEnd) - bar.x, bar.height);
    if (filled.width == 0)
        return;
    // Each pass fills a band of full width but two rows less in height, so later colours overpaint
    // the middle and earlier ones remain as edges. A height of 10 gives bands of 10, 8, 6 and 4; a
    // height of 4 stops after 4 and 2, as Rect turns the rest into 0.
    for (size_t i = 0; i < sizeof kMacProgressRamp / sizeof kMacProgressRamp[0]; i++) {
        KvRectangle ring = Rect(filled.x, int64_t(filled.y) + int64_t(i), filled.width, int64_t(filled.height) - 2 * int64_t(i));
        if (ring.height == 0)
            break;
        FillColour(context, kMacProgressRamp[i], ring);
    }
    context->setForeground(kMacProgressRamp[0]);
    // Starts 8 pixels in, so the left edge gets no divider of its own.
    for (int64_t x = int64_t(filled.x) + 8; x < Right(filled); x += 8)
        Line(context, x, filled.y, x, Bottom(filled) - 1);
}

void KvScrollbar::drawMacSlider(KvDrawingContext *context, const KvRectangle &inner) {
    int64_t grooveY = int64_t(inner.y) + 4;
    // Leaves 7 pixels free on the left and 4 on the right: an inner width of 100 gives a groove
    // from 7 to 96. Rect makes the width 0 when inner is narrower than 11.
    KvRectangle groove = Rect(int64_t(inner.x) + 7, grooveY, int64_t(inner.width) - 11, 5);
    FillColour(context, kMacGroove, groove);
    context->setForeground(context->getGray());
    context->drawRect(groove, true);
    KvRectangle thumb = getThumbRect(thumbPosition);
    int64_t x = thumb.x, y = thumb.y, w = thumb.width, h = thumb.height;
    // The same point order as in drawSlider, but out to the edges of the thumb rectangle instead
    // of 2 pixels inside it.
    KvPoint shape[5] = {P(x, y), P(x + w - 1, y), P(x + w - 1, y + h - w / 2 - 1), P(x + w / 2, y + h - 1),
                        P(x, y + h - w / 2 - 1)};
    context->setForeground(isInactive() ? kInactiveTrack
                                        : (getStateFlag(kKvScrollbarStateDragging) ? kMacThumbDragging : kMacThumb));
    context->fillPolygon(shape, 5);
    context->setForeground(context->getBlack());
    context->drawLines(shape, 5, true);
    if (getFlag(kKvScrollbarFlagShowValue))
        drawValue(context, thumb);
    else
        drawTicks(context, inner, thumb.width);
}

void KvScrollbar::drawMacThumbGrip(KvDrawingContext *context, const KvRectangle &thumb) {
    bool horizontal = isHorizontal();
    int64_t length = horizontal ? thumb.width : thumb.height;
    // A thumb shorter than 10 pixels gets no grip, one of 10 gets a single pair, and from 26 on
    // there are five.
    int64_t pairs = std::clamp<int64_t>((length - 6) / 4, 0, 5);
    if (length < 16)
        pairs = std::min<int64_t>(pairs, 2);
    if (pairs == 0)
        return;
    const KvColor *shades = getStateFlag(kKvScrollbarStateDragging) ? kMacGripDragging : kMacGrip;
    // Pairs are 2 pixels wide with gaps of 2. Five take 18, so on a 30-pixel thumb they start 6
    // in, at 6, 10, 14, 18 and 22, and leave 6 at the far end.
    int64_t span = pairs * 2 + (pairs - 1) * 2;
    int64_t start = (horizontal ? thumb.x : thumb.y) + (length - span) / 2;
    int64_t across = horizontal ? thumb.height : thumb.width;
    // The strokes cover the middle half of the thumb's thickness, a quarter in from each side.
    int64_t from = (horizontal ? thumb.y : thumb.x) + across / 4, to = from + across / 2;
    for (int64_t i = 0; i < pairs; i++) {
        int64_t at = start + i * 4;
        for (int64_t j = 0; j < 2; j++) {
            context->setForeground(shades[j]);
            if (horizontal)
                Line(context, at + j, from, at + j, to);
            else
                Line(context, from, at + j, to, at + j);
        }
    }
}
