// The bidirectional algorithm over UTF-16 units, shared by the level
// resolution and the first-strong tests of the string layer.
#pragma once

#include "foundation/kv_base.h"

namespace kv_bidi {

// The Bidi_Class of a code point (0 L, 1 R, ... 22 PDI).
uint8_t ClassOf(KvCodepoint codepoint);

// 0 or 1: the first strong direction from unit start outside isolates.
uint8_t FirstStrongDirection(const KvUnichar *units, uint32_t count, uint32_t start);

// classes holds the class of every unit on entry and is working space;
// levels receives the levels; scratch holds count indices.
void ResolveLevels(const KvUnichar *units, uint32_t count, uint8_t paragraph_level, uint8_t *classes,
                   uint8_t *levels, uint32_t *scratch);

} // namespace kv_bidi
