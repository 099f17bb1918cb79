// Engine-wide state of the script language: the two error lists, the flags
// that decide whether errors are recorded or offered to the debugger, and the
// result variable's hand-on mode. Main thread only.
#pragma once

#include <cstdint>

class KvScriptErrorList;

// Made by KvScriptStateInitialize, freed by KvScriptStateFinalize.
extern KvScriptErrorList *g_parseErrors;
extern KvScriptErrorList *g_executionErrors;
// While above 0 neither list records anything.
extern uint32_t g_errorSuppressCount;
// Number of try statements running.
extern uint32_t g_tryDepth;
// Debugger activity: tracing on, or breakpoints set. Both sit in one word
// that is zero exactly when neither is (the spare bytes stay zero), so
// the runners' test before each statement is one load.
struct alignas(uint64_t) KvDebuggerActivity {
    uint32_t breakpointCount;
    bool traceEnabled;
    uint8_t spare[3];
};
static_assert(sizeof(KvDebuggerActivity) == sizeof(uint64_t));
extern KvDebuggerActivity g_debuggerActivity;
inline constexpr bool &g_traceEnabled = g_debuggerActivity.traceEnabled;
inline constexpr uint32_t &g_breakpointCount = g_debuggerActivity.breakpointCount;
// Set by "lock error dialogs" and while a one-off script text runs.
extern bool g_lockErrors;
// Undeclared variables are parse errors while set.
extern bool g_explicitVariables;
// Running statement lists stop at their next statement while set.
extern bool g_abortRequested;
// How a command call hands the result on: 0 copy, 1 move to "it", 2 clear "it".
extern uint32_t g_resultMode;
// The value a script threw; cleared with the execution error list. Owned.
extern void *g_thrownErrorValue;

bool KvScriptStateInitialize(void);
void KvScriptStateFinalize(void);
