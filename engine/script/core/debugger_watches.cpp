// Watched variables: an object (none for every object), a handler name
// (none for every handler), a variable name and an optional condition.
// A watch that names neither an object nor a handler follows a global only.
#include <new>

#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/debugger_text.h"
#include "engine/script/core/object_text.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

// Entries of s_watches in use. It rises only after Append has filled the new entry, so loops up to
// it meet complete watches.
uint32_t g_watchCount = 0;

namespace {

// The array owns the object handle, both names and the condition until KvDebuggerClearWatches
// gives them up. hasObject tells a watch on every object from one whose object is gone, since the
// handle alone can yield null in both cases.
struct Watch {
    bool hasObject;
    KvObjectHandle *object; // retained
    KvNameRef handler;      // null when none
    KvNameRef variable;
    KvStringRef condition; // null when none
};

Watch *s_watches = nullptr;
// A condition evaluated, or an update sent, changes no watch state.
bool s_checking = false;

bool IsEmptyText(KvStringRef text) {
    return text == nullptr || KvStringIsEmpty(text);
}

// Both names are made before the array grows, and the count rises last, so a failure at either
// step leaves the existing watches as they were.
bool Append(KvObject *object, KvStringRef handler, KvStringRef variable, KvStringRef condition) {
    KvAutoName handlerName, variableName;
    if ((!IsEmptyText(handler) && !KvNameCreate(handler, handlerName.OutRef())) ||
        !KvNameCreate(variable, variableName.OutRef()))
        return false;
    void *block;
    if (!KvMemoryReallocate(s_watches, (g_watchCount + 1) * sizeof(Watch), &block))
        return false;
    s_watches = static_cast<Watch *>(block);
    Watch &watch = s_watches[g_watchCount];
    watch.hasObject = object != nullptr;
    watch.object = nullptr;
    KvObjectHandleAssign(watch.object, object);
    watch.handler = handlerName.Take();
    watch.variable = variableName.Take();
    watch.condition = IsEmptyText(condition) ? nullptr : static_cast<KvStringRef>(KvValueRetain(condition));
    g_watchCount += 1;
    return true;
}

bool Applies(const Watch &watch, KvExecutionContext &context, const KvScriptVariable &variable) {
    if (watch.hasObject && KvObjectHandleGet(watch.object) != context.object)
        return false;
    if (watch.handler != nullptr &&
        (context.handler == nullptr || !KvNameIsEqualToCaseless(watch.handler, context.handler->getName())))
        return false;
    if (!KvNameIsEqualToCaseless(watch.variable, variable.name))
        return false;
    return watch.hasObject || watch.handler != nullptr || variable.isGlobal;
}

// Evaluates in the live context, so the status is saved and put back and errors are suppressed
// meanwhile: a condition that cannot be evaluated counts as false and does not stop the running
// handler.
bool ConditionHolds(KvExecutionContext &context, KvStringRef condition) {
    uint32_t savedStatus = context.status;
    g_errorSuppressCount++;
    KvAutoValue result;
    bool holds = false;
    if (context.evaluateText(condition, result.OutRef()))
        context.coerceToBool(result, holds);
    g_errorSuppressCount--;
    context.status = savedStatus;
    return holds;
}

} // namespace

void KvDebuggerClearWatches(void) {
    for (uint32_t i = 0; i < g_watchCount; i++) {
        KvObjectHandleClear(s_watches[i].object);
        KvValueRelease(s_watches[i].handler);
        KvValueRelease(s_watches[i].variable);
        KvValueRelease(s_watches[i].condition);
    }
    KvMemoryDeallocate(s_watches);
    s_watches = nullptr;
    g_watchCount = 0;
}

// Replaces the whole list. A line needs at least three fields and a variable name: ",,total,total
// > 3" gives two empty fields, the variable total and the condition total > 3. As the split stops
// at four fields, a condition may itself hold commas. A line whose object cannot be resolved adds
// nothing.
bool KvDebuggerSetWatches(KvExecutionContext &context, KvStringRef text) {
    KvDebuggerClearWatches();
    // Set when Append fails; the remaining lines are then passed over and the watches made so far
    // stay.
    bool full = false;
    KvDebuggerForEachLine(text, [&](KvStringRef line) {
        if (full)
            return;
        KvStringRef fields[4];
        uint32_t count = 0;
        if (!KvDebuggerSplitFields(line, 4, fields, count))
            return;
        if (count >= 3 && !KvStringIsEmpty(fields[2])) {
            KvObject *object = IsEmptyText(fields[0]) ? nullptr : KvResolveChunkFromString(context, fields[0]);
            bool global = IsEmptyText(fields[0]) && IsEmptyText(fields[1]);
            if ((object != nullptr || global) &&
                !Append(object, fields[1], fields[2], count == 4 ? fields[3] : nullptr))
                full = true;
        }
        for (uint32_t i = 0; i < count; i++)
            KvValueRelease(fields[i]);
    });
    return true;
}

bool KvDebuggerGetWatches(KvStringRef &r_text) {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (uint32_t i = 0; i < g_watchCount; i++) {
        const Watch &watch = s_watches[i];
        KvAutoString longId;
        if (watch.hasObject) {
            KvObject *object = KvObjectHandleGet(watch.object);
            // A watch of an object that is gone is not listed.
            if (object == nullptr)
                continue;
            if (!object->getLongId(longId.OutRef()))
                return false;
        }
        // Same four fields, in the same order, as KvDebuggerSetWatches reads. A watch on the
        // global total without a condition becomes ",,total,", whose empty last field is read back
        // as no condition.
        KvStringRef fields[4] = {longId, watch.handler != nullptr ? KvNameGetString(watch.handler) : nullptr,
                                 KvNameGetString(watch.variable), watch.condition};
        if (!KvDebuggerAppendLine(list, fields, 4))
            return false;
    }
    return KvStringCopy(list, r_text);
}

// The first watch that applies decides: when its condition is false, later ones are not tried.
// s_checking stays set through both the condition and the update, so variables changed by either
// start no further check.
void KvDebuggerCheckWatches(KvExecutionContext &context, KvScriptVariable &variable) {
    if (s_checking || g_debuggerMessageDepth != 0)
        return;
    s_checking = true;
    for (uint32_t i = 0; i < g_watchCount; i++) {
        if (!Applies(s_watches[i], context, variable))
            continue;
        // Evaluating the condition can run script, so the text is held by a reference of its own
        // and s_watches is not read again afterwards in this pass.
        KvAutoString condition;
        if (s_watches[i].condition != nullptr)
            condition.Retain(s_watches[i].condition);
        if (condition.Get() == nullptr || ConditionHolds(context, condition)) {
            // Own references keep the value and the name alive should the variable change during
            // the update.
            KvAutoValue value(KvValueRetain(variable.getValueRef()));
            KvAutoName name(KvRetain(variable.name));
            KvDebuggerUpdateVariable(context, value, name);
        }
        break;
    }
    s_checking = false;
}

void KvDebuggerFinalize(void) {
    KvDebuggerClearBreakpoints(nullptr);
    KvDebuggerClearWatches();
    g_debugContextIndex = kKvNoDebugContext;
}
