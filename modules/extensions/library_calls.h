// Script calls into the handlers loaded libraries export: the dispatcher
// offers them what is still not handled after the externals.
#pragma once

#include "engine/script/core/execution_context.h"
#include "foundation/kv_base.h"

struct KvMessageParameter;

// Not handled (10) when no loaded library exports the name; 1 when the call
// succeeded (its value is the result), 0 when it failed (the errors are
// listed).
KvEngineStatus KvExtensionHandleLibraryCall(KvNameRef name, KvMessageParameter *parameters);
// Moves the pending module error into the execution error list: domain
// and message (863, 864), then each backtrace level's file, row and column
// (865, 866, 897), innermost first. Gives status 0.
KvEngineStatus KvExtensionCatchError(KvExecutionContext &context);

// Installs or removes the calls as the dispatcher's library handlers, and
// drops the handler table.
bool KvExtensionLibraryCallsInstall(void);
void KvExtensionLibraryCallsRemove(void);
