// Foreign handlers from the interpreter. No binding binds on this build yet:
// a call fails as a strict bind that found nothing would, and taking a
// foreign handler as a value gives the null value, as where binding is not
// possible.
#include "foundation/kv_value.h"
#include "modules/runtime/interpreter.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"

bool KvScriptCallForeignHandler(KvScriptExecution &, const KvScriptCallee &callee, const uint32_t *, uint32_t) {
    return KvScriptThrowNamedError(KvScriptNamedError::ForeignHandlerBinding, "module", callee.module->stored.name,
                                   "handler", KvScriptNameOfDefinition(callee.module->stored, callee.definition),
                                   nullptr);
}

bool KvScriptEvaluateForeignHandler(KvScriptInstance *, const KvScriptForeignHandlerDefinition *,
                                    KvValueRef &r_value) {
    r_value = KvValueRetain(kKvNull);
    return true;
}
