// The operations behind value(), the edit statement and the classic menu
// items of domenu. Failures are execution errors thrown through the context.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

// Execution errors of these operations.
enum : uint16_t {
    kKvExecErrorValue = 618,
};

// Empty or absent text gives the empty string; otherwise the text is one
// expression evaluated in the running handler.
void KvEngineEvalValue(KvExecutionContext &context, KvStringRef text, KvValueRef &r_value);
// As above with the object as the current object, no handler, and the
// context's delimiters, number format and options.
void KvEngineEvalValueOfObject(KvExecutionContext &context, KvStringRef text, KvObject *object,
                               KvValueRef &r_value);

// Sends "editScript" with the object's long id (and the position when
// given) even while messages are locked.
void KvEngineExecEditScript(KvExecutionContext &context, KvObject *object, KvStringRef position);
