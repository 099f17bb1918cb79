// halvex-mac's system interface: start-up, time, identity, environment,
// launching and the system queries.
#include "mac_system.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sys/time.h>
#include <sys/utsname.h>
#include <strings.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "engine/core/platform_hooks.h"
#include "engine/core/engine_result.h"
#include "engine/core/io_handle.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "engine/core/hc_import.h"
#include "mac_font_family.h"
#include "mac_os_service.h"
#include "mac_resources.h"
#include "mac_processes.h"
#include "mac_signals.h"
#include "mac_socket_select.h"
#include "mac_special_folders.h"
#include "mac_text.h"
#include "mac_text_convert.h"
#include "mac_window_patterns.h"
#include "platform/shared/xdg_launch.h"

// Each call allocates a new object and keeps no pointer to it here, so ending its life is up to
// the caller.
KvSystemInterface *KvPlatformCreateSystemInterface(void) {
    return new KvMacSystem();
}

// The one service known here is a static object built on the first request and shared by all
// callers, so nobody may delete it. Any other id answers null.
void *KvMacSystem::queryInterface(int32_t id) {
    if (id != kKvSystemServiceMac)
        return nullptr;
    static KvMacOSService service;
    // The pointer is turned into the interface type before it becomes void. A caller casting the
    // void pointer back to the interface needs exactly that address, which may differ from the
    // address of the whole object.
    return static_cast<KvMacOSSystemInterface *>(&service);
}

// major, minor and patch of the running kernel.
static bool SystemVersion(int &r_major, int &r_minor, int &r_patch) {
    // The parts are zeroed first, so those the release text lacks stay 0, and one parsed number is
    // enough for success. A release of "6.8.0-45-generic" gives 6, 8 and 0, since scanning stops
    // at the dash.
    struct utsname name;
    r_major = r_minor = r_patch = 0;
    return uname(&name) == 0 && sscanf(name.release, "%d.%d.%d", &r_major, &r_minor, &r_patch) >= 1;
}

// Sets up the streams, the hooks, the locale and the globals derived from the system. No step here
// can make it answer false: a failing one leaves its global or setting as it was.
bool KvMacSystem::initialize() {
    // A second initialisation keeps the streams it opened the first time.
    if (g_stdinHandle == nullptr)
        g_stdinHandle = openStdFile(0, 0);
    if (g_stdoutHandle == nullptr)
        g_stdoutHandle = openStdFile(1, 1);
    if (g_stderrHandle == nullptr)
        g_stderrHandle = openStdFile(2, 1);

    // A null engine path converts to the empty string, so the signal handlers are always given a
    // valid C string.
    std::string enginePath;
    KvMacStringToUtf8(g_enginePath, enginePath);
    KvMacSignalsInstall(enginePath.c_str());
    KvMacSocketSelectInstall();
    // These three hooks are the ones finalize sets back to null. A hook added here needs its
    // counterpart there.
    g_hyperCardReadFileResources = KvMacHyperCardReadResources;
    g_platformFontFamilyOfFaceName = KvMacFontFamilyOfFaceName;
    g_platformWindowBackgroundPattern = KvMacGetWindowBackgroundPattern;

    KvAutoString shell;
    if (KvStringCreateWithCString("/bin/sh", shell.OutRef()))
        KvSystemGlobalSetString(g_shellCommand, shell);

    // The order matters: LC_ALL sets every category from the environment, and the calls after it
    // then override single ones. Moved to the end, it would undo them, the decimal point included.
    // If "en_US" is not installed, setlocale changes nothing and that category keeps the
    // environment's choice.
    setlocale(LC_ALL, "");
    setlocale(LC_CTYPE, "en_US");
    setlocale(LC_COLLATE, "en_US");
    // Numbers the engine prints and reads always use a point.
    setlocale(LC_NUMERIC, "C");

    g_infinity = std::numeric_limits<double>::infinity();
    int major, minor, patch;
    // One byte for each part, major highest: 6.8.0 becomes 0x060800. The masks keep a large part
    // from spilling into its neighbour, so a patch of 256 is stored as 0. When the version can't
    // be read the global is left alone.
    if (SystemVersion(major, minor, patch))
        g_osVersionCode = static_cast<uint32_t>((major & 0xFF) << 16 | (minor & 0xFF) << 8 | (patch & 0xFF));
    g_nativeLook = 1;

    KvAutoString folder;
    // A current folder of fewer than two characters is either empty or just "/", which says
    // nothing about where the user works, so the engine's own folder is used instead.
    if ((!getCurrentFolder(folder.OutRef()) || KvStringGetLength(folder) < 2) && g_engineFolder != nullptr)
        setCurrentFolder(g_engineFolder);

    // Line buffering makes each finished line appear at once even when the output is a pipe or a
    // file. Without a user interface the C library's default buffering stays.
    if (!g_noUi) {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        setvbuf(stderr, nullptr, _IOLBF, 0);
    }
    return true;
}

