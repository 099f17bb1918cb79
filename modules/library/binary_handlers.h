// The binary handlers: whole-data putting, concatenating and comparing.
#pragma once

#include "foundation/kv_base.h"

// A target holding the null value counts as empty data.
KV_API void KvBinaryExecPutBytesBefore(KvDataRef pSource, KvDataRef &x_target);
KV_API void KvBinaryExecPutBytesAfter(KvDataRef pSource, KvDataRef &x_target);
KV_API void KvBinaryEvalConcatenateBytes(KvDataRef pLeft, KvDataRef pRight, KvDataRef &r_result);
KV_API void KvBinaryEvalIsEqualTo(KvDataRef pLeft, KvDataRef pRight, bool &r_result);
KV_API void KvBinaryEvalIsNotEqualTo(KvDataRef pLeft, KvDataRef pRight, bool &r_result);
KV_API void KvBinaryEvalIsLessThan(KvDataRef pLeft, KvDataRef pRight, bool &r_result);
KV_API void KvBinaryEvalIsGreaterThan(KvDataRef pLeft, KvDataRef pRight, bool &r_result);
KV_API void KvDataEvalEmpty(KvDataRef &r_value);
