// A string's UTF-8 bytes as a std::string, for C++ code that prints text or
// hands it to C++ libraries: empty for a null string or a failed conversion.
#pragma once

#include <string>

#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"

inline std::string KvStringToStdUtf8(KvStringRef string) {
    char *bytes = nullptr;
    uint32_t count = 0;
    if (string == nullptr || !KvStringConvertToUTF8(string, bytes, count))
        return std::string();
    std::string text(bytes, count);
    KvMemoryDeallocate(bytes);
    return text;
}
