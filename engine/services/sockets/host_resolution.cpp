/*
 * Turns host names into IPv4 addresses and addresses into text, with name look-ups run on detached
 * worker threads. KvNetworkResolveName packs a look-up into a NameRequest; ResolveOnWorker fills
 * it and queues CompleteName, which hands the answer to the callback through Report. A blocking
 * caller runs the notifications itself until its request is done, then frees it. A background
 * request sits in s_pending until its answer is reported or engine close takes it out, and whoever
 * finds it already taken must not call its callback again.
 */
#include "engine/services/sockets/host_resolution.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "engine/core/engine_result.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/services/sockets/net_socket.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

bool SystemResolveName(const char *host, const char *service, int socketType, std::vector<sockaddr_in> &r_addresses) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the system from listing the same address once per type.
    hints.ai_socktype = socketType;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0)
        return false;
    for (addrinfo *entry = found; entry != nullptr; entry = entry->ai_next)
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in))
            r_addresses.push_back(*reinterpret_cast<const sockaddr_in *>(entry->ai_addr));
    // The addresses were copied by value above, so the system's list can go. They are appended, so
    // the vector must come in empty for the test below to mean that this look-up found something.
    freeaddrinfo(found);
    return !r_addresses.empty();
}

bool SystemAddressToName(const sockaddr_in &address, std::string &r_name) {
    char host[64];
    // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would come back
    // as if it were a name.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), sizeof address, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return false;
    r_name = host;
    return true;
}

const KvNetworkResolver kSystemResolver = {SystemResolveName, SystemAddressToName};
std::atomic<const KvNetworkResolver *> s_resolver{&kSystemResolver};

// One look-up: the worker fills the answer, the engine thread reports it.
struct NameRequest {
    // Copies, because a background look-up outlives the caller's pointers.
    std::string host;
    std::string service;
    // Tells a null service from an empty one, so the resolver gets a null pointer in the first
    // case.
    bool hasService;
    int socketType;
    bool blocking;
    KvNetworkNameCallback callback;
    void *context;
    // Taken once when the look-up starts, so a later KvNetworkSetResolver does not affect it. The
    // resolver must therefore outlive the look-ups started with it.
    const KvNetworkResolver *resolver;
    bool found = false;
    std::vector<sockaddr_in> addresses;
    // Engine thread only.
    bool done = false;
    // Set under s_pendingMutex once engine close told the callback.
    bool cancelled = false;
    // Set by the worker when it could not hand the answer over.
    std::atomic<bool> abandoned{false};
};

// A failure is one call with ok false, last true and a null address. Three addresses give up to
// three calls with last false, false, true; a callback that answers false ends them early.
// Callbacks that free their context on the last call rely on this.
void Report(NameRequest &request, bool cancelled) {
    if (cancelled || !request.found || request.addresses.empty()) {
        request.callback(request.context, false, true, nullptr, cancelled);
        return;
    }
    for (size_t index = 0; index < request.addresses.size(); index++)
        if (!request.callback(request.context, true, index + 1 == request.addresses.size(),
                              &request.addresses[index], false))
            break;
}

// The background look-ups still running, which engine close cancels.
std::mutex s_pendingMutex;
std::set<NameRequest *> s_pending;

// True when the request was still pending (it is no longer).
bool TakePending(NameRequest *request) {
    // Erasing under the lock decides who reports: the one caller that gets true owns the callback,
    // and a later caller gets false.
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    return s_pending.erase(request) != 0;
}

// Runs from the notification queue on the engine thread. It frees a background request, but leaves
// a blocking one to KvNetworkResolveName, which still reads the result.
void CompleteName(void *state, bool cancelled) {
    NameRequest *request = static_cast<NameRequest *>(state);
    if (!request->blocking && !TakePending(request)) {
        // Engine close already told its callback.
        delete request;
        return;
    }
    Report(*request, cancelled);
    // Set after the callback ran, so the waiting caller finds its context filled. A plain bool
    // will do, as the waiter itself runs the notifications on the same thread.
    if (request->blocking)
        request->done = true;
    else
        delete request;
}

