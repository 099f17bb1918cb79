// What differs between a root widget and a child widget: where the host,
// the frame, the disabled state and the font come from, and where a redraw
// goes.
#include <cmath>

#include "engine/objects/controls/widget.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "modules/widget/widget_kernels.h"

namespace {

float Clamp(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

// Outward to whole pixels, within the engine rectangle's ranges.
KvRectangle RoundOut(const KvGRectangle &area) {
    // The far edges are rounded up by themselves and the size is then taken between rounded edges.
    // With x 10.6 and width 5, left is 10 and right is 15.6 rounded up to 16, so the width is 6;
    // rounding the width alone would give 5 and lose the last column.
    float left = std::floor(area.x), top = std::floor(area.y);
    float right = std::ceil(area.x + area.width), bottom = std::ceil(area.y + area.height);
    KvRectangle rectangle;
    // Each value is clamped before its cast, because converting a float that the integer type
    // cannot hold is undefined.
    rectangle.x = int16_t(Clamp(left, -32768.0f, 32767.0f));
    rectangle.y = int16_t(Clamp(top, -32768.0f, 32767.0f));
    rectangle.width = uint16_t(Clamp(right - left, 0.0f, 65535.0f));
    rectangle.height = uint16_t(Clamp(bottom - top, 0.0f, 65535.0f));
    return rectangle;
}

KvGRectangle Intersect(const KvGRectangle &a, const KvGRectangle &b) {
    float left = std::fmax(a.x, b.x), top = std::fmax(a.y, b.y);
    float right = std::fmin(a.x + a.width, b.x + b.width), bottom = std::fmin(a.y + a.height, b.y + b.height);
    // Rectangles that do not meet give a negative extent, which is held to 0: spans 0 to 10 and 20
    // to 30 give left 20, right 10 and width 0.
    return {left, top, std::fmax(right - left, 0.0f), std::fmax(bottom - top, 0.0f)};
}

} // namespace

KvWidgetRootKernel::KvWidgetRootKernel(KvWidget *host) {
    KvObjectHandleAssign(m_host, host);
}

KvWidgetRootKernel::~KvWidgetRootKernel() {
    KvObjectHandleClear(m_host);
}

// The handle is asked on every call rather than a pointer being kept, so callers must be ready for
// null each time.
KvWidget *KvWidgetRootKernel::getHost() {
    return static_cast<KvWidget *>(KvObjectHandleGet(m_host));
}

KvGRectangle KvWidgetRootKernel::getFrame() {
    KvWidget *host = getHost();
    if (host == nullptr)
        return {0, 0, 0, 0};
    KvRectangle r = host->getRect();
    return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

bool KvWidgetRootKernel::getDisabled() {
    KvWidget *host = getHost();
    return host != nullptr && host->isDisabled();
}

// On success the caller owns a reference to the font and must release it, as KvWidgetGetMyFont
// does.
bool KvWidgetRootKernel::copyFont(KvFont *&r_font) {
    KvWidget *host = getHost();
    if (host == nullptr)
        return KvErrorThrowGeneric(KvSTR("widget has no host"));
    r_font = host->copyFont();
    return r_font != nullptr || KvErrorThrowGeneric(KvSTR("widget has no font"));
}

void KvWidgetRootKernel::redrawRect(const KvGRectangle *rectangle) {
    KvWidget *host = getHost();
    if (host == nullptr)
        return;
    KvGRectangle frame = getFrame();
    // A null rectangle means the whole frame. The frame has whole-pixel edges, so an area clipped
    // to it first cannot grow past it when rounded outward.
    host->redrawRect(RoundOut(rectangle != nullptr ? Intersect(*rectangle, frame) : frame));
}

// The call climbs from owner to owner until a root answers with its control; a child whose owner
// has no kernel has no host.
KvWidget *KvWidgetChildKernel::getHost() {
    KvWidgetKernel *owner = KvWidgetGetKernel(m_owner);
    return owner != nullptr ? owner->getHost() : nullptr;
}

bool KvWidgetChildKernel::copyFont(KvFont *&) {
    return KvErrorThrowGeneric(KvSTR("a child widget has no font"));
}

// The rectangle goes up as it came, with no offset by m_frame, so parent and child share one
// coordinate space.
void KvWidgetChildKernel::redrawRect(const KvGRectangle *rectangle) {
    KvWidgetKernel *owner = KvWidgetGetKernel(m_owner);
    if (owner != nullptr)
        owner->redrawRect(rectangle);
}

bool KvWidgetChildKernel::setFrame(const KvGRectangle &frame) {
    if (frame.x == m_frame.x && frame.y == m_frame.y && frame.width == m_frame.width &&
        frame.height == m_frame.height)
        return true;
    // Stored before the dispatch, so a handler that reads the frame sees the new one. The frame
    // stays changed even when the handler fails; the result only reports that.
    m_frame = frame;
    return dispatch(KvNAME("OnGeometryChanged"), nullptr, 0, nullptr);
}

bool KvWidgetChildKernel::setDisabled(bool disabled) {
    if (disabled == m_disabled)
        return true;
    // Only this widget's flag changes. The widgets below it are told through the dispatch, and
    // their own flags stay as they were.
    m_disabled = disabled;
    return dispatchRecursive(kKvWidgetDispatchSelfThenChildren, KvNAME("OnParentPropertyChanged"), nullptr, 0);
}
