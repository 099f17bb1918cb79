// The embedded scrollbars of fields and groups: making and deleting them
// from the hScrollbar and vScrollbar settings, and handing them the mouse
// before the control looks at it. A bar's handlers may delete the control:
// each step after a bar's event checks that the control is still there.
#include <initializer_list>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/geometry.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/predefined_names.h"

namespace {

constexpr uint32_t kPropertyHScrollbar = 566;
constexpr uint32_t kFlagHScrollbar = 0x400000;
constexpr uint32_t kFlagVScrollbar = 0x800000;

// Both tests are needed: the handle may no longer find the object, or may find one that is no
// longer live.
bool Alive(const KvAutoObjectHandle &self) {
    KvObject *object = self.get();
    return object != nullptr && static_cast<KvControl *>(object)->isLive();
}

// A bar turned off may be running its own press or step (a handler of
// its owner's "scrollbarDrag" turned it off): it is closed and cut loose
// from its owner at once, and freed once the running event is over.
void RetireScrollbar(KvControl *bar) {
    // Opens are counted, so a bar opened twice needs two closes before it can be cut loose.
    while (bar->getOpenCount() > 0)
        bar->close();
    KvScrollbar *scrollbar = KvScrollbarCast(bar);
    if (scrollbar != nullptr)
        scrollbar->setOwnerControl(nullptr);
    bar->setOwner(nullptr);
    bar->removeReferences();
    bar->markDeleted();
    bar->scheduleDeletion();
}

bool Over(KvControl *bar, int32_t x, int32_t y) {
    return bar != nullptr && KvRectangleContainsPoint(bar->getRect(), x, y);
}

} // namespace

// Returns true when a bar took the move, so the control should not handle it as well. A bar being
// dragged comes first, then a bar under the mouse; otherwise both bars are told the mouse has
// left.
bool KvControl::scrollbarMouseMove(int32_t x, int32_t y, KvControl *hBar, KvControl *vBar) {
    KvAutoObjectHandle self(this);
    KvControl *tracking = getStateFlag(kKvControlStateHScrollbarTracking) && hBar != nullptr ? hBar
                          : getStateFlag(kKvControlStateVScrollbarTracking)                 ? vBar
                                                                                            : nullptr;
    // A tracking bar gets each move wherever the mouse is, so a drag goes on outside the bar's
    // rectangle.
    if (tracking != nullptr) {
        {
            KvScrollbarKeepAlive kept(tracking);
            tracking->mouseMove(x, y);
        }
        // Still true: the move was used up, even though the control went with it.
        if (!Alive(self))
            return true;
        readScrollbars();
        // Reading the bars can also end the control's life, so it is checked again before its
        // members are touched.
        if (!Alive(self))
            return true;
        setLastMouse(int16_t(x), int16_t(y));
        KvObject::messageWithIntegers2(this, g_mouseMoveName, x, y);
        return true;
    }
    bool group = getType() == kKvObjectTypeGroup;
    KvControl *under = Over(hBar, x, y) ? hBar : Over(vBar, x, y) ? vBar : nullptr;
    // A selected control, or a field under a tool other than browse, is being edited, so its bars
    // don't take the move. Groups skip the tool test.
    if (under != nullptr && !getStateFlag(kKvObjectStateSelected) &&
        (group || getEffectiveTool() == kKvToolBrowse)) {
        if (g_theme != nullptr && g_theme->getThemeFlag(0)) {
            KvScrollbarKeepAlive kept(under);
            under->mouseMove(x, y);
            if (!Alive(self))
                return true;
        }
        setLastMouse(int16_t(x), int16_t(y));
        KvObject *stack = getStack();
        // For a group the message goes to the current card when there is one, not to the group.
        KvObject *target = group && stack != nullptr && stack->getCurrentCard() != nullptr ? stack->getCurrentCard()
                                                                                             : this;
        KvObject::messageWithIntegers2(target, g_dragOverEngineWindow ? g_dragMoveName : g_mouseMoveName, x, y);
        return true;
    }
    for (KvControl *bar : {hBar, vBar}) {
        if (bar == nullptr)
            continue;
        bar->mouseLeave();
        // Checked inside the loop, because the first bar's handler may have deleted the control
        // before the second bar is reached. False is returned here too, so a caller needs its own
        // check before using the control.
        if (!Alive(self))
            return false;
    }
    return false;
}

