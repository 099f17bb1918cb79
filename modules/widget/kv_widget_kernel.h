// Widget values: custom values wrapping a kernel that owns a widget
// module's instance, its child widgets and its per-widget state. A root
// widget belongs to a widget control (its host); a child widget lives inside
// another widget and reaches the engine through its root. The kernel runs
// the module's handlers, opens, closes, paints, times and nests widgets.
//
// Engine thread only. Widget values are the KvValueRef of the custom type
// kKvWidgetTypeInfo; values given back through r_* are retained, typeinfos
// and what is said to be borrowed are not.
#pragma once

#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_geometry.h"
#include "modules/kv_script.h"

class KvNativeLayer;
class KvObject;
class KvWidget;
class KvWidgetChildKernel;
struct KvFont;

KV_EXPORT extern KvTypeInfoRef kKvWidgetTypeInfo;
KV_API KvTypeInfoRef KvWidgetTypeInfo(void);

// The widget module's native start and stop (the custom type); a second
// start after a stop succeeds.
KV_API bool KvWidgetModuleInitialize(void);
KV_API void KvWidgetModuleFinalize(void);

// The widget whose module handler runs (borrowed), or null.
extern KvValueRef g_currentWidget;
// Above 0 the engine module refuses what touches scripts or objects.
extern int32_t g_noScriptAccessCount;

enum KvWidgetDispatchOrder : uint32_t {
    kKvWidgetDispatchSelfThenChildren = 0,
    kKvWidgetDispatchChildrenThenSelf = 1,
    kKvWidgetDispatchSelfThenChildrenReversed = 2,
    kKvWidgetDispatchChildrenReversedThenSelf = 3,
    kKvWidgetDispatchChildrenOnly = 4,
    kKvWidgetDispatchChildrenReversedOnly = 5,
};

// Flag bits of a kernel.
enum : uint8_t {
    kKvWidgetFlagTimerScheduled = 1 << 0,
    kKvWidgetFlagTimerDeferred = 1 << 1,
};

class KvWidgetKernel {
public:
    KvWidgetKernel(const KvWidgetKernel &) = delete;
    KvWidgetKernel &operator=(const KvWidgetKernel &) = delete;
    virtual ~KvWidgetKernel() = default;

    virtual bool isRoot() const = 0;
    // The widget control at the root, while it exists; null for an unplaced
    // child.
    virtual KvWidget *getHost() = 0;
    // The parent widget (borrowed); null for a root or an unplaced child.
    virtual KvValueRef getOwner() = 0;
    // A root's host rectangle in card coordinates; a child's frame in its
    // owner's coordinates.
    virtual KvGRectangle getFrame() = 0;
    virtual bool getDisabled() = 0;
    // The host's effective font (the caller owns it); a child has none and
    // fails with the generic error.
    virtual bool copyFont(KvFont *&r_font) = 0;
    virtual KvWidgetChildKernel *asChild() { return nullptr; }

    // The value wrapping this kernel (borrowed).
    KvValueRef getValue() const { return m_value; }
    KvScriptInstanceRef getInstance() const { return m_instance; }
    uint8_t getFlags() const { return m_flags; }

    // --- handler calls (a name the module does not export runs nothing) ---
    // Without host context and with script access locked; a failure is
    // reported through the host, or dropped without one.
    bool callHandler(KvNameRef name, KvValueRef *arguments, uint32_t count, KvValueRef *r_result);
    // In the host's context (target and default stack); without a host,
    // script access is locked and a failure stays pending.
    bool dispatch(KvNameRef name, KvValueRef *arguments, uint32_t count, KvValueRef *r_result);
    // Pass is true for a missing handler or one that answers the true value.
    bool dispatchEvent(KvNameRef name, KvValueRef *arguments, uint32_t count, bool &r_pass);
    // Over the subtree in the order; false when any dispatch failed, though
    // every one is tried.
    bool dispatchRecursive(KvWidgetDispatchOrder order, KvNameRef name, KvValueRef *arguments, uint32_t count);

    // --- lifecycle ---
    // "unknown module" unless kind names a loaded widget module; a failing
    // OnCreate leaves no instance.
    bool bind(KvNameRef kind);
    // Teardown: timer, children, OnDestroy, instance (nothing when unbound).
    void destroy();
    bool open();
    bool attach();
    bool close();
    bool detach();
    bool changeTool(uint32_t tool);

