// Text built from a template: "format" (C-style conversions and backslash
// escapes over script values) and "merge" (expressions in [[ ]] and
// statements in <? ?> replaced by their values).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Consumes values in order; leftovers are ignored. Fails with 218 for a
// missing or unconvertible value and an unknown conversion, and with 1 when
// a conversion cannot be built (a width or precision out of range). The
// format is never read past its end.
void KvStringsEvalFormat(KvExecutionContext &context, KvStringRef format, const KvValueRef *values, uint32_t count,
                         KvStringRef &r_result);
// Spans whose evaluation fails stay as they are and report nothing; the
// inserted values are never rescanned.
void KvStringsEvalMerge(KvExecutionContext &context, KvStringRef text, KvStringRef &r_result);
