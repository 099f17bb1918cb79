// Builtin rows whose parameters and result are all 32-bit integers, doubles
// and booleans, or no result (the arithmetic, comparison and logic rows, the
// counted repeat): a call reads the numbers straight from the argument
// registers, calls the row's shim on the stack, and writes the result and
// out values into the foreign value their register holds alone. Whatever a
// register holds that this does not cover goes the general foreign call, so
// conversions and errors stay as they are.
#pragma once

#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/interpreter.h"

// Marks the binding and its parameters for scalar calls where it qualifies.
void KvScriptPlanScalarCall(KvScriptBoundForeignHandler &bound);

// The call from the current frame (result register, then argument
// registers). r_handled false means nothing was done and the general path
// must make the call; otherwise the answer is the call's.
bool KvScriptTryScalarCall(KvScriptExecution &execution, const KvScriptBoundForeignHandler &bound,
                           const uint32_t *registers, uint32_t count, bool &r_handled);

// What the call's registers are typed decides whether it may be a scalar
// call at all: a call site whose registers fit once fits on every run.
bool KvScriptScalarCallFits(const KvScriptFrame *frame, const KvScriptBoundForeignHandler &bound,
                            const uint32_t *registers, uint32_t count);
// Rows that fit served without the general loop: two 32-bit integers in
// and one scalar out, returning nothing (the integer arithmetic and
// comparison rows), and one inout scalar with a scalar result (the counted
// repeat). Arguments these do not take go the general call.
bool KvScriptIsIntegerPairRow(const KvScriptBoundForeignHandler &bound);
bool KvScriptMakeIntegerPairCall(KvScriptExecution &execution, const KvScriptBoundForeignHandler &bound,
                                 const uint32_t *registers);
bool KvScriptIsCountedRow(const KvScriptBoundForeignHandler &bound);
bool KvScriptMakeCountedCall(KvScriptExecution &execution, const KvScriptBoundForeignHandler &bound,
                             const uint32_t *registers);
// KvScriptTryScalarCall at a call site that fits.
bool KvScriptMakeScalarCall(KvScriptExecution &execution, const KvScriptBoundForeignHandler &bound,
                            const uint32_t *registers, bool &r_handled);
