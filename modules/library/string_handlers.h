// The string handlers: putting, replacing, concatenating, case and comparison.
#pragma once

#include "foundation/kv_base.h"

// A target holding the null value counts as the empty string.
KV_API void KvStringExecPutStringBefore(KvStringRef pSource, KvStringRef &x_target);
KV_API void KvStringExecPutStringAfter(KvStringRef pSource, KvStringRef &x_target);
// Every occurrence, compared exactly.
KV_API void KvStringExecReplace(KvStringRef pPattern, KvStringRef pReplacement, KvStringRef &x_target);
KV_API void KvStringEvalConcatenate(KvStringRef pLeft, KvStringRef pRight, KvStringRef &r_result);
KV_API void KvStringEvalConcatenateWithSpace(KvStringRef pLeft, KvStringRef pRight, KvStringRef &r_result);
KV_API void KvStringEvalLowercaseOf(KvStringRef pSource, KvStringRef &r_result);
KV_API void KvStringEvalUppercaseOf(KvStringRef pSource, KvStringRef &r_result);
// Exact and case-sensitive.
KV_API void KvStringEvalIsEqualTo(KvStringRef pLeft, KvStringRef pRight, bool &r_result);
KV_API void KvStringEvalIsNotEqualTo(KvStringRef pLeft, KvStringRef pRight, bool &r_result);
KV_API void KvStringEvalIsLessThan(KvStringRef pLeft, KvStringRef pRight, bool &r_result);
KV_API void KvStringEvalIsGreaterThan(KvStringRef pLeft, KvStringRef pRight, bool &r_result);
KV_API void KvStringEvalEmpty(KvStringRef &r_value);
