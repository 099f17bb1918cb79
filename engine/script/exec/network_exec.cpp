/*
 * Runs the script statements and functions for sockets, host addresses, proxies and URLs by
 * handing the work to the socket, resolver, proxy and system services. Socket calls go from a name
 * to an entry of the shared g_openSockets table, then to a method of that socket; a new socket has
 * to pass through Register before a name lookup finds it. Remote URL work leaves as a named
 * message through g_urlScriptBridge, and the answer comes back in the engine result or
 * g_urlResult. Statements report through the context's result and "it", functions through a
 * reference parameter.
 */
#include "engine/script/exec/network_exec.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/services/sockets/host_resolution.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/services/sockets/proxy_auto_config.h"
#include "engine/services/sockets/socket_open.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

namespace {

// A datagram socket read without a message.
constexpr uint16_t kErrorDatagramRead = 779;

// Returns the table's own pointer, or null for an unknown name, and leaves the result alone.
// KvNetworkExecOpenSocket relies on that, because there a missing socket is the good case.
KvNetSocket *FindSocket(KvNameRef name) {
    uint16_t index = 0;
    return KvSocketsFind(name, index) ? g_openSockets[index] : nullptr;
}

// The lookup for statements that need an existing socket: a miss is reported here, so callers just
// return on null.
KvNetSocket *FindOpenSocket(KvExecutionContext &context, KvNameRef name) {
    KvNetSocket *socket = FindSocket(name);
    if (socket == nullptr)
        context.storeResultCString("socket is not open");
    return socket;
}

// When the conversion fails, the shared empty string is given with a retain, so the caller owns a
// reference and releases it in the same way on both paths.
void GiveText(const std::string &text, KvStringRef &r_string) {
    if (!KvNetworkStringFromNative(text, r_string))
        r_string = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Takes ownership of the socket: the table holds it on success, and on failure it is deleted here,
// so the pointer must not be used after a false return.
bool Register(KvExecutionContext &context, KvNetSocket *socket) {
    if (KvNetSocketRegister(socket))
        return true;
    delete socket;
    context.storeResultCString("can't create socket");
    return false;
}

// Sends a URL message to the running object; false when a handler failed,
// with the context put into error.
bool SendUrlMessage(KvExecutionContext &context, const char *message, const KvValueRef *parameters, uint32_t count) {
    // Without a bridge the message counts as sent, so callers go on and read whatever result is
    // there; false is kept for a handler that failed.
    if (g_urlScriptBridge == nullptr)
        return true;
    if (g_urlScriptBridge->sendMessage(&context, message, parameters, count))
        return true;
    g_urlScriptBridge->setContextError(&context);
    return false;
}

void SetInvalidUrl(KvExecutionContext &context, KvStringRef url) {
    KvAutoString text;
    if (KvStringFormat(text.OutRef(), "invalid URL: %@", url))
        context.storeResult(text);
}

// The result a URL handler left, as text.
void ResultAsText(KvExecutionContext &context, KvStringRef &r_text) {
    KvValueRef result = KvEngineResultGet();
    if (result == nullptr || !context.coerceToString(result, r_text))
        r_text = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Answers the local address (peer false, getsockname) or the remote one (peer true, getpeername).
// An unknown name yields its message as the function's value, not in the context's result as the
// statements do.
void EvalSocketAddress(KvExecutionContext &, KvNameRef socketName, bool peer, KvStringRef &r_address) {
    KvNetSocket *socket = FindSocket(socketName);
    if (socket == nullptr) {
        GiveText("not an open socket", r_address);
        return;
    }
    sockaddr_in address;
    socklen_t size = sizeof address;
    std::string text;
    // The descriptor is tested first, so a socket without one skips the system call; that case and
    // a failed call leave text empty, and the answer is an empty string.
    bool known = socket->descriptor != kKvNoDescriptor &&
                 (peer ? getpeername(socket->descriptor, reinterpret_cast<sockaddr *>(&address), &size)
                       : getsockname(socket->descriptor, reinterpret_cast<sockaddr *>(&address), &size)) == 0;
    if (known)
        KvNetworkAddressToText(address, false, text);
    GiveText(text, r_address);
}

} // namespace

// Opening needs network permission and an unused name. The result is cleared before
// KvNetSocketOpen, so a message left during the opening survives; a null socket means there is
// nothing to register.
void KvNetworkExecOpenSocket(KvExecutionContext &context, KvNameRef name, KvStringRef localAddress,
                             KvNameRef message, bool datagram, bool secure, bool verify, KvNameRef host) {
    if (!context.checkNetworkPermission())
        return;
    if (FindSocket(name) != nullptr) {
        context.storeResultCString("socket is already open");
        return;
    }
    context.clearResult();
    KvNetSocket *socket = KvNetSocketOpen(name, localAddress, datagram, context.object, message, secure, verify, host);
    if (socket != nullptr)
        Register(context, socket);
}

void KvNetworkExecSecureSocket(KvExecutionContext &context, KvNameRef name, bool verify, KvNameRef host) {
    KvNetSocket *socket = FindOpenSocket(context, name);
    if (socket == nullptr)
        return;
    socket->startTls(verify, host);
    context.clearResult();
}

void KvNetworkExecAccept(KvExecutionContext &context, uint32_t port, KvNameRef message, bool datagram, bool secure) {
    // Both are emptied before the checks, so after a refused or failed accept the script finds an
    // empty "it" and not a value from an earlier statement.
    context.clearResult();
    context.storeInIt(kKvEmptyString);
    if (!context.checkNetworkPermission())
        return;
    if (secure) {
        // Without a server certificate the connections would run in the clear.
        context.storeResultCString("secure connections are not supported");
        return;
    }
    KvNetSocket *socket = KvNetSocketOpenListener(uint16_t(port), context.object, message, datagram, false);
    // A failed Register deletes the socket, so its name may be read only after success.
    if (socket != nullptr && Register(context, socket))
        context.storeInIt(KvNameGetString(socket->name));
}

void KvNetworkExecReadFromSocketFor(KvExecutionContext &context, KvNameRef name, uint32_t count, uint32_t unit,
                                    KvNameRef message) {
    // A unit with a delimiter becomes a one-byte terminator; other units keep null and read by
    // count. For words the read gets count 0, terminator " " and length 1; for another unit with
    // count 10 it gets 10, null and 0.
    const char *terminator = nullptr;
    if (unit == kKvFilesUnitItem)
        terminator = ",";
    else if (unit == kKvFilesUnitLine)
        terminator = "\n";
    else if (unit == kKvFilesUnitWord)
        terminator = " ";
    KvNetSocket *socket = FindOpenSocket(context, name);
    if (socket == nullptr)
        return;
    bool blocking = message == nullptr || KvNameIsEmpty(message);
    // A datagram socket has to be read with a message, so the waiting form raises error 779 before
    // the result is cleared or a read is tried.
    if (socket->datagram && blocking) {
        context.throwError(kErrorDatagramRead);
        return;
    }
    context.clearResult();
    KvAutoData data;
    // A terminated count reads up to the terminator.
    bool read = socket->read(context, terminator != nullptr ? 0 : count, terminator,
                             terminator != nullptr ? 1 : 0, blocking ? nullptr : message, data.OutRef());
    // A waiting read that brings nothing still sets "it", to empty data, so an old value can't be
    // taken for input.
    if (blocking)
        context.storeInIt(read && data.Get() != nullptr ? static_cast<KvValueRef>(data.Get()) : kKvEmptyData);
}

void KvNetworkExecReadFromSocketUntil(KvExecutionContext &context, KvNameRef name, KvStringRef terminator,
                                      KvNameRef message) {
    KvNetSocket *socket = FindOpenSocket(context, name);
    if (socket == nullptr)
        return;
    bool blocking = message == nullptr || KvNameIsEmpty(message);
    if (socket->datagram && blocking) {
        context.throwError(kErrorDatagramRead);
        return;
    }
    context.clearResult();
    // sentinel owns the bytes that c_str() lends to read, so it must live until that call returns.
    // A terminator of carriage return and line feed goes along with size 2.
    std::string sentinel = KvNetworkNativeText(terminator);
    KvAutoData data;
    bool read = socket->read(context, 0, sentinel.c_str(), uint32_t(sentinel.size()), blocking ? nullptr : message,
                             data.OutRef());
    if (blocking)
        context.storeInIt(read && data.Get() != nullptr ? static_cast<KvValueRef>(data.Get()) : kKvEmptyData);
}

void KvNetworkExecWriteToSocket(KvExecutionContext &context, KvNameRef name, KvStringRef text, KvNameRef message) {
    KvNetSocket *socket = FindOpenSocket(context, name);
    if (socket == nullptr)
        return;
    context.clearResult();
    socket->write(context, KvNetworkNativeText(text), context.object,
                  message != nullptr && !KvNameIsEmpty(message) ? message : nullptr);
}

void KvNetworkExecCloseSocket(KvExecutionContext &context, KvNameRef name) {
    KvNetSocket *socket = FindOpenSocket(context, name);
    if (socket == nullptr)
        return;
    socket->requestClose();
    context.clearResult();
}

void KvNetworkEvalOpenSockets(KvExecutionContext &, KvStringRef &r_list) {
    KvSocketsPoll(KvSysGetCurrentTime());
    std::string list;
    for (uint16_t index = 0; index < g_openSocketCount; index++) {
        if (g_openSockets[index]->closing)
            continue;
        // The separator depends on the text so far, not on the index, so a skipped entry leaves no
        // blank line: a, b (closing) and c give "a", line feed, "c".
        if (!list.empty())
            list += '\n';
        list += KvNetworkNativeText(KvNameGetString(g_openSockets[index]->name));
    }
    GiveText(list, r_list);
}

void KvNetworkEvalHostName(KvExecutionContext &, KvStringRef &r_name) {
    GiveText(KvNetworkGetHostName(), r_name);
}

void KvNetworkEvalDnsServers(KvExecutionContext &context, KvStringRef &r_list) {
    // Set up front as the answer for refused permission, a failed query or a failed conversion;
    // the retain is given back below when a real list replaces it.
    r_list = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    if (!context.checkNetworkPermission())
        return;
    KvAutoList servers;
    KvAutoString text;
    if (KvSysGetDnsServers(servers.OutRef()) && KvListCopyAsString(servers, text.OutRef())) {
        KvValueRelease(r_list);
        r_list = text.Take();
    }
}

void KvNetworkEvalHostAddress(KvExecutionContext &context, KvNameRef socket, KvStringRef &r_address) {
    EvalSocketAddress(context, socket, false, r_address);
}

void KvNetworkEvalPeerAddress(KvExecutionContext &context, KvNameRef socket, KvStringRef &r_address) {
    EvalSocketAddress(context, socket, true, r_address);
}

void KvNetworkEvalHostAddressToName(KvExecutionContext &context, KvStringRef address, KvStringRef &r_name) {
    if (!context.checkNetworkPermission()) {
        // Refused permission leaves null here, while a lookup that finds nothing gives an empty
        // string.
        r_name = nullptr;
        return;
    }
    std::string name;
    KvNetworkHostAddressToName(KvNetworkNativeText(address), name);
    GiveText(name, r_name);
}

void KvNetworkEvalHostNameToAddress(KvExecutionContext &context, KvStringRef host, KvNameRef message,
                                    KvStringRef &r_list) {
    r_list = nullptr;
    if (!context.checkNetworkPermission())
        return;
    std::string list;
    KvNetworkHostNameToAddress(context, KvNetworkNativeText(host), message, list);
    GiveText(list, r_list);
}

void KvNetworkEvalHttpProxyForUrl(KvExecutionContext &, KvStringRef url, KvStringRef host, KvStringRef &r_proxy) {
    KvNetworkProxyForUrl(url, host, r_proxy);
}

void KvNetworkEvalHttpProxyForUrlWithPac(KvExecutionContext &, KvStringRef url, KvStringRef host,
                                         KvStringRef script, KvStringRef &r_proxy) {
    // The script has to be in place before the lookup that uses it.
    KvNetworkSetProxyScript(script);
    KvNetworkProxyForUrl(url, host, r_proxy);
}

void KvNetworkEvalNetworkInterfaces(KvExecutionContext &, KvStringRef &r_list) {
    GiveText(KvNetworkListInterfaces(), r_list);
}

void KvNetworkEvalCachedUrls(KvExecutionContext &context, KvStringRef &r_list) {
    r_list = nullptr;
    if (SendUrlMessage(context, "getCachedURLs", nullptr, 0))
        ResultAsText(context, r_list);
}

void KvNetworkEvalUrlStatus(KvExecutionContext &context, KvStringRef url, KvStringRef &r_status) {
    r_status = nullptr;
    KvValueRef parameter = url;
    if (SendUrlMessage(context, "getURLStatus", &parameter, 1))
        ResultAsText(context, r_status);
}

void KvNetworkExecLoadUrl(KvExecutionContext &context, KvStringRef url, KvNameRef message) {
    KvValueRef parameters[2] = {url, message != nullptr ? KvNameGetString(message) : kKvEmptyString};
    SendUrlMessage(context, "loadURL", parameters, 2);
}

void KvNetworkExecUnloadUrl(KvExecutionContext &context, KvStringRef url) {
    KvValueRef parameter = url;
    SendUrlMessage(context, "unloadURL", &parameter, 1);
}

void KvNetworkExecPost(KvExecutionContext &context, KvValueRef data, KvStringRef url) {
    if (!KvUrlHasScheme(url)) {
        SetInvalidUrl(context, url);
        return;
    }
    KvValueRef parameters[2] = {data, url};
    if (!SendUrlMessage(context, "postURL", parameters, 2))
        return;
    // A missing URL result stores empty, so "it" doesn't keep the value of an earlier statement.
    context.storeInIt(g_urlResult != nullptr ? g_urlResult : kKvEmptyString);
}

void KvNetworkExecDeleteUrl(KvExecutionContext &context, KvStringRef url) {
    // The length tests demand at least one character after the scheme: "file:" alone has length 5,
    // fails here and goes on to the scheme check below.
    bool file = KvStringGetLength(url) > 5 && KvStringBeginsWithCString(url, "file:", kKvCompareCaseless);
    bool binfile = KvStringGetLength(url) > 8 && KvStringBeginsWithCString(url, "binfile:", kKvCompareCaseless);
    bool resfile = KvStringGetLength(url) > 8 && KvStringBeginsWithCString(url, "resfile:", kKvCompareCaseless);
    if (file || binfile || resfile) {
        if (!context.checkDiskPermission())
            return;
        // "file:/tmp/a" has 11 characters, so prefix 5 leaves a range of 6 that covers "/tmp/a";
        // "binfile:" and "resfile:" are 8 characters long.
        uint32_t prefix = file ? 5 : 8;
        KvAutoString path;
        if (!KvStringCopySubstring(url, KvIndexRange{prefix, KvStringGetLength(url) - prefix}, path.OutRef()))
            return;
        if (resfile) {
            KvSysSaveResourceFile(path, kKvEmptyData);
            return;
        }
        if (KvSysDeleteFile(path))
            context.clearResult();
        else
            context.storeResultCString("can't delete that file");
        return;
    }
    if (!KvUrlHasScheme(url)) {
        SetInvalidUrl(context, url);
        return;
    }
    KvValueRef parameter = url;
    // Message locking is lifted for the send, and the earlier value is put back afterwards whether
    // the handler failed or not.
    bool locked = g_lockMessages;
    g_lockMessages = false;
    SendUrlMessage(context, "deleteURL", &parameter, 1);
    g_lockMessages = locked;
}
