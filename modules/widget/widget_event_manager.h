// The one widget event manager: turns the widget controls' input calls into
// module events. It knows, for the whole engine, which widget is under the
// mouse (focus), which holds a pressed button (grab), the last click, the
// active touches and the widget an event was passed on from (the target).
// Events go to a widget and then up through its owners, until consumed or
// to all of them.
//
// Engine thread only. Widgets handed in are borrowed; those it keeps are
// retained, and closing or unplacing a widget lets them go.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"

class KvWidget;
class KvWidgetEventManager;
struct KvMessageParameter;

// Made at engine open, deleted at engine close.
extern KvWidgetEventManager *g_widgetEventManager;

enum KvWidgetTouchPhase : uint32_t {
    kKvWidgetTouchStart = 0,
    kKvWidgetTouchMove = 1,
    kKvWidgetTouchEnd = 2,
    kKvWidgetTouchCancel = 3,
};

class KvWidgetEventManager {
public:
    KvWidgetEventManager();
    ~KvWidgetEventManager();
    KvWidgetEventManager(const KvWidgetEventManager &) = delete;
    KvWidgetEventManager &operator=(const KvWidgetEventManager &) = delete;

    // --- from the widget control (x, y in card coordinates) ---
    // Whether a widget of the host is under the point.
    bool mouseMove(KvWidget *host, float x, float y);
    void mouseLeave(KvWidget *host);
    bool mouseDown(KvWidget *host, uint32_t button);
    bool mouseUp(KvWidget *host, uint32_t button, bool cancelled);
    bool mouseDoubleDown(KvWidget *host, uint32_t button);
    bool mouseDoubleUp(KvWidget *host, uint32_t button);
    // Wheel keys become OnMouseScroll; every key answers false, so that
    // the control handles it as an ordinary key too.
    bool keyDown(KvWidget *host, KvStringRef text, uint32_t key);
    bool keyUp(KvWidget *, KvStringRef, uint32_t) { return false; }
    // The keyboard focus means nothing to widgets.
    void widgetFocusIn(KvWidget *) {}
    void widgetFocusOut(KvWidget *) {}
    // False when the message is not an "internal" timer of one of the
    // host's widgets: the control delivers it as any other.
    bool timer(KvWidget *host, KvNameRef message, KvMessageParameter *parameters);
    void open(KvWidget *host);
    void close(KvWidget *host);
    bool paint(KvWidget *host, KvGContextRef context, bool intoContext = false);
    // The host of the deepest widget under the point, or null.
    KvWidget *hitTest(KvWidget *host, float x, float y);
    void toolChanged(KvWidget *host, uint32_t tool);
    void layerChanged(KvWidget *host);
    void visibilityChanged(KvWidget *host, bool visible);
    void geometryChanged(KvWidget *host);
    void parentPropertyChanged(KvWidget *host);
    // Whether the touch was delivered.
    bool touch(KvWidget *host, uint32_t id, uint32_t phase, float x, float y);

    // --- from widget kernels ---
    void widgetPlaced(KvValueRef child);
    void widgetUnplaced(KvValueRef child);

    // --- for the widget module (widgets borrowed unless said) ---
    KvValueRef getTarget() const { return m_target; }
    // Retains the widget; answers the previous target, retained.
    KvValueRef setTarget(KvValueRef widget);
    void getMousePosition(float &r_x, float &r_y) const;
    void getClickPosition(float &r_x, float &r_y) const;
    uint32_t getClickButton() const { return m_clickButton; }
    uint32_t getClickCount() const { return m_clickCount; }
    uint32_t getTouchCount() const { return m_activeTouches; }
    bool getCurrentTouchId(uint32_t &r_id) const;
    bool getTouchPosition(uint32_t sequence, int32_t &r_x, int32_t &r_y) const;
    std::vector<uint32_t> getTouchIds() const;

    KvValueRef getMouseFocus() const { return m_mouseFocus; }
    KvValueRef getMouseGrab() const { return m_mouseGrab; }

private:
    struct TouchRecord {
        bool inUse;
        uint32_t platformId;
        uint32_t sequence;
        float x;
        float y;
    };

    bool receivesEvents(KvWidget *host) const;
    bool belongsTo(KvValueRef widget, KvWidget *host) const;
    bool pressWidget(KvValueRef widget, uint32_t button);
    bool releaseWidget(KvValueRef widget, uint32_t button);
    void cancelMouse(KvValueRef widget);
    void enterWidget(KvValueRef widget);
    void leaveWidget(KvValueRef widget);
    void dropFocusOf(KvWidget *host);
    // Bubbling: false when a dispatch failed; r_consumed says whether a
    // handler took the event.
    bool bubble(KvValueRef start, KvNameRef event, KvValueRef *arguments, uint32_t count, bool toAll,
                bool *r_consumed = nullptr);
    bool deliverTouch(TouchRecord &record, uint32_t phase);
    void freeTouch(TouchRecord &record);
    void endTouches(KvValueRef widget);
    void setWidget(KvValueRef &x_slot, KvValueRef widget);

    float m_mouseX, m_mouseY;
    float m_clickX, m_clickY;
    uint32_t m_clickTime = 0;
    uint32_t m_clickCount = 0;
    uint32_t m_clickButton = 0;
    uint32_t m_pressedButtons = 0;
    KvValueRef m_mouseFocus = nullptr;
    KvValueRef m_mouseGrab = nullptr;
    KvValueRef m_target = nullptr;
    uint32_t m_doubleClickTime;
    float m_doubleClickDistance;
    std::vector<TouchRecord> m_touches;
    uint32_t m_activeTouches = 0;
    uint32_t m_touchSequence = 0;
    KvValueRef m_touchFocus = nullptr;
    uint32_t m_dispatchingTouch = 0;
};

// Whether the widget is the other one or one of its owners.
bool KvWidgetIsOrOwns(KvValueRef widget, KvValueRef other);