// Worker thread body. Once the push succeeds the request belongs to CompleteName, which may
// already have freed it, so nothing may touch it after that.
void ResolveOnWorker(NameRequest *request) {
    request->found = request->resolver->resolveName(
        request->host.c_str(), request->hasService ? request->service.c_str() : nullptr, request->socketType,
        request->addresses);
    if (!request->blocking) {
        // A cancelled request has had its callback called, so the answer is dropped here and never
        // queued.
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        if (request->cancelled) {
            delete request;
            return;
        }
    }
    if (KvNotifyPushRequired(CompleteName, request, false, false))
        return;
    if (!request->blocking && !TakePending(request)) {
        delete request;
        return;
    }
    // The engine is gone: nobody will report this answer.
    if (request->blocking) {
        // The waiting caller owns a blocking request, so the worker flags it and does not delete
        // it. The waiter may free it as soon as it sees the flag, hence no access after this
        // store.
        request->abandoned.store(true, std::memory_order_release);
        KvNotifyWakeUp();
    } else {
        delete request;
    }
}

bool StartThread(void (*work)(NameRequest *), NameRequest *request) {
    try {
        // The constructor throws when no thread can be started; that becomes false here, and the
        // request stays with the caller. Detached, because nobody joins the workers.
        std::thread(work, request).detach();
        return true;
    } catch (...) {
        return false;
    }
}

// The host part of "host[:port][|id]".
std::string HostPart(const std::string &text) {
    size_t end = text.find_first_of(":|");
    return end == std::string::npos ? text : text.substr(0, end);
}

// Accepts the full four-part form; a shortened one such as "10.1" fails here and goes to the
// resolver as a name. The port is left zero.
bool ParseDottedAddress(const std::string &text, sockaddr_in &r_address) {
    std::memset(&r_address, 0, sizeof r_address);
    r_address.sin_family = AF_INET;
    return inet_pton(AF_INET, text.c_str(), &r_address.sin_addr) == 1;
}

// Stops after the first address by answering false. The look-up was made without a service, so the
// port the caller stored in the target is kept across the copy.
bool TakeFirstAddress(void *context, bool ok, bool, const sockaddr_in *address, bool) {
    if (ok) {
        sockaddr_in *target = static_cast<sockaddr_in *>(context);
        in_port_t port = target->sin_port;
        *target = *address;
        target->sin_port = port;
    }
    return false;
}

// A host-name look-up that sends its answer as a message.
struct AddressListRequest {
    KvObjectHandle *object;
    KvStringRef text;
    KvNameRef message;
    std::string list;
};

// Gathers addresses until the last call, which sends the message and frees the request. It must
// not answer false before that, or Report would stop and the request would never be freed. A
// failed look-up arrives with last true and still sends the message, with an empty list.
bool CollectAddress(void *state, bool ok, bool last, const sockaddr_in *address, bool cancelled) {
    AddressListRequest *request = static_cast<AddressListRequest *>(state);
    if (ok) {
        std::string numeric;
        if (KvNetworkAddressToText(*address, false, numeric)) {
            if (!request->list.empty())
                request->list += '\n';
            request->list += numeric;
        }
    }
    if (!last)
        return true;
    // The object may have been deleted during the look-up, so it is fetched from its handle now,
    // and the message is dropped when there is none.
    KvObject *object = KvObjectHandleGet(request->object);
    KvAutoString addresses;
    if (!cancelled && object != nullptr && g_screen != nullptr &&
        KvNetworkStringFromNative(request->list, addresses.OutRef()))
        g_screen->addMessageWithArgs(object, request->message, request->text, addresses);
    if (request->object != nullptr)
        request->object->release();
    KvValueRelease(request->text);
    KvValueRelease(request->message);
    delete request;
    return false;
}

// Used with blocking look-ups, where the caller's string outlives the calls. An address that has
// no text is skipped without ending the list.
bool CollectLines(void *state, bool ok, bool, const sockaddr_in *address, bool) {
    if (!ok)
        return false;
    std::string *list = static_cast<std::string *>(state);
    std::string numeric;
    if (KvNetworkAddressToText(*address, false, numeric)) {
        if (!list->empty())
            *list += '\n';
        *list += numeric;
    }
    return true;
}

} // namespace

void KvNetworkSetResolver(const KvNetworkResolver *resolver) {
    s_resolver.store(resolver != nullptr ? resolver : &kSystemResolver);
}

// A null text gives an empty string. When the string offers no direct pointer to its characters,
// they are fetched into a buffer of the same length.
std::string KvNetworkNativeText(KvStringRef text) {
    uint32_t count = text != nullptr ? KvStringGetLength(text) : 0;
    // Native storage copies in one go: a long write should not pay per byte.
    if (const KvNativeChar *chars = count != 0 ? KvStringGetNativeCharPtr(text) : nullptr)
        return std::string(chars, count);
    std::string native(count, '\0');
    if (count != 0)
        KvStringGetNativeChars(text, KvIndexRange{0, count}, native.data());
    return native;
}

