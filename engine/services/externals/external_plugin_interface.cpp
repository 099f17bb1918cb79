// The table new-interface plug-ins receive at initialisation: the entries
// on variables, running code on the engine thread, script in the calling
// handler's context and the context's settings. Entries the engine does not
// serve answer "not supported" (2).
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/notification_queue.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/services/externals/external_plugin_objects.h"
#include "engine/services/externals/external_plugin_values.h"
#include "engine/services/externals/external_script_guard.h"
#include "engine/services/externals/external_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

#include <cstring>

namespace {

typedef void (*PlainCallback)(void *context);
typedef void (*CancellableCallback)(void *context, int cancelled);

// The low three bits shape a queued call. Either bit of kRunDirect, 16 or 32, asks for a call
// without the queue.
enum : uint32_t {
    kRunNoWait = 1u << 0,
    kRunTellsCancel = 1u << 1,
    kRunAnyPoint = 1u << 2,
    kRunDirect = (1u << 4) | (1u << 5),
};

// Lives on the heap because a call that is not waited for outlasts the function that queued it.
struct QueuedCall {
    void *callback;
    void *context;
    bool tellsCancel;
};

// Runs once for each queued call and frees it on every path. After a cancellation a plain callback
// is not called at all, while one that asked to be told is called with 1 so it can clean up its
// context.
void RunQueuedCall(void *state, bool cancelled) {
    QueuedCall *call = static_cast<QueuedCall *>(state);
    if (call->tellsCancel)
        reinterpret_cast<CancellableCallback>(call->callback)(call->context, cancelled ? 1 : 0);
    else if (!cancelled)
        reinterpret_cast<PlainCallback>(call->callback)(call->context);
    delete call;
}

// Calls the callback at once or queues it for the engine. Options 16 runs it directly and 17 is
// refused, since direct calls mix with no other option; 0 and 2 are refused because they would
// wait for a safe point; 1, 3, 4 and 5 are queued.
uint32_t RunOnEngineThread(void *callback, void *context, uint32_t options) {
    if ((options & kRunDirect) != 0) {
        if ((options & ~kRunDirect) != 0)
            return kKvPluginNotSupported;
        // Runs on the calling thread, with no check here of which thread that is.
        reinterpret_cast<PlainCallback>(callback)(context);
        return kKvPluginSuccess;
    }
    // Waiting for a safe point could stall the plug-in's thread for good.
    if ((options & (kRunNoWait | kRunAnyPoint)) == 0)
        return kKvPluginNotSupported;
    QueuedCall *call = new (std::nothrow) QueuedCall{callback, context, (options & kRunTellsCancel) != 0};
    if (call == nullptr)
        return kKvPluginFailed;
    // The two flags are the inverse of the option bits: options 1 gives false and true, options 4
    // gives true and false. Only a refused call is deleted here; an accepted one belongs to
    // RunQueuedCall and may already be gone, so it must not be touched afterwards.
    if (!KvNotifyPushRequired(RunQueuedCall, call, (options & kRunNoWait) == 0, (options & kRunAnyPoint) == 0)) {
        delete call;
        return kKvPluginFailed;
    }
    return kKvPluginSuccess;
}

// The innermost running handler's context, or null when no script is running.
KvExecutionContext *CurrentContext(void) {
    return g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1] : nullptr;
}

// Outcome of script run for a plug-in: an error or an exit to top.
uint32_t ScriptOutcome(KvExecutionContext &context, uint32_t saved) {
    // Read before the caller's status is put back. Without that step, an error or exit in the
    // plug-in's script would also end the handler that called the plug-in; now the plug-in learns
    // of it through the answer alone.
    uint32_t status = context.status;
    context.status = saved;
    if (status == kKvEngineStatusError)
        return kKvPluginScriptFailed;
    if (status == kKvEngineStatusExitAll)
        return kKvPluginExited;
    return kKvPluginSuccess;
}