namespace {

// Down and double down: the bar under the last mouse position tracks.
bool Press(KvControl *control, uint32_t button, KvControl *hBar, KvControl *vBar, bool twice) {
    // Button events carry no position, so the one stored by the last move decides which bar was
    // hit.
    int32_t x = control->getLastMouseX(), y = control->getLastMouseY();
    KvControl *bar = nullptr;
    uint32_t bit = 0;
    if (control->getFlag(kFlagHScrollbar) && Over(hBar, x, y)) {
        bar = hBar;
        bit = kKvControlStateHScrollbarTracking;
    } else if (control->getFlag(kFlagVScrollbar) && Over(vBar, x, y)) {
        bar = vBar;
        bit = kKvControlStateVScrollbarTracking;
    }
    if (bar == nullptr)
        return false;
    KvAutoObjectHandle self(control);
    // The first argument is the new value and the second the mask, so this sets the bit. It is set
    // before the event, so moves arriving while the bar handles the press already go to it.
    control->changeState(bit, bit);
    // The bar's own handler also receives only the button, so it needs the position stored first.
    bar->setLastMouse(int16_t(x), int16_t(y));
    {
        KvScrollbarKeepAlive kept(bar);
        if (twice)
            bar->mouseDoubleDown(button);
        else
            bar->mouseDown(button);
    }
    if (Alive(self))
        control->readScrollbars();
    return true;
}

// Chooses the bar by its tracking bit, not by position, so a button released away from the bar
// still ends the press there.
bool Release(KvControl *control, uint32_t button, KvControl *hBar, KvControl *vBar, bool twice) {
    KvControl *bar = nullptr;
    uint32_t bit = 0;
    if (control->getStateFlag(kKvControlStateHScrollbarTracking) && hBar != nullptr) {
        bar = hBar;
        bit = kKvControlStateHScrollbarTracking;
    } else if (control->getStateFlag(kKvControlStateVScrollbarTracking) && vBar != nullptr) {
        bar = vBar;
        bit = kKvControlStateVScrollbarTracking;
    }
    if (bar == nullptr)
        return false;
    KvAutoObjectHandle self(control);
    // Cleared before the event, so a move sent from the bar's handler is no longer taken as part
    // of the drag.
    control->changeState(0, bit);
    {
        KvScrollbarKeepAlive kept(bar);
        if (twice)
            bar->mouseDoubleUp(button);
        else
            bar->mouseUp(button, false);
    }
    if (Alive(self))
        control->readScrollbars();
    return true;
}

} // namespace

bool KvControl::scrollbarMouseDown(uint32_t button, KvControl *hBar, KvControl *vBar) {
    return Press(this, button, hBar, vBar, false);
}

bool KvControl::scrollbarMouseUp(uint32_t button, KvControl *hBar, KvControl *vBar) {
    return Release(this, button, hBar, vBar, false);
}

bool KvControl::scrollbarDoubleDown(uint32_t button, KvControl *hBar, KvControl *vBar) {
    return Press(this, button, hBar, vBar, true);
}

bool KvControl::scrollbarDoubleUp(uint32_t button, KvControl *hBar, KvControl *vBar) {
    return Release(this, button, hBar, vBar, true);
}

// Turns one bar on or off. The caller's bar pointer is updated in place; r_changed tells whether
// the setting took effect, and r_thickness is nonzero only for a bar made while the control is
// open.
void KvControl::setScrollbarProperty(uint32_t propertyId, bool on, KvControl *&x_hBar, KvControl *&x_vBar,
                                     bool &r_changed, int32_t &r_thickness) {
    bool horizontal = propertyId == kPropertyHScrollbar;
    uint32_t flag = horizontal ? kFlagHScrollbar : kFlagVScrollbar;
    uint32_t tracking = horizontal ? kKvControlStateHScrollbarTracking : kKvControlStateVScrollbarTracking;
    KvControl *&bar = horizontal ? x_hBar : x_vBar;
    r_changed = changeFlags(on ? flag : 0u, flag);
    r_thickness = 0;
    // Leaving here when the flag already has the wanted value keeps a second bar from being made,
    // or a null one from being retired.
    if (!r_changed)
        return;
    if (!on) {
        // Without this a later move or release would still look for the bar that is going away.
        m_state &= ~tracking;
        KvControl *old = bar;
        // The caller's slot is emptied before the bar is closed, so code run by the closing
        // doesn't find it there.
        bar = nullptr;
        RetireScrollbar(old);
        if (m_openCount > 0)
            layoutScrollbars();
        layerAttributesChanged();
        return;
    }
    KvScrollbar *templateBar = KvScrollbarCast(g_templates.scrollbar);
    KvScrollbar *made = templateBar != nullptr ? new (std::nothrow) KvScrollbar(*templateBar)
                                               : new (std::nothrow) KvScrollbar();
    if (made == nullptr) {
        // The flag is put back so that it never claims a bar that could not be allocated.
        changeFlags(0u, flag);
        r_changed = false;
        return;
    }
    made->setOwner(this);
    made->setOwnerControl(this);
    made->setEmbedded(true);
    // Traversal is in the mask but not in the value, so it is turned off; the 3D and disabled
    // settings are copied from the control.
    made->changeFlags((m_flags & (kKvObjectFlagThreeD | kKvObjectFlagDisabled)),
                      kKvObjectFlagTraversalOn | kKvObjectFlagThreeD | kKvObjectFlagDisabled);
    bar = made;
    if (m_openCount > 0) {
        if (horizontal)
            scrollHorizontally(0, true);
        else
            scrollVertically(0, true);
        made->open();
        KvRectangle rect = made->getRect();
        // Measured after open and before layoutScrollbars: a horizontal bar's thickness is its
        // height, a vertical one's its width.
        r_thickness = horizontal ? rect.height : rect.width;
        if (horizontal) {
            // Makes the bar wider than tall before it is laid out: a height of 16 gives a width of
            // 17.
            rect.width = uint16_t(rect.height + 1);
            made->applyRect(rect);
        }
        layoutScrollbars();
    }
    // Messages are let through only once the bar has its owner, its flags and its place.
    made->setMessagesBlocked(false);
    layerAttributesChanged();
}
