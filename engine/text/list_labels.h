// List labels: the bullets of list styles 1-3 and the numbering texts of
// styles 4-8 (decimal, letters, roman numerals), each ending in a full stop.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// The bullet of the style as a Unicode character, or native 0x95 without
// the Unicode flag.
uint32_t KvListBulletChar(uint32_t style, bool unicode);
// Native characters into the buffer (at least 32 bytes); numbers past 4000
// show as 4000 in roman numerals. Other styles give nothing.
void KvListFormatNumber(uint32_t style, uint32_t number, char *buffer, uint32_t &r_start, uint32_t &r_length);