// Runs the expression in the calling handler's context, so it sees that handler's variables. A
// null argument is reported before a missing context, and result is written only when the
// evaluation succeeds.
uint32_t Evaluate(const char *expression, uintptr_t, uintptr_t, uintptr_t, KvExternalVariable *result) {
    KvExecutionContext *context = CurrentContext();
    KvAutoString text;
    if (expression == nullptr || result == nullptr)
        return kKvPluginNoValue;
    if (context == nullptr || !KvPluginStringFromUtf8(expression, text.OutRef()))
        return kKvPluginFailed;
    if (KvExternalScriptRefused())
        return kKvPluginScriptFailed;
    // Taken before the script runs, because evaluateText reports its outcome in the same field.
    uint32_t saved = context->status;
    KvAutoValue value;
    context->evaluateText(text, value.OutRef());
    uint32_t outcome = ScriptOutcome(*context, saved);
    if (outcome != kKvPluginSuccess) {
        // The plug-in has its answer, so the pending error must not surface later in unrelated
        // engine code.
        KvErrorReset();
        return outcome;
    }
    // An evaluation that leaves no value stores the empty string, so the variable is never given
    // null.
    return result->setValue(value.Get() != nullptr ? value.Get() : kKvEmptyString) ? kKvPluginSuccess
                                                                                   : kKvPluginFailed;
}

// Like Evaluate, but for statements and with no value to hand back.
uint32_t Execute(const char *statements, uintptr_t, uintptr_t, uintptr_t) {
    KvExecutionContext *context = CurrentContext();
    KvAutoString text;
    if (statements == nullptr)
        return kKvPluginNoValue;
    if (context == nullptr || !KvPluginStringFromUtf8(statements, text.OutRef()))
        return kKvPluginFailed;
    if (KvExternalScriptRefused())
        return kKvPluginScriptFailed;
    uint32_t saved = context->status;
    // The calling handler's line and column go along as the position of the text.
    context->executeText(text, context->line, context->column);
    return ScriptOutcome(*context, saved);
}

// --- variables ------------------------------------------------------------------

uint32_t VariableNew(KvExternalVariable **r_variable) {
    if (r_variable == nullptr)
        return kKvPluginNoVariable;
    *r_variable = KvExternalValueVariableCreate(kKvEmptyString, true);
    // On failure the plug-in's pointer has been set to null. On success the variable is temporary,
    // so its last release deletes it.
    return *r_variable != nullptr ? kKvPluginSuccess : kKvPluginFailed;
}

uint32_t VariableRetain(KvExternalVariable *variable) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    // The count alone does not keep the engine's own variables alive: a call's arguments are
    // deleted when the call ends.
    variable->m_references += 1;
    return kKvPluginSuccess;
}

uint32_t VariableRelease(KvExternalVariable *variable) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    // Only the variables a plug-in made go with their last reference; the
    // engine's own ("the result", a call's arguments) live on.
    if (--variable->m_references == 0 && variable->isTemporary())
        delete variable;
    return kKvPluginSuccess;
}

uint32_t VariableInspect(KvExternalVariable *variable, uint32_t query, void *r_answer) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    if (r_answer == nullptr)
        return kKvPluginNoValue;
    return KvPluginInspectValue(variable, query, r_answer);
}

uint32_t VariableEmpty(KvExternalVariable *variable) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    return variable->setValue(kKvEmptyString) ? kKvPluginSuccess : kKvPluginFailed;
}

// With a on the left and b on the right: a is held, the left becomes b, the right becomes a. A
// variable without a value counts as empty.
uint32_t VariableSwap(KvExternalVariable *left, KvExternalVariable *right) {
    if (left == nullptr || right == nullptr)
        return kKvPluginNoVariable;
    // Retained because setting the left variable may drop the last reference to its old value,
    // which the right one still needs.
    KvAutoValue held(KvValueRetain(left->getValue() != nullptr ? left->getValue() : kKvEmptyString));
    bool swapped = left->setValue(right->getValue() != nullptr ? right->getValue() : kKvEmptyString) &&
                   right->setValue(held);
    return swapped ? kKvPluginSuccess : kKvPluginFailed;
}

