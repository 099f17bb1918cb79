// halvex-win's system interface: start-up, the clock, the alarm, identity,
// environment, name servers, the wait's poll and launching.
#include "platform/windows/engine/win_system.h"

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/services/sockets/socket_readiness.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "platform/shared/resolv_conf.h"
#include "platform/windows/standin/win_command_line.h"
#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_processes.h"
#include "platform/windows/standin/win_shell.h"
#include "platform/windows/standin/win_user.h"

namespace {

// Handed out by queryInterface and used by initialize to reset the timer. It has static storage,
// so a caller must not delete it.
KvWinSystemService s_service;
// Set in initialize when timeBeginPeriod(1) is refused. KvWinClockReset then returns at once,
// s_baseTick stays 0, and KvWinClockNow reads the wall clock on each call.
bool s_highResolutionFailed = false;
// The periodic alarm; 0 while none runs.
UINT s_alarmTimer = 0;
// The timeGetTime reading that is paired with s_baseTime. 0 means no pair has been made, so
// elapsed ticks cannot be used yet.
DWORD s_baseTick = 0;
// Wall time in seconds since 1970, with milliseconds as the fraction.
double s_baseTime = 0;

// Whether a registry answer is the number 1.
bool RegistryNumberIsOne(KvValueRef value) {
    if (value == nullptr)
        return false;
    // The setting may arrive as a number or as text, so both 1 and "1" count; a value of another
    // type is a no.
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeNumber)
        return KvNumberFetchAsReal(static_cast<KvNumberRef>(value)) == 1.0;
    return KvValueGetTypeCode(value) == kKvValueTypeCodeString &&
           KvStringIsEqualToCString(static_cast<KvStringRef>(value), "1", kKvCompareExact);
}

// True needs both a successful call and no error string. The value itself can still be null, which
// is why the callers test it before use.
bool QueryRegistryText(const char *key, KvAutoValue &r_value) {
    KvAutoString type, error;
    return KvSysQueryRegistry(KvSTR(key), r_value.OutRef(), type.OutRef(), error.OutRef()) && error.Get() == nullptr;
}

// The server name is read only after ProxyEnable proves to be 1. On any failure, or an empty or
// non-string server, g_httpProxy keeps the value it had.
void ReadProxySetting(void) {
    KvAutoValue enabled;
    if (!QueryRegistryText("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                           "Settings\\ProxyEnable",
                           enabled) ||
        !RegistryNumberIsOne(enabled.Get()))
        return;
    KvAutoValue server;
    if (QueryRegistryText("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
                          "Settings\\ProxyServer",
                          server) &&
        server.Get() != nullptr && KvValueGetTypeCode(server.Get()) == kKvValueTypeCodeString &&
        !KvStringIsEmpty(static_cast<KvStringRef>(server.Get())))
        KvSystemGlobalSetString(g_httpProxy, static_cast<KvStringRef>(server.Get()));
}

} // namespace

// A null string counts as empty text and succeeds, so callers that must tell null from empty, such
// as setEnv, test the reference themselves.
bool KvWinWideOf(KvStringRef string, std::u16string &r_text) {
    r_text.clear();
    if (string == nullptr)
        return true;
    KvUnichar *chars = nullptr;
    if (!KvStringConvertToWString(string, chars))
        return false;
    // The copy stops at the first zero unit, so text after an embedded zero is lost. The converted
    // buffer belongs to this function and is freed once copied.
    r_text = chars;
    KvMemoryDeallocate(chars);
    return true;
}

// The length is passed explicitly, so the text needs no terminator and the caller must size it
// exactly; initialize and getEnv trim their buffers first for this reason.
bool KvWinStringOf(const std::u16string &text, KvStringRef &r_string) {
    return KvStringCreateWithChars(text.data(), uint32_t(text.size()), r_string);
}

// The text must be non-null and zero-terminated, since its length comes from strlen.
bool KvWinStringOfUtf8(const char *text, KvStringRef &r_string) {
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(strlen(text)),
                                   kKvTextEncodingUTF8, false, r_string);
}

KvSystemInterface *KvPlatformCreateSystemInterface(void) {
    return new KvWinSystem();
}

void *KvWinSystem::queryInterface(int32_t id) {
    // The cast to the interface type comes before the conversion to void *, because the caller can
    // only cast back to exactly the type that was stored.
    return id == kKvSystemServiceWindows ? static_cast<KvWindowsSystemInterface *>(&s_service) : nullptr;
}

