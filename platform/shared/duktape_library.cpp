#include "platform/shared/duktape_library.h"

#include <dlfcn.h>
#include <string>

namespace {

// The shared duktape is named by its major and minor version, the ones the
// header was built with: 2.7 is libduktape.so.207.
std::string Soname() {
    return "libduktape.so." + std::to_string(DUK_VERSION / 100);
}

bool Load(KvDuktape &r_table) {
    void *handle = dlopen(Soname().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
#define KV_DUKTAPE_RESOLVE(name)                                                                                 \
    if ((r_table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) == nullptr)                     \
        return false;
    KV_DUKTAPE_FUNCTIONS(KV_DUKTAPE_RESOLVE)
#undef KV_DUKTAPE_RESOLVE
    return true;
}

} // namespace

const KvDuktape *KvDuktapeGet() {
    // The library stays open for the life of the process.
    static KvDuktape s_table;
    static const bool s_loaded = Load(s_table);
    return s_loaded ? &s_table : nullptr;
}
