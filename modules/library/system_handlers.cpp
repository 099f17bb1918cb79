#include "modules/library/system_handlers.h"

#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"

namespace {

template <typename T>
void StoreIfMade(bool made, T value, T &r_value) {
    if (made)
        r_value = value;
}

} // namespace

void KvSystemExecGetOperatingSystem(KvStringRef &r_platform) {
    KvStringRef name = nullptr;
    StoreIfMade(KvStringCreateWithCString(KvPlatformRecordGet().operatingSystem, name), name, r_platform);
}

void KvSystemExecGetArchitecture(KvStringRef &r_platform) {
    KvStringRef architecture = nullptr;
    StoreIfMade(KvSInfoGetArchitecture(architecture), architecture, r_platform);
}

void KvSystemExecGetCommandName(KvStringRef &r_platform) {
    KvStringRef name = nullptr;
    StoreIfMade(KvSCommandLineGetName(name), name, r_platform);
}

void KvSystemExecGetCommandArguments(KvProperListRef &r_arguments) {
    KvProperListRef arguments = nullptr;
    StoreIfMade(KvSCommandLineGetArguments(arguments), arguments, r_arguments);
}

void KvSystemEvalErrorCode(uint32_t &r_code) {
    r_code = static_cast<uint32_t>(KvSErrorGetCode());
}

void KvSystemEvalErrorDescription(KvStringRef &r_platform) {
    KvStringRef description = nullptr;
    StoreIfMade(KvSErrorGetDescription(description), description, r_platform);
}
