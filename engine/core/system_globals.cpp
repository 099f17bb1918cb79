/*
 * Holds the storage and start values of the engine-wide settings, and answers permission questions
 * from one bit mask. A set bit in g_securityDisabled denies its category, so the start value 0
 * permits everything and each query just tests its own bit. Owned strings are replaced through
 * KvSystemGlobalSetString, which keeps the reference counts balanced. The function pointers start
 * null, so their users must allow for a hook that is not yet set.
 */
#include "engine/core/system_globals.h"

#include "foundation/kv_value.h"

bool g_abortScript = false;
bool g_useMemoryMapping = true;
uint32_t g_securityDisabled = 0;
bool g_noUi = false;
KvStringRef g_enginePath = nullptr;
KvStringRef g_engineFolder = nullptr;
KvArrayRef g_libraryMappings = nullptr;
bool g_lockMessages = false;
KvValueRef g_urlResult = nullptr;
KvStringRef g_shellCommand = nullptr;
KvStringRef g_serialControlString = nullptr;
KvStringRef g_fileType = nullptr;
KvStringRef g_httpProxy = nullptr;
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_alarm = 0;
bool g_quitFlag = false;
uint32_t g_signalCounts[2] = {0, 0};
double g_infinity = 0.0;
uint32_t g_osVersionCode = 0;
uint8_t g_nativeLook = 0;
KvIoHandle *g_stdinHandle = nullptr;
KvIoHandle *g_stdoutHandle = nullptr;
KvIoHandle *g_stderrHandle = nullptr;
KvShutdownRequestHandler g_shutdownRequestHandler = nullptr;

bool KvSecurityCanAccessDisk(void) {
    // With g_securityDisabled at 3, 3 & 1 is 1 and disk access is denied, while the printing test
    // 3 & 32 gives 0 and still permits.
    return (g_securityDisabled & kKvSecurityDisk) == 0;
}

bool KvSecurityCanAccessNetwork(void) {
    return (g_securityDisabled & kKvSecurityNetwork) == 0;
}

bool KvSecurityCanPrint(void) {
    return (g_securityDisabled & kKvSecurityPrinting) == 0;
}

bool KvSecurityCanDoAlternate(void) {
    return (g_securityDisabled & kKvSecurityDoAlternate) == 0;
}

bool KvSecurityCanUseExternals(void) {
    return (g_securityDisabled & kKvSecurityExternal) == 0;
}

bool KvSecurityCanUseExtensions(void) {
    return (g_securityDisabled & kKvSecurityExtension) == 0;
}

bool KvSecurityCanUseAppleScript(void) {
    return (g_securityDisabled & kKvSecurityApplescript) == 0;
}

void KvSystemGlobalSetString(KvStringRef &x_global, KvStringRef value) {
    KvStringRef old = x_global;
    // Retaining before the release of the old value matters when both are the same string:
    // releasing first could drop its last reference.
    x_global = value != nullptr ? static_cast<KvStringRef>(KvValueRetain(value)) : nullptr;
    KvValueRelease(old);
}
KvDefaultStackFilenameFunction g_defaultStackFilename = nullptr;
KvExecutionErrorFunction g_raiseExecutionError = nullptr;

void KvEngineRaiseExecutionError(uint32_t code, KvStringRef hint) {
    if (g_raiseExecutionError != nullptr)
        g_raiseExecutionError(code, hint);
}