bool KvNetworkStringFromNative(const std::string &text, KvStringRef &r_string) {
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_string);
}

// Splits at the first colon: "example.org:8080" gives "example.org" and 8080. Without a colon
// r_port is left as it was, so callers supply their own default.
bool KvNetworkParseHostPort(const std::string &text, std::string &r_host, bool &r_hasPort, uint16_t &r_port) {
    size_t colon = text.find(':');
    r_hasPort = colon != std::string::npos;
    r_host = text.substr(0, colon);
    if (!r_hasPort)
        return true;
    std::string portText = text.substr(colon + 1);
    char *end = nullptr;
    // strtol reports overflow through errno alone, so an old value must be cleared first. Text
    // left over after the digits, as in "80x", also makes the port non-numeric, and it is then
    // tried as a service name.
    errno = 0;
    long port = portText.empty() ? -1 : std::strtol(portText.c_str(), &end, 10);
    bool numeric = !portText.empty() && end != nullptr && *end == '\0' && errno == 0;
    if (!numeric) {
        uint16_t service = 0;
        if (!KvNetworkLookupService(portText.c_str(), service)) {
            KvEngineResultSetCString("not a valid port");
            return false;
        }
        port = service;
    }
    // Catches numbers that parsed but do not fit, such as "-1" or "65536", before the cast would
    // wrap them.
    if (port < 0 || port > 65535) {
        KvEngineResultSetCString("not a valid port");
        return false;
    }
    r_port = uint16_t(port);
    return true;
}

// When the look-up cannot start, the callback is not called and the context stays with the caller.
// A blocking call must come from the engine thread, since it runs the notifications that finish
// its own request.
bool KvNetworkResolveName(const char *host, const char *service, int socketType, bool blocking,
                          KvNetworkNameCallback callback, void *context) {
    NameRequest *request = new (std::nothrow) NameRequest;
    if (request == nullptr)
        return false;
    request->host = host;
    request->hasService = service != nullptr;
    request->service = service != nullptr ? service : "";
    request->socketType = socketType;
    request->blocking = blocking;
    request->callback = callback;
    request->context = context;
    request->resolver = s_resolver.load();
    if (!blocking) {
        // Registered before the thread starts, since a fast worker could otherwise finish before
        // the request is in the set and be taken for cancelled.
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        s_pending.insert(request);
    }
    if (!StartThread(ResolveOnWorker, request)) {
        if (!blocking)
            TakePending(request);
        delete request;
        return false;
    }
    if (!blocking)
        return true;
    // Ends when CompleteName has reported the answer, or when the worker could not queue it;
    // without the second test the wait would go on for ever.
    while (!request->done && !request->abandoned.load(std::memory_order_acquire)) {
        if (g_screen == nullptr) {
            // No wait to run the notifications in: take them here.
            KvNotifyDispatch(false);
            usleep(1000);
        } else {
            g_screen->wait(g_socketTimeoutInterval, false, true);
        }
    }
    bool found = request->done && request->found && !request->addresses.empty();
    delete request;
    return found;
}

void KvNetworkCancelLookUps(void) {
    std::vector<NameRequest *> cancelled;
    {
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        for (NameRequest *request : s_pending) {
            // A worker that has not queued its answer yet sees this flag; for an answer already
            // queued, CompleteName finds the set without its request.
            request->cancelled = true;
            cancelled.push_back(request);
        }
        s_pending.clear();
    }
    // The workers free the requests; the contexts go here, on the engine thread.
    for (NameRequest *request : cancelled)
        request->callback(request->context, false, true, nullptr, true);
}

// The port is in host order. A dotted address is answered without a thread; otherwise
// TakeFirstAddress fills in the address and keeps the port set here. On failure r_address may
// already be overwritten.
bool KvNetworkResolveHostAndPortSync(const std::string &host, uint16_t port, sockaddr_in &r_address) {
    if (host.empty())
        return false;
    std::memset(&r_address, 0, sizeof r_address);
    r_address.sin_family = AF_INET;
    r_address.sin_port = htons(port);
    sockaddr_in dotted;
    if (ParseDottedAddress(host, dotted)) {
        r_address.sin_addr = dotted.sin_addr;
        return true;
    }
    return KvNetworkResolveName(host.c_str(), nullptr, SOCK_STREAM, true, TakeFirstAddress, &r_address);
}

