// The names of keys that accelerators may use ("f1", "escape", "kp_enter",
// ...) and their key codes, searched in table order without regard to case.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// 0 when no row has the name.
extern "C" uint32_t KvKeyCodeFromName(KvStringRef name);
// The first row's name for the code; null when none has it.
extern "C" const char *KvKeyNameFromCode(uint32_t code);
