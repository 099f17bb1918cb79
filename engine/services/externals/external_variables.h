// The variables new-interface plug-ins see: handles to values held by the
// variable itself, or to an engine container they read and write through.
#pragma once

#include <cstdint>

#include "engine/services/externals/external_abi.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
struct KvVariableTarget;

struct KvExternalVariable {
    virtual ~KvExternalVariable();
    virtual bool isTemporary() = 0;
    virtual bool isTransient() = 0;
    // Borrowed; null when there is none.
    virtual KvValueRef getValue() = 0;
    // Holds its own reference to the value.
    virtual bool setValue(KvValueRef value) = 0;

    int32_t m_references = 1;
    // The last native-string fetch (value types 5 and 6).
    char *m_nativeCache = nullptr;
};

// Arguments by value, the result of a call (temporary false), and variables
// the plug-in makes or array entries hand out (temporary true).
KvExternalVariable *KvExternalValueVariableCreate(KvValueRef value, bool temporary);
// An engine container; the target stays the caller's (borrowed) or goes
// with the variable (owned).
KvExternalVariable *KvExternalReferenceVariableCreate(KvVariableTarget *target, bool owned);
// "the result": made on first request and kept.
KvExternalVariable *KvExternalResultVariable(void);
void KvExternalResultVariableDestroy(void);

// "it" of the running external call: the calling handler's, made when a
// plug-in first asks for it. Each call installs its own slot.
struct KvExternalItSlot {
    KvExecutionContext *context;
    KvExternalVariable *variable;
};
extern KvExternalItSlot *g_externalItSlot;
// The running call's "it"; null outside calls or when the caller has none.
KvExternalVariable *KvExternalItVariable(void);

// The interface table handed to "KvExternalInitialize".
const KvPluginInterface *KvPluginInterfaceTable(void);
