/*
 * Opens the two xkbcommon libraries at run time and fills a table of function pointers from each.
 * The getters load through function statics, which C++ initialises once even when threads race,
 * and the result, failure included, is kept.
 */
#include "platform/shared/x11/xkb_library.h"

#include <dlfcn.h>

namespace {

// Both have kept these sonames since their first releases.
constexpr const char *kXkbSoname = "libxkbcommon.so.0";
constexpr const char *kXkbX11Soname = "libxkbcommon-x11.so.0";

// Returns from the enclosing Load at the first missing function; the partly filled table is never
// handed out by the getters.
#define KV_XKB_RESOLVE(name)                                                                                     \
    if ((r_table.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name))) == nullptr)                    \
        return false;

bool Load(KvXkb &r_table) {
    void *handle = dlopen(kXkbSoname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    KV_XKB_FUNCTIONS(KV_XKB_RESOLVE)
    return true;
}

bool Load(KvXkbX11 &r_table) {
    void *handle = dlopen(kXkbX11Soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    KV_XKB_X11_FUNCTIONS(KV_XKB_RESOLVE)
    return true;
}

#undef KV_XKB_RESOLVE

} // namespace

// The libraries stay open for the life of the process.
const KvXkb *KvXkbGet() {
    static KvXkb s_table;
    static const bool s_loaded = Load(s_table);
    return s_loaded ? &s_table : nullptr;
}

const KvXkbX11 *KvXkbX11Get() {
    static KvXkbX11 s_table;
    // The base library goes first; if it fails, the X11 half is not tried.
    static const bool s_loaded = KvXkbGet() != nullptr && Load(s_table);
    return s_loaded ? &s_table : nullptr;
}
