// The operations behind the statements that send messages, run text, wait,
// end the program, manage front and back scripts and library stacks, and
// lock messages. Statement nodes evaluate their operands and call one of
// these; failures are execution errors thrown through the context (or, where
// said, the error status without a code). Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;
class KvObject;
struct KvMessageParameter;

// Execution errors of these operations.
enum : uint16_t {
    kKvExecErrorAbortKey = 240,
    kKvExecErrorInsertScript = 265,
    kKvExecErrorSend = 529,
    kKvExecErrorSendTime = 530,
    kKvExecErrorSendTarget = 532,
    kKvExecErrorStartUsing = 568,
    kKvExecErrorStopUsing = 575,
    kKvExecErrorWaitAborted = 624,
    kKvExecErrorWaitCondition = 625,
    kKvExecErrorDispatchName = 674,
    kKvExecErrorDispatchFailed = 675,
    kKvExecErrorDispatchTarget = 676,
    kKvExecErrorInclude = 732,
    kKvExecErrorIncludeFile = 733,
    kKvExecErrorRequire = 735,
    kKvExecErrorNoCaller = 778,
    kKvExecErrorTooManyPending = 807,
    kKvExecErrorStackScript = 845,
};

// Codes of the "in" clause's time units.
enum : uint32_t {
    kKvTimeUnitMilliseconds = 129,
    kKvTimeUnitSeconds = 192,
    kKvTimeUnitTicks = 237,
};

// Handler kinds a dispatch sends as.
enum : uint32_t {
    kKvDispatchCommand = 1,
    kKvDispatchFunction = 2,
};

// A duration in the unit (a unit of 0 counts as ticks) as seconds.
double KvEngineTimeToSeconds(double time, uint32_t unit);

// "name p1,p2": the name up to the first white space; the rest cut at
// commas outside double quotes, each piece evaluated as an expression with
// errors suppressed (a piece that fails travels as its own text). The
// context's status is normal afterwards. False only when memory ran out.
bool KvEngineSplitMessage(KvExecutionContext &context, KvStringRef text, KvNameRef &r_name,
                          KvMessageParameter *&r_parameters);

// Sends the message text now to the target (none: the context's object).
// Send switches the default stack and the target for the duration; call
// leaves both. A message nobody handles runs as a statement in the target.
void KvEngineSendOrCall(KvExecutionContext &context, KvStringRef text, KvObject *target, bool changeContext);
void KvEngineExecSend(KvExecutionContext &context, KvStringRef text, KvObject *target);
void KvEngineExecCall(KvExecutionContext &context, KvStringRef text, KvObject *target);
// Runs the text as a one-off handler of the target.
void KvEngineExecSendScript(KvExecutionContext &context, KvStringRef text, KvObject *target);
// Queues the message for the main loop; the result gets the new id.
void KvEngineExecSendInTime(KvExecutionContext &context, KvStringRef text, KvObject *target, double time,
                            uint32_t unit);

// Front scripts, then the target's own handling, with the default stack and
// the target switched to the target; the status of the delivery (errors
// 240 and 675 thrown).
uint32_t KvEngineDispatchMessage(KvExecutionContext &context, uint32_t kind, KvNameRef name, KvObject *target,
                                 KvMessageParameter *parameters);
// As above, then "it" is "handled", "passed", "unhandled" or empty.
void KvEngineExecDispatch(KvExecutionContext &context, uint32_t kind, KvNameRef name, KvObject *target,
                          KvMessageParameter *parameters);

// Runs the text as statements of the context's handler; in caller, of the
// handler below the current one on the context stack.
void KvEngineExecDo(KvExecutionContext &context, KvStringRef text, uint16_t line, uint16_t column);
void KvEngineExecDoInCaller(KvExecutionContext &context, KvStringRef text, uint16_t line, uint16_t column);
// No server scripts here: always fails (732, or 735 for require).
void KvEngineExecInclude(KvExecutionContext &context, KvStringRef file, bool isRequire);

// Asks the current card of the default stack; unless it keeps the engine
// running, stores the exit code and unwinds every running handler.
void KvEngineExecQuit(KvExecutionContext &context, int32_t exitCode);

// Removes the pending message with the id; 0 and unknown ids do nothing.
void KvEngineExecCancelMessage(KvExecutionContext &context, uint32_t id);

// Waits the time in the unit (0: wait for messages, up to the wait cap,
// ending at the first event).
void KvEngineExecWaitFor(KvExecutionContext &context, double time, uint32_t unit, bool withMessages);
// Re-tests the condition at least every quarter second and after events.
void KvEngineExecWaitUntil(KvExecutionContext &context, KvExpressionNode *condition, bool withMessages);
void KvEngineExecWaitWhile(KvExecutionContext &context, KvExpressionNode *condition, bool withMessages);

// Front (flag set) or back scripts: the newest insert is offered messages
// first; removal only marks entries for the main loop to purge.
void KvEngineExecInsertScript(KvExecutionContext &context, KvObject *object, bool front);
void KvEngineExecRemoveScript(KvExecutionContext &context, KvObject *object, bool front);
void KvEngineExecRemoveAllScripts(KvExecutionContext &context, bool front);

// Library stacks: start using moves the stack to the end of the list and
// sends "libraryStack"; stop using removes it and sends "releaseStack".
void KvEngineExecStartUsingStack(KvExecutionContext &context, KvObject *stack);
void KvEngineExecStartUsingStackByName(KvExecutionContext &context, KvStringRef name);
void KvEngineExecStopUsingStack(KvExecutionContext &context, KvObject *stack);
void KvEngineExecStopUsingStackByName(KvExecutionContext &context, KvStringRef name);

// Plain flags: one unlock clears any number of locks.
void KvEngineExecLockMessages(KvExecutionContext &context);
void KvEngineExecUnlockMessages(KvExecutionContext &context);
// lock error dialogs: the object running the script receives "errorDialog"
// until they are unlocked (the lockErrorDialogs setting is the same state);
// unlock clears the flag only.
void KvEngineExecLockErrorDialogs(KvExecutionContext &context);
void KvEngineExecUnlockErrorDialogs(KvExecutionContext &context);
