// Embedding levels of a paragraph by the Unicode bidirectional algorithm
// (explicit levels, weak and neutral types, implicit levels; no bracket
// pairs and no line rules), and a text's first strong direction.
#pragma once

#include "foundation/kv_base.h"

// Asks for the first strong direction of the whole text as paragraph level.
constexpr uint8_t kKvBidiParagraphLevelAuto = 0xFF;

// levels: a new buffer of one level per code unit (freed by the caller with
// KvMemoryDeallocate; null for an empty string); count: the string length.
// Fails only when memory runs out.
KV_API bool KvBidiResolveLevels(KvStringRef string, uint8_t paragraph_level, uint8_t *&r_levels,
                                uint32_t &r_count);

// 0 (left to right) or 1 (right to left): the first strong character from
// the index outside isolates; 0 when there is none.
KV_API uint8_t KvBidiFirstStrongDirection(KvStringRef string, uint32_t start_index);