// As in its neighbours, the variable is checked before the value pointer, so a call with both null
// answers that there is no variable. The helper gets neither as null.
uint32_t VariablePut(KvExternalVariable *variable, uint32_t options, const void *value) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    if (value == nullptr)
        return kKvPluginNoValue;
    return KvPluginStoreValue(variable, options, value);
}

uint32_t VariableGet(KvExternalVariable *variable, uint32_t options, void *r_value) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    if (r_value == nullptr)
        return kKvPluginNoValue;
    return KvPluginFetchValue(variable, options, r_value);
}

uint32_t VariableAppend(KvExternalVariable *variable, uint32_t options, const void *value) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    if (value == nullptr)
        return kKvPluginNoValue;
    return KvPluginAppendValue(variable, options, value);
}

uint32_t ArrayCount(KvExternalVariable *variable, uint32_t *r_count) {
    if (variable == nullptr)
        return kKvPluginNoVariable;
    if (r_count == nullptr)
        return kKvPluginNoValue;
    return KvPluginArrayCountValue(variable, r_count);
}

// Fills the reserved words, so that calling one gives an answer and not a jump through a null
// pointer. It takes no arguments, as the table declares them.
uint32_t NotSupported(void) {
    return kKvPluginNotSupported;
}

// --- the context ----------------------------------------------------------------

uint32_t WriteFlag(void *r_value, bool flag) {
    *static_cast<uint8_t *>(r_value) = flag ? 1 : 0;
    return kKvPluginSuccess;
}

// Queries 8 to 11: the item, line, column and row delimiters.
uint32_t QueryDelimiter(KvExecutionContext *context, uint32_t query, uint32_t type, void *r_value) {
    KvExecutionContext defaults;
    defaults.ownedDelimiters = 0;
    // Outside any handler the delimiters are those of a freshly initialised context.
    if (context == nullptr) {
        KvExecutionContextInit(defaults, nullptr, nullptr, nullptr);
        context = &defaults;
    }
    KvStringRef delimiters[] = {context->itemDelimiter, context->lineDelimiter, context->columnDelimiter,
                                context->rowDelimiter};
    // Query 8 is element 0, so 9 gives the line delimiter and 11 the row delimiter. Any query
    // outside 8 to 11 would read past the array, so the caller must sort them out first.
    return KvPluginWriteNewText(delimiters[query - 8], type, r_value);
}

// Answers in the form the query calls for: a variable, a flag or a delimiter's text. The type
// matters for the delimiters only.
uint32_t QueryContext(uint32_t query, uint32_t type, void *r_value) {
    if (r_value == nullptr)
        return kKvPluginNoValue;
    KvExecutionContext *context = CurrentContext();
    uint32_t answer = kKvPluginSuccess;
    // Queries about objects are offered first; when one is recognised, its answer is final, even
    // if it is a failure.
    if (KvPluginQueryObject(query, r_value, answer))
        return answer;
    switch (query) {
    // Writes a variable pointer, so r_value must have room for 8 bytes here.
    case 3:
        *static_cast<KvExternalVariable **>(r_value) = KvExternalResultVariable();
        return kKvPluginSuccess;
    case 4:
        *static_cast<KvExternalVariable **>(r_value) = KvExternalItVariable();
        return kKvPluginSuccess;
    case 5:
        // Without a running handler the answer is false. WriteFlag sets a single byte, so a
        // plug-in that passes a wider integer must clear it beforehand.
        return WriteFlag(r_value, context != nullptr && context->isCaseSensitive());
    case 6:
        return WriteFlag(r_value, context != nullptr && context->convertsOctals());
    case 8:
    case 9:
    case 10:
    case 11:
        return QueryDelimiter(context, query, type, r_value);
    case 14:
        return WriteFlag(r_value, context != nullptr && (context->flags & kKvContextFlagWholeMatches) != 0);
    // True whatever the context, even when no script is running.
    case 19:
        return WriteFlag(r_value, true);
    default:
        return kKvPluginBadContextQuery;
    }
}

