/*
 * Answers questions about the system by asking the foundation layer afresh on each call; no state
 * is kept here. Each handler that yields a string or list starts from a null local, lets the
 * foundation call fill it, and passes that call's success with the value to KvHandlerStoreIfMade,
 * which deals with the caller's slot.
 */
#include "modules/library/system_handlers.h"

#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"
#include "modules/library/handler_slots.h"

void KvSystemExecGetOperatingSystem(KvStringRef &r_platform) {
    KvStringRef name = nullptr;
    KvHandlerStoreIfMade(KvStringCreateWithCString(KvPlatformRecordGet().operatingSystem, name), name, r_platform);
}

void KvSystemExecGetArchitecture(KvStringRef &r_platform) {
    KvStringRef architecture = nullptr;
    KvHandlerStoreIfMade(KvSInfoGetArchitecture(architecture), architecture, r_platform);
}

void KvSystemExecGetCommandName(KvStringRef &r_platform) {
    KvStringRef name = nullptr;
    KvHandlerStoreIfMade(KvSCommandLineGetName(name), name, r_platform);
}

void KvSystemExecGetCommandArguments(KvProperListRef &r_arguments) {
    KvProperListRef arguments = nullptr;
    KvHandlerStoreIfMade(KvSCommandLineGetArguments(arguments), arguments, r_arguments);
}

void KvSystemEvalErrorCode(uint32_t &r_code) {
    // A plain number needs no value to be created, so this bypasses KvHandlerStoreIfMade.
    r_code = static_cast<uint32_t>(KvSErrorGetCode());
}

void KvSystemEvalErrorDescription(KvStringRef &r_platform) {
    KvStringRef description = nullptr;
    KvHandlerStoreIfMade(KvSErrorGetDescription(description), description, r_platform);
}
