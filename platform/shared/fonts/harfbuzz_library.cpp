#include "platform/shared/fonts/harfbuzz_library.h"

#include <dlfcn.h>

namespace {

// HarfBuzz has kept this soname through every major version.
constexpr const char *kSoname = "libharfbuzz.so.0";

bool Load(KvHarfbuzz &r_table) {
    void *handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
#define KV_HARFBUZZ_RESOLVE(name)                                                                                \
    if ((r_table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) == nullptr)                    \
        return false;
    KV_HARFBUZZ_FUNCTIONS(KV_HARFBUZZ_RESOLVE)
#undef KV_HARFBUZZ_RESOLVE
    return true;
}

} // namespace

const KvHarfbuzz *KvHarfbuzzGet() {
    // The library stays open for the life of the process.
    static KvHarfbuzz s_table;
    static const bool s_loaded = Load(s_table);
    return s_loaded ? &s_table : nullptr;
}
