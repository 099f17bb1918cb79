// Case mapping of native single-byte text through the one-to-one case pairs
// of the platform's native character set. Bytes without a partner are their
// own lower and upper case. Used by editing and by the byte-level fast paths
// of comparison, search and splitting.
#pragma once

#include "foundation/kv_base.h"

uint8_t KvNativeCharLowercase(uint8_t character);
uint8_t KvNativeCharUppercase(uint8_t character);
// True when the byte has a case partner in the native set.
bool KvNativeCharIsCasedLetter(uint8_t character);
void KvNativeCharsLowercase(uint8_t *chars, uint32_t count);
void KvNativeCharsUppercase(uint8_t *chars, uint32_t count);