bool KvWinSystem::initialize() {
    // A handle that is already set is kept, so a host can supply its own streams before start-up.
    if (g_stdinHandle == nullptr)
        g_stdinHandle = openStdFile(int32_t(STD_INPUT_HANDLE), 0);
    if (g_stdoutHandle == nullptr)
        g_stdoutHandle = openStdFile(int32_t(STD_OUTPUT_HANDLE), 1);
    if (g_stderrHandle == nullptr)
        g_stderrHandle = openStdFile(int32_t(STD_ERROR_HANDLE), 1);

    setlocale(LC_CTYPE, "");
    setlocale(LC_COLLATE, "");
    // Twice the largest double overflows to positive infinity in IEEE arithmetic.
    g_infinity = DBL_MAX * 2;

    // With s_baseTick still 0 this reads the wall clock and gives s_baseTime its first value,
    // before the timer's resolution is changed.
    getCurrentTime();
    if (timeBeginPeriod(1) != 0)
        s_highResolutionFailed = true;
    else
        s_service.resetTimer();

    ReadProxySetting();

    KvAutoString shell;
    // 32768 units is enough for the longest value Windows allows an environment variable,
    // terminator included.
    std::u16string comspec(32768, u'\0');
    DWORD length = GetEnvironmentVariableW(u"COMSPEC", comspec.data(), DWORD(comspec.size()));
    // On success the length leaves out the terminator and is below the buffer size. A missing
    // variable gives 0 and a value that does not fit gives the size it needs; both end as an empty
    // string.
    comspec.resize(length < comspec.size() ? length : 0);
    if (KvWinStringOf(comspec, shell.OutRef()))
        KvSystemGlobalSetString(g_shellCommand, shell);

    OSVERSIONINFOA version = {};
    // GetVersionExA tells the structure's layout from this size and fails if it is not set.
    version.dwOSVersionInfoSize = sizeof version;
    // The major number goes in bits 16 and up and the minor one in bits 8 to 15: 6.1 becomes
    // 0x60100. getOSVersion takes the two apart again.
    if (GetVersionExA(&version))
        g_osVersionCode = (version.dwMajorVersion << 16) | (version.dwMinorVersion << 8);
    OleInitialize(nullptr);
    // No SIGFPE handler: integer faults are checked before they happen.
    return true;
}

void KvWinSystem::finalize() {
    // The timer is stopped first so that AlarmFired is not called again while the rest of the
    // engine shuts down.
    setAlarm(0);
    OleUninitialize();
}

void KvWinSystem::debugLog(KvStringRef text) {
    std::u16string wide;
    if (KvWinWideOf(text, wide))
        OutputDebugStringW(wide.c_str());
}

// Once a base pair exists, the time is the base plus the ticks passed since: with a base tick of
// 5000 and a reading of 7250 it is s_baseTime + 2.25. This avoids the coarser wall clock, but
// changes to the system time go unseen until the next reset or wrap.
double KvWinClockNow(void) {
    DWORD now = timeGetTime();
    if (s_baseTick != 0 && now >= s_baseTick)
        return s_baseTime + double(now - s_baseTick) / 1000.0;
    // Reached with a base tick when the 32-bit millisecond counter has wrapped, after about 49.7
    // days. The new tick is paired with the wall time read below. A zero base stays zero, which
    // keeps the clock in wall mode.
    if (s_baseTick != 0)
        s_baseTick = now;
    struct __timeb64 wall;
    _ftime64(&wall);
    s_baseTime = double(wall.time) + double(wall.millitm) / 1000.0;
    return s_baseTime;
}

void KvWinClockReset(void) {
    if (s_highResolutionFailed)
        return;
    // Zeroing the tick forces KvWinClockNow to read the wall clock and store it in s_baseTime. The
    // tick is taken straight afterwards so that the two belong to the same moment; setting it
    // before the call would skip the wall reading.
    s_baseTick = 0;
    KvWinClockNow();
    s_baseTick = timeGetTime();
}

double KvWinSystem::getCurrentTime() {
    return KvWinClockNow();
}

bool KvWinSystem::getOSVersion(KvStringRef &r_version) {
    // Undoes the packing done in initialize, so 0x60100 gives "NT 6.1".
    return KvStringFormat(r_version, "NT %d.%d", int((g_osVersionCode >> 16) & 0xFF), int((g_osVersionCode >> 8) & 0xFF));
}

bool KvWinSystem::getMachine(KvStringRef &r_machine) {
    return KvSInfoGetArchitecture(r_machine);
}

