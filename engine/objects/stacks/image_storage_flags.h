// The compression flag bits an image keeps for the format its data was
// sniffed as (codes 1 GIF, 2 PNG, 3 JPEG, 4 vector drawing).
#pragma once

#include <cstdint>

// False for any other format code, leaving the flags untouched.
bool KvImageFormatToStorageFlags(uint32_t format, uint32_t &r_flags);
