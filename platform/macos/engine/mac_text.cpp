/*
 * Converts engine strings to UTF-8 and back through the string library, the std::string overload
 * handing its bytes to the pointer one.
 */
#include "mac_text.h"

#include <cstdlib>

#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

bool KvMacStringToUtf8(KvStringRef string, std::string &r_text) {
    if (string == nullptr) {
        r_text.clear();
        return true;
    }
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUTF8(string, bytes, count))
        return false;
    // The converter allocates the buffer, so it is copied and then freed here. A failure returns
    // earlier with r_text unchanged.
    r_text.assign(bytes, count);
    free(bytes);
    return true;
}

bool KvMacStringFromUtf8(const char *bytes, size_t length, KvStringRef &r_string) {
    // The string library counts in 32 bits; a longer text is refused, not cut short.
    if (length > UINT32_MAX)
        return false;
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), static_cast<uint32_t>(length),
                                   kKvTextEncodingUTF8, false, r_string);
}

bool KvMacStringFromUtf8(const std::string &text, KvStringRef &r_string) {
    return KvMacStringFromUtf8(text.data(), text.size(), r_string);
}