bool KvWinSystem::getAddress(KvStringRef &r_address) {
    char host[65];
    if (gethostname(host, 64) != 0)
        return KvStringCreateWithCString("unknown", r_address);
    // gethostname may fill its 64 bytes without a terminator when the name is cut short; the 65th
    // byte guarantees one.
    host[64] = 0;
    return KvStringFormat(r_address, "%s:%@", host, g_enginePath != nullptr ? g_enginePath : kKvEmptyString);
}

uint32_t KvWinSystem::getProcessId() {
    return GetCurrentProcessId();
}

namespace {

// On the timer's thread: running handlers look for the abort key next.
void AlarmFired(UINT, UINT, uintptr_t, uintptr_t, uintptr_t) {
    __atomic_store_n(&g_abortKeyCheckDue, true, __ATOMIC_RELAXED);
}

} // namespace

// Zero stops the alarm and any other value starts it. To change the period, a caller must stop the
// alarm first. Without a user interface both requests are ignored.
void KvWinSystem::setAlarm(double seconds) {
    if (g_noUi)
        return;
    if (seconds == 0) {
        if (s_alarmTimer != 0)
            timeKillEvent(s_alarmTimer);
        s_alarmTimer = 0;
        return;
    }
    // A running alarm keeps its period.
    if (s_alarmTimer != 0)
        return;
    double milliseconds = seconds * 1000.0;
    // Clamped before the cast, because converting an out-of-range double to UINT is undefined.
    // 0.0005 seconds is half a millisecond and becomes 1, and 0.25 seconds becomes 250.
    UINT period = milliseconds < 1 ? 1 : milliseconds >= 4294967295.0 ? 0xFFFFFFFFu : UINT(milliseconds);
    // The timer may be up to 100 ms off, which lets the system group its wake-ups. If it cannot be
    // created the result is 0, the same as no alarm, so a later call tries again.
    s_alarmTimer = timeSetEvent(period, 100, AlarmFired, 0, TIME_PERIODIC);
}

void KvWinSystem::sleep(double seconds) {
    double milliseconds = seconds * 1000.0;
    // The upper limit is 0xFFFFFFFE because 0xFFFFFFFF is INFINITE and would sleep for good. Zero
    // or a negative time just gives up the rest of the time slice.
    SleepEx(milliseconds <= 0 ? 0 : milliseconds >= 4294967295.0 ? 0xFFFFFFFEu : DWORD(milliseconds), FALSE);
}

void KvWinSystem::setEnv(KvStringRef name, KvStringRef value) {
    std::u16string key, text;
    if (!KvWinWideOf(name, key) || key.empty() || !KvWinWideOf(value, text))
        return;
    // A null value removes the variable, while an empty string is passed on as an empty value.
    // text is empty in both cases, so the reference has to be tested.
    SetEnvironmentVariableW(key.c_str(), value == nullptr ? nullptr : text.c_str());
}

bool KvWinSystem::getEnv(KvStringRef name, KvStringRef &r_value) {
    std::u16string key;
    if (!KvWinWideOf(name, key))
        return false;
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it. For "abc" these are 4 and 3.
    DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() != ERROR_ENVVAR_NOT_FOUND && KvStringCopy(kKvEmptyString, r_value);
    std::u16string value(size, u'\0');
    DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    // A length at or above size means the value grew between the two calls and was not copied.
    if (length == 0 || length >= size)
        return false;
    value.resize(length);
    return KvWinStringOf(value, r_value);
}

uint32_t KvWinSystem::getSystemError() {
    return GetLastError();
}

bool KvWinSystem::isInteractiveConsole(int32_t descriptor) {
    return isatty(descriptor) != 0;
}

int32_t KvWinSystem::getErrno() {
    return errno;
}

void KvWinSystem::setErrno(int32_t value) {
    errno = value;
}

void KvWinSystem::showAlert(KvStringRef title, KvStringRef message) {
    std::u16string caption, text;
    if (KvWinWideOf(title, caption) && KvWinWideOf(message, text))
        MessageBoxW(nullptr, text.c_str(), caption.c_str(), 0);
}

