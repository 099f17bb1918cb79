// Engine settings and flags that the system boundary reads and writes. They
// move into the engine's globals when those land; the names stay.
#pragma once

#include <csignal>

#include "foundation/kv_base.h"

class KvIoHandle;

// Set when script execution must stop; file reads then fail at once.
extern bool g_abortScript;
// Cleared by "-m"/"-mmap": no file is memory-mapped.
extern bool g_useMemoryMapping;
// The security categories, bits of g_securityDisabled in the order of the
// category set's members. Every category off is secure mode.
enum : uint32_t {
    kKvSecurityDisk = 1u << 0,
    kKvSecurityNetwork = 1u << 1,
    kKvSecurityProcess = 1u << 2,
    kKvSecurityRegistryRead = 1u << 3,
    kKvSecurityRegistryWrite = 1u << 4,
    kKvSecurityPrinting = 1u << 5,
    kKvSecurityPrivacy = 1u << 6,
    kKvSecurityApplescript = 1u << 7,
    kKvSecurityDoAlternate = 1u << 8,
    kKvSecurityExternal = 1u << 9,
    kKvSecurityExtension = 1u << 10,
};
constexpr uint32_t kKvSecurityAllCategories = 2047;

// Security categories switched off; only ever added to while running.
extern uint32_t g_securityDisabled;
// Queries without side effects (the checks that report are in
// security_checks.h).
bool KvSecurityCanAccessDisk(void);
bool KvSecurityCanAccessNetwork(void);
bool KvSecurityCanPrint(void);
bool KvSecurityCanDoAlternate(void);
bool KvSecurityCanUseExternals(void);
bool KvSecurityCanUseExtensions(void);
bool KvSecurityCanUseAppleScript(void);

// No user interface ("-ui").
extern bool g_noUi;
// The engine executable and its folder (engine paths); owned references.
extern KvStringRef g_enginePath;
extern KvStringRef g_engineFolder;
// Library name to path, from the project's library mappings; may be null.
extern KvArrayRef g_libraryMappings;
// While set no message is sent.
extern bool g_lockMessages;
// What the urlResponse property reads; owned, may be null.
extern KvValueRef g_urlResult;

// The interpreter that runs shell commands, the serial-port settings and the
// type and creator given to new files; owned strings.
extern KvStringRef g_shellCommand;
extern KvStringRef g_serialControlString;
extern KvStringRef g_fileType;
extern KvStringRef g_httpProxy;

// Flags signal handling sets; the main loop and script execution poll them.
extern volatile sig_atomic_t g_interrupt;
extern volatile sig_atomic_t g_alarm;
extern bool g_quitFlag;
// SIGUSR1 and SIGUSR2 received and not yet turned into "signal" messages.
extern uint32_t g_signalCounts[2];

extern double g_infinity;
// major << 16 | minor << 8 | patch of the running system.
extern uint32_t g_osVersionCode;
extern uint8_t g_nativeLook;

// The standard streams, opened by the system interface's initialisation.
extern KvIoHandle *g_stdinHandle;
extern KvIoHandle *g_stdoutHandle;
extern KvIoHandle *g_stderrHandle;

// Replaces an owned string global (retains the new value).
void KvSystemGlobalSetString(KvStringRef &x_global, KvStringRef value);

// A termination request: "shutDownRequest" to the current card of the default
// stack and, when that lets it through, "shutDown" and the quit flag. Set by
// the dispatcher; null while there is no default stack.
enum KvShutdownRequestOutcome : uint32_t {
    kKvShutdownNoDefaultStack,
    kKvShutdownRefused, // handled: keep running
    kKvShutdownQuitting, // "shutDown" sent, quit flag set
    kKvShutdownFailed,
};
typedef KvShutdownRequestOutcome (*KvShutdownRequestHandler)(void);
extern KvShutdownRequestHandler g_shutdownRequestHandler;

// The file name of the default stack (or of the stack that owns it); set by
// the dispatcher, null while there is none.
typedef bool (*KvDefaultStackFilenameFunction)(KvStringRef &r_filename);
extern KvDefaultStackFilenameFunction g_defaultStackFilename;

// Raises an execution error with its hint (or null) in the running script;
// set by the script core, ignored while none is set.
typedef void (*KvExecutionErrorFunction)(uint32_t code, KvStringRef hint);
extern KvExecutionErrorFunction g_raiseExecutionError;
void KvEngineRaiseExecutionError(uint32_t code, KvStringRef hint);
