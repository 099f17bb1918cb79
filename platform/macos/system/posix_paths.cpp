// Native paths over POSIX: the engine path itself, as UTF-8 without NULs.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/system_platform.h"
#include "platform/macos/system/posix_system.h"

namespace kv_posix {

// Converts between engine paths and the bytes that system calls take. NativePath owns a UTF-8
// copy, made by Set() and freed on the next Set() or at destruction, so CString() is usable only
// after a successful Set() and while the object lives. The string helpers go the other way, from
// native bytes to engine strings.
NativePath::~NativePath() {
    KvMemoryDeallocate(m_bytes);
}

bool NativePath::Set(KvStringRef path) {
    // Cleared before any check, so a failed Set() leaves no earlier path behind.
    KvMemoryDeallocate(m_bytes);
    m_bytes = nullptr;
    m_length = 0;
    if (KvStringIsEmpty(path))
        return kv_system_shared::ThrowInvalidPath(path);
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUTF8(path, bytes, count))
        return false;
    // System calls stop at the first NUL and would act on a shorter path than the one given.
    if (memchr(bytes, '\0', count) != nullptr) {
        KvMemoryDeallocate(bytes);
        return kv_system_shared::ThrowInvalidPath(path);
    }
    m_bytes = bytes;
    m_length = count;
    return true;
}

bool StringCreateWithUtf8(const char *bytes, size_t length, KvStringRef &r_string) {
    // A null pointer is treated as empty text, whatever length came with it.
    if (bytes == nullptr)
        length = 0;
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), uint32_t(length),
                                   kKvTextEncodingUTF8, false, r_string);
}

bool StringCreateWithUtf8CString(const char *bytes, KvStringRef &r_string) {
    return StringCreateWithUtf8(bytes, bytes == nullptr ? 0 : strlen(bytes), r_string);
}

} // namespace kv_posix

namespace kv_system_platform {

bool PathToNative(KvStringRef path, KvStringRef &r_native) {
    kv_posix::NativePath native;
    // Serves as a check only; the result is the given path itself.
    if (!native.Set(path))
        return false;
    return KvStringCopy(path, r_native);
}

bool PathFromNative(KvStringRef native, KvStringRef &r_path) {
    return KvStringCopy(native, r_path);
}

bool PathIsAbsolute(KvStringRef path) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    // False stands for a relative path and also for one that Set() refused.
    return native.CString()[0] == '/';
}

bool GetCurrentDirectory(KvStringRef &r_path) {
    errno = 0;
    // With a null buffer and size 0, glibc allocates as much as the path needs, hence the free()
    // below.
    char *folder = getcwd(nullptr, 0);
    if (folder == nullptr)
        return kv_system_shared::ThrowFileErrorWithErrno("Failed to get current working directory: %{description}",
                                                         kKvEmptyString, errno);
    bool made = kv_posix::StringCreateWithUtf8CString(folder, r_path);
    free(folder);
    return made;
}

} // namespace kv_system_platform
