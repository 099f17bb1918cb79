/*
 * Cuts a string into tokens in place, with one static pointer carrying the scan from call to call.
 */
#include "engine/core/c_string_tokenize.h"

#include <cstring>

#include "engine/core/system_interface.h"

namespace {

char *s_tokenPosition = nullptr;

} // namespace

char *KvCStringTokenize(char *string, const char *separators) {
    if (string != nullptr)
        s_tokenPosition = string;
    else if (s_tokenPosition == nullptr) {
        // 22 is EINVAL: there is no scan to continue.
        if (g_systemInterface != nullptr)
            g_systemInterface->setErrno(22);
        return nullptr;
    }
    char *token = s_tokenPosition;
    // Reached when the string is empty or its last character was a separator: "a," gives "a", then
    // none, without an error number.
    if (*token == '\0') {
        s_tokenPosition = nullptr;
        return nullptr;
    }
    char *end = token + strcspn(token, separators != nullptr ? separators : "");
    if (*end == '\0') {
        s_tokenPosition = nullptr;
    } else {
        *end = '\0';
        s_tokenPosition = end + 1;
    }
    return token;
}
