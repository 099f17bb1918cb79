// Strings to and from the UTF-8 the system calls take.
#pragma once

#include <string>

#include "foundation/kv_base.h"

// The UTF-8 form of a string (empty for null); false when it has none.
bool KvMacStringToUtf8(KvStringRef string, std::string &r_text);
// Null or empty bytes give the empty string.
bool KvMacStringFromUtf8(const char *bytes, size_t length, KvStringRef &r_string);
bool KvMacStringFromUtf8(const std::string &text, KvStringRef &r_string);
