// Helpers shared by the POSIX body of the system layer.
#pragma once

#include <cstddef>

#include "foundation/kv_base.h"

namespace kv_posix {


// The NUL-terminated UTF-8 form of an engine path, checked as a native path
// (the invalid-path error is thrown when it has none).
class NativePath {
public:
    NativePath() = default;
    NativePath(const NativePath &) = delete;
    NativePath &operator=(const NativePath &) = delete;
    ~NativePath();

    bool Set(KvStringRef path);
    const char *CString() const { return m_bytes; }
    size_t Length() const { return m_length; }

private:
    char *m_bytes = nullptr;
    size_t m_length = 0;
};

// A string from UTF-8 bytes the system gave (null or empty: the empty string).
bool StringCreateWithUtf8(const char *bytes, size_t length, KvStringRef &r_string);
bool StringCreateWithUtf8CString(const char *bytes, KvStringRef &r_string);

} // namespace kv_posix
