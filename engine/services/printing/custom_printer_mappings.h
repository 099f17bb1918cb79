// The printer library's numbering of compositing modes and gradient types.
// A value without a counterpart makes the custom printer band that mark.
#pragma once

#include <cstdint>

// False, the out-parameter untouched, for an ink with no library mode.
bool KvCustomPrinterBlendModeFromInk(uint8_t ink, int32_t &r_mode);
// False, the out-parameter untouched, for a kind with no library type.
bool KvCustomPrinterGradientTypeFromKind(uint32_t kind, int32_t &r_type);
