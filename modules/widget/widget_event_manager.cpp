// The widget event manager's mouse, key, timer, touch and notification
// paths, and bubbling through the owners.
#include "modules/widget/widget_event_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_value.h"
#include "modules/widget/kv_widget_kernel.h"

KvWidgetEventManager *g_widgetEventManager = nullptr;

namespace {

// Copies the bits rather than converting the number, so the constructor can name an exact float by
// its pattern; memcpy does this without breaking the aliasing rules a pointer cast would.
float FloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Bits 1..31 of the mask; a wild button number has no bit.
uint32_t ButtonBit(uint32_t button) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the range test. Button 1 gives
    // mask 2 and button 3 gives mask 8.
    return button < 32 ? 1u << button : 0u;
}

// Null both for a value without a widget kernel and for a kernel without a host, so callers test
// the result before using it.
KvWidget *HostOf(KvValueRef widget) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(widget);
    return kernel != nullptr ? kernel->getHost() : nullptr;
}

// The root kernel is looked up from the host's widget value on each call, so null covers a null
// host as well as a value that has no kernel.
KvWidgetKernel *RootKernelOf(KvWidget *host) {
    return host != nullptr ? KvWidgetGetKernel(host->getWidgetValue()) : nullptr;
}

bool IsRoot(KvValueRef widget) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(widget);
    return kernel != nullptr && kernel->isRoot();
}

} // namespace

// Climbs from the second widget through its owners until it meets the first. With a button inside
// a row inside a panel, asking about panel and button visits button, row, panel and answers true;
// swapped, it answers false. A null second widget answers false.
bool KvWidgetIsOrOwns(KvValueRef widget, KvValueRef other) {
    for (KvValueRef walk = other; walk != nullptr;) {
        if (walk == widget)
            return true;
        KvWidgetKernel *kernel = KvWidgetGetKernel(walk);
        walk = kernel != nullptr ? kernel->getOwner() : nullptr;
    }
    return false;
}

// The click position copies the mouse position, which works because the mouse fields are declared
// first and so are initialised first. The double-click limits are read from the globals once,
// here.
KvWidgetEventManager::KvWidgetEventManager()
    : m_mouseX(FloatFromBits(0x00800000)), m_mouseY(FloatFromBits(0x7f7fffff)), m_clickX(m_mouseX),
      m_clickY(m_mouseY), m_doubleClickTime(g_doubleClickInterval), m_doubleClickDistance(float(g_doubleClickDelta)) {}

// Gives back the references held in the four widget slots; no events are sent from here.
KvWidgetEventManager::~KvWidgetEventManager() {
    KvValueRelease(m_mouseFocus);
    KvValueRelease(m_mouseGrab);
    KvValueRelease(m_target);
    KvValueRelease(m_touchFocus);
}

// The new widget is retained before the old one is released, so storing the widget already in the
// slot cannot free it. The slot is also up to date before the release runs.
void KvWidgetEventManager::setWidget(KvValueRef &x_slot, KvValueRef widget) {
    KvValueRef old = x_slot;
    x_slot = widget != nullptr ? KvValueRetain(widget) : nullptr;
    KvValueRelease(old);
}

// The old reference is handed over instead of released: the caller owns it and must release it.
// That is why this does not go through setWidget.
KvValueRef KvWidgetEventManager::setTarget(KvValueRef widget) {
    KvValueRef previous = m_target;
    m_target = widget != nullptr ? KvValueRetain(widget) : nullptr;
    return previous;
}

bool KvWidgetEventManager::receivesEvents(KvWidget *host) const {
    return host != nullptr && host->receivesEvents();
}

// Compares the host of the widget with the given one, so any widget placed in that host matches,
// not just its root.
bool KvWidgetEventManager::belongsTo(KvValueRef widget, KvWidget *host) const {
    return widget != nullptr && HostOf(widget) == host;
}

// --- bubbling --------------------------------------------------------------------

