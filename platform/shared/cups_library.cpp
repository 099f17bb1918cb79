#include "platform/shared/cups_library.h"

#include <dlfcn.h>

namespace {

// libcups has kept this soname since CUPS 1.2.
constexpr const char *kSoname = "libcups.so.2";

bool Load(KvCups &r_table) {
    void *handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define KV_CUPS_RESOLVE(name)                                                                                    \
    if ((r_table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) == nullptr)                    \
        return false;
    KV_CUPS_FUNCTIONS(KV_CUPS_RESOLVE)
#undef KV_CUPS_RESOLVE
#pragma GCC diagnostic pop
    return true;
}

} // namespace

const KvCups *KvCupsGet() {
    // The library stays open for the life of the process.
    static KvCups s_table;
    static const bool s_loaded = Load(s_table);
    return s_loaded ? &s_table : nullptr;
}
