/*
 * Hands Base64 work to the foundation's data filters and turns a false answer into the context's
 * error status, without raising an error code of its own.
 */
#include "engine/script/exec/filters_exec.h"

#include "engine/script/core/execution_context.h"
#include "foundation/kv_data_filter.h"

void KvFiltersEvalBase64Encode(KvExecutionContext &context, KvDataRef data, KvStringRef &r_text) {
    if (!KvDataFilterBase64Encode(data, r_text))
        context.status = kKvEngineStatusError;
}

void KvFiltersEvalBase64Decode(KvExecutionContext &context, KvStringRef text, KvDataRef &r_data) {
    if (!KvDataFilterBase64Decode(text, r_data))
        context.status = kKvEngineStatusError;
}