bool KvWidgetEventManager::bubble(KvValueRef start, KvNameRef event, KvValueRef *arguments, uint32_t count,
                                  bool toAll, bool *r_consumed) {
    bool succeeded = true;
    bool consumed = false;
    // A handler can cause another event to bubble before this one ends. Each run saves the target
    // and puts it back at the end, so the outer event finds its own target unchanged.
    KvAutoValue remembered(m_target != nullptr ? KvValueRetain(m_target) : nullptr);
    setWidget(m_target, start);
    // Each step holds its widget: a handler may unplace and drop it.
    KvAutoValue walk(start != nullptr ? KvValueRetain(start) : nullptr);
    while (walk.Get() != nullptr) {
        KvWidgetKernel *kernel = KvWidgetGetKernel(walk.Get());
        if (kernel == nullptr)
            break;
        // The first widget gets the event straight from the input, so its handler sees kKvNull as
        // target. An owner sees the widget the event came from: for a button in a panel, the
        // button sees kKvNull and the panel sees the button.
        if (m_target == walk.Get())
            setWidget(m_target, kKvNull);
        bool pass = true;
        // A failed handler counts as one that passed the event on: the owners still get it, and
        // the failure shows in the return value.
        if (!kernel->dispatchEvent(event, arguments, count, pass)) {
            succeeded = false;
            pass = true;
        }
        if (m_target == kKvNull)
            setWidget(m_target, walk.Get());
        // With toAll set, a handler that keeps the event does not stop it, and it is not reported
        // as consumed.
        if (!pass && !toAll) {
            consumed = true;
            break;
        }
        setWidget(m_target, walk.Get());
        // The owner is read after the handler has run, so a handler that moves or unplaces its
        // widget changes where the event goes next.
        KvValueRef owner = kernel->getOwner();
        walk = KvAutoValue(owner != nullptr ? KvValueRetain(owner) : nullptr);
    }
    setWidget(m_target, remembered.Get());
    if (r_consumed != nullptr)
        *r_consumed = consumed;
    return succeeded;
}

// --- focus, enter and leave ------------------------------------------------------

void KvWidgetEventManager::enterWidget(KvValueRef widget) {
    KvAutoValue held(KvValueRetain(widget));
    bubble(widget, KvNAME("OnMouseEnter"), nullptr, 0, true);
    KvWidget *host = HostOf(widget);
    if (IsRoot(widget) && host != nullptr)
        host->setMouseControl(true);
}

// Counterpart of enterWidget, with the same order: handlers first, then the flag of the host if
// the widget is a root.
void KvWidgetEventManager::leaveWidget(KvValueRef widget) {
    KvAutoValue held(KvValueRetain(widget));
    bubble(widget, KvNAME("OnMouseLeave"), nullptr, 0, true);
    KvWidget *host = HostOf(widget);
    if (IsRoot(widget) && host != nullptr)
        host->setMouseControl(false);
}

void KvWidgetEventManager::dropFocusOf(KvWidget *host) {
    if (!belongsTo(m_mouseFocus, host))
        return;
    // The slot's reference moves into the holder and the slot is emptied before OnMouseLeave goes
    // out. Handlers then find no focus, and a nested call cannot leave the same widget twice.
    KvAutoValue focus(m_mouseFocus);
    m_mouseFocus = nullptr;
    leaveWidget(focus.Get());
}

