/*
 * Reads and writes the engine-wide settings for folders, the stack file version, the umask, the
 * FTP proxy, sockets and network interfaces. The functions are reached through rows of the
 * engine-wide table; they ignore the target and work on one storage cell, which a getter fills and
 * a setter reads. The settings themselves live in engine globals or behind the system wrappers, so
 * nothing is cached here. Failures go to the context as a status, a thrown error or, for an
 * unreachable default folder, the script's result.
 */
#include "engine/objects/model/file_settings.h"

#include <memory>

#include "engine/core/engine_globals.h"
#include "engine/script/exec/network_exec.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/regex_cache.h"
#include "engine/objects/model/setting_accessors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

using namespace KvSettingAccess;

namespace {

constexpr char kIPv4Pattern[] = "\\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
                                "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
                                "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
                                "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\b";

// Shared by the five special folder getters. The path reference moves into the cell without a
// release here; when the lookup gives no path the cell stays as it was.
void SpecialFolder(KvExecutionContext &context, const char *name, void *storage) {
    KvAutoString folder;
    if (!KvStringCreateWithCString(name, folder.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvStringRef path = nullptr;
    KvFilesEvalSpecialFolderPath(context, folder, path);
    if (path != nullptr)
        ValueAt(storage) = path;
}

// A decimal port below 65536; anything else is no port.
bool ParsePort(KvStringRef text, uint32_t from, uint16_t &r_port) {
    uint32_t length = KvStringGetLength(text);
    if (from >= length)
        return false;
    uint32_t value = 0;
    for (uint32_t i = from; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(text, i);
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
        // Tested after each digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow 32 bits however long the text is. r_port is written only after the
        // last digit, so a rejected text leaves it alone.
        if (value > 65535)
            return false;
    }
    r_port = uint16_t(value);
    return true;
}

} // namespace

bool KvNetworkTextHasIPv4Address(KvStringRef text) {
    KvAutoString pattern;
    if (!KvStringCreateWithCString(kIPv4Pattern, pattern.OutRef()))
        return false;
    std::unique_ptr<KvRegexMatcher> matcher(KvRegexCompile(pattern, false));
    // A pattern that does not compile counts as no match, so setDefaultNetworkInterface then
    // refuses the text.
    return matcher != nullptr && matcher->exec(text, {0, KvStringGetLength(text)});
}

namespace KvFileSettings {

void getDefaultFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (!context.checkDiskPermission())
        return;
    KvStringRef path = nullptr;
    // A null or empty path counts as a failure even when the call succeeded; the reference is
    // given back and the cell is not written.
    if (!KvSysGetCurrentFolder(path) || path == nullptr || KvStringIsEmpty(path)) {
        KvValueRelease(path);
        context.status = kKvEngineStatusError;
        return;
    }
    ValueAt(storage) = path;
}

// A folder that cannot be entered is reported in the result only.
void setDefaultFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (!context.checkDiskPermission())
        return;
    // Success clears the result so that a message from an earlier command is not taken for this
    // one's.
    if (KvSysSetCurrentFolder(static_cast<KvStringRef>(ValueAt(storage))))
        context.clearResult();
    else
        context.storeResultCString("can't open directory");
}

void getEngineFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SpecialFolder(context, "engine", storage);
}
void getHomeFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SpecialFolder(context, "home", storage);
}
void getDocumentsFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SpecialFolder(context, "documents", storage);
}
void getDesktopFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SpecialFolder(context, "desktop", storage);
}
void getTemporaryFolder(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SpecialFolder(context, "temporary", storage);
}

void getStackFileVersion(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = g_stackFileVersion;
}
void setStackFileVersion(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_stackFileVersion = UnsignedAt(storage);
}

void getUmask(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = uint32_t(KvSysGetUmask());
}
void setUmask(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvSysSetUmask(int32_t(UnsignedAt(storage)));
}

// The port is written out even when the script never gave one: after setting "proxy" this reads
// "proxy:80".
void getFtpProxy(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (g_ftpProxy == nullptr || KvStringIsEmpty(g_ftpProxy)) {
        GiveString(storage, nullptr);
        return;
    }
    if (!KvStringFormat(*reinterpret_cast<KvStringRef *>(storage), "%@:%d", g_ftpProxy, int(g_ftpProxyPort)))
        context.status = kKvEngineStatusError;
}

// "host[:port]": no port part gives 80; a port part that is no port below
// 65536 keeps the previous one.
void setFtpProxy(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // With "proxy:8080" the scan stops at 5, the host is "proxy" and the port digits start at 6.
    // An empty text gives an empty host and port 80, which getFtpProxy reads back as no proxy.
    KvStringRef text = static_cast<KvStringRef>(ValueAt(storage));
    uint32_t length = KvStringGetLength(text);
    uint32_t colon = 0;
    while (colon < length && KvStringGetCharAtIndex(text, colon) != ':')
        colon++;
    KvAutoString host;
    // The host is copied before either global changes, so a failed copy leaves the old proxy
    // whole.
    if (!KvStringCopySubstring(text, {0, colon}, host.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (colon == length)
        g_ftpProxyPort = 80;
    else
        ParsePort(text, colon + 1, g_ftpProxyPort);
    KvValueRelease(g_ftpProxy);
    g_ftpProxy = host.Take();
}

// Kept in seconds, read in milliseconds.
void getSocketTimeoutInterval(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    RealAt(storage) = g_socketTimeoutInterval * 1000.0;
}
// Passes the number on unscaled, although the getter multiplies by 1000 itself.
void setSocketTimeoutInterval(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvEngineSetSocketTimeoutInterval(RealAt(storage));
}

void getDefaultNetworkInterface(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveString(storage, g_defaultNetworkInterface);
}

void setDefaultNetworkInterface(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef text = static_cast<KvStringRef>(ValueAt(storage));
    // The empty text removes the setting; it must be handled before the address test, which it
    // would fail.
    if (KvStringIsEmpty(text)) {
        KvValueRelease(g_defaultNetworkInterface);
        g_defaultNetworkInterface = nullptr;
        return;
    }
    if (!KvNetworkTextHasIPv4Address(text)) {
        context.throwError(kKvFileSettingsErrorBadInterface);
        return;
    }
    TakeString(g_defaultNetworkInterface, storage);
}

void getUrlResponse(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef text = nullptr;
    // With no response yet the empty string is converted instead, so the getter still gives a
    // text.
    if (!context.coerceToString(g_urlResult != nullptr ? g_urlResult : kKvEmptyString, text)) {
        context.status = kKvEngineStatusError;
        return;
    }
    ValueAt(storage) = text;
}

void getNetworkInterfaces(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef list = nullptr;
    KvNetworkEvalNetworkInterfaces(context, list);
    ValueAt(storage) = list;
}

} // namespace KvFileSettings