bool KvNetworkResolveAddress(const std::string &name, sockaddr_in &r_address, KvNetworkNameCallback callback,
                             void *context) {
    // The id goes first, so a colon inside it is not read as a port: "host|a:b" gives "host" with
    // port 80.
    std::string address = name.substr(0, name.find('|'));
    std::string host;
    bool hasPort = false;
    uint16_t port = 80;
    if (!KvNetworkParseHostPort(address, host, hasPort, port))
        return false;
    if (!hasPort)
        port = 80;
    if (host.empty())
        return false;
    std::memset(&r_address, 0, sizeof r_address);
    r_address.sin_family = AF_INET;
    // With a callback, r_address gets just the family and port; the callback receives the address
    // itself and must combine it with this port.
    r_address.sin_port = htons(port);
    if (callback == nullptr)
        return KvNetworkResolveHostAndPortSync(host, port, r_address);
    return KvNetworkResolveName(host.c_str(), nullptr, SOCK_STREAM, false, callback, context);
}

bool KvNetworkAddressToText(const sockaddr_in &address, bool lookUp, std::string &r_text) {
    // The name look-up runs on the calling thread and can block it, unlike the look-ups by host
    // name.
    if (lookUp)
        return s_resolver.load()->addressToName(address, r_text);
    char host[64];
    if (inet_ntop(AF_INET, &address.sin_addr, host, sizeof host) == nullptr)
        return false;
    r_text = host;
    return true;
}

std::string KvNetworkGetHostName(void) {
    char host[65];
    if (gethostname(host, 64) != 0)
        return std::string();
    // A name cut to fit may come back without a terminator, so the spare byte supplies one.
    host[64] = '\0';
    return host;
}

bool KvNetworkHostAddressToName(const std::string &text, std::string &r_name) {
    sockaddr_in address;
    // The port plays no part in finding a name, so zero is passed. The second call runs only when
    // the first has filled the address.
    if (!KvNetworkResolveHostAndPortSync(HostPart(text), 0, address) ||
        !KvNetworkAddressToText(address, true, r_name)) {
        KvEngineResultSetCString("invalid host address");
        r_name.clear();
        return false;
    }
    KvEngineResultClear();
    return true;
}

void KvNetworkHostNameToAddress(KvExecutionContext &context, const std::string &text, KvNameRef message,
                                std::string &r_list) {
    r_list.clear();
    std::string host = HostPart(text);
    sockaddr_in numeric;
    bool started;
    if (message == nullptr || KvNameIsEmpty(message)) {
        // Only an empty host counts as an error here. A look-up that finds nothing still clears
        // the result and leaves the list empty.
        started = !host.empty();
        if (ParseDottedAddress(host, numeric))
            KvNetworkAddressToText(numeric, false, r_list);
        else if (started)
            KvNetworkResolveName(host.c_str(), nullptr, SOCK_STREAM, true, CollectLines, &r_list);
    } else {
        AddressListRequest *request = new (std::nothrow) AddressListRequest;
        started = request != nullptr && !host.empty() && KvNetworkStringFromNative(text, request->text);
        if (started) {
            // The request holds its own references to the object's handle and the message name
            // until CollectAddress releases them.
            request->object = context.object != nullptr ? context.object->getHandle()->retain() : nullptr;
            request->message = static_cast<KvNameRef>(KvValueRetain(message));
            started = KvNetworkResolveName(host.c_str(), nullptr, SOCK_STREAM, false, CollectAddress, request);
            // The callback does not run when a look-up fails to start, so it is called as
            // cancelled to free the request without sending the message.
            if (!started)
                CollectAddress(request, false, true, nullptr, true);
        } else if (request != nullptr) {
            KvValueRelease(request->text);
            delete request;
        }
    }
    if (started)
        KvEngineResultClear();
    else
        KvEngineResultSetCString("invalid host address");
}

std::string KvNetworkListInterfaces(void) {
    std::string list;
    ifaddrs *interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return list;
    for (ifaddrs *entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address, so null is tested before the family is
        // read. The loopback interface is not filtered out.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        std::string text;
        if (!KvNetworkAddressToText(*reinterpret_cast<const sockaddr_in *>(entry->ifa_addr), false, text))
            continue;
        if (!list.empty())
            list += '\n';
        list += text;
    }
    freeifaddrs(interfaces);
    return list;
}
