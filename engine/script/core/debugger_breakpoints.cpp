// Breakpoints: an object, a line and an optional condition each. The
// statement hooks run while any record exists; a record whose object is
// gone matches nothing and is not listed.
#include <new>

#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/debugger_text.h"
#include "engine/script/core/object_text.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

struct Breakpoint {
    KvObjectHandle *object; // retained; null once emptied
    int32_t line;
    KvStringRef condition; // owned; null when none
};

Breakpoint *s_breakpoints = nullptr;

void EmptyRecord(Breakpoint &record) {
    KvObjectHandleClear(record.object);
    KvValueRelease(record.condition);
    record.condition = nullptr;
    record.line = 0;
}

bool Append(KvObject *object, int32_t line, KvStringRef condition) {
    void *block;
    if (!KvMemoryReallocate(s_breakpoints, (g_breakpointCount + 1) * sizeof(Breakpoint), &block))
        return false;
    s_breakpoints = static_cast<Breakpoint *>(block);
    Breakpoint &record = s_breakpoints[g_breakpointCount];
    record.object = nullptr;
    KvObjectHandleAssign(record.object, object);
    record.line = line;
    record.condition = condition != nullptr && !KvStringIsEmpty(condition)
                           ? static_cast<KvStringRef>(KvValueRetain(condition))
                           : nullptr;
    g_breakpointCount += 1;
    return true;
}

} // namespace

void KvDebuggerClearBreakpoints(KvObject *object) {
    if (object != nullptr) {
        // By the handle record: a dying object's handle may already be
        // cleared.
        KvObjectHandle *handle = object->getHandle();
        for (uint32_t i = 0; i < g_breakpointCount; i++)
            if (s_breakpoints[i].object != nullptr && s_breakpoints[i].object == handle)
                EmptyRecord(s_breakpoints[i]);
        return;
    }
    for (uint32_t i = 0; i < g_breakpointCount; i++)
        EmptyRecord(s_breakpoints[i]);
    KvMemoryDeallocate(s_breakpoints);
    s_breakpoints = nullptr;
    g_breakpointCount = 0;
}

bool KvDebuggerSetBreakpoints(KvExecutionContext &context, KvStringRef text) {
    KvDebuggerClearBreakpoints(nullptr);
    bool full = false;
    KvDebuggerForEachLine(text, [&](KvStringRef line) {
        if (full)
            return;
        KvStringRef fields[3];
        uint32_t count = 0;
        if (!KvDebuggerSplitFields(line, 3, fields, count))
            return;
        if (count >= 2) {
            KvObject *object = KvResolveChunkFromString(context, fields[0]);
            int32_t number = KvDebuggerLeadingInteger(fields[1]);
            // Out of memory ends the list with the records added so far.
            if (object != nullptr && number > 0 && !Append(object, number, count == 3 ? fields[2] : nullptr))
                full = true;
        }
        for (uint32_t i = 0; i < count; i++)
            KvValueRelease(fields[i]);
    });
    return true;
}

bool KvDebuggerGetBreakpoints(KvStringRef &r_text) {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (uint32_t i = 0; i < g_breakpointCount; i++) {
        KvObject *object = KvObjectHandleGet(s_breakpoints[i].object);
        if (object == nullptr)
            continue;
        KvAutoString longId, number;
        if (!object->getLongId(longId.OutRef()) || !KvStringFormat(number.OutRef(), "%d", s_breakpoints[i].line))
            return false;
        KvStringRef fields[3] = {longId, number, s_breakpoints[i].condition};
        if (!KvDebuggerAppendLine(list, fields, s_breakpoints[i].condition != nullptr ? 3 : 2))
            return false;
    }
    return KvStringCopy(list, r_text);
}

bool KvDebuggerSendBreakpointsAt(KvExecutionContext &context, KvObject *owner, uint16_t line, uint16_t column) {
    if (owner == nullptr)
        return !g_abortRequested;
    // The debugger may replace the list while a break is handled: the
    // index is checked against the count on every turn.
    for (uint32_t i = 0; i < g_breakpointCount; i++) {
        if (s_breakpoints[i].line != int32_t(line) || KvObjectHandleGet(s_breakpoints[i].object) != owner)
            continue;
        KvAutoString condition;
        if (s_breakpoints[i].condition != nullptr)
            condition.Retain(s_breakpoints[i].condition);
        KvDebuggerSendTraceMessage(context, g_traceBreakName, line, column, 0, condition);
        if (g_abortRequested)
            return false;
    }
    return true;
}
