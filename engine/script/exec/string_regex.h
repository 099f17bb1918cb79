// Matching and replacing in text: "matchText", "matchChunk", "replaceText"
// with regular expressions (always compiled case-sensitively), and the
// "replace" statement's plain find-and-replace on a container's text.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Error codes the operations throw.
enum : uint16_t {
    kKvStringsErrorMatchPattern = 301,
    kKvStringsErrorReplaceTextPattern = 501,
};

// The whole text against the pattern (301 when it does not compile). On a
// match, value i (0-based, of count) is the text of group (i + 1) mod 50,
// empty for a group that took no part; r_values are new references.
void KvStringsEvalMatchText(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, uint32_t count,
                            KvValueRef *r_values, bool &r_matched);
// The same match; values in pairs: the 1-based character positions of the
// first and last characters of group 1, 2, ... (the last one less than the
// first for an empty group), empty for a group that took no part and for
// an odd last value.
void KvStringsEvalMatchChunk(KvExecutionContext &context, KvStringRef text, KvStringRef pattern, uint32_t count,
                             KvValueRef *r_values, bool &r_matched);
// Every non-overlapping match replaced by the replacement taken literally;
// stops at an empty match, and after the first match when the pattern
// begins with "^". 501 when the pattern does not compile.
void KvStringsEvalReplaceText(KvExecutionContext &context, KvStringRef text, KvStringRef pattern,
                              KvStringRef replacement, KvStringRef &r_result);
// In a mutable text, every occurrence of from by to under the comparison
// option.
void KvStringsExecReplace(KvExecutionContext &context, KvStringRef x_text, KvStringRef from, KvStringRef to);