bool KvWidgetEventManager::mouseMove(KvWidget *host, float x, float y) {
    if (!receivesEvents(host))
        return false;
    // Handlers called below may delete the host; this handle tells whether it is still there
    // before it is used again.
    KvAutoObjectHandle alive(host);
    KvWidgetKernel *root = RootKernelOf(host);
    KvValueRef hit = nullptr;
    // A failed hit test must not leave its error pending for whoever calls next, so it is cleared
    // here.
    if (root != nullptr && !root->hitTest({x, y}, hit))
        KvErrorReset();
    KvAutoValue widget(hit != nullptr ? KvValueRetain(hit) : nullptr);
    if (widget.Get() == nullptr) {
        // A selection handle of a selected host can lie where no widget is hit; such a point
        // counts as the root widget.
        if (root != nullptr && host->getStateFlag(kKvObjectStateSelected) &&
            host->isOnSelectionHandle(int32_t(x), int32_t(y)))
            widget = KvAutoValue(KvValueRetain(root->getValue()));
        // A miss in this host says nothing about a widget focused or grabbed in another host, so
        // this returns before touching the position, the focus or the grab.
        if (widget.Get() == nullptr && ((m_mouseFocus != nullptr && !belongsTo(m_mouseFocus, host)) ||
                                        (m_mouseGrab != nullptr && !belongsTo(m_mouseGrab, host))))
            return false;
    }
    // Must be worked out before the new position is stored, or no move would be seen. Equal
    // coordinates still update focus but send no OnMouseMove.
    bool moved = x != m_mouseX || y != m_mouseY;
    m_mouseX = x;
    m_mouseY = y;
    // While a button is held, enter, leave and move go to the grabbing widget, whatever is under
    // the mouse. Press on A and drag to B: A gets OnMouseLeave and the focus becomes B, which
    // hears nothing. Drag back: A gets OnMouseEnter and is the focus again.
    if (m_mouseGrab != nullptr) {
        KvAutoValue grab(KvValueRetain(m_mouseGrab));
        if (widget.Get() != m_mouseFocus) {
            if (widget.Get() != grab.Get())
                leaveWidget(grab.Get());
            else if (grab.Get() != m_mouseFocus)
                enterWidget(grab.Get());
            setWidget(m_mouseFocus, widget.Get());
        }
        if (moved)
            bubble(grab.Get(), KvNAME("OnMouseMove"), nullptr, 0, true);
        return true;
    }
    if (widget.Get() != nullptr && widget.Get() != m_mouseFocus) {
        // The old reference moves into the holder and the new focus is stored before any handler
        // runs. Handlers of both OnMouseLeave and OnMouseEnter therefore see the new focus, and
        // leave comes before enter.
        KvAutoValue old(m_mouseFocus);
        m_mouseFocus = KvValueRetain(widget.Get());
        if (old.Get() != nullptr)
            leaveWidget(old.Get());
        enterWidget(widget.Get());
        if (alive.isValid() && host->getEffectiveTool() == kKvToolBrowse) {
            KvTooltip *tooltip = KvTooltipGet();
            if (tooltip != nullptr)
                tooltip->setText(host->getTooltip());
        }
    }
    if (widget.Get() != nullptr) {
        // The focus is read again because the enter and leave handlers may have cleared or changed
        // it.
        if (moved && m_mouseFocus != nullptr) {
            KvAutoValue focus(KvValueRetain(m_mouseFocus));
            bubble(focus.Get(), KvNAME("OnMouseMove"), nullptr, 0, true);
        }
        return true;
    }
    // Nothing is under the mouse, and the test above has ruled out a focus in another host, so
    // this focus belongs to this host and ends.
    if (m_mouseFocus != nullptr) {
        KvAutoValue old(m_mouseFocus);
        m_mouseFocus = nullptr;
        leaveWidget(old.Get());
    }
    return false;
}

void KvWidgetEventManager::mouseLeave(KvWidget *host) {
    // The grab is cancelled before the focus is dropped, so OnMouseCancel reaches the pressed
    // widget before OnMouseLeave.
    if (belongsTo(m_mouseGrab, host)) {
        KvAutoValue grab(KvValueRetain(m_mouseGrab));
        cancelMouse(grab.Get());
    }
    dropFocusOf(host);
}

// --- press, release, cancel ------------------------------------------------------

bool KvWidgetEventManager::mouseDown(KvWidget *host, uint32_t button) {
    // A host that takes no events gets the plain control behaviour. The qualified call names the
    // base method directly, so it does not come back through an override in KvWidget.
    if (!receivesEvents(host))
        return host != nullptr && host->KvObject::mouseDown(button);
    // The press goes to the focus set by an earlier mouseMove, not to a fresh hit test, so a move
    // into the host has to come first.
    if (!belongsTo(m_mouseFocus, host))
        return false;
    KvAutoValue focus(KvValueRetain(m_mouseFocus));
    return pressWidget(focus.Get(), button);
}

// The second press of a double click is an ordinary press here; pressWidget does the counting from
// time and distance.
bool KvWidgetEventManager::mouseDoubleDown(KvWidget *host, uint32_t button) {
    if (!receivesEvents(host))
        return host != nullptr && host->KvControl::mouseDoubleDown(button);
    if (!belongsTo(m_mouseFocus, host))
        return false;
    KvAutoValue focus(KvValueRetain(m_mouseFocus));
    return pressWidget(focus.Get(), button);
}

