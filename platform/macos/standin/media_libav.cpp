/*
 * Opens the libav shared libraries at run time and fills a table of function pointers from them.
 * KvLibavGet runs Load on its first call; Load opens the libraries, then looks up each listed
 * function through FindFunction. One failure makes the whole table unavailable.
 */
#include "platform/macos/standin/media_libav.h"

#include <dlfcn.h>

namespace {

// The literals join into one name, "libavutil.so." plus the major number for "avutil".
#define KV_SONAME(library, major) "lib" library ".so." AV_STRINGIFY(major)

// Each library by the major version the headers were compiled against.
const char *const kLibraries[] = {
    KV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),     KV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    KV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), KV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    KV_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};
constexpr size_t kLibraryCount = sizeof(kLibraries) / sizeof(kLibraries[0]);

// The function list does not say which library holds a name, so the handles are tried in turn.
void *FindFunction(void *const *handles, const char *name) {
    for (size_t i = 0; i < kLibraryCount; i++) {
        if (void *function = dlsym(handles[i], name))
            return function;
    }
    return nullptr;
}

// On false the table may be partly filled and must not be used.
bool Load(KvLibav &r_libav) {
    void *handles[kLibraryCount];
    for (size_t i = 0; i < kLibraryCount; i++) {
        // Never closed: decoders may still run on other threads at exit.
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr)
            return false;
    }
#define KV_LIBAV_LOAD(name)                                                                                            \
    r_libav.name = reinterpret_cast<decltype(r_libav.name)>(FindFunction(handles, #name));                            \
    if (r_libav.name == nullptr)                                                                                       \
        return false;
    KV_LIBAV_FUNCTIONS(KV_LIBAV_LOAD)
#undef KV_LIBAV_LOAD
    return true;
}

} // namespace

const KvLibav *KvLibavGet() {
    static KvLibav s_libav;
    // A function static is initialized once, with other threads waiting; a failure is kept too.
    static const bool s_loaded = Load(s_libav);
    return s_loaded ? &s_libav : nullptr;
}
