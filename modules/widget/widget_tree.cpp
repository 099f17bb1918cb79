// The widget tree: hit testing, point mapping, placing and unplacing
// children, and redraws of the whole widget.
#include "engine/objects/controls/widget.h"
#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/widget/widget_event_manager.h"
#include "modules/widget/widget_kernels.h"

namespace {

// Compares handles, not contents, and stops at the first match. A null list counts as empty, and
// on a miss r_index keeps whatever the caller put there.
bool IndexOf(KvProperListRef list, KvValueRef widget, uint32_t &r_index) {
    uint32_t length = list != nullptr ? KvProperListGetLength(list) : 0;
    for (uint32_t index = 0; index < length; index++)
        if (KvProperListFetchElementAtIndex(list, index) == widget) {
            r_index = index;
            return true;
        }
    return false;
}

bool Refuse(const char *message) {
    return KvErrorThrowGeneric(KvSTR(message));
}

} // namespace

// Walks from this widget up through its owners and subtracts each frame's origin, because a frame
// is relative to the widget that holds it. For a child at (10, 5) in a root at (100, 50), the card
// point (115, 60) becomes (5, 5). The walk ends at the first owner that has no widget kernel.
KvGPoint KvWidgetKernel::mapPointToLocal(KvGPoint point) {
    for (KvWidgetKernel *widget = this; widget != nullptr; widget = KvWidgetGetKernel(widget->getOwner())) {
        KvGRectangle frame = widget->getFrame();
        point.x -= frame.x;
        point.y -= frame.y;
    }
    return point;
}

// The inverse of mapPointToLocal over the same chain of owners: with those frames, (5, 5) goes
// back to (115, 60).
KvGPoint KvWidgetKernel::mapPointToCard(KvGPoint point) {
    for (KvWidgetKernel *widget = this; widget != nullptr; widget = KvWidgetGetKernel(widget->getOwner())) {
        KvGRectangle frame = widget->getFrame();
        point.x += frame.x;
        point.y += frame.y;
    }
    return point;
}

// Expects the point in the same space as this widget's frame, that is, local to its owner. A miss
// is not a failure: it returns true with r_widget null. The right and bottom edges lie outside, so
// x 10 with width 20 covers 10 up to but not including 30.
bool KvWidgetKernel::hitTest(KvGPoint point, KvValueRef &r_widget) {
    KvGRectangle frame = getFrame();
    r_widget = nullptr;
    if (point.x < frame.x || point.y < frame.y || point.x >= frame.x + frame.width ||
        point.y >= frame.y + frame.height)
        return true;
    KvGPoint local = {point.x - frame.x, point.y - frame.y};
    bool succeeded = true;
    // Runs from the last child to the first, so where children overlap the later one wins. The
    // test comes before the decrement: three children are visited as 2, 1, 0, and an empty list is
    // never entered.
    for (uint32_t index = m_children != nullptr ? KvProperListGetLength(m_children) : 0; index-- > 0;) {
        KvWidgetKernel *child = KvWidgetGetKernel(KvProperListFetchElementAtIndex(m_children, index));
        KvValueRef hit = nullptr;
        if (child == nullptr)
            continue;
        // A child that fails does not end the search. Its siblings are still tried, so the result
        // can be false while r_widget holds a hit.
        if (!child->hitTest(local, hit)) {
            succeeded = false;
            continue;
        }
        if (hit != nullptr) {
            r_widget = hit;
            return succeeded;
        }
    }
    r_widget = m_value;
    return succeeded;
}

bool KvWidgetKernel::placeChild(KvValueRef child, KvValueRef relative, bool flag) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(child);
    if (kernel == nullptr)
        return Refuse("Widget is not a widget");
    if (m_children == nullptr && !KvProperListCreateMutable(m_children))
        return false;
    uint32_t length = KvProperListGetLength(m_children);
    // Without a relative widget, the flag picks the front of the list and otherwise the end. With
    // one, the flag picks the place just before it and otherwise just after it.
    uint32_t target = flag ? 0 : length;
    if (relative != nullptr) {
        if (!IndexOf(m_children, relative, target))
            return Refuse("Relative widget is not a child of this widget");
        if (!flag)
            target += 1;
    }
    // A root lives in its control; the tree may not hold a cycle.
    KvWidgetChildKernel *placed = kernel->asChild();
    if (placed == nullptr)
        return Refuse("Widget is already placed inside another widget");
    // Starts at this widget itself, so placing a widget into itself is refused as well as placing
    // it into one of its descendants.
    for (KvWidgetKernel *ancestor = this; ancestor != nullptr; ancestor = KvWidgetGetKernel(ancestor->getOwner()))
        if (ancestor == kernel)
            return Refuse("Widget cannot be placed inside itself or a widget it contains");
    KvValueRef owner = placed->getOwner();
    if (owner != nullptr && owner != m_value)
        return Refuse("Widget is already placed inside another widget");
    bool moved = owner != nullptr;
    // Held until the call returns, so that taking the child out of the list cannot free it while
    // it is still in use.
    KvAutoValue keep(KvValueRetain(child));
    if (moved) {
        if (relative == child)
            return true;
        uint32_t old = 0;
        if (IndexOf(m_children, child, old)) {
            if (!KvProperListRemoveElement(m_children, old))
                return false;
            // Removal shifts the later children down by one. Moving A after C in A, B, C gives
            // target 3 and old 0; once A is gone the right index is 2.
            if (old < target)
                target -= 1;
        }
    }
    if (!KvProperListInsertElement(m_children, child, target))
        return false;
    placed->setOwner(m_value);
    KvWidget *host = getHost();
    // Only a widget new to this one opens: a move keeps it as it was.
    bool opened = moved || host == nullptr || host->getOpenCount() == 0 || kernel->open();
    if (g_widgetEventManager != nullptr)
        g_widgetEventManager->widgetPlaced(child);
    kernel->redrawAll();
    // False means that the open failed. The child stays placed all the same, and the event and the
    // redraw have already happened.
    return opened;
}

bool KvWidgetKernel::unplaceChild(KvValueRef child) {
    uint32_t index = 0;
    KvWidgetKernel *kernel = KvWidgetGetKernel(child);
    if (kernel == nullptr || kernel->asChild() == nullptr || !IndexOf(m_children, child, index))
        return Refuse("Widget is not a child of this widget");
    // Keeps the child alive through its close handlers and its removal from the list, as it is
    // used up to the last step.
    KvAutoValue keep(KvValueRetain(child));
    KvWidget *host = getHost();
    // Closed while it is still in the list and still owned. A failed close does not stop the
    // removal; it only shows in the result.
    bool closed = host == nullptr || host->getOpenCount() == 0 || kernel->close();
    // The close may have run handlers that moved the child.
    if (!IndexOf(m_children, child, index))
        return closed;
    if (!KvProperListRemoveElement(m_children, index))
        return false;
    if (g_widgetEventManager != nullptr)
        g_widgetEventManager->widgetUnplaced(child);
    kernel->redrawAll();
    // The owner is cleared last, so the event and the redraw still find the child attached to this
    // widget.
    kernel->asChild()->setOwner(nullptr);
    return closed;
}

bool KvWidgetKernel::getChildren(KvProperListRef &r_children) {
    // m_children is made only by the first placing, so a widget that never had a child answers
    // with a new empty list and not with null.
    if (m_children == nullptr)
        return KvProperListCreate(nullptr, 0, r_children);
    return KvProperListCopy(m_children, r_children);
}

void KvWidgetKernel::redrawAll() {
    redrawRect(nullptr);
}
