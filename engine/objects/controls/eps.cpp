// The EPS control: construction and copies, its size from the box and the
// scales, resizing, drawing its frame, and its clicks.
#include "engine/objects/controls/eps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/objects/model/object_colours.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/drawing_context.h"

// These starting values match a screen of 1 mm per pixel and hold until a screen is there to
// measure.
double g_epsPointsPerPixelX = 72.0 / 25.4;
double g_epsPointsPerPixelY = 72.0 / 25.4;

namespace {

constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kStateMovingOrResizing = kKvControlStateMoving | kKvControlStateResizing;
constexpr uint16_t kLineStyleDoubleDash = 2;

// Returns a malloc'd copy with a zero byte after it, or null when memory runs out; the owner
// releases it with free. Widening count to size_t before adding 1 keeps the largest count from
// wrapping to 0 on 64-bit systems.
char *CopyBytes(const char *bytes, uint32_t count) {
    char *copy = static_cast<char *>(std::malloc(size_t(count) + 1));
    if (copy == nullptr)
        return nullptr;
    if (count > 0)
        std::memcpy(copy, bytes, count);
    copy[count] = 0;
    return copy;
}

// There are 72 points and 25.4 mm to an inch. A screen 508 mm and 1920 pixels wide is 20 inches or
// 1440 points, which gives 0.75 points per pixel.
double PointsPerPixel(uint16_t millimetres, uint16_t pixels) {
    return double(std::max<uint16_t>(millimetres, 1)) * 72.0 / (double(std::max<uint16_t>(pixels, 1)) * 25.4);
}

// A shown size in pixels, held to the rectangle's range.
uint16_t ShownSize(uint16_t points, double scale, double pointsPerPixel, uint32_t border) {
    // 612 points at scale 0.5 and 0.75 points per pixel give 408 pixels; a border of 2 on both
    // sides makes 412.
    double pixels = std::trunc(double(points) * scale / pointsPerPixel);
    // Written as a negated test so that NaN, for which each comparison is false, also becomes 0.
    if (!(pixels >= 0))
        pixels = 0;
    return uint16_t(std::min(pixels + double(border), 65535.0));
}

// The right and bottom edges count as outside: with x 10 and width 5, 14 is inside and 15 is not.
bool Outside(const KvRectangle &rect, int32_t x, int32_t y) {
    return x < rect.x || y < rect.y || x >= rect.x + int32_t(rect.width) || y >= rect.y + int32_t(rect.height);
}

} // namespace

void KvEpsComputePointsPerPixel(void) {
    if (g_screen == nullptr)
        return;
    g_epsPointsPerPixelX = PointsPerPixel(g_screen->getWidthMM(), g_screen->getWidth());
    g_epsPointsPerPixelY = PointsPerPixel(g_screen->getHeightMM(), g_screen->getHeight());
}

KvEPS::KvEPS() {
    m_flags |= kKvEpsFlagConstructed;
    m_postScript = CopyBytes("", 0);
    m_prolog = CopyBytes("", 0);
    KvEpsComputePointsPerPixel();
    // Must follow the line above, since the size depends on the points per pixel.
    sizeFromBox();
}

// Copies own their buffers. pageCount is left out of the list and stays 0 until the offsets are
// copied, so it never counts entries that aren't there.
KvEPS::KvEPS(const KvEPS &source)
    : KvControl(source), xScale(source.xScale), yScale(source.yScale), angle(source.angle), boxX(source.boxX),
      boxY(source.boxY), boxWidth(source.boxWidth), boxHeight(source.boxHeight), currentPage(source.currentPage),
      m_size(source.m_size) {
    m_postScript = CopyBytes(source.m_postScript != nullptr ? source.m_postScript : "",
                             source.m_postScript != nullptr ? source.m_size : 0);
    m_prolog = CopyBytes(source.m_prolog != nullptr ? source.m_prolog : "",
                         source.m_prolog != nullptr ? uint32_t(std::strlen(source.m_prolog)) : 0);
    // Keeps the size in step with the text when the copy failed.
    if (m_postScript == nullptr)
        m_size = 0;
    if (source.pageCount > 0 && source.m_pageOffsets != nullptr) {
        m_pageOffsets = static_cast<uint32_t *>(std::malloc(source.pageCount * sizeof(uint32_t)));
        if (m_pageOffsets != nullptr) {
            std::memcpy(m_pageOffsets, source.m_pageOffsets, source.pageCount * sizeof(uint32_t));
            pageCount = source.pageCount;
        }
    }
    // The copied image is made to point at this object; if allocation fails the copy simply has no
    // preview.
    if (source.m_preview != nullptr && (m_preview = new (std::nothrow) KvImage(*source.m_preview)) != nullptr)
        m_preview->setOwner(this);
    KvEpsComputePointsPerPixel();
}

