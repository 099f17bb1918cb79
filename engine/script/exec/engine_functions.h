// The engine's answers about itself and the running script: build, platform
// and host, the vocabulary, the variables and parameters of the running
// handler, the result, the front and back scripts, the pending messages,
// the interrupt flag, me and the target, the command line and the system
// error. Each takes the context first; lists are one item a line unless
// said otherwise. A list that cannot be built leaves status error without
// a code.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

// Errors of these operations.
enum : uint16_t {
    kKvEngineErrorCommandArgumentZero = 862,
};

constexpr int32_t kKvEngineBuildNumber = 15541;

void KvEngineEvalVersion(KvExecutionContext &context, KvStringRef &r_version);
void KvEngineEvalBuildNumber(KvExecutionContext &context, int32_t &r_build);
void KvEngineEvalPlatform(KvExecutionContext &context, KvStringRef &r_platform);
// "command line" without windows, "helper application" in secure mode,
// else "standalone application".
void KvEngineEvalEnvironment(KvExecutionContext &context, KvNameRef &r_environment);
void KvEngineEvalMachine(KvExecutionContext &context, KvStringRef &r_machine);
void KvEngineEvalProcessor(KvExecutionContext &context, KvStringRef &r_processor);
void KvEngineEvalSystemVersion(KvExecutionContext &context, KvStringRef &r_version);

// The statement words (less the words of control structures), the
// constants, the function words and the property words, in table order.
void KvEngineEvalCommandNames(KvExecutionContext &context, KvStringRef &r_names);
void KvEngineEvalConstantNames(KvExecutionContext &context, KvStringRef &r_names);
void KvEngineEvalFunctionNames(KvExecutionContext &context, KvStringRef &r_names);
void KvEngineEvalPropertyNames(KvExecutionContext &context, KvStringRef &r_names);

// The globals that hold a value, as one comma list.
void KvEngineEvalGlobalNames(KvExecutionContext &context, KvStringRef &r_names);
// In a handler: parameters, locals, script locals (a comma list each);
// outside one the script locals.
void KvEngineEvalLocalNames(KvExecutionContext &context, KvStringRef &r_names);
// The lines of the local names and the globals the handler and its script
// declare; outside a handler the script locals and the script globals.
void KvEngineEvalVariableNames(KvExecutionContext &context, KvStringRef &r_names);

// Parameter n of the running handler (a copy); 0 names the handler; below
// 0, beyond the last and outside a handler empty.
void KvEngineEvalParam(KvExecutionContext &context, int32_t index, KvValueRef &r_value);
void KvEngineEvalParamCount(KvExecutionContext &context, int32_t &r_count);
// name "1","2" for a command, name("1","2") for a function; empty outside.
void KvEngineEvalParams(KvExecutionContext &context, KvStringRef &r_params);
// A copy of the result.
void KvEngineEvalResult(KvExecutionContext &context, KvValueRef &r_result);
void KvEngineEvalSysError(KvExecutionContext &context, uint32_t &r_error);
void KvEngineEvalInterrupt(KvExecutionContext &context, bool &r_interrupt);

// Long ids of the listed objects, entries marked removed left out.
void KvEngineEvalFrontScripts(KvExecutionContext &context, KvStringRef &r_list);
void KvEngineEvalBackScripts(KvExecutionContext &context, KvStringRef &r_list);
void KvEngineEvalPendingMessages(KvExecutionContext &context, KvStringRef &r_list);

// The running object's text when it is a field or a button, else its name.
void KvEngineEvalMe(KvExecutionContext &context, KvStringRef &r_me);
// The name of the message's target; its text when it is a field (the text
// form); empty when the target is gone.
void KvEngineEvalTarget(KvExecutionContext &context, KvStringRef &r_target);
void KvEngineEvalTargetText(KvExecutionContext &context, KvStringRef &r_target);
// The owner property of the object.
void KvInterfaceEvalOwnerOfObject(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                  KvStringRef &r_owner);

void KvEngineEvalCommandName(KvExecutionContext &context, KvStringRef &r_name);
// The arguments keyed 1 to n (a copy).
void KvEngineEvalCommandArguments(KvExecutionContext &context, KvArrayRef &r_arguments);
// Argument n, empty when absent; 862 for 0.
void KvEngineEvalCommandArgument(KvExecutionContext &context, uint32_t index, KvValueRef &r_argument);