bool KvWidgetEventManager::pressWidget(KvValueRef widget, uint32_t button) {
    uint32_t bit = ButtonBit(button);
    // A repeated press of a button already down is taken as handled and changes nothing.
    if ((m_pressedButtons & bit) != 0)
        return true;
    // The first button down takes the grab and becomes the click button. Further buttons are just
    // added to the mask: they move no grab, send no event and leave the click count alone.
    if (m_pressedButtons == 0) {
        setWidget(m_mouseGrab, widget);
        m_clickButton = button;
    }
    m_pressedButtons |= bit;
    KvWidget *host = HostOf(widget);
    if (host != nullptr)
        host->setState(kKvControlStatePressed, kKvControlStatePressed);
    if (!receivesEvents(host))
        return false;
    if (button != m_clickButton)
        return true;
    uint32_t now = g_lastEventTime;
    // The sum is made in 64 bits so that it cannot wrap near the top of the 32-bit clock. With a
    // limit of 500, a press at 1400 after one at 1000 gives count 2, and one at 1950 starts again
    // at 1. The time runs from the latest press, not the first.
    if (uint64_t(now) <= uint64_t(m_clickTime) + m_doubleClickTime &&
        std::fabs(m_mouseX - m_clickX) <= m_doubleClickDistance &&
        std::fabs(m_mouseY - m_clickY) <= m_doubleClickDistance)
        m_clickCount += 1;
    else
        m_clickCount = 1;
    // The click fields are stored before OnMouseDown goes out, so a handler that asks for the
    // click position or count gets this press.
    m_clickX = m_mouseX;
    m_clickY = m_mouseY;
    m_clickTime = now;
    m_clickButton = button;
    bubble(widget, KvNAME("OnMouseDown"), nullptr, 0, false);
    return true;
}

bool KvWidgetEventManager::mouseUp(KvWidget *host, uint32_t button, bool cancelled) {
    if (!receivesEvents(host))
        return host != nullptr && host->KvObject::mouseUp(button, cancelled);
    // The release goes to the host holding the grab, even when the mouse has since moved over
    // another widget.
    if (!belongsTo(m_mouseGrab, host))
        return false;
    // releaseWidget and cancelMouse drop the slot's reference, so the widget is held here until
    // its handlers are done.
    KvAutoValue grab(KvValueRetain(m_mouseGrab));
    if (cancelled) {
        cancelMouse(grab.Get());
        return true;
    }
    return releaseWidget(grab.Get(), button);
}

bool KvWidgetEventManager::mouseDoubleUp(KvWidget *host, uint32_t button) {
    if (!receivesEvents(host))
        return host != nullptr && host->KvControl::mouseDoubleUp(button);
    if (!belongsTo(m_mouseGrab, host))
        return false;
    KvAutoValue grab(KvValueRetain(m_mouseGrab));
    return releaseWidget(grab.Get(), button);
}

bool KvWidgetEventManager::releaseWidget(KvValueRef widget, uint32_t button) {
    uint32_t bit = ButtonBit(button);
    if ((m_pressedButtons & bit) == 0)
        return true;
    m_pressedButtons &= ~bit;
    // The click ends when the last button comes up. With buttons 1 and 3 down the mask is 10;
    // releasing 1 leaves 8 and sends nothing, releasing 3 leaves 0 and goes on to the events.
    if (m_pressedButtons != 0)
        return true;
    // Grab and pressed state are cleared before the events, so handlers see the mouse as released,
    // while the click button stays readable until both events are done.
    setWidget(m_mouseGrab, nullptr);
    KvWidget *host = HostOf(widget);
    if (host != nullptr)
        host->setState(0, kKvControlStatePressed);
    if (!receivesEvents(host))
        return false;
    bubble(widget, KvNAME("OnMouseUp"), nullptr, 0, false);
    bubble(widget, KvNAME("OnClick"), nullptr, 0, false);
    m_clickButton = 0;
    return true;
}

// Forgets every pressed button at once and clears the state before OnMouseCancel, so a handler
// finds neither grab nor click button. The event starts at the widget given, which may be an owner
// of the grabbed one when it comes from widgetUnplaced.
void KvWidgetEventManager::cancelMouse(KvValueRef widget) {
    KvAutoValue held(KvValueRetain(widget));
    m_clickButton = 0;
    m_pressedButtons = 0;
    setWidget(m_mouseGrab, nullptr);
    KvWidget *host = HostOf(widget);
    if (host != nullptr)
        host->setState(0, kKvControlStatePressed);
    if (receivesEvents(host))
        bubble(widget, KvNAME("OnMouseCancel"), nullptr, 0, false);
}

// --- keys and timers -------------------------------------------------------------