    // intoContext: no platform view shows over the context (a snapshot,
    // printing), so a native layer draws itself into it whatever the tool.
    bool paint(KvGContextRef context, bool intoContext = false);

    // --- the one timer ---
    void scheduleTimer(double seconds);
    void cancelTimer();
    bool fireTimer();

    // --- geometry ---
    // p in the owner's coordinates (the card's for a root); r_widget is the
    // widget hit, borrowed, or null.
    bool hitTest(KvGPoint point, KvValueRef &r_widget);
    KvGPoint mapPointToLocal(KvGPoint point);
    KvGPoint mapPointToCard(KvGPoint point);

    // --- children (back to front) ---
    // Without a relative widget, flag puts the child at the bottom; with
    // one, flag puts it below the relative widget.
    bool placeChild(KvValueRef child, KvValueRef relative, bool flag);
    bool unplaceChild(KvValueRef child);
    bool getChildren(KvProperListRef &r_children);

    // --- redraw: the frame, or its intersection with the rectangle ---
    void redrawAll();
    virtual void redrawRect(const KvGRectangle *rectangle) = 0;

    // --- state and properties ---
    bool save(KvValueRef &r_state);
    bool load(KvValueRef state);
    bool hasProperty(KvNameRef name);
    bool getPropertyTypes(KvNameRef name, KvTypeInfoRef &r_getter, KvTypeInfoRef &r_setter);
    bool getProperty(KvNameRef name, KvValueRef &r_value);
    bool setProperty(KvNameRef name, KvValueRef value);
    // Element access through the handlers "Get<name>Of<chunk>" (one
    // parameter) and "Set<name>Of<chunk>" (two).
    bool hasPropertyOfChunk(KvNameRef name, KvNameRef chunk, bool isGetter);
    bool getPropertyOfChunkTypes(KvNameRef name, KvNameRef chunk, bool isGetter, KvTypeInfoRef &r_type);
    bool getPropertyOf(KvNameRef name, KvNameRef chunk, KvValueRef key, KvValueRef &r_value);
    bool setPropertyOf(KvNameRef name, KvNameRef chunk, KvValueRef key, KvValueRef value);
    bool hasHandler(KvNameRef name);
    // The name of the instance's module (borrowed), or null when unbound.
    KvNameRef getKind();
    bool handlesTouches();
    bool postEvent(KvNameRef name, KvProperListRef arguments);
    void triggerAll();
    // Case-sensitive keys; a missing key gives null (r_value borrowed).
    bool getAnnotation(KvNameRef key, KvValueRef &r_value);
    bool setAnnotation(KvNameRef key, KvValueRef value);

protected:
    KvWidgetKernel() = default;
    friend bool KvWidgetValueCreate(KvWidgetKernel *kernel, KvValueRef &r_widget);
    // The handler of that name and its signature, when the module exports one.
    bool findHandler(KvNameRef name, KvTypeInfoRef &r_signature);
    bool callInstance(KvNameRef name, KvValueRef *arguments, uint32_t count, KvValueRef *r_result);
    // The host's native layer, for a root widget only.
    KvNativeLayer *getNativeLayer();

    KvValueRef m_value = nullptr; // not retained: the value owns the kernel
    KvScriptInstanceRef m_instance = nullptr;
    KvProperListRef m_children = nullptr;
    KvArrayRef m_annotations = nullptr;
    uint8_t m_flags = 0;
};

// The kernel of a widget value, or null for any other value.
KvWidgetKernel *KvWidgetGetKernel(KvValueRef value);

// A root widget of the host bound to the module named kind; nothing is made
// on failure.
bool KvWidgetCreateRoot(KvWidget *host, KvNameRef kind, KvValueRef &r_widget);
// An unplaced child widget bound to the module named kind.
bool KvWidgetCreateChild(KvNameRef kind, KvValueRef &r_widget);

// Moves the pending module error into the execution errors and sends the
// host an "errorDialog" when any are listed.
void KvWidgetReportError(KvObject *host);

// The module runtime's hooks around each entry into a widget module.
void *KvWidgetEnterHandler(KvScriptInstanceRef instance, void *widget, KvValueRef *arguments, uint32_t count);
void KvWidgetLeaveHandler(KvScriptInstanceRef instance, void *widget, void *token);
