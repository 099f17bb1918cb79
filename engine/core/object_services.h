// What the wait loop, the event queue and the mode hooks ask of the object
// model and the dispatcher. They install one implementation as the engine
// opens; while none is installed there is no stack, no grab, no field with
// the input method's focus and no deferred-deletion frame.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/screen.h"
#include "foundation/kv_base.h"

class KvObject;

class KvObjectServices {
public:
    // A frame of deferred deletion around a wait: opened only when
    // dispatching; popping deletes the objects queued in it.
    virtual void pushDeletionFrame(bool dispatching) = 0;
    virtual void popDeletionFrame(bool dispatching) = 0;

    // New stack objects, empty or copied from another; false when memory
    // runs out.
    virtual bool createStack(KvObject *&r_stack) = 0;
    virtual bool createStackCopy(KvObject *source, KvObject *&r_stack) = 0;
    // The stack the capsule or the command line supplied, or none.
    virtual KvObject *getMainStack() = 0;
    // The dispatcher's mouse-grabbing object, or none.
    virtual KvObject *getMouseGrab() = 0;
    // The window of an open stack; 0 when it has none.
    virtual KvWindowId getStackWindow(KvObject *stack) = 0;

    // Input-method composition in the field holding the input method's
    // focus: begins or ends it, sets the offset and replaces the composed
    // text; gives the field's stack and selection rectangle. False when no
    // field holds the focus.
    virtual bool composeInputMethodText(bool enabled, int32_t offset, const KvUnichar *characters,
                                        uint32_t count, KvObject *&r_stack, KvRectangle &r_selection) = 0;

    // Records an execution error by its code in the running handler's list.
    virtual void recordExecutionError(uint16_t code) = 0;

protected:
    virtual ~KvObjectServices() = default;
};

// None until the engine opens.
extern KvObjectServices *g_objectServices;
