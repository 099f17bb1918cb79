// The function forms of the property node ("the long seconds", "the short
// date", "the long files"): one entry per function code. An entry gives its
// operation the form's modifier code.
#pragma once

#include <cstdint>

#include "engine/script/core/tagged_value.h"

class KvExecutionContext;

typedef void (*KvFunctionFormEval)(KvExecutionContext &context, uint32_t modifierCode, bool effective,
                                   KvTaggedValue &r_value);

struct KvFunctionFormRow {
    uint32_t functionCode;
    KvFunctionFormEval eval;
};

extern const KvFunctionFormRow kKvFunctionForms[];
extern const uint32_t kKvFunctionFormCount;

// What the property node calls (g_propertyFunctionFormEval).
void KvFunctionFormDispatch(KvExecutionContext &context, uint32_t functionCode, uint32_t modifierCode,
                            bool effective, KvTaggedValue &r_value);
