// Native libraries, random bytes and the Java hook of the Windows body.
#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_memory.h"
#include "foundation/system_java_vm.h"
#include "foundation/system_platform.h"
#include "platform/windows/standin/win_crt.h"
#include "platform/windows/standin/win_modules.h"
#include "platform/windows/system/win_system_body.h"

namespace kv_system_platform {

// The altered search path makes the system look for the library's own dependencies in the
// library's folder instead of the program's. A failed load throws nothing here and leaves the
// system's last error, while an invalid path throws.
bool LibraryOpen(KvStringRef path, void *&r_handle) {
    std::u16string native;
    if (!kv_win::NativePath(path, native))
        return false;
    r_handle = LoadLibraryExW(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return r_handle != nullptr;
}

// Finds the module whose memory holds the address. Without the flag that leaves the count
// unchanged, this takes a reference, so the handle needs its own LibraryClose.
bool LibraryOpenContaining(const void *address, void *&r_handle) {
    HINSTANCE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCSTR>(address), &module))
        return false;
    r_handle = module;
    return true;
}

void LibraryClose(void *handle) {
    FreeLibrary(static_cast<HINSTANCE>(handle));
}

// The result keeps its "\" separators; it is not turned into an engine path.
bool LibraryCopyNativePath(void *handle, KvStringRef &r_native_path) {
    // Grown until the name fits: a long engine path is never cut.
    std::u16string buffer(261, u'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(static_cast<HINSTANCE>(handle), buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return false;
        // A cut name fills the whole buffer and returns its size, so only a smaller length is
        // complete: 260 characters fit in 261, and a longer name is asked for again with 521.
        if (length < buffer.size()) {
            buffer.resize(length);
            return kv_win::StringFromWide(buffer, r_native_path);
        }
        buffer.resize(buffer.size() + 260);
    }
}

void *LibraryLookupSymbol(void *handle, KvStringRef name) {
    char *text = nullptr;
    uint32_t length = 0;
    // GetProcAddress takes a byte string, so the name is converted first; the copy is ours and is
    // freed once the lookup is done.
    if (!KvStringConvertToUTF8(name, text, length))
        return nullptr;
    void *symbol = reinterpret_cast<void *>(GetProcAddress(static_cast<HINSTANCE>(handle), text));
    KvMemoryDeallocate(text);
    return symbol;
}

bool RandomFill(void *bytes, size_t count) {
    if (count == 0)
        return true;
    // The system call takes a 32-bit count. Without the check, 4294967312 would be cast to 16 and
    // leave the rest of the buffer unfilled.
    if (count > UINT32_MAX || BCryptGenRandom(nullptr, static_cast<BYTE *>(bytes), DWORD(count), 0) != 0)
        return KvErrorThrowGeneric(KvSTR("Failed to get random bytes"));
    return true;
}

} // namespace kv_system_platform

// No Java bridge on Windows: the start succeeds and its calls fail.
bool KvSJavaVMStart() {
    return true;
}

JavaVM *KvSJavaVMGetMachine() {
    return nullptr;
}

JNIEnv *KvSJavaVMGetEnvironment() {
    return nullptr;
}