KvEPS::~KvEPS() {
    delete m_preview;
    std::free(m_postScript);
    std::free(m_prolog);
    std::free(m_pageOffsets);
}

bool KvEPS::visitSelf(KvObjectVisitor *visitor) { return visitor->onEps(this); }

// Null when memory runs out. Without place the copy is returned without finishCreation having run.
KvControl *KvEPS::clone(bool place, uint32_t placement, bool invisible) {
    KvEPS *copy = new (std::nothrow) KvEPS(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

// Takes ownership of text, which must come from malloc and must not be the buffer already held, as
// that one is freed first.
void KvEPS::replacePostScript(char *text, uint32_t size) {
    std::free(m_postScript);
    m_postScript = text;
    m_size = text != nullptr ? size : 0;
}

// The same ownership rule as for the text; null offsets force the count to 0.
void KvEPS::setPageOffsets(uint32_t *offsets, uint16_t count) {
    std::free(m_pageOffsets);
    m_pageOffsets = offsets;
    pageCount = offsets != nullptr ? count : 0;
}

// Writes m_rect directly instead of calling setRect, which would work the scales out again from
// the truncated pixel size.
void KvEPS::sizeFromBox() {
    uint32_t border = getFlag(kKvObjectFlagShowBorder) ? 2u * m_borderWidth : 0u;
    m_rect.width = ShownSize(boxWidth, xScale, g_epsPointsPerPixelX, border);
    m_rect.height = ShownSize(boxHeight, yScale, g_epsPointsPerPixelY, border);
}

void KvEPS::setRect(const KvRectangle &rectangle) {
    bool resized = rectangle.width != m_rect.width || rectangle.height != m_rect.height;
    m_rect = rectangle;
    // A plain move keeps the scales exactly as they were; only a new size changes them.
    if (resized)
        recomputeScale();
}

// The inverse of sizeFromBox: it takes the border off the rectangle and finds the scales at which
// the box fills the rest.
void KvEPS::recomputeScale() {
    // A loaded box of no width or height has nothing to fit.
    if (boxWidth == 0 || boxHeight == 0)
        return;
    int32_t border = getFlag(kKvObjectFlagShowBorder) ? 2 * int32_t(m_borderWidth) : 0;
    // Signed arithmetic, so a border wider than the rectangle gives a negative size instead of
    // wrapping to a huge one. ShownSize treats a negative scale as 0 pixels.
    double w = double(int32_t(m_rect.width) - border), h = double(int32_t(m_rect.height) - border);
    if (getFlag(kKvEpsFlagSeparateScales)) {
        xScale = w * g_epsPointsPerPixelX / boxWidth;
        yScale = h * g_epsPointsPerPixelY / boxHeight;
    } else {
        // The smaller ratio keeps the whole box inside the rectangle. A 612 by 792 box in 306 by
        // 792 pixels takes min(0.5, 1) = 0.5, and at 0.75 points per pixel both scales become
        // 0.375.
        xScale = yScale = std::min(w / boxWidth, h / boxHeight) * g_epsPointsPerPixelX;
    }
}

// Paints from back to front: background, the cross while dragging, border, focus border. r is the
// area inside the border; the borders themselves use the full m_rect.
void KvEPS::draw(KvDrawingContext *context, const KvRectangle &, bool, bool) {
    KvRectangle r = m_rect;
    if (getFlag(kKvObjectFlagShowBorder)) {
        int32_t inset = m_borderWidth;
        r.x = int16_t(std::clamp<int32_t>(r.x + inset, INT16_MIN, INT16_MAX));
        r.y = int16_t(std::clamp<int32_t>(r.y + inset, INT16_MIN, INT16_MAX));
        // Held at 0, because a border thicker than half the side would otherwise wrap the unsigned
        // width.
        r.width = uint16_t(std::max<int32_t>(int32_t(r.width) - 2 * inset, 0));
        r.height = uint16_t(std::max<int32_t>(int32_t(r.height) - 2 * inset, 0));
    }
    if (getFlag(kKvObjectFlagOpaque)) {
        setDrawingForeground(context, kKvColorSlotBackground, false);
        context->fillRect(r, false);
    }
    if ((m_state & kStateMovingOrResizing) != 0) {
        context->setLineAttributes(0, kLineStyleDoubleDash, kKvCapStyleButt, kKvJoinStyleBevel);
        context->setForeground(context->getBlack());
        context->setBackground(context->getWhite());
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
        const uint8_t dashes[2] = {4, 4};
        context->setDashes(0, dashes, 2);
        // The far edge can pass the 16-bit range: x 30000 plus width 5000 is 35000 and is held to
        // 32767 instead of turning negative.
        auto at = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
        KvSegment cross[2] = {
            {r.x, r.y, at(r.x + int32_t(r.width)), at(r.y + int32_t(r.height))},
            {r.x, at(r.y + int32_t(r.height)), at(r.x + int32_t(r.width)), r.y},
        };
        context->drawSegments(cross, 2);
        // Back to solid lines, so the borders drawn next don't come out dashed.
        context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
        context->setBackground(KvColor{0, 0, 0});
    }
    if (getFlag(kKvObjectFlagShowBorder)) {
        if (getFlag(kKvObjectFlagThreeD))
            draw3DBorder(context, m_rect, 2, m_borderWidth);
        else
            drawBorder(context, m_rect, m_borderWidth);
    }
    if (getStateFlag(kKvObjectStateFocused))
        drawFocusBorder(context, m_rect);
}

// The pressed bit pairs each down with one up: a second down before the release is refused, and
// mouseUp ignores a release without a press.
bool KvEPS::mouseDown(uint32_t button) {
    if (getStateFlag(kKvControlStatePressed))
        return false;
    m_state |= kKvControlStatePressed;
    // Other buttons send their message under every tool; only button 1 depends on the tool.
    if (button != 1) {
        KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
        return true;
    }
    switch (getEffectiveTool()) {
    case kKvToolBrowse: KvObject::messageWithInteger(this, g_mouseDownName, 1); return true;
    // The press is taken silently; the help message follows on release.
    case kToolHelp: return true;
    case kKvToolPointer: sendMouseDown(true); return true;
    default: return false;
    }
}

bool KvEPS::mouseUp(uint32_t button, bool releasedElsewhere) {
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    // Cleared before any message goes out, so a handler already sees the control as released.
    m_state &= ~uint32_t(kKvControlStatePressed);
    // The up event has no coordinates, so the last stored position decides between mouseUp and
    // mouseRelease.
    bool outside = releasedElsewhere || Outside(m_rect, m_lastMouseX, m_lastMouseY);
    KvNameRef message = outside ? g_mouseReleaseName : g_mouseUpName;
    if (button != 1) {
        KvObject::messageWithInteger(this, message, int32_t(button));
        return true;
    }
    switch (getEffectiveTool()) {
    case kKvToolBrowse: KvObject::messageWithInteger(this, message, 1); return true;
    case kToolHelp: KvObject::message(this, g_helpName, nullptr, true, false, false); return true;
    // The pointer tool's press went to sendMouseDown, so its release ends the drag and sends
    // neither message from here.
    case kKvToolPointer: endDrag(true, releasedElsewhere); return true;
    default: return false;
    }
}