bool KvWidgetEventManager::keyDown(KvWidget *host, KvStringRef text, uint32_t key) {
    if (!receivesEvents(host))
        return host != nullptr && host->KvControl::keyDown(text, key);
    if (!belongsTo(m_mouseFocus, host))
        return false;
    // Each row gives the two numbers passed to OnMouseScroll: key 65310 sends 1 and 0, key 65309
    // sends 0 and -1. Other keys fall through the loop.
    static const struct {
        uint32_t key;
        int32_t dx, dy;
    } kWheel[] = {{65308, 0, 1}, {65309, 0, -1}, {65310, 1, 0}, {65311, -1, 0}};
    for (const auto &wheel : kWheel) {
        if (wheel.key != key)
            continue;
        KvAutoNumber dx, dy;
        if (!KvNumberCreateWithInteger(wheel.dx, dx.OutRef()) || !KvNumberCreateWithInteger(wheel.dy, dy.OutRef())) {
            KvErrorReset();
            return false;
        }
        KvValueRef arguments[2] = {dx.Get(), dy.Get()};
        KvAutoValue focus(KvValueRetain(m_mouseFocus));
        bubble(focus.Get(), KvNAME("OnMouseScroll"), arguments, 2, false);
        return false;
    }
    return false;
}

bool KvWidgetEventManager::timer(KvWidget *host, KvNameRef message, KvMessageParameter *parameters) {
    if (message != g_internalName || parameters == nullptr)
        return false;
    // A script may queue "internal" itself: only a widget of this host
    // fires.
    KvWidgetKernel *kernel = KvWidgetGetKernel(parameters->value);
    if (kernel == nullptr || kernel->getHost() != host)
        return false;
    // The timer handler may drop its own widget, so it is held until fireTimer returns.
    KvAutoValue held(KvValueRetain(parameters->value));
    kernel->fireTimer();
    return true;
}

// --- lifecycle and notifications -------------------------------------------------

void KvWidgetEventManager::open(KvWidget *host) {
    KvWidgetKernel *root = RootKernelOf(host);
    if (root == nullptr)
        return;
    KvAutoValue held(KvValueRetain(root->getValue()));
    root->open();
    // The tool is passed on after the root is open, and just when it is not the browse tool.
    if (g_currentTool != kKvToolBrowse)
        root->changeTool(g_currentTool);
}

// Grab, focus and touches are ended before the root closes, so the cancel and leave handlers run
// while it is still open. Changing this order would send them to a closed widget.
void KvWidgetEventManager::close(KvWidget *host) {
    if (belongsTo(m_mouseGrab, host)) {
        KvAutoValue grab(KvValueRetain(m_mouseGrab));
        cancelMouse(grab.Get());
    }
    dropFocusOf(host);
    KvWidgetKernel *root = RootKernelOf(host);
    if (root == nullptr)
        return;
    KvAutoValue held(KvValueRetain(root->getValue()));
    endTouches(root->getValue());
    root->close();
}

bool KvWidgetEventManager::paint(KvWidget *host, KvGContextRef context, bool intoContext) {
    KvWidgetKernel *root = RootKernelOf(host);
    // A host without a root widget has nothing to draw, and that counts as success.
    return root == nullptr || root->paint(context, intoContext);
}

KvWidget *KvWidgetEventManager::hitTest(KvWidget *host, float x, float y) {
    KvWidgetKernel *root = RootKernelOf(host);
    if (root == nullptr)
        return nullptr;
    KvValueRef hit = nullptr;
    // If the hit test fails, the host itself is the answer, so the point still counts as hit; a
    // clean miss gives null.
    if (!root->hitTest({x, y}, hit)) {
        KvErrorReset();
        return host;
    }
    return hit != nullptr ? HostOf(hit) : nullptr;
}

void KvWidgetEventManager::toolChanged(KvWidget *host, uint32_t tool) {
    if (KvWidgetKernel *root = RootKernelOf(host))
        root->changeTool(tool);
}

void KvWidgetEventManager::layerChanged(KvWidget *host) {
    // Sent straight to the root with dispatch, not bubble: the target stays as it is and no owner
    // is told.
    if (KvWidgetKernel *root = RootKernelOf(host))
        root->dispatch(KvNAME("OnLayerChanged"), nullptr, 0, nullptr);
}

void KvWidgetEventManager::visibilityChanged(KvWidget *host, bool visible) {
    KvWidgetKernel *root = RootKernelOf(host);
    if (root == nullptr)
        return;
    KvAutoValue held(KvValueRetain(root->getValue()));
    // Touches are cancelled while hiding, before OnVisibilityChanged is sent, so the widgets hear
    // of the end of their touches first.
    if (!visible)
        endTouches(root->getValue());
    KvValueRef argument = visible ? kKvTrue : kKvFalse;
    root->dispatch(KvNAME("OnVisibilityChanged"), &argument, 1, nullptr);
}

