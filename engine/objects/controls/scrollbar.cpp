// The scrollbar's data model: construction and copying, the one path that
// moves the thumb, the thumb and track geometry, the layout of the value
// column and the theme's view of the bar.
#include "engine/objects/controls/scrollbar.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_geometry.h"

// Turns a value range and a rectangle into a clamped thumb position and pixel geometry. open,
// setRect and setBorderWidth end in layout, which stores the orientation and trackExtent that
// getTrackRect and getThumbRect later read, so a changed rectangle needs a new layout first.
// Values that need a message go through setThumbPosition, which clamps, redraws, sends and then
// lets the owner read its bars. The press mode and the theme values are process-wide and shared by
// all bars, so code that ends a press resets the mode and a theme call must use the values before
// the next refill.
double g_scrollbarDragAnchor = 0.0;
uint16_t g_scrollbarMode = kKvScrollbarModeNone;
double g_scrollbarThemeValues[6] = {0, 0, 0, 0, 0, 0};

namespace {

constexpr uint32_t kPropertyThumbPosition = 543;
constexpr uint32_t kFlagsNew = kKvObjectFlagTraversalOn | kKvScrollbarFlagHorizontal;

// Reals that reach pixels saturate; NaN counts as 0.
int32_t Pixel(double value) {
    // NaN fails both range tests below, and converting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(value))
        return 0;
    if (value <= -32768.0)
        return -32768;
    if (value >= 32767.0)
        return 32767;
    return int32_t(value);
}

uint16_t Extent(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, 65535)); }

// Callers compute in 64 bits and narrow only here. A negative width or height becomes 0 instead of
// wrapping to a huge unsigned one.
KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{int16_t(std::clamp<int64_t>(x, -32768, 32767)), int16_t(std::clamp<int64_t>(y, -32768, 32767)),
                       Extent(width), Extent(height)};
}

// Null becomes the empty string, so a text field set through here holds a reference that the
// destructor can release.
KvStringRef Retained(KvStringRef text) {
    return static_cast<KvStringRef>(KvValueRetain(text != nullptr ? text : kKvEmptyString));
}

bool MacThemeInstalled() { return g_theme != nullptr && g_theme->getThemeId() == kKvThemeIdMac; }

} // namespace

KvScrollbar::KvScrollbar() {
    m_rect.width = m_rect.height = 20;
    // The horizontal flag is only a starting value; layout recomputes it from the rectangle, and a
    // square counts as vertical.
    m_flags |= kFlagsNew;
    startValueText = Retained(nullptr);
    endValueText = Retained(nullptr);
}

// Each text gets its own reference, because both bars release theirs. The embedding, owner, hover
// part and press point are not copied, so the copy starts as a free bar.
KvScrollbar::KvScrollbar(const KvScrollbar &source)
    : KvControl(source), thumbPosition(source.thumbPosition), thumbSize(source.thumbSize),
      lineIncrement(source.lineIncrement), pageIncrement(source.pageIncrement), trackExtent(source.trackExtent),
      formatLength(source.formatLength), formatMaximum(source.formatMaximum), formatMinimum(source.formatMinimum),
      startValueText(Retained(source.startValueText)), endValueText(Retained(source.endValueText)),
      startValue(source.startValue), endValue(source.endValue) {
    // A press or drag under way belongs to the source; the copy must not appear to take part in
    // it.
    m_state &= ~(kKvScrollbarStatePressed | kKvScrollbarStateDragging | kKvScrollbarStateFocused);
}

KvScrollbar::~KvScrollbar() {
    while (m_openCount > 0)
        close();
    // The mode outlives the bar, so a press that ends with the deletion has to clear it here.
    if (getStateFlag(kKvScrollbarStatePressed))
        g_scrollbarMode = kKvScrollbarModeNone;
    // Messages still queued for this bar would otherwise be delivered to a deleted object.
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, nullptr, nullptr);
    if (ownerControl != nullptr)
        ownerControl->scrollbarDeleted(this);
    KvValueRelease(startValueText);
    KvValueRelease(endValueText);
}

