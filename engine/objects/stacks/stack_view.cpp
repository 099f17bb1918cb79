/*
 * Works out how a stack's own coordinates map onto its window and which part of the window needs
 * repainting. Setters store a request and call viewUpdate, which derives the adjusted stack
 * rectangle, the transform, the visible area and the window rectangle. setViewWindowRect then
 * passes that last one to the platform. viewReconfigure runs the other way, deriving the stack
 * rectangle from the window's real geometry. Damage goes from dirtyRect through dirtyViewRect into
 * one pending rectangle in window space, which applyPendingViewUpdates hands to the platform. All
 * of it shares m_view, so new values must be stored before anything is dirtied against them.
 */
#include "engine/objects/stacks/stack_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_g_region.h"

namespace {

// Keeps fractions between mapping steps; only Enclosing and Rounded turn one back into whole
// units.
struct FloatRect {
    double x, y, width, height;
};

int16_t Clamp16(double value) {
    if (value < -32768.0)
        return -32768;
    if (value > 32767.0)
        return 32767;
    return int16_t(value);
}

// A negative size becomes 0, which the clipping code treats as empty.
uint16_t ClampSize(double value) {
    if (value < 0.0)
        return 0;
    if (value > 65535.0)
        return 65535;
    return uint16_t(value);
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double RoundHalfAway(double value) { return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5); }

// Maps two opposite corners and sorts them, so a negative scale still yields a rectangle with a
// non-negative size.
FloatRect Apply(const KvViewTransform &t, const FloatRect &r) {
    double x1 = t.sx * r.x + t.tx;
    double x2 = t.sx * (r.x + r.width) + t.tx;
    double y1 = t.sy * r.y + t.ty;
    double y2 = t.sy * (r.y + r.height) + t.ty;
    return FloatRect{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
}

FloatRect ToFloat(const KvRectangle &r) { return FloatRect{double(r.x), double(r.y), double(r.width), double(r.height)}; }

KvRectangle Enclosing(const FloatRect &r) {
    double left = std::floor(r.x);
    double top = std::floor(r.y);
    double right = std::ceil(r.x + r.width);
    double bottom = std::ceil(r.y + r.height);
    return KvRectangle{Clamp16(left), Clamp16(top), ClampSize(right - left), ClampSize(bottom - top)};
}

// Rounds the edges, not the size, so rectangles that share an edge still share it afterwards. For
// x 0.4 and width 1.2 the edges become 0 and 2, giving width 2 where rounding the width alone
// would give 1.
KvRectangle Rounded(const FloatRect &r) {
    double left = RoundHalfAway(r.x);
    double top = RoundHalfAway(r.y);
    double right = RoundHalfAway(r.x + r.width);
    double bottom = RoundHalfAway(r.y + r.height);
    return KvRectangle{Clamp16(left), Clamp16(top), ClampSize(right - left), ClampSize(bottom - top)};
}

bool SameRect(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Falls back from the nearest display to the whole screen's size, and to an empty rectangle when
// there is no screen.
KvRectangle ScreenBounds(const KvRectangle &near) {
    if (g_screen != nullptr) {
        const KvDisplayInfo *display = g_screen->getNearestDisplay(near);
        if (display != nullptr)
            return g_screen->getDisplayRect(*display);
        return KvRectangle{0, 0, g_screen->getWidth(), g_screen->getHeight()};
    }
    return KvRectangle{0, 0, 0, 0};
}

} // namespace

// Expands a(b(x)): the scales multiply, and b's translation is scaled by a before a's own is
// added.
KvViewTransform KvViewTransformConcat(const KvViewTransform &a, const KvViewTransform &b) {
    return KvViewTransform{a.sx * b.sx, a.sy * b.sy, a.sx * b.tx + a.tx, a.sy * b.ty + a.ty};
}

// Solves x' = sx * x + tx for x. With scale 2 and translation 10 the inverse is scale 0.5 and
// translation -5, taking 30 back to 10. A zero scale has no inverse, so that axis maps everything
// to 0 instead of dividing by zero.
KvViewTransform KvViewTransformInvert(const KvViewTransform &t) {
    double sx = t.sx != 0 ? 1.0 / t.sx : 0.0;
    double sy = t.sy != 0 ? 1.0 / t.sy : 0.0;
    return KvViewTransform{sx, sy, -t.tx * sx, -t.ty * sy};
}

KvViewTransform KvViewTransformTranslation(double x, double y) { return KvViewTransform{1.0, 1.0, x, y}; }
KvViewTransform KvViewTransformScale(double x, double y) { return KvViewTransform{x, y, 0.0, 0.0}; }

KvPoint KvViewTransformPoint(const KvViewTransform &t, const KvPoint &point) {
    return KvPoint{Clamp16(t.sx * point.x + t.tx), Clamp16(t.sy * point.y + t.ty)};
}

KvRectangle KvViewTransformRectEnclosing(const KvViewTransform &t, const KvRectangle &rect) {
    return Enclosing(Apply(t, ToFloat(rect)));
}

// The result is relative to the window's top-left corner. An empty stack rectangle gets the
// identity, which keeps the ratios below from dividing by zero.
KvViewTransform KvStackViewFitTransform(int32_t mode, const KvRectangle &stack, const KvRectangle &window) {
    double w = stack.width;
    double h = stack.height;
    double ww = window.width;
    double wh = window.height;
    if (w == 0 || h == 0)
        return KvViewTransform{};
    switch (mode) {
    case kKvFullscreenModeExactFit:
        return KvViewTransformScale(ww / w, wh / h);
    case kKvFullscreenModeLetterbox:
    case kKvFullscreenModeShowAll:
    case kKvFullscreenModeNoBorder: {
        // The smaller ratio keeps the whole stack in view, the larger covers the whole window. For
        // a 400x300 stack in a 1000x600 window the ratios are 2.5 and 2: letterbox scales by 2
        // with tx 100 and ty 0, no-border by 2.5 with tx 0 and ty -75.
        double s = mode == kKvFullscreenModeNoBorder ? std::max(ww / w, wh / h) : std::min(ww / w, wh / h);
        // Moves the stack's centre to the origin, scales about it, then moves it to the window's
        // centre. Concat applies its second argument first, so the calls are written in the order
        // the steps happen.
        KvViewTransform t = KvViewTransformTranslation(-w / 2, -h / 2);
        t = KvViewTransformConcat(KvViewTransformScale(s, s), t);
        return KvViewTransformConcat(KvViewTransformTranslation(ww / 2, wh / 2), t);
    }
    case kKvFullscreenModeNoScale: {
        KvRectangle centred = KvRectangleCenteredIn(window, stack);
        // The window's origin is taken off because the transform starts at the window's corner,
        // not the screen's.
        return KvViewTransformTranslation(double(centred.x) - window.x, double(centred.y) - window.y);
    }
    default:
        return KvViewTransform{};
    }
}

bool KvStack::isEffectivelyFullscreen() const { return m_view.fullscreen; }

void KvStack::setViewFullscreen(bool on) {
    bool before = isEffectivelyFullscreen();
    // Read before the flag changes, because changePrintingFontState is given the earlier state.
    bool printing = usesPrintingFonts();
    m_view.fullscreen = on;
    if (before != isEffectivelyFullscreen()) {
        // The view is brought up to date before updateWindow replaces the window.
        viewUpdate(true);
        updateWindow();
        changePrintingFontState(printing);
    }
}

void KvStack::setViewFullscreenMode(int32_t mode) {
    bool printing = usesPrintingFonts();
    m_view.fullscreenMode = mode;
    // Outside fullscreen the mode is only stored, and it takes effect at the next switch to
    // fullscreen.
    if (isEffectivelyFullscreen())
        viewUpdate(true);
    changePrintingFontState(printing);
}

// The returned rectangle can differ from the request, through the maximum size or a fullscreen
// mode, so callers must go on with the result.
KvRectangle KvStack::setRequestedStackRect(const KvRectangle &rectangle) {
    m_view.requestedStackRect = rectangle;
    viewUpdate(false);
    return m_view.adjustedStackRect;
}

// The scroll offset is taken off first, in stack units, and the view's scale follows. With an
// offset of 20, stack y 50 is mapped as 30.
KvViewTransform KvStack::getViewTransform() const {
    return KvViewTransformConcat(m_view.transform, KvViewTransformTranslation(0, -double(m_scrollOffset)));
}

KvViewTransform KvStack::getDeviceTransform() const {
    return KvViewTransformConcat(KvViewTransformScale(m_view.pixelScale, m_view.pixelScale), getViewTransform());
}

KvPoint KvStack::stackToWindowLoc(const KvPoint &point) { return KvViewTransformPoint(getViewTransform(), point); }

KvPoint KvStack::windowToStackLoc(const KvPoint &point) {
    return KvViewTransformPoint(KvViewTransformInvert(getViewTransform()), point);
}

// Places the window's origin on the screen after the view transform. A stack without a window uses
// its own rectangle's position.
KvViewTransform KvStack::getRootTransform() const {
    KvRectangle origin = m_rect;
    if (m_window != 0 && g_screen != nullptr)
        g_screen->getWindowGeometry(m_window, origin);
    return KvViewTransformConcat(KvViewTransformTranslation(origin.x, origin.y), getViewTransform());
}

KvPoint KvStack::stackToGlobalLoc(const KvPoint &point) const {
    return KvViewTransformPoint(getRootTransform(), point);
}

KvPoint KvStack::globalToStackLoc(const KvPoint &point) const {
    return KvViewTransformPoint(KvViewTransformInvert(getRootTransform()), point);
}

void KvStack::setContentScale(float scale) {
    // Refusing zero and negative scales keeps the content transform invertible, which viewUpdate
    // depends on.
    if (scale <= 0.0f || scale == m_view.contentScale)
        return;
    m_view.contentScale = scale;
    viewUpdate(true);
    // The shape's size is in device pixels, so it depends on this scale too.
    if (isWindowShaped())
        loadWindowShape();
}

// The stack, window and visible rectangles do not involve the pixel scale, so no viewUpdate is
// needed; just the tiles, the painted pixels and the shape have to be renewed.
void KvStack::setPixelScale(float scale) {
    if (scale == m_view.pixelScale)
        return;
    m_view.pixelScale = scale;
    flushTileCache();
    updateTileCacheViewport();
    dirtyAll();
    if (isWindowShaped())
        loadWindowShape();
}

// Recomputes everything derived from the requested rectangle. In turn: limit the request, apply
// the content scale, let fullscreen replace the result, then derive the stack rectangle, transform
// and visible area. The flag says whether the window is also held within the screen's bounds.
void KvStack::viewUpdate(bool resizeWindow) {
    KvRectangle requested = constrainRectToMaximum(m_view.requestedStackRect);
    KvViewTransform content = KvViewTransformScale(m_view.contentScale, m_view.contentScale);
    FloatRect r = Apply(content, ToFloat(requested));

    bool fullscreen = isEffectivelyFullscreen();
    FloatRect f = r;
    KvRectangle display = {0, 0, 0, 0};
    if (fullscreen) {
        display = ScreenBounds(Enclosing(r));
        FloatRect d = ToFloat(display);
        switch (m_view.fullscreenMode) {
        // Without a scale mode the stack itself takes the display's size, divided by the content
        // scale further down.
        case kKvFullscreenModeNone: f = d; break;
        case kKvFullscreenModeExactFit:
        case kKvFullscreenModeLetterbox:
        case kKvFullscreenModeNoBorder:
        case kKvFullscreenModeShowAll: break;
        case kKvFullscreenModeNoScale:
            f = FloatRect{d.x + d.width * 0.5 - r.width * 0.5, d.y + d.height * 0.5 - r.height * 0.5, r.width, r.height};
            break;
        default: f = FloatRect{0, 0, 0, 0}; break;
        }
    }
    KvRectangle windowRect = fullscreen ? display : Enclosing(f);
    // Mode 0 matches no case in the fit function, so outside fullscreen the transform is the
    // content scale alone.
    int32_t mode = fullscreen ? m_view.fullscreenMode : 0;
    m_view.adjustedStackRect = Rounded(Apply(KvViewTransformInvert(content), f));
    KvViewTransform transform = KvViewTransformConcat(KvStackViewFitTransform(mode, Enclosing(f), windowRect), content);

    KvRectangle windowArea = {0, 0, windowRect.width, windowRect.height};
    // Maps the whole window back into stack space. With the 400x300 letterbox example the 1000x600
    // window gives x -50 and width 500; the intersection below cuts that to the stack's own 400,
    // while show-all keeps the wider area.
    KvRectangle visible = KvViewTransformRectEnclosing(KvViewTransformInvert(transform), windowArea);
    if (mode == kKvFullscreenModeLetterbox || mode == kKvFullscreenModeNoScale)
        visible = KvRectangleIntersect(
            visible, KvRectangle{0, 0, m_view.adjustedStackRect.width, m_view.adjustedStackRect.height});
    if (!SameRect(visible, m_view.stackVisibleRect) || transform != m_view.transform) {
        // Stored before dirtyAll, because the damage is clipped to the visible rectangle and
        // mapped through the transform.
        m_view.stackVisibleRect = visible;
        m_view.transform = transform;
        dirtyAll();
    }
    if (resizeWindow) {
        KvRectangle bounds = ScreenBounds(windowRect);
        windowRect = KvRectangleConstrainTo(windowRect, bounds.x, bounds.y, bounds.width, bounds.height);
    }
    setViewWindowRect(windowRect);
}

// An unchanged rectangle returns early, so the platform is not called again. Without a window the
// rectangle is simply remembered.
void KvStack::setViewWindowRect(const KvRectangle &rectangle) {
    if (SameRect(rectangle, m_view.windowRect))
        return;
    m_view.windowRect = rectangle;
    if (m_window != 0) {
        dirtyAll();
        if (g_stackWindowPlatform != nullptr)
            g_stackWindowPlatform->setWindowRect(this, m_window, rectangle);
    }
    updateTileCacheViewport();
    if (isEffectivelyFullscreen())
        dirtyAll();
}

void KvStack::applyPendingViewUpdates() {
    // The window takes its pending place before its contents are repainted.
    applyPendingWindowRect();
    if (!m_view.regionPending)
        return;
    if (m_window != 0 && g_stackWindowPlatform != nullptr) {
        KvRectangle area = m_view.updateRegion;
        KvGRegionRef region = nullptr;
        if (KvGRegionCreate(&region) &&
            KvGRegionSetRect(region, KvGIntegerRectangle{area.x, area.y, area.width, area.height}))
            g_stackWindowPlatform->updateWindow(this, m_window, region);
        KvGRegionDestroy(region);
    }
    // Dropped even when there was no window or platform to paint it, so later damage starts
    // afresh.
    clearUpdateRegion();
}

void KvStack::applyPendingWindowRect() {
    if (m_view.windowRectPending && m_window != 0 && g_stackWindowPlatform != nullptr)
        g_stackWindowPlatform->setWindowRect(this, m_window, m_view.windowRect);
    m_view.windowRectPending = false;
}

// Expects a rectangle with the scroll offset already taken off, since it maps through
// m_view.transform and not getViewTransform.
void KvStack::dirtyViewRect(const KvRectangle &rectangle) {
    KvRectangle mapped = KvViewTransformRectEnclosing(m_view.transform, rectangle);
    mapped = KvRectangleIntersect(mapped, KvRectangle{0, 0, m_view.windowRect.width, m_view.windowRect.height});
    if (mapped.width == 0 || mapped.height == 0)
        return;
    // The stored rectangle counts only while regionPending is set; joining the cleared one would
    // stretch the damage to the origin. Damage at 0,0 and at 90,90, each 10x10, becomes one
    // 100x100 area.
    m_view.updateRegion = m_view.regionPending ? KvRectangleUnion(m_view.updateRegion, mapped) : mapped;
    m_view.regionPending = true;
    KvRedrawRequestUpdate();
}

void KvStack::clearUpdateRegion() {
    m_view.updateRegion = KvRectangle{0, 0, 0, 0};
    m_view.regionPending = false;
}

void KvStack::dirtyAll() {
    if (m_openCount == 0 || !isVisible(false) || getCurrentCard() == nullptr)
        return;
    if (m_view.tileCache != nullptr) {
        // Every layer id goes with the flushed tiles.
        flushTileCache();
        KvCard *card = static_cast<KvCard *>(getCurrentCard());
        // The references form a ring, so the walk ends on coming back to the first entry, not on
        // null.
        for (KvCardObjectRef *entry = card->getReferences(); entry != nullptr;) {
            // Cards and stacks are excluded because the cast below holds for controls alone.
            KvObject *object = entry->getObject();
            if (object != nullptr && object->getType() >= kKvObjectTypeGroup &&
                object->getType() != kKvObjectTypeCard && object->getType() != kKvObjectTypeStack)
                static_cast<KvControl *>(object)->resetLayerAttributes();
            entry = entry->next();
            if (entry == card->getReferences())
                break;
        }
    }
    dirtyRect(m_view.stackVisibleRect);
}

void KvStack::dirtyRect(const KvRectangle &rectangle) {
    if (m_openCount == 0 || !isVisible(false) || getCurrentCard() == nullptr)
        return;
    // Callers pass card coordinates: with an offset of 40, a rectangle at y 100 shows at y 60.
    KvRectangle area = KvRectangleOffset(rectangle, 0, -m_scrollOffset);
    area = KvRectangleIntersect(area, m_view.stackVisibleRect);
    if (m_windowShapeRecord != nullptr) {
        // Nothing outside the shape is ever seen; its size is in device pixels.
        double scale = double(m_view.pixelScale) * m_view.contentScale;
        // Rounded up so a partly covered last unit still counts: 301 pixels at scale 2 give 151
        // units. The cap keeps the value within 16 bits.
        KvRectangle shape{0, 0, uint16_t(std::fmin(std::ceil(m_windowShapeRecord->width / scale), 65535.0)),
                          uint16_t(std::fmin(std::ceil(m_windowShapeRecord->height / scale), 65535.0))};
        area = KvRectangleIntersect(area, shape);
    }
    if (area.width == 0 || area.height == 0)
        return;
    dirtyViewRect(area);
}

// The card is taller than the stack by the scrolled-off part: height 300 with an offset of 40
// gives 340.
KvRectangle KvStack::getCardRect() const {
    return KvRectangle{0, 0, m_rect.width, uint16_t(m_rect.height + m_scrollOffset)};
}

void KvStack::layoutCard() {
    KvObject *card = getCurrentCard();
    if (card != nullptr)
        card->applyRect(getCardRect());
}

// Takes over a geometry the window already has. If it cannot be read, or equals the stored one,
// only the stack's own rectangle is synchronised.
void KvStack::viewReconfigure(bool sendMessages) {
    if (m_window == 0 || g_screen == nullptr)
        return;
    KvRectangle content;
    if (!g_screen->getWindowGeometry(m_window, content) || SameRect(content, m_view.windowRect)) {
        syncFromWindow(sendMessages);
        return;
    }
    bool sizeChanged = content.width != m_view.windowRect.width || content.height != m_view.windowRect.height;
    m_view.windowRect = content;
    updateTileCacheViewport();
    if (isEffectivelyFullscreen()) {
        dirtyAll();
        // In fullscreen the requested rectangle stays as it was, and the view is derived from it
        // again.
        viewUpdate(false);
    } else {
        KvRectangle adjusted = Rounded(Apply(KvViewTransformInvert(m_view.transform), ToFloat(content)));
        // A pure move keeps the old size, since rounding could alter it: at content scale 0.5 a
        // width of 101 gives a 51-unit window, which maps back to 102.
        if (!sizeChanged) {
            adjusted.width = m_view.adjustedStackRect.width;
            adjusted.height = m_view.adjustedStackRect.height;
        }
        // The window's size becomes the new request, so a later viewUpdate does not undo it. The
        // transform can stay, because outside fullscreen it does not depend on the size.
        m_view.requestedStackRect = adjusted;
        m_view.adjustedStackRect = adjusted;
        m_view.stackVisibleRect = KvRectangle{0, 0, adjusted.width, adjusted.height};
    }
    syncFromWindow(sendMessages);
}