void KvMacSystem::finalize() {
    KvMacTextConvertFinalize();
    g_hyperCardReadFileResources = nullptr;
    g_platformFontFamilyOfFaceName = nullptr;
    g_platformWindowBackgroundPattern = nullptr;
}

// The text is passed as an argument and not as the format, so a percent sign in it is logged as it
// stands.
void KvMacSystem::debugLog(KvStringRef text) {
    std::string message;
    if (KvMacStringToUtf8(text, message))
        syslog(LOG_DEBUG, "%s", message.c_str());
}

// Wall-clock seconds since 1970 with a microsecond fraction. The value can jump when the system
// clock is set.
double KvMacSystem::getCurrentTime() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

// The result of SystemVersion needs no check: it zeroes the parts first, so a failure reads
// "0.0.0".
bool KvMacSystem::getOSVersion(KvStringRef &r_version) {
    int major, minor, patch;
    SystemVersion(major, minor, patch);
    return KvStringFormat(r_version, "%d.%d.%d", major, minor, patch);
}

bool KvMacSystem::getMachine(KvStringRef &r_machine) {
    // If the file can't be opened, getline leaves the text empty and the answer becomes "unknown".
    // Trailing blanks are cut first, so a name of blanks alone counts as empty too.
    std::ifstream model("/sys/devices/virtual/dmi/id/product_name");
    std::string text;
    std::getline(model, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    if (text.empty())
        text = "unknown";
    return KvMacStringFromUtf8(text, r_machine);
}

bool KvMacSystem::getAddress(KvStringRef &r_address) {
    struct utsname name;
    // A failed uname or an empty host name gives "unknown". With host "studio" and engine path
    // "/opt/hc/engine" the address is "studio:/opt/hc/engine".
    const char *host = uname(&name) == 0 && name.nodename[0] != '\0' ? name.nodename : "unknown";
    return KvStringFormat(r_address, "%s:%@", host, g_enginePath != nullptr ? g_enginePath : kKvEmptyString);
}

uint32_t KvMacSystem::getProcessId() {
    return static_cast<uint32_t>(getpid());
}

void KvMacSystem::setAlarm(double) {
    // SIGALRM sets the alarm flag.
}

void KvMacSystem::sleep(double seconds) {
    // Whole seconds only: 2.9 sleeps for 2, and anything below 1, negative values included,
    // returns at once. The cap is needed because converting a double too large for unsigned is
    // undefined.
    if (seconds >= 1)
        ::sleep(seconds < 4294967295.0 ? static_cast<unsigned>(seconds) : 4294967295u);
}

void KvMacSystem::setEnv(KvStringRef name, KvStringRef value) {
    std::string key, text;
    if (!KvMacStringToUtf8(name, key) || key.empty())
        return;
    // A null value removes the variable, while an empty string sets it to empty. A value with no
    // UTF-8 form leaves the variable as it was.
    if (value == nullptr) {
        unsetenv(key.c_str());
        return;
    }
    if (!KvMacStringToUtf8(value, text))
        return;
    // Each variable read at start is written back with the value it has:
    // setenv would copy it again and search its table of every value set.
    const char *current = getenv(key.c_str());
    if (current == nullptr || text != current)
        setenv(key.c_str(), text.c_str(), 1);
}

bool KvMacSystem::getEnv(KvStringRef name, KvStringRef &r_value) {
    std::string key;
    if (!KvMacStringToUtf8(name, key))
        return false;
    const char *value = getenv(key.c_str());
    // An unset variable answers false; one that is set but empty answers true with the empty
    // string.
    return value != nullptr && KvMacStringFromUtf8(value, strlen(value), r_value);
}

// Names are compared without regard to case. A folder that isn't found gives the empty path and
// still answers true, so callers must test the path and not only the result.
bool KvMacSystem::getSpecialFolder(KvNameRef name, KvStringRef &r_path) {
    std::string key;
    if (!KvMacStringToUtf8(KvNameGetString(name), key))
        return false;
    std::string path;
    if (strcasecmp(key.c_str(), "engine") == 0 || strcasecmp(key.c_str(), "resources") == 0) {
        // No application package here: resources live beside the engine.
        KvMacStringToUtf8(g_enginePath, path);
        // Cuts the engine's file name off: "/opt/hc/engine" becomes "/opt/hc". A path without a
        // slash is kept whole.
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            path.resize(slash);
    } else if (!KvMacFindSpecialFolder(key, path)) {
        path.clear();
    }
    return KvMacStringFromUtf8(path, r_path);
}

// Reads errno as it is at this moment, so any library call made in between may have changed it.
uint32_t KvMacSystem::getSystemError() {
    return static_cast<uint32_t>(errno);
}

bool KvMacSystem::isInteractiveConsole(int32_t descriptor) {
    return isatty(descriptor) == 1;
}

int32_t KvMacSystem::getErrno() {
    return errno;
}

void KvMacSystem::setErrno(int32_t value) {
    errno = value;
}

// Opens a file or URL with the desktop's handler; the answer maps to the
// result as the launch results do.
static void OpenWithDesktop(const std::string &target) {
    // envp holds pointers into these strings, so the vector must stay alive and unchanged until
    // the opener has run. The list has to end with a null pointer.
    std::vector<std::string> environment = KvMacChildEnvironment();
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    int code = KvPlatformRunDesktopOpener(target, envp.data());
    // A negative answer reports a failed request and leaves errno alone. Any other answer is
    // stored in errno, where getSystemError can read it, and 0 also clears the result.
    if (code < 0) {
        KvEngineResultSetCString("request failed");
        return;
    }
    errno = code;
    if (code == 0)
        KvEngineResultClear();
    else if (code == 3)
        KvEngineResultSetCString("no association");
    else
        KvEngineResultSetCString("request failed");
}

void KvMacSystem::launchDocument(KvStringRef path) {
    std::string text;
    if (!KvMacStringToUtf8(path, text) || (!fileExists(path) && !folderExists(path))) {
        KvEngineResultSetCString("can't open file");
        return;
    }
    // An absolute path can never be taken for an option of the opener.
    KvAutoString resolved;
    // If the path can't be resolved, the text converted above is used as given.
    if (resolvePath(path, resolved.OutRef()))
        KvMacStringToUtf8(resolved, text);
    OpenWithDesktop(text);
}

void KvMacSystem::launchUrl(KvStringRef url) {
    std::string text;
    if (!KvMacStringToUtf8(url, text) || text.empty())
        return;
    if (KvStringBeginsWithCString(url, "file:", kKvCompareCaseless))
        text = "file://" + text.substr(5);
    // Something that begins like an option is no URL.
    if (text[0] == '-')
        return;
    OpenWithDesktop(text);
}

void KvMacSystem::doAlternateLanguage(KvStringRef, KvStringRef) {
    KvEngineResultSetCString("alternate language not found");
}

// Answers an empty list, so a caller sees success with no languages rather than an error.
bool KvMacSystem::listAlternateLanguages(KvListRef &r_list) {
    return KvListCreateMutable('\n', r_list);
}

bool KvMacSystem::getDnsServers(KvListRef &r_list) {
    return KvMacReadDnsServers(KvSTR("/etc/resolv.conf"), r_list);
}

void KvMacSystem::showAlert(KvStringRef title, KvStringRef message) {
    // No dialog without a window system: the alert goes to standard error.
    std::string heading, body;
    // Both texts must convert, or nothing is printed at all.
    if (KvMacStringToUtf8(title, heading) && KvMacStringToUtf8(message, body))
        fprintf(stderr, "%s\n%s\n", heading.c_str(), body.c_str());
}

bool KvMacElevatedHelperMain(int, char **) {
    return false;
}