bool KvScrollbar::visitSelf(KvObjectVisitor *visitor) { return visitor->onScrollbar(this); }

KvControl *KvScrollbar::clone(bool place, uint32_t placement, bool invisible) {
    // Running out of memory gives a null copy, which is returned to the caller.
    KvScrollbar *copy = new (std::nothrow) KvScrollbar(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

uint32_t KvScrollbar::getStyle() const {
    if (isScale())
        return kKvScrollbarStyleScale;
    if (isProgress())
        return kKvScrollbarStyleProgress;
    return kKvScrollbarStyleScrollbar;
}

// --- open and geometry ------------------------------------------------------------

uint32_t KvScrollbar::open() {
    // Read before the base call, which changes the open count.
    bool first = m_openCount == 0;
    uint32_t count = KvControl::open();
    if (first && isScrollbarStyle()) {
        m_borderWidth = 2;
        // The usual thickness is 16 under the Mac theme and 20 elsewhere. Only an exact match with
        // the other platform's size is converted, each side on its own: without the Mac theme 16 x
        // 200 becomes 20 x 200, while 15 x 200 stays.
        uint16_t from = MacThemeInstalled() ? 20 : 16, to = MacThemeInstalled() ? 16 : 20;
        if (m_rect.width == from)
            m_rect.width = to;
        if (m_rect.height == from)
            m_rect.height = to;
    }
    layout();
    return count;
}

void KvScrollbar::setRect(const KvRectangle &rectangle) {
    KvControl::setRect(rectangle);
    layout();
}

void KvScrollbar::setBorderWidth(uint32_t width) {
    // The border's change is added on both long sides, so the space inside keeps its size. A
    // horizontal bar at y 100 with height 20 whose border goes from 2 to 4 has d = 2 and ends at y
    // 98 with height 24. Only the low byte of the width counts.
    int32_t d = int32_t(width & 0xFF) - int32_t(m_borderWidth);
    KvRectangle rect = m_rect;
    if (isHorizontal())
        rect = Rect(rect.x, int64_t(rect.y) - d, rect.width, int64_t(rect.height) + 2 * d);
    else
        rect = Rect(int64_t(rect.x) - d, rect.y, int64_t(rect.width) + 2 * d, rect.height);
    // The old rectangle is kept because a shrinking bar must also repaint the area it leaves.
    KvRectangle old = m_rect;
    m_borderWidth = uint8_t(width & 0xFF);
    setRect(rect);
    if (m_openCount > 0)
        redrawChangedRect(old, false, true);
}

void KvScrollbar::updateOrientation() {
    m_flags &= ~kKvScrollbarFlagOrientationMask;
    if (m_rect.height < m_rect.width)
        m_flags |= kKvScrollbarFlagHorizontal;
}

void KvScrollbar::layout() {
    // Hit tests come before any draw, so the orientation is kept here too.
    updateOrientation();
    bool horizontal = isHorizontal();
    if (!getFlag(kKvScrollbarFlagShowValue)) {
        trackExtent = horizontal ? m_rect.height : m_rect.width;
        return;
    }
    if (horizontal) {
        if (KvThemeEffectiveLook() == kKvLookMotif) {
            // Motif puts the value above a horizontal bar, so one line of text is taken from the
            // height. Measuring the empty string is enough, as only the height is used.
            KvGRectangle text;
            measureText(kKvEmptyString, text);
            int64_t height = int64_t(m_rect.height) - int64_t(std::lround(text.height));
            trackExtent = uint16_t(std::clamp<int64_t>(height, 0, m_rect.height));
        } else {
            trackExtent = m_rect.height;
        }
        return;
    }
    // The value column is sized for the longest text expected: the format length or either end
    // text. Without an end text it allows five digits, as many as the default end 65535 has.
    int64_t n = std::max<int64_t>({formatLength, 1, KvStringGetLength(startValueText)});
    if (KvStringIsEmpty(endValueText))
        n = std::max<int64_t>(n, 5);
    else
        n = std::max<int64_t>(n, KvStringGetLength(endValueText));
    KvGRectangle zero;
    KvAutoString digit;
    KvStringCreateWithCString("0", digit.OutRef());
    measureText(digit.Get() != nullptr ? digit.Get() : kKvEmptyString, zero);
    int64_t c = n * int64_t(std::lround(zero.width));
    // Avoids dividing by zero; the final clamp to m_rect.width still gives 0 for an empty bar.
    int64_t width = m_rect.width == 0 ? 1 : m_rect.width;
    // The track gives up the text width c and a share of what remains. With width 100 and five
    // digits of 8 pixels, c is 40 and the track gets 100 - 40 * 60 / 100 - 40 = 36.
    int64_t extent = width - c * (width - c) / width - c;
    trackExtent = uint16_t(std::clamp<int64_t>(extent, 0, m_rect.width));
}

KvRectangle KvScrollbar::getTrackRect() {
    KvRectangle track = m_rect;
    if (!getFlag(kKvScrollbarFlagShowValue))
        return track;
    if (isHorizontal()) {
        if (KvThemeEffectiveLook() == kKvLookMotif) {
            // trackExtent dates from the last layout, so it is limited to the present height. The
            // track sits at the bottom: y 10, height 40 and extent 25 give y 25 and height 25.
            uint16_t extent = std::min(trackExtent, track.height);
            track.y = int16_t(std::clamp<int32_t>(track.y + track.height - extent, -32768, 32767));
            track.height = extent;
        }
    } else {
        track.width = std::min(trackExtent, track.width);
    }
    return track;
}

uint32_t KvScrollbar::getThemeWidgetType() {
    if (isProgress())
        return kKvThemeWidgetProgressBar;
    if (isScale())
        return kKvThemeWidgetTrackbar;
    // A scrollbar too thin or too short for a thumb is shown as a pair of arrows. A vertical bar
    // must be at least three times as long as wide: 20 x 50 gives arrows, 20 x 60 a scrollbar.
    uint32_t limit = MacThemeInstalled() ? 14 : 10;
    bool small = (isHorizontal() && m_rect.height < limit) ||
                 (!isHorizontal() && (m_rect.width == 0 || m_rect.height < 3 * uint32_t(m_rect.width))) ||
                 m_rect.width < limit;
    return small ? kKvThemeWidgetLittleArrows : kKvThemeWidgetScrollbar;
}

uint32_t KvScrollbar::getThemeControlType() {
    // A theme class set on the object overrides the choice by style.
    if (m_themeClass != 0)
        return m_themeClass;
    if (isScale())
        return 18;
    if (isProgress())
        return 15;
    return getThemeWidgetType() == kKvThemeWidgetLittleArrows ? 19 : 17;
}

bool KvScrollbar::isInactive() {
    if (isDisabled())
        return true;
    // The exact comparison works together with setThumbPosition, which cuts an oversized thumb to
    // precisely the length of the range.
    return KvThemeEffectiveLook() != kKvLookMotif && isScrollbarStyle() &&
           thumbSize == std::fabs(endValue - startValue);
}

KvRectangle KvScrollbar::getThumbRect(double value) {
    if (g_theme != nullptr && g_theme->isWidgetSupported(getThemeWidgetType())) {
        KvThemeDrawInfo info;
        info.widgetType = getThemeWidgetType();
        getThemeDrawInfo(info);
        // getThemeDrawInfo has just stored the bar's own position in this slot, so the requested
        // value must be written after that call and before the theme reads it.
        g_scrollbarThemeValues[1] = value;
        KvRectangle out{0, 0, 0, 0};
        g_theme->getWidgetRect(info, kKvScrollbarPartThumbRect, m_rect, out);
        return out;
    }
    uint32_t look = KvThemeEffectiveLook();
    bool motif = look == kKvLookMotif;
    bool macNoTheme = look == kKvLookMacintosh && g_theme == nullptr;
    bool horizontal = isHorizontal();
    KvRectangle track = getTrackRect();
    if (getFlag(kKvObjectFlagShowBorder) && !(horizontal && isScale() && !motif)) {
        int32_t inset = macNoTheme ? 1 : m_borderWidth;
        track = Rect(int64_t(track.x) + inset, int64_t(track.y) + inset, int64_t(track.width) - 2 * inset,
                     int64_t(track.height) - 2 * inset);
    }
    // Work along the bar: s is the start and l the length, t the thickness.
    int64_t s = horizontal ? track.x : track.y, l = horizontal ? track.width : track.height;
    int64_t across = horizontal ? track.y : track.x, t = horizontal ? track.height : track.width;
    auto make = [&](int64_t start, int64_t length, int64_t crossStart, int64_t crossLength) {
        return horizontal ? Rect(start, crossStart, length, crossLength) : Rect(crossStart, start, crossLength, length);
    };
    int64_t barLength = horizontal ? m_rect.width : m_rect.height;
    int64_t barThickness = horizontal ? m_rect.height : m_rect.width;
    // A bar no longer than three times its thickness has no room for a thumb between its arrows:
    // 60 x 20 gives a thumb of length 0. The whole rectangle is measured, not the inset track.
    if (!isScale() && (thumbSize == 0 || barLength <= 3 * barThickness))
        return make(s, 0, across, t);
    double range = endValue - startValue;
    double magnitude = std::fabs(range);
    // Signs cancel, so descending ranges work too: from 100 to 0 the value 75 gives -25 / -100 =
    // 0.25. An empty range counts as the start.
    double fraction = range != 0 ? (value - startValue) / range : 0.0;
    if (isScale()) {
        int64_t length = 30, crossLength = t, trackStart = s, trackLength = l;
        if (horizontal && !motif) {
            if (look == kKvLookMacintosh) {
                length = 15;
                crossLength = 16;
                trackStart += 7;
                trackLength -= 11;
            } else if (t >= 26) {
                length = 11;
                crossLength = 20;
            } else {
                // A thin slider shrinks the 11-pixel thumb in proportion: thickness 20 gives
                // length 220 / 26 = 8 and cross length 14.
                length = t * 11 / 26;
                crossLength = t - 6;
            }
        }
        int64_t start = trackStart + Pixel(double(trackLength - length) * fraction);
        return make(start, length, across, crossLength);
    }
    // The arrow at each end is taken as a square whose side is the bar's thickness.
    int64_t h = t;
    if (g_proportionalThumbs) {
        // The extra pixel makes up for truncation. With l = 200 and h = 20, m is 161; in the
        // default range a thumb of 8192 at 57343 gets offset 140 and length 20, ending at 160,
        // just where the far arrow starts.
        int64_t m = l - 2 * h + 1;
        // A thumb as large as the range fills the track; testing for a zero range here also
        // protects the divisions by magnitude below.
        if (range == 0 || thumbSize == magnitude)
            return make(s + h, m - 1, across, t);
        int64_t start = s + h + Pixel(fraction * double(m));
        int64_t length = Pixel(double(m) * thumbSize / magnitude);
        int64_t minimum = macNoTheme ? h : 8;
        if (length < minimum) {
            // A thumb enlarged to the minimum is moved back in proportion to its far edge, so it
            // does not run into the arrow. For 0..1000, size 10, value 990 and m = 161, length 1
            // becomes 8 and offset 159 becomes 152, again ending at 160.
            start -= Pixel((std::fabs(value - startValue) + thumbSize) * double(minimum - length) / magnitude);
            start = std::max(start, s + h);
            length = minimum;
        }
        return make(start, length, across, t);
    }
    // The value can travel only the range less the thumb size, so the fixed 17-pixel thumb reaches
    // the far arrow at the last position. If nothing is left to travel, it stays by the first
    // arrow.
    double r = range >= 0 ? range - thumbSize : range + thumbSize;
    int64_t start = s + h;
    if (r != 0)
        start += Pixel(double(l - 2 * h - 17) * (value - startValue) / r);
    return make(start, 17, across, t);
}

// --- values -----------------------------------------------------------------------

KvStringRef KvScrollbar::copyFormattedPosition() {
    KvStringRef text = nullptr;
    // Null means the format failed; setThumbPosition then sends no message but still lets the
    // owner read its bars.
    if (!KvRealFormatAsString(thumbPosition, formatLength, formatMaximum, formatMinimum, text))
        return nullptr;
    return text;
}

void KvScrollbar::signSteps() {
    // Adding a step then moves towards the end value: in a range from 100 to 0 a line step of 5
    // becomes -5.
    bool forward = endValue > startValue;
    lineIncrement = forward ? std::fabs(lineIncrement) : -std::fabs(lineIncrement);
    pageIncrement = forward ? std::fabs(pageIncrement) : -std::fabs(pageIncrement);
}

void KvScrollbar::restoreDefaultRange() {
    // Thumb position, thumb size and steps are left as they are.
    m_flags &= ~kKvScrollbarFlagCustomRange;
    startValue = 0;
    endValue = 65535;
    KvValueRelease(startValueText);
    KvValueRelease(endValueText);
    startValueText = Retained(nullptr);
    endValueText = Retained(nullptr);
}

void KvScrollbar::setThumbPosition(double x, KvNameRef message) {
    if (std::isnan(x))
        x = 0;
    // The size is limited before clamping; otherwise endValue - d could fall on the wrong side of
    // startValue.
    double magnitude = std::fabs(endValue - startValue);
    if (thumbSize > magnitude)
        thumbSize = magnitude;
    // In scrollbar style the position marks the thumb's near edge, so the size is kept free at the
    // end: in 0..65535 with size 8192, 60000 becomes 57343. Sliders and progress bars can reach
    // the end itself.
    double d = isScrollbarStyle() ? thumbSize : 0.0;
    double position = x;
    if (endValue > startValue) {
        if (x < startValue)
            position = startValue;
        else if (x + d > endValue)
            position = endValue - d;
    } else {
        if (x > startValue)
            position = startValue;
        else if (x - d < endValue)
            position = endValue + d;
    }
    bool changed = position != thumbPosition;
    thumbPosition = position;
    // Signalled before the checks below, so a closed or hidden bar reports its property change as
    // well.
    if (changed)
        signalPropertyChanged(kPropertyThumbPosition);
    // An arrow press at the end of the range still sends its message though nothing moved; in
    // other modes an unchanged position ends here.
    if (!changed && g_scrollbarMode != kKvScrollbarModeLineDec && g_scrollbarMode != kKvScrollbarModeLineInc)
        return;
    if (m_openCount == 0 || (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles()))
        return;
    if (changed)
        redraw();
    // A handler may delete the bar or its owner. The owner is therefore copied to a local, and no
    // member is touched after a message until survived has confirmed the bar.
    KvAutoObjectHandle self(this);
    KvControl *owner = ownerControl;
    KvAutoObjectHandle ownerHandle(owner);
    KvAutoString text(copyFormattedPosition());
    if (text.Get() != nullptr) {
        KvEngineStatus status = KvObject::messageWithValue(this, message, text.Get());
        if (!survived(self))
            return;
        // Only a message that no handler consumed is followed by the drag message, and the drag
        // message itself is not sent twice.
        if ((status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled ||
             status == kKvEngineStatusNoSuchHandler) &&
            message != g_scrollbarDragName) {
            KvObject::messageWithValue(this, g_scrollbarDragName, text.Get());
            if (!survived(self))
                return;
        }
    }
    if (owner != nullptr && ownerHandle.isValid() && owner->isLive())
        owner->readScrollbars();
}

void KvScrollbar::setThumbPos(double value) {
    if (std::isnan(value))
        value = 0;
    if (value == thumbPosition)
        return;
    // Stored as given, without the clamping that setThumbPosition does.
    thumbPosition = value;
    redraw();
}

void KvScrollbar::setValues(double position, double pageSize, double lineStep, double end) {
    startValue = 0;
    endValue = end;
    thumbPosition = position;
    // One page size serves as both thumb size and page step. The steps keep the signs they are
    // given, since signSteps is not called.
    thumbSize = pageIncrement = pageSize;
    lineIncrement = lineStep;
}

void KvScrollbar::redraw() {
    if (m_openCount == 0)
        return;
    if (embedded && ownerControl != nullptr)
        ownerControl->redrawRect(m_rect);
    else
        redrawAll();
}

bool KvScrollbar::survived(const KvAutoObjectHandle &self) {
    // The handle is asked first, because isLive may not be called on an object that is gone.
    if (self.isValid() && isLive())
        return true;
    g_scrollbarMode = kKvScrollbarModeNone;
    return false;
}

// --- the theme's view ---------------------------------------------------------------

void KvScrollbar::getThemeDrawInfo(KvThemeDrawInfo &r_info) {
    // The caller chose the widget type, so it is put back after the base class has filled the
    // record.
    uint32_t widget = r_info.widgetType;
    KvControl::getThemeDrawInfo(r_info);
    r_info.widgetType = widget;
    bool pressed = getStateFlag(kKvScrollbarStatePressed);
    uint32_t state = isInactive() ? 1u : 0u;
    // Of the state the base computed, only this bit is kept, and only during a press; the rest is
    // rebuilt here.
    if (pressed && (r_info.state & 2) != 0)
        state |= 2;
    if (getStateFlag(kKvScrollbarStateFocused))
        state |= 0x20;
    uint32_t part = hoverPart;
    bool dragging = getStateFlag(kKvScrollbarStateDragging);
    if (dragging) {
        part = kKvScrollbarPartThumb;
    } else if (pressed && g_scrollbarMode >= kKvScrollbarModeLineDec) {
        // Indexed by mode, so the order must follow the mode constants from LineDec to PageInc:
        // PageInc is 6 - 3 = 3, the increasing track. The test above keeps lower modes from giving
        // a negative index.
        static const uint32_t kModeParts[] = {kKvScrollbarPartDecArrow, kKvScrollbarPartIncArrow,
                                              kKvScrollbarPartTrackDec, kKvScrollbarPartTrackInc};
        part = kModeParts[g_scrollbarMode - kKvScrollbarModeLineDec];
    }
    bool active = dragging || (pressed && g_scrollbarMode >= kKvScrollbarModeLineDec) || hoverPart != 0;
    if (active)
        state |= 0x10;
    if (hoverPart != 0 && (state & 0x8) == 0)
        state |= 0x40;
    r_info.state = state;
    r_info.part = part;
    r_info.attributes = (getFlag(kKvScrollbarFlagShowValue) ? kKvScrollbarThemeShowValue : 0u) |
                        (isHorizontal() ? kKvScrollbarThemeHorizontal : 0u);
    g_scrollbarThemeValues[0] = startValue;
    g_scrollbarThemeValues[1] = thumbPosition;
    g_scrollbarThemeValues[2] = endValue;
    g_scrollbarThemeValues[3] = thumbSize;
    g_scrollbarThemeValues[4] = pageIncrement;
    g_scrollbarThemeValues[5] = lineIncrement;
    // The record points at the shared array and does not own a copy, so its values hold only until
    // the next call, for whichever bar.
    r_info.extra = g_scrollbarThemeValues;
}