void KvWidgetEventManager::geometryChanged(KvWidget *host) {
    if (KvWidgetKernel *root = RootKernelOf(host))
        root->dispatch(KvNAME("OnGeometryChanged"), nullptr, 0, nullptr);
}

void KvWidgetEventManager::parentPropertyChanged(KvWidget *host) {
    // Goes down the tree instead of up: the root first, then its children.
    if (KvWidgetKernel *root = RootKernelOf(host))
        root->dispatchRecursive(kKvWidgetDispatchSelfThenChildren, KvNAME("OnParentPropertyChanged"), nullptr, 0);
}

// A widget placed inside the focused one may now lie under a mouse that has not moved, so the last
// position is tested again. At 10.0 nothing counts as moved; at 10.7 the test uses 10, which is
// stored and does count as a move.
void KvWidgetEventManager::widgetPlaced(KvValueRef child) {
    if (m_mouseFocus == nullptr || !KvWidgetIsOrOwns(m_mouseFocus, child))
        return;
    KvWidget *host = HostOf(child);
    if (host != nullptr)
        mouseMove(host, std::trunc(m_mouseX), std::trunc(m_mouseY));
}

// Lets go of the child and all it owns: focus first, through a new hit test, then the grab, then
// the touches. The child is held throughout, since these slots may have kept it alive.
void KvWidgetEventManager::widgetUnplaced(KvValueRef child) {
    KvAutoValue held(KvValueRetain(child));
    KvWidget *host = HostOf(child);
    if (m_mouseFocus != nullptr && KvWidgetIsOrOwns(child, m_mouseFocus) && host != nullptr)
        mouseMove(host, std::trunc(m_mouseX), std::trunc(m_mouseY));
    if (m_mouseGrab != nullptr && KvWidgetIsOrOwns(child, m_mouseGrab))
        cancelMouse(child);
    endTouches(child);
}

// --- touches ---------------------------------------------------------------------

bool KvWidgetEventManager::deliverTouch(TouchRecord &record, uint32_t phase) {
    static const char *const kEvents[] = {"OnTouchStart", "OnTouchMove", "OnTouchFinish", "OnTouchCancel"};
    KvAutoValue focus(KvValueRetain(m_touchFocus));
    m_dispatchingTouch = record.platformId;
    bubble(focus.Get(), KvNAME(kEvents[phase]), nullptr, 0, false);
    m_dispatchingTouch = 0;
    return true;
}

// The slot stays in the vector for reuse. Call this just for a record in use, or the count goes
// wrong. When the last touch ends, the focus is released and numbering starts again at 1.
void KvWidgetEventManager::freeTouch(TouchRecord &record) {
    record.inUse = false;
    m_activeTouches -= 1;
    if (m_activeTouches == 0) {
        setWidget(m_touchFocus, nullptr);
        m_touchSequence = 0;
    }
}

