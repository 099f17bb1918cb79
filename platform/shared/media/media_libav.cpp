/*
 * Opens the FFmpeg libraries at run time and fills a table with their functions. Everything must
 * resolve or the caller gets null.
 */
#include "platform/shared/media/media_libav.h"

#include <dlfcn.h>

#include <libavutil/macros.h>

namespace {

// The values index both kSonames and the handles, so their order must match the list below.
enum Library { avcodec, avformat, avutil, swscale, swresample, kLibraryCount };

// Their sonames carry the major version of the headers.
const char *const kSonames[kLibraryCount] = {
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

bool Load(KvLibav &r_table) {
    void *handles[kLibraryCount];
    // All libraries are opened before any function is looked up.
    for (int i = 0; i < kLibraryCount; i++)
        if ((handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL)) == nullptr)
            return false;
#define KV_LIBAV_RESOLVE(library, name)                                                                          \
    if ((r_table.name = reinterpret_cast<decltype(&::name)>(dlsym(handles[library], #name))) == nullptr)          \
        return false;
    KV_LIBAV_FUNCTIONS(KV_LIBAV_RESOLVE)
#undef KV_LIBAV_RESOLVE
    return true;
}

} // namespace

const KvLibav *KvLibavGet() {
    // The libraries stay open for the life of the process.
    static KvLibav s_table;
    // Runs once, even with several threads calling; a failure is remembered and not tried again.
    static const bool s_loaded = Load(s_table);
    return s_loaded ? &s_table : nullptr;
}
