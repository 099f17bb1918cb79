// The text and array operations behind the operators: concatenation,
// containment, prefixes and suffixes, and "is among".
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// New strings or data.
void KvStringsEvalConcatenate(KvExecutionContext &context, KvStringRef left, KvStringRef right,
                              KvStringRef &r_result);
void KvStringsEvalConcatenateBytes(KvExecutionContext &context, KvDataRef left, KvDataRef right,
                                   KvDataRef &r_result);
void KvStringsEvalConcatenateWithSpace(KvExecutionContext &context, KvStringRef left, KvStringRef right,
                                       KvStringRef &r_result);
void KvStringsEvalConcatenateWithComma(KvExecutionContext &context, KvStringRef left, KvStringRef right,
                                       KvStringRef &r_result);

// Under the context's comparison option; an empty needle is never found, and a
// match must start and end on character (grapheme-cluster) boundaries.
void KvStringsEvalContains(KvExecutionContext &context, KvStringRef string, KvStringRef needle, bool &r_result);
void KvStringsEvalDoesNotContain(KvExecutionContext &context, KvStringRef string, KvStringRef needle,
                                 bool &r_result);
void KvStringsEvalBeginsWith(KvExecutionContext &context, KvStringRef string, KvStringRef prefix, bool &r_result);
void KvStringsEvalEndsWith(KvExecutionContext &context, KvStringRef string, KvStringRef suffix, bool &r_result);

// Whether one chunk of the unit (the factor-table code of its plural word:
// 61 lines, 62 paragraphs, 63 sentences, 64 items, 65 words, 66 truewords,
// 67 tokens, 68 chars, 69 codepoints, 70 codeunits) equals the needle.
void KvStringsEvalIsAmongTheChunksOf(KvExecutionContext &context, uint32_t chunkCode, KvStringRef needle,
                                     KvStringRef text, bool &r_result);
void KvStringsEvalIsAmongTheLinesOf(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                    bool &r_result);
void KvStringsEvalIsAmongTheItemsOf(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                    bool &r_result);
void KvStringsEvalIsAmongTheWordsOf(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                    bool &r_result);
// Data: whether the needle's bytes occur in the data (empty never does).
void KvStringsEvalIsAmongTheBytesOf(KvExecutionContext &context, KvDataRef needle, KvDataRef data, bool &r_result);

void KvArraysEvalIsAmongTheKeysOf(KvExecutionContext &context, KvNameRef key, KvArrayRef array, bool &r_result);
void KvArraysEvalIsAnArray(KvExecutionContext &context, KvValueRef value, bool &r_result);