bool KvWidgetEventManager::touch(KvWidget *host, uint32_t id, uint32_t phase, float x, float y) {
    if (!receivesEvents(host) || phase > kKvWidgetTouchCancel)
        return false;
    // All touches go to the widget hit by the first one, until the last touch ends. A hit test is
    // made just when there is no such widget, and then just for a start.
    KvAutoValue widget(m_touchFocus != nullptr ? KvValueRetain(m_touchFocus) : nullptr);
    if (widget.Get() == nullptr) {
        if (phase != kKvWidgetTouchStart)
            return false;
        KvWidgetKernel *root = RootKernelOf(host);
        KvValueRef hit = nullptr;
        if (root == nullptr || !root->hitTest({x, y}, hit)) {
            KvErrorReset();
            return false;
        }
        if (hit == nullptr)
            return false;
        widget = KvAutoValue(KvValueRetain(hit));
    }
    // The widget itself or any of its owners may be the one that handles touches, since the event
    // will bubble up to it.
    bool handles = false;
    for (KvWidgetKernel *walk = KvWidgetGetKernel(widget.Get()); walk != nullptr && !handles;
         walk = KvWidgetGetKernel(walk->getOwner()))
        handles = walk->handlesTouches();
    if (!handles)
        return false;
    auto found = std::find_if(m_touches.begin(), m_touches.end(),
                              [id](const TouchRecord &r) { return r.inUse && r.platformId == id; });
    // Rejects a start whose id is already active (true equals true) and a move, end or cancel
    // whose id is unknown (false equals false).
    if ((phase == kKvWidgetTouchStart) == (found != m_touches.end()))
        return false;
    size_t index;
    if (phase == kKvWidgetTouchStart) {
        auto free = std::find_if(m_touches.begin(), m_touches.end(), [](const TouchRecord &r) { return !r.inUse; });
        if (free == m_touches.end()) {
            m_touches.push_back(TouchRecord{});
            free = m_touches.end() - 1;
        }
        // Scripts see this sequence number, not the platform id. Touches 77 and 90 become 1 and 2;
        // if 77 ends and another begins, it takes the free slot with number 3.
        m_touchSequence += 1;
        *free = TouchRecord{true, id, m_touchSequence, x, y};
        m_activeTouches += 1;
        index = size_t(free - m_touches.begin());
    } else {
        index = size_t(found - m_touches.begin());
    }
    setWidget(m_touchFocus, widget.Get());
    m_touches[index].x = x;
    m_touches[index].y = y;
    // A handler may bring in another touch and make the vector grow, which would leave a reference
    // into it dangling. Hence the copy, and an index instead of an iterator.
    TouchRecord copy = m_touches[index];
    deliverTouch(copy, phase);
    if (phase == kKvWidgetTouchEnd || phase == kKvWidgetTouchCancel) {
        // The handlers may have ended the touches already.
        if (index < m_touches.size() && m_touches[index].inUse && m_touches[index].platformId == id)
            freeTouch(m_touches[index]);
    }
    return true;
}

void KvWidgetEventManager::endTouches(KvValueRef widget) {
    if (m_touchFocus == nullptr || !KvWidgetIsOrOwns(widget, m_touchFocus))
        return;
    KvWidget *host = HostOf(widget);
    KvWidgetKernel *focus = KvWidgetGetKernel(m_touchFocus);
    bool deliver = receivesEvents(host) && focus != nullptr && focus->handlesTouches();
    // Stops once the touch focus is gone, which freeTouch sees to with the last record. The bounds
    // and id are checked again after each event because a handler may have ended or replaced the
    // touch. Records are freed even when no event is delivered.
    for (size_t index = 0; index < m_touches.size() && m_touchFocus != nullptr; index++) {
        if (!m_touches[index].inUse)
            continue;
        TouchRecord copy = m_touches[index];
        if (deliver)
            deliverTouch(copy, kKvWidgetTouchCancel);
        if (index < m_touches.size() && m_touches[index].inUse && m_touches[index].platformId == copy.platformId)
            freeTouch(m_touches[index]);
    }
}

// --- queries ---------------------------------------------------------------------

void KvWidgetEventManager::getMousePosition(float &r_x, float &r_y) const {
    r_x = m_mouseX;
    r_y = m_mouseY;
}

void KvWidgetEventManager::getClickPosition(float &r_x, float &r_y) const {
    r_x = m_clickX;
    r_y = m_clickY;
}

bool KvWidgetEventManager::getCurrentTouchId(uint32_t &r_id) const {
    if (m_dispatchingTouch == 0)
        return false;
    // Translates the platform id into the sequence number, and answers false if a handler has
    // ended the touch meanwhile.
    for (const TouchRecord &record : m_touches)
        if (record.inUse && record.platformId == m_dispatchingTouch) {
            r_id = record.sequence;
            return true;
        }
    return false;
}

bool KvWidgetEventManager::getTouchPosition(uint32_t sequence, int32_t &r_x, int32_t &r_y) const {
    for (const TouchRecord &record : m_touches)
        if (record.inUse && record.sequence == sequence) {
            // The cast drops the fraction: 12.9 becomes 12. The outputs are left alone when the
            // number is not found.
            r_x = int32_t(record.x);
            r_y = int32_t(record.y);
            return true;
        }
    return false;
}

std::vector<uint32_t> KvWidgetEventManager::getTouchIds() const {
    std::vector<uint32_t> ids;
    for (const TouchRecord &record : m_touches)
        if (record.inUse)
            ids.push_back(record.sequence);
    // Reused slots put the numbers out of order, such as 3 before 2; sorting gives the order in
    // which the touches began.
    std::sort(ids.begin(), ids.end());
    return ids;
}