// The older form without a type: it supplies 22 for the delimiter queries and 0 for the rest,
// which do not read it. Query 9 thus becomes QueryContext(9, 22).
uint32_t QueryContextChar(uint32_t query, void *r_value) {
    return QueryContext(query, query >= 8 && query <= 11 ? 22 : 0, r_value);
}


// Starts from a zeroed table and sets each word by name, so the order here is free; the order in
// the struct is what plug-ins rely on. An entry added there must be set here too, or it stays
// null.
KvPluginInterface MakeTable(void) {
    KvPluginInterface table{};
    table.version = 7;
    table.runOnEngineThread = RunOnEngineThread;
    table.queryContextChar = QueryContextChar;
    table.variableNew = VariableNew;
    table.variableRetain = VariableRetain;
    table.variableRelease = VariableRelease;
    table.variableInspect = VariableInspect;
    table.variableEmpty = VariableEmpty;
    table.variableSwap = VariableSwap;
    table.variablePut = VariablePut;
    table.variableGet = VariableGet;
    table.variableAppend = VariableAppend;
    table.reserved12 = NotSupported;
    table.reserved13 = NotSupported;
    table.arrayCount = ArrayCount;
    // These lambdas capture nothing and so convert to plain function pointers. The casts give
    // every return the same type, which the deduced return type needs.
    table.arrayIterate = [](KvExternalVariable *variable, uintptr_t *iterator, uint32_t options, void *r_key,
                            KvExternalVariable **r_value) {
        if (variable == nullptr)
            return uint32_t(kKvPluginNoVariable);
        if (iterator == nullptr)
            return uint32_t(kKvPluginNoIterator);
        return KvPluginArrayIterateValue(variable, iterator, options, r_key, r_value);
    };
    table.arrayRemove = [](KvExternalVariable *variable, uint32_t options, const char **key) {
        return variable == nullptr ? uint32_t(kKvPluginNoVariable) : KvPluginArrayRemoveValue(variable, options, key);
    };
    table.arrayLookup = [](KvExternalVariable *variable, uint32_t options, const char **key, int create,
                           KvExternalVariable **r_value) {
        if (variable == nullptr)
            return uint32_t(kKvPluginNoVariable);
        if (r_value == nullptr)
            return uint32_t(kKvPluginNoValue);
        // The C interface passes create as an int; any nonzero value counts as true.
        return KvPluginArrayLookupValue(variable, options, key, create != 0, r_value);
    };
    table.objectResolve = KvPluginObjectResolve;
    table.objectExists = KvPluginObjectExists;
    table.objectRetain = KvPluginObjectRetain;
    table.objectRelease = KvPluginObjectRelease;
    table.objectSend = KvPluginObjectSend;
    table.wait = KvPluginWait;
    table.waitBreak = KvPluginWaitBreak;
    table.objectGetProperty = KvPluginObjectGetProperty;
    table.objectSetProperty = KvPluginObjectSetProperty;
    table.queryInterface = KvPluginQueryInterface;
    table.objectRedraw = KvPluginObjectRedraw;
    table.evaluate = Evaluate;
    table.execute = Execute;
    table.queryContext = QueryContext;
    return table;
}

// One constant table for all plug-ins. It has static storage, so a plug-in may keep the pointer it
// got at initialisation.
const KvPluginInterface s_table = MakeTable();

} // namespace

const KvPluginInterface *KvPluginInterfaceTable(void) {
    return &s_table;
}
