#include "platform/shared/lcms2_library.h"

#include <dlfcn.h>

namespace {

// Little CMS 2 has kept this soname since its first release.
constexpr const char *kSoname = "liblcms2.so.2";

bool Load(KvLcms2 &r_table) {
    void *handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
#define KV_LCMS2_RESOLVE(name)                                                                                   \
    if ((r_table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) == nullptr)                     \
        return false;
    KV_LCMS2_FUNCTIONS(KV_LCMS2_RESOLVE)
#undef KV_LCMS2_RESOLVE
    return true;
}

} // namespace

const KvLcms2 *KvLcms2Get() {
    // The library stays open for the life of the process.
    static KvLcms2 s_table;
    static const bool s_loaded = Load(s_table);
    return s_loaded ? &s_table : nullptr;
}
