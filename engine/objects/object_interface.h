// What the engine core asks of objects: weak handles, message delivery, and
// the few object, stack and card operations the timers, moves and tool
// switch use. The object model implements KvObject; the core never sees
// more of an object than this.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvObject;

// How a message ended; its values are the execution context's status codes.
enum KvEngineStatus : uint32_t;

// Object type codes below this are stacks, cards and clips: they move by
// their window rectangle rather than their control rectangle.
constexpr uint32_t kKvObjectTypeFirstControl = 48;

// One parameter of a message: a list owned by whoever holds its head.
struct KvMessageParameter {
    KvMessageParameter *next;
    // Retained; null passes an empty parameter.
    KvValueRef value;
};

// A parameter holding a new reference to the value; null when memory ran out.
KvMessageParameter *KvMessageParameterCreate(KvValueRef value);
void KvMessageParameterListFree(KvMessageParameter *list);

// The weak reference every non-owning holder of an object shares. The
// object detaches it as it is deleted; the record lives while referenced.
class KvObjectHandle {
public:
    explicit KvObjectHandle(KvObject *object) : m_references(1), m_object(object) {}
    KvObjectHandle(const KvObjectHandle &) = delete;
    KvObjectHandle &operator=(const KvObjectHandle &) = delete;

    KvObjectHandle *retain() {
        ++m_references;
        return this;
    }
    void release() {
        if (--m_references == 0)
            delete this;
    }
    // None once the object was deleted.
    KvObject *get() const { return m_object; }
    bool isValid() const { return m_object != nullptr; }
    void detach() { m_object = nullptr; }

private:
    ~KvObjectHandle() = default;

    uint32_t m_references;
    KvObject *m_object;
};

// Points a handle variable at the object's own handle (none clears it),
// retaining the new one before releasing the old.
void KvObjectHandleAssign(KvObjectHandle *&x_handle, KvObject *object);
// Releases a held handle and clears the variable.
void KvObjectHandleClear(KvObjectHandle *&x_handle);
// The object a handle variable refers to, or none.
inline KvObject *KvObjectHandleGet(const KvObjectHandle *handle) {
    return handle != nullptr ? handle->get() : nullptr;
}

class KvObject {
public:
    // The object's own handle, borrowed.
    virtual KvObjectHandle *getHandle() = 0;
    virtual uint32_t getTypeCode() = 0;
    // The full path text ("long id").
    virtual bool getLongId(KvStringRef &r_id) = 0;

    // Along the message path; not handled while messages are locked.
    virtual KvEngineStatus message(KvNameRef name, KvMessageParameter *parameters) = 0;
    virtual KvEngineStatus messageWithValue(KvNameRef name, KvValueRef value) = 0;
    // The object's own script, its behaviours, then its owner.
    virtual KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters) = 0;
    // A pending message: script messages take the message path, engine
    // timers run the object's own timer code.
    virtual void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) = 0;

    // The rectangle: a stack's is its window's.
    virtual KvRectangle getRect() = 0;
    virtual void setWindowRect(const KvRectangle &rect) = 0;
    virtual void setRectWithRedraw(const KvRectangle &rect) = 0;

    virtual void focusOut() = 0;
    // The tool in effect in the object's stack.
    virtual uint32_t getEffectiveTool() = 0;
    // The stack the object belongs to (itself for a stack), or none.
    virtual KvObject *getStack() = 0;
    // Stacks: the current card, the cursor and the native layers' tool.
    virtual KvObject *getCurrentCard() = 0;
    virtual void resetCursor(bool force) = 0;
    virtual void layerToolChanged(uint32_t tool) = 0;
    virtual KvPoint windowToStackLoc(const KvPoint &point) = 0;
    virtual KvPoint stackToWindowLoc(const KvPoint &point) = 0;
    // Groups: each button resolves its menu, in order.
    virtual void resolveButtonMenus() = 0;

    // Input as the event queue delivers it; buttons count from 1. The
    // booleans answer whether the object handled the event.
    virtual void focusIn() = 0;
    virtual bool keyDown(KvStringRef text, uint32_t keyCode) = 0;
    virtual bool keyUp(KvStringRef text, uint32_t keyCode) = 0;
    virtual bool mouseMove(int32_t x, int32_t y) = 0;
    virtual void mouseLeave() = 0;
    virtual bool mouseDown(uint32_t button) = 0;
    virtual bool mouseUp(uint32_t button, bool release) = 0;
    virtual bool mouseDoubleDown(uint32_t button) = 0;
    virtual bool mouseDoubleUp(uint32_t button) = 0;
    // A message, before or after handler of that name in the object, its
    // behaviours or an object above it on the message path.
    virtual bool hasHandler(KvNameRef name) = 0;
    // The short name ("name" property), a new reference.
    virtual bool getShortName(KvStringRef &r_name) = 0;
    virtual void redrawIfOpenControl() = 0;
    // Stacks: the mouse entered the window (cursor and "mouseEnter"), a new
    // backing scale, and a view to reconfigure.
    virtual void mouseEnter() = 0;
    virtual void setScaleFactor(float scale) = 0;
    virtual void viewReconfigure() = 0;

protected:
    virtual ~KvObject() = default;
};
