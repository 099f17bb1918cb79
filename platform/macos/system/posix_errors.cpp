// System errors over POSIX: the thread's errno and the C library's text.
#include <cerrno>
#include <cstring>

#include "foundation/system_platform.h"
#include "platform/macos/system/posix_system.h"

namespace kv_system_platform {

int32_t ErrorGetCode() {
    return errno;
}

void ErrorReset() {
    errno = 0;
}

bool ErrorCopyText(int32_t code, KvStringRef &r_text) {
    char buffer[256];
    // The GNU form answers a pointer that may or may not be the buffer.
    const char *text = strerror_r(code, buffer, sizeof buffer);
    return kv_posix::StringCreateWithUtf8CString(text, r_text);
}

} // namespace kv_system_platform
