// Operations on borrowed character spans. A "wide" span holds UTF-16 code
// units but still counts bytes.
#pragma once

#include <cstddef>

#include "engine/core/char_span.h"

// Advances the cursor past white space.
void KvCharsSkipSpace(const KvNativeChar *&x_cursor, uint32_t &x_length);
// Looks within the next x_length bytes for the byte c (wide: the 16-bit unit
// c, stepping two bytes). Found: the cursor moves to it and x_length becomes
// the bytes from there to the old end. Not found: both unchanged, false.
bool KvCharsSeekChar(const KvNativeChar *&x_cursor, uint32_t &x_length, KvUnichar c, bool wide);
// Copies the bytes into the buffer (at least span.length bytes) with ASCII
// letters lowered.
void KvCharSpanToLower(KvCharSpan span, KvNativeChar *r_buffer);
// The offset of the first occurrence of the needle; false for an empty needle
// or a haystack shorter than it. Caseless search folds ASCII letters.
bool KvCharSpanFind(KvCharSpan needle, KvCharSpan haystack, uint32_t &r_offset, bool case_sensitive);
// Head: the units before the first delimiter, rest: the units after it;
// without a delimiter the head is the whole span and the rest empty.
void KvCharSpanSplitAt(KvCharSpan span, KvUnichar delimiter, bool wide, KvCharSpan &r_head, KvCharSpan &r_rest);
// The lines of the span, split at line feeds (a final one adds no empty
// line), pointing into it; a new array freed with KvMemoryDeallocate. A null
// span gives no lines and no array.
bool KvCharSpanSplitLines(KvCharSpan span, bool wide, KvCharSpan *&r_lines, uint32_t &r_count);
// Replaces the block with one of new_count elements keeping the first
// min(kept, new_count); the old block is freed. Unchanged on failure.
bool KvBufferResize(void *&x_buffer, uint32_t kept_count, uint32_t new_count, size_t element_size);
