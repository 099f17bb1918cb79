// The debugger's hooks and state. A debugger written as a script follows
// execution through messages sent to the running object ("trace",
// "traceBreak", "traceError", "updateVariable", "traceDone"); a handled one
// holds the traced handler in a nested wait until the script sets the
// traceReturn. Breakpoints and watched variables are lists that scripts
// read and write as text. Engine thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_base.h"

class KvObject;
class KvScriptVariable;
struct KvMessageParameter;

constexpr uint16_t kKvNoDebugContext = 0xFFFF;
// Contexts deeper than this are not recorded while a message is sent.
constexpr uint16_t kKvDebuggerContextLimit = 100;

// An index into the execution-context stack; kKvNoDebugContext for none.
// Every message starts with none chosen.
extern uint16_t g_debugContextIndex;

// Debugger messages being handled; while above 0 handlers of the trace
// stack are not traced and watches do not report (no recursion).
extern uint32_t g_debuggerMessageDepth;
// The window of the stack a debugger message holds (0 when none).
extern uintptr_t g_debugWindow;

// The one test the runners make before any debugger work: tracing is on,
// or a breakpoint exists.
inline bool KvDebuggerIsActive(void) {
    uint64_t activity;
    std::memcpy(&activity, &g_debuggerActivity, sizeof activity);
    return activity != 0;
}

// The hook before a statement (or a handler's first and last line, column
// 0): "trace" or "traceBreak" when due. False when an abort is requested
// afterwards, so the runner stops.
bool KvDebuggerTraceAt(KvExecutionContext &context, uint16_t line, uint16_t column);

// Sends one trace message with the handler's name, the line and the column
// and then, with an error code, the error text (the execution-error list
// with the code and the object's long id), else the text when not empty.
KvEngineStatus KvDebuggerSendTraceMessage(KvExecutionContext &context, KvNameRef message, uint16_t line,
                                          uint16_t column, uint16_t errorCode, KvStringRef text);

// "traceDone" to the context's object through the debugger's core.
void KvDebuggerSendTraceDone(KvExecutionContext &context);
// "traceDone" to the object outside any handler (the main loop's report
// to the object that handled the last debugger message).
void KvDebuggerSendTraceDoneTo(KvObject *object);
// "updateVariable" with the line, the variable's name and the value.
void KvDebuggerUpdateVariable(KvExecutionContext &context, KvValueRef value, KvNameRef name);
// The same with the name and the value as two plain values.
void KvDebuggerUpdateVariableWithValues(KvExecutionContext &context, KvValueRef value, KvValueRef name);

// Breakpoints as text: one "object,line[,condition]" a line. Setting
// replaces the list (lines whose object does not resolve or whose line is
// not above 0 are dropped); reading skips breakpoints of objects gone.
bool KvDebuggerSetBreakpoints(KvExecutionContext &context, KvStringRef text);
bool KvDebuggerGetBreakpoints(KvStringRef &r_text);
// With an object, empties that object's records; without, frees them all.
void KvDebuggerClearBreakpoints(KvObject *object);
// "traceBreak" for each breakpoint of the object at the line, with its
// condition. False when an abort is requested afterwards.
bool KvDebuggerSendBreakpointsAt(KvExecutionContext &context, KvObject *owner, uint16_t line, uint16_t column);

// Watches as text: one "object,handler,variable,expression" a line.
bool KvDebuggerSetWatches(KvExecutionContext &context, KvStringRef text);
bool KvDebuggerGetWatches(KvStringRef &r_text);
void KvDebuggerClearWatches(void);
// Number of watches; the variable stores test it before anything else.
extern uint32_t g_watchCount;
// A variable changed in the context: the first watch that applies reports.
void KvDebuggerCheckWatches(KvExecutionContext &context, KvScriptVariable &variable);

// Engine close: both lists freed.
void KvDebuggerFinalize(void);

// The object whose script the context runs: the behaviour's object when a
// behaviour's handler runs, else the context's object.
KvObject *KvDebuggerScriptOwner(const KvExecutionContext &context);
