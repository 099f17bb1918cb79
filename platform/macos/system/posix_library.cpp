// Native modules over the dynamic loader.
#include <climits>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/system_platform.h"
#include "platform/macos/system/posix_system.h"
#include "platform/shared/loaded_object_name.h"

namespace {

// Opens native modules with the dynamic loader, finds their symbols and tells their file paths. A
// framework folder is opened through the executable inside it, other paths directly. The handles
// are the loader's own: one opened here is what lookup, path query and close expect. Failed loader
// calls end by reading dlerror(), which discards the pending message so that it cannot surface in
// a later, unrelated check.
const char kFrameworkSuffix[] = ".framework";
const size_t kFrameworkSuffixLength = sizeof kFrameworkSuffix - 1;

// A folder Name.framework is loaded through the executable Name inside it.
bool IsFrameworkPath(const char *path, size_t length) {
    // The path must be longer than the suffix, which also keeps the subtraction from wrapping.
    // Case does not matter, but a slash after the suffix prevents the match.
    return length > kFrameworkSuffixLength &&
           strncasecmp(path + length - kFrameworkSuffixLength, kFrameworkSuffix, kFrameworkSuffixLength) == 0;
}

// Walks back from the suffix to the last slash to find the name: "/a/Tools.framework" has the stem
// "Tools" and opens "/a/Tools.framework/Tools". That takes 18 + 1 + 5 + 1 = 25 bytes, counting the
// slash and the NUL.
void *OpenFramework(const char *path, size_t length) {
    size_t stem_end = length - kFrameworkSuffixLength;
    size_t stem_start = stem_end;
    while (stem_start > 0 && path[stem_start - 1] != '/')
        stem_start--;
    size_t stem_length = stem_end - stem_start;
    char *executable = nullptr;
    if (!KvMemoryAllocate(length + 1 + stem_length + 1, reinterpret_cast<void **>(&executable)))
        return nullptr;
    memcpy(executable, path, length);
    executable[length] = '/';
    memcpy(executable + length + 1, path + stem_start, stem_length);
    executable[length + 1 + stem_length] = '\0';
    void *handle = dlopen(executable, RTLD_LAZY);
    KvMemoryDeallocate(executable);
    return handle;
}

bool CopyProgramPath(KvStringRef &r_path) {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0)
        return false;
    // readlink adds no closing NUL, so the length it returned has to go along.
    return kv_posix::StringCreateWithUtf8(buffer, size_t(length), r_path);
}

} // namespace

namespace kv_system_platform {

bool LibraryOpen(KvStringRef path, void *&r_handle) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    void *handle = IsFrameworkPath(native.CString(), native.Length())
                       ? OpenFramework(native.CString(), native.Length())
                       : dlopen(native.CString(), RTLD_LAZY);
    if (handle == nullptr) {
        dlerror();
        return false;
    }
    r_handle = handle;
    return true;
}

bool LibraryOpenContaining(const void *address, void *&r_handle) {
    const char *name = KvLoadedObjectNameContaining(address);
    if (name == nullptr)
        return false;
    // The loader will not open the program by its file name: the program's
    // own handle stands for it.
    void *handle = name[0] == '\0' ? dlopen(nullptr, RTLD_LAZY) : dlopen(name, RTLD_LAZY);
    if (handle == nullptr) {
        dlerror();
        return false;
    }
    r_handle = handle;
    return true;
}

void LibraryClose(void *handle) {
    dlclose(handle);
}

bool LibraryCopyNativePath(void *handle, KvStringRef &r_native_path) {
    struct link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        dlerror();
        return false;
    }
    // The loader gives the main program an empty name, so its path comes from /proc instead.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return CopyProgramPath(r_native_path);
    return kv_posix::StringCreateWithUtf8CString(map->l_name, r_native_path);
}

void *LibraryLookupSymbol(void *handle, KvStringRef name) {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(name, chars, count))
        return nullptr;
    // A NUL inside the name would look up a shorter, different symbol.
    void *symbol = memchr(chars, '\0', count) == nullptr ? dlsym(handle, chars) : nullptr;
    // dlsym does not keep the name, so the converted characters can go before the result is
    // checked.
    KvMemoryDeallocate(chars);
    if (symbol == nullptr)
        dlerror();
    return symbol;
}

} // namespace kv_system_platform
