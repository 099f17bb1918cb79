// The last step of a script's variable lookup: text parsed to run at once
// (a one-off text, the debugger's) in a script other than the running one
// sees the running handler's variables. A whole script being parsed never
// does, since its tree outlives that handler's run.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvParsedScript;
class KvVariableReferenceNode;

// Whole-script parses in progress.
extern uint32_t g_scriptParseDepth;

class KvScriptParseScope {
public:
    KvScriptParseScope() { g_scriptParseDepth++; }
    ~KvScriptParseScope() { g_scriptParseDepth--; }
    KvScriptParseScope(const KvScriptParseScope &) = delete;
    KvScriptParseScope &operator=(const KvScriptParseScope &) = delete;
};

// The newest recorded execution context, when its script is not this one:
// its handler's lookup, then its script's (implicit locals included). A new
// node owned by the caller; false when not found or while a whole script
// parses.
bool KvParsedScriptFindInRunningContext(const KvParsedScript *script, KvNameRef name,
                                        KvVariableReferenceNode *&r_node);
