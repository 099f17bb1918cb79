// The offset functions: where a needle first occurs in a text, counted in
// characters, lines, items, words or another chunk unit after the first
// skip units (1 = the first unit after them), or in bytes of data. Every
// form answers 0 when the needle is not found; an empty needle is never
// found. Comparisons follow the context's comparison option; the unit forms
// also its delimiters and whole-matches flag.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

void KvStringsEvalOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                         uint32_t &r_offset);
void KvStringsEvalLineOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                             uint32_t &r_offset);
void KvStringsEvalItemOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                             uint32_t &r_offset);
void KvStringsEvalParagraphOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                  uint32_t skip, uint32_t &r_offset);
void KvStringsEvalSentenceOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                 uint32_t skip, uint32_t &r_offset);
void KvStringsEvalWordOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                             uint32_t &r_offset);
void KvStringsEvalTrueWordOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                 uint32_t skip, uint32_t &r_offset);
void KvStringsEvalTokenOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                              uint32_t &r_offset);
void KvStringsEvalCodepointOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                  uint32_t skip, uint32_t &r_offset);
void KvStringsEvalCodeunitOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                 uint32_t skip, uint32_t &r_offset);
// Bytes: skip is a 0-based byte position; the answer is counted from it.
void KvStringsEvalByteOffset(KvExecutionContext &context, KvDataRef needle, KvDataRef data, uint32_t skip,
                             uint32_t &r_offset);