bool KvWinSystem::getDnsServers(KvListRef &r_list) {
    // The system's own list is the resolver's; the registry is asked only
    // when it names none.
    std::string servers = KvPlatformReadDnsServers("/etc/resolv.conf");
    // Built in a local owner and moved to r_list on success, so an early return frees it and
    // leaves the caller's reference untouched.
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef()))
        return false;
    if (servers.empty()) {
        KvAutoValue value;
        KvAutoString type, error;
        if (!KvSysQueryRegistry(KvSTR("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\"
                                      "NameServer"),
                                value.OutRef(), type.OutRef(), error.OutRef()))
            return false;
        // A registry error, such as a missing key, is not a failure here: the caller gets an empty
        // list and true.
        if (error.Get() == nullptr && value.Get() != nullptr) {
            if (KvValueGetTypeCode(value.Get()) != kKvValueTypeCodeString)
                return false;
            std::u16string text;
            KvWinWideOf(static_cast<KvStringRef>(value.Get()), text);
            std::u16string item;
            for (char16_t c : text) {
                if (c == u'\n' || c == u' ' || c == u',') {
                    KvAutoString element;
                    if (!KvWinStringOf(item, element.OutRef()) || !KvListAppend(list, element.Get()))
                        return false;
                    item.clear();
                } else {
                    item += c;
                }
            }
            KvAutoString element;
            // The last item has no separator after it and is added here. The emptiness test keeps
            // a trailing separator from adding an empty element.
            if (!item.empty() && (!KvWinStringOf(item, element.OutRef()) || !KvListAppend(list, element.Get())))
                return false;
        }
        r_list = list.Take();
        return true;
    }
    KvAutoString text;
    // The text from resolv.conf goes in as one element, without being split here.
    if (!KvWinStringOfUtf8(servers.c_str(), text.OutRef()) || !KvListAppend(list, text.Get()))
        return false;
    r_list = list.Take();
    return true;
}

bool KvWinSystem::poll(double timeout, int32_t descriptor) {
    // The sockets' sets and the wait's own descriptor (cross-thread
    // wake-ups), with or without a user interface, so that a shell's end
    // ends the wait; the socket steps run here, on the engine thread.
    fd_set reads, writes, errors;
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&errors);
    int largest = -1;
    KvSocketsFillSelectSets(largest, &reads, &writes, &errors);
    // An fd_set holds descriptors below FD_SETSIZE, and setting a higher one would write outside
    // it. Zero and negative values mean the wait has no descriptor of its own.
    if (descriptor > 0 && descriptor < FD_SETSIZE) {
        FD_SET(descriptor, &reads);
        if (descriptor > largest)
            largest = descriptor;
    }
    if (timeout < 0)
        timeout = 0;
    struct timeval wait;
    // Whole seconds are capped at one day. 2.25 gives 2 seconds and 250000 microseconds; 90000
    // gives 86400 seconds and a remainder far over a million, which the next check cuts to 999999
    // because select rejects larger values.
    wait.tv_sec = timeout > 86400.0 ? 86400 : long(timeout);
    wait.tv_usec = long((timeout - double(wait.tv_sec)) * 1000000.0);
    if (wait.tv_usec >= 1000000)
        wait.tv_usec = 999999;
    int ready = select(largest + 1, &reads, &writes, &errors, &wait);
    // 0 is a timeout and -1 an error, after which the sets cannot be relied on, so the socket
    // handler is not run.
    if (ready <= 0)
        return false;
    // The wait's own descriptor is not a socket of the engine, so it is taken out before the
    // handler sees the sets. The result is still true when it was the one that woke the wait.
    if (descriptor > 0 && descriptor < FD_SETSIZE)
        FD_CLR(descriptor, &reads);
    KvSocketsHandleSelectSets(&reads, &writes, &errors);
    return true;
}

void KvWinSystem::launchDocument(KvStringRef path) {
    launchUrl(path);
}

void KvWinSystem::launchUrl(KvStringRef url) {
    std::u16string text;
    if (!KvWinWideOf(url, text))
        return;
    // ShellExecuteW returns its status disguised as an instance handle, so it has to be read as an
    // integer.
    intptr_t code = reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, u"open", text.c_str(), nullptr, nullptr,
                                                             SW_SHOWNORMAL));
    if (code >= 32) {
        KvEngineResultClear();
        return;
    }
    // The failure codes are grouped into four messages in the engine's result, for example 2 gives
    // "can't open file". A code that is not listed leaves the result as it was.
    switch (code) {
    case 0:
    case 8: KvEngineResultSetCString("no memory"); break;
    case 2:
    case 3:
    case 5:
    case 11:
    case 26: KvEngineResultSetCString("can't open file"); break;
    case 27:
    case 31: KvEngineResultSetCString("no association"); break;
    case 28:
    case 29:
    case 30: KvEngineResultSetCString("request failed"); break;
    default: break;
    }
}

int KvWinElevatedHelperMain(void) {
    return -1;
}
