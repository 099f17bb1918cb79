/*
 * Evaluates text as an expression, either in the running context or in a fresh one built around a
 * given object, and opens an object's script for editing. Both evaluations answer empty text at
 * once, keep the result in a local holder and hand it over only on success, throwing through the
 * caller's context otherwise.
 */
#include "engine/script/exec/engine_environment_exec.h"

#include "engine/core/system_globals.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

bool IsEmptyText(KvStringRef text) {
    return text == nullptr || KvStringIsEmpty(text);
}

void StoreEmpty(KvValueRef &r_value) {
    r_value = KvValueRetain(kKvEmptyString);
}

} // namespace

void KvEngineEvalValue(KvExecutionContext &context, KvStringRef text, KvValueRef &r_value) {
    if (IsEmptyText(text)) {
        StoreEmpty(r_value);
        return;
    }
    KvAutoValue value;
    if (!context.evaluateText(text, value.OutRef())) {
        context.throwError(kKvExecErrorValue);
        return;
    }
    r_value = value.Take();
}

// The object is used without a null check, but only once the text is known not to be empty.
void KvEngineEvalValueOfObject(KvExecutionContext &context, KvStringRef text, KvObject *object,
                               KvValueRef &r_value) {
    if (IsEmptyText(text)) {
        StoreEmpty(r_value);
        return;
    }
    KvExecutionContext copy{};
    KvExecutionContextInit(copy, object, nullptr, nullptr);
    // Settings are carried over after the initialisation, so that it cannot overwrite them.
    copy.setItemDelimiter(context.itemDelimiter);
    copy.setColumnDelimiter(context.columnDelimiter);
    copy.setLineDelimiter(context.lineDelimiter);
    copy.setRowDelimiter(context.rowDelimiter);
    copy.numberFormatWidth = context.numberFormatWidth;
    copy.numberFormatTrailing = context.numberFormatTrailing;
    copy.numberFormatForce = context.numberFormatForce;
    copy.centuryCutoff = context.centuryCutoff;
    copy.stringOptions = context.stringOptions;
    copy.flags = context.flags;
    copy.line = context.line;
    copy.column = context.column;
    KvAutoValue value;
    object->evalExpression(copy, text, value.OutRef());
    // A failure stays in the copy, so it has to be thrown again in the caller's context. A missing
    // value counts as failure too.
    if (copy.isFailed() || value.Get() == nullptr) {
        context.throwError(kKvExecErrorValue);
        return;
    }
    r_value = value.Take();
}

void KvEngineExecEditScript(KvExecutionContext &, KvObject *object, KvStringRef position) {
    // Saving the old value keeps a lock set by the caller in force afterwards.
    bool locked = g_lockMessages;
    g_lockMessages = false;
    object->editScript(position);
    g_lockMessages = locked;
}
