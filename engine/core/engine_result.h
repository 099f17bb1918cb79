// The engine result ("the result" of scripts): operations that fail without
// an execution error leave a plain message here. The engine's globals take
// this store over when they land; callers use only these functions.
#pragma once

#include "foundation/kv_base.h"

// The current result, borrowed (null when none is held).
KvValueRef KvEngineResultGet(void);
// Holds a new reference to the value (null clears it).
void KvEngineResultSet(KvValueRef value);
// Holds the text of a C string literal.
bool KvEngineResultSetCString(const char *text);
bool KvEngineResultSetInteger(int32_t value);
// True when a value other than the empty string is held.
bool KvEngineResultHasValue(void);

// The store behind these functions. The next three are inline: every
// handler call clears the result and every function call's real passes
// through it.
struct KvEngineResultStore {
    KvValueRef value;
    double real;
    bool realPending;
};
extern KvEngineResultStore g_engineResult;
// Releases the value held (out of line: the inline functions rarely need it).
void KvEngineResultDropValue(void);

inline void KvEngineResultClear(void) {
    g_engineResult.realPending = false;
    if (g_engineResult.value != nullptr)
        KvEngineResultDropValue();
}

// Holds a real without making a number value for it yet: a function's
// numeric result usually goes straight into arithmetic. KvEngineResultGet
// makes the value when someone asks for it. Only a plain return holds one,
// with the result mode 0; every setter of another mode sets the result as
// a value first, so a real held means that mode.
inline void KvEngineResultSetReal(double value) {
    // The real is stored first: dropping the old value then needs nothing
    // kept across its call.
    g_engineResult.real = value;
    g_engineResult.realPending = true;
    if (g_engineResult.value != nullptr)
        KvEngineResultDropValue();
}

// True with the real when the result is one held that way.
inline bool KvEngineResultPeekReal(double &r_value) {
    if (!g_engineResult.realPending)
        return false;
    r_value = g_engineResult.real;
    return true;
}
