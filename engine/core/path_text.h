// Paths as UTF-16 code units, for the path algorithms that edit them in place.
#pragma once

#include <string>

#include "foundation/kv_base.h"

std::u16string KvPathTextFromString(KvStringRef string);
bool KvPathTextToString(const std::u16string &text, KvStringRef &r_string);
