// Key codes as the engine's objects receive them (keysyms: printable
// characters are their code, other Unicode characters 0x1000000 plus the
// code point, named keys from 65288) and their lower-casing for matching.
#pragma once

#include <cstdint>

// A keysym lower-cased for accelerator and mnemonic matching: characters
// below 128 and Unicode keysyms of code points below 128 (C locale); any
// other keysym is unchanged.
uint32_t KvKeysymToLowerCase(uint32_t key);
