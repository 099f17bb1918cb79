// The module log: lines gather in a buffer and reach the application as one
// "logChanged" message at the next pass of the event loop.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"

// Collects logged lines and delivers them together to the current card of the default stack. A log
// call turns its value into text and appends it to the shared buffer, and the first line after a
// delivery also posts one LogDelivery event. The pending flag stops further lines from posting
// more. When the event is dispatched it sends a copy of the buffer, empties it and clears the
// flag.
bool g_engineLogFlushPending = false;

namespace {

// Without a default stack at delivery the lines are dropped.
class LogDelivery : public KvCustomEvent {
public:
    void dispatch() override {
        // The buffer is null once the module has stopped, which can happen between the post and
        // this call.
        if (g_engineLogBuffer == nullptr)
            return;
        KvObject *stack = KvObjectHandleGet(g_defaultStack);
        KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
        KvAutoString text;
        // The text is copied because "logChanged" may log more and so change the buffer while its
        // parameter is in use.
        if (card != nullptr && KvStringCopy(g_engineLogBuffer, text.OutRef()))
            KvObject::messageWithValue(card, KvNAME("logChanged"), text);
        // Neither a failed copy nor an error from the message stays pending for the event loop.
        KvErrorReset();
        // Lines logged by "logChanged" itself go with the buffer.
        if (g_engineLogBuffer != nullptr)
            KvStringRemove(g_engineLogBuffer, KvIndexRange{0, KvStringGetLength(g_engineLogBuffer)});
        g_engineLogFlushPending = false;
    }
    // Also for a delivery dropped with the queue: the next line queues anew.
    void destroy() override {
        g_engineLogFlushPending = false;
        delete this;
    }
};

void Append(KvStringRef line) {
    if (g_engineLogBuffer == nullptr)
        return;
    // The newline goes between lines, not after them: "a" then "b" gives "a\nb".
    if (!KvStringIsEmpty(g_engineLogBuffer) && !KvStringAppendChar(g_engineLogBuffer, '\n'))
        return;
    // With a delivery already queued the line only needs to be in the buffer, as the delivery
    // reads it at dispatch.
    if (!KvStringAppend(g_engineLogBuffer, line) || g_engineLogFlushPending)
        return;
    LogDelivery *delivery = new (std::nothrow) LogDelivery();
    if (delivery == nullptr) {
        KvErrorThrowOutOfMemory();
        return;
    }
    g_engineLogFlushPending = true;
    if (!KvEventQueuePostCustom(delivery)) {
        g_engineLogFlushPending = false;
        // A refused event is still ours to free.
        delivery->destroy();
    }
}

// A value that cannot describe itself gives nothing, and no error.
bool Describe(KvValueRef value, KvStringRef &r_description) {
    // A null value is described as kKvNull, so it can be logged like any other.
    if (KvValueCopyDescription(value != nullptr ? value : kKvNull, r_description))
        return true;
    KvErrorReset();
    return false;
}

} // namespace

KV_API void KvEngineExecLog(KvValueRef pMessage) {
    KvAutoString description;
    if (Describe(pMessage, description.OutRef()))
        Append(description);
}

KV_API void KvEngineExecLogWithValues(KvStringRef pFormat, KvProperListRef pValues) {
    KvAutoString line;
    if (!KvStringCreateMutable(0, line.OutRef()))
        return;
    // Each "%@" takes the next value. "a%@b%@" with the single value x gives "axb<overflow>", and
    // values left over are ignored.
    uint32_t length = KvStringGetLength(pFormat);
    uint32_t count = pValues != nullptr ? KvProperListGetLength(pValues) : 0;
    uint32_t next = 0;
    for (uint32_t index = 0; index < length; index++) {
        KvUnichar unit = KvStringGetCharAtIndex(pFormat, index);
        // Any other "%" is copied as it stands, also at the very end. The length test comes first
        // so that the look ahead stays inside the string.
        if (unit != '%' || index + 1 >= length || KvStringGetCharAtIndex(pFormat, index + 1) != '@') {
            if (!KvStringAppendChar(line, unit))
                return;
            continue;
        }
        // Steps over the "@"; the loop's own increment then passes the pair.
        index++;
        KvAutoString description;
        bool appended;
        if (next >= count)
            appended = KvStringAppend(line, KvSTR("<overflow>"));
        else if (Describe(KvProperListFetchElementAtIndex(pValues, next++), description.OutRef()))
            appended = KvStringAppend(line, description);
        else
            appended = KvStringAppend(line, KvSTR("<unknown>"));
        if (!appended)
            return;
    }
    KvEngineExecLog(reinterpret_cast<KvValueRef>(line.Get()));
}
