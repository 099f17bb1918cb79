// Random bytes over POSIX: the C library's generator when it has one,
// otherwise the kernel's random device.
#include <dlfcn.h>

#include "foundation/kv_auto.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/system_platform.h"
#include "platform/macos/system/posix_system.h"

namespace {

// Fills a caller's buffer through a generator looked up at run time, so a C library without
// arc4random_buf still works, and reads the device stream only when that lookup gave null, the one
// path here that can return false.
typedef void (*RandomBufferFunction)(void *bytes, size_t count);

// The static keeps the first lookup's result, null included, so dlsym runs once per process.
RandomBufferFunction LibraryRandomBuffer() {
    static RandomBufferFunction s_function =
        reinterpret_cast<RandomBufferFunction>(dlsym(RTLD_DEFAULT, "arc4random_buf"));
    return s_function;
}

bool FillFromRandomDevice(void *bytes, size_t count) {
    KvAuto<KvStreamRef> device;
    if (!KvSFileCreateStream(KvSTR("/dev/urandom"), kKvSFileOpenRead, device.OutRef()))
        return false;
    return KvStreamRead(device.Get(), bytes, count);
}

} // namespace

namespace kv_system_platform {

bool RandomFill(void *bytes, size_t count) {
    if (count == 0)
        return true;
    if (RandomBufferFunction fill = LibraryRandomBuffer()) {
        fill(bytes, count);
        return true;
    }
    return FillFromRandomDevice(bytes, count);
}

} // namespace kv_system_platform
