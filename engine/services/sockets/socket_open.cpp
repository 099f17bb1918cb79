/*
 * Turns names and ports into non-blocking IPv4 sockets. A client without a message is resolved and
 * starts connecting within the open call; with a message it is returned while still resolving, and
 * ConnectWhenResolved later finds it by serial and goes on to connect. Neither open lists its
 * socket, so the caller has to register it, and a background lookup depends on that to find it.
 * Accepted connections list themselves. Until a socket object exists, a failure must close the
 * bare descriptor; afterwards deleting the object does so.
 */
#include "engine/services/sockets/socket_open.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/services/sockets/host_resolution.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/services/sockets/socket_readiness.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// A socket the select sets can hold, non-blocking, never raising SIGPIPE
// (sends pass MSG_NOSIGNAL). -1 when none can be made.
int CreateDescriptor(bool datagram) {
    int descriptor = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    // A descriptor number too high for the select sets could not be watched for readiness, so it
    // is given up before anything is built on it.
    if (!KvSocketsDescriptorFits(descriptor) || fcntl(descriptor, F_SETFL, O_NONBLOCK) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool SetFlagOption(int descriptor, int option, bool value) {
    // The system call reads an int, so the bool cannot be passed directly.
    int flag = value ? 1 : 0;
    return setsockopt(descriptor, SOL_SOCKET, option, &flag, sizeof flag) == 0;
}

// A kernel that does not know SO_REUSEPORT answers ENOPROTOOPT, which counts as success; any other
// error is a failure. errno is read straight after the failing call, before something else can
// change it.
bool SetPortReuse(int descriptor) {
    return SetFlagOption(descriptor, SO_REUSEPORT, true) || errno == ENOPROTOOPT;
}

// What an asynchronous open keeps while its name is looked up.
struct LookupContext {
    // A number instead of a pointer, because the socket may be destroyed while the lookup still
    // runs.
    uint32_t serial;
    sockaddr_in address; // the port, until the host's address is known
};

// Owns the context and deletes it on every path. A cancelled lookup or a serial that is no longer
// listed ends quietly, without touching a socket.
bool ConnectWhenResolved(void *state, bool ok, bool, const sockaddr_in *address, bool cancelled) {
    LookupContext *context = static_cast<LookupContext *>(state);
    KvNetSocket *socket = cancelled ? nullptr : KvSocketsFindBySerial(context->serial);
    if (socket == nullptr) {
        delete context;
        return false;
    }
    if (socket->closing || socket->descriptor == kKvNoDescriptor) {
        delete context;
        socket->lookupState = kKvSocketLookupClosedWhileResolving;
        return false;
    }
    if (!ok) {
        delete context;
        socket->lookupState = kKvSocketLookupFailed;
        socket->setErrorText("can't resolve hostname");
        socket->closeAndNotify();
        return false;
    }
    // The answer supplies only the IP address; the port comes from the context. For "host:8080"
    // the context holds 8080 and the lookup adds the address. The copy lets the context go before
    // connecting.
    sockaddr_in target = context->address;
    target.sin_addr = address->sin_addr;
    delete context;
    // The result can be ignored: on failure connect has already closed the socket and told the
    // owner.
    socket->connect(&target, sizeof target);
    return false;
}

// The local end of a client: false with the text of the failure.
bool LocalEnd(const KvNetSocket &socket, sockaddr_in &r_local, bool &r_bind, const char *&r_failure) {
    r_bind = false;
    std::string host;
    bool hasPort = false;
    uint16_t port = 0;
    if (socket.localAddress != nullptr &&
        !KvNetworkParseHostPort(KvNetworkNativeText(socket.localAddress), host, hasPort, port)) {
        r_failure = "error parsing the local host and port";
        return false;
    }
    if (host.empty()) {
        if (g_defaultNetworkInterface != nullptr)
            host = KvNetworkNativeText(g_defaultNetworkInterface);
        else if (hasPort)
            host = "0.0.0.0";
        else
            return true;
    }
    // Port 0 makes the system choose a free port on the given host.
    if (!hasPort)
        port = 0;
    if (!KvNetworkResolveHostAndPortSync(host, port, r_local)) {
        r_failure = "can't resolve local host and port";
        return false;
    }
    r_bind = true;
    return true;
}

} // namespace

bool KvNetSocket::connect(const void *address, uint32_t addressLength) {
    lookupState = kKvSocketLookupConnecting;
    // Closed before connecting: nothing is left to do, and true tells the caller that this call
    // sent no notification.
    if (descriptor == kKvNoDescriptor)
        return true;
    const char *failure = nullptr;
    sockaddr_in local;
    bool bind = false;
    // When LocalEnd fails it sets the failure text, which skips both the bind here and the connect
    // below.
    if (LocalEnd(*this, local, bind, failure) && bind) {
        // Both options have to be set before the bind, since they decide whether it may share the
        // port.
        if (!SetFlagOption(descriptor, SO_REUSEADDR, true) || !SetPortReuse(descriptor))
            failure = "can't use the local port";
        else if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
            failure = "can't bind to local host and port";
    }
    if (failure == nullptr) {
        updateEventMask();
        // A non-blocking connect normally reports EINPROGRESS, and after EINTR the attempt also
        // continues by itself, so neither is a failure.
        if (::connect(descriptor, static_cast<const sockaddr *>(address), addressLength) != 0 &&
            errno != EINPROGRESS && errno != EINTR && errno != EWOULDBLOCK)
            failure = "can't connect to host";
    }
    if (failure == nullptr)
        return true;
    setErrorText(failure);
    closeAndNotify();
    return false;
}

KvNetSocket *KvNetSocketOpen(KvNameRef name, KvStringRef localAddress, bool datagram, KvObject *owner,
                             KvNameRef message, bool secure, bool verify, KvNameRef verifyHostName) {
    std::string text = KvNetworkNativeText(KvNameGetString(name));
    bool background = message != nullptr && !KvNameIsEmpty(message);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    // Without a message the address must be known now, so a bad name fails before any descriptor
    // is made.
    if (!background && !KvNetworkResolveAddress(text, address, nullptr, nullptr))
        return nullptr;
    if (g_openSocketCount >= kKvSocketListLimit) {
        KvEngineResultSetCString("can't create socket");
        return nullptr;
    }
    int descriptor = CreateDescriptor(datagram);
    if (descriptor < 0) {
        KvEngineResultSetCString("can't create socket");
        return nullptr;
    }
    if (datagram)
        SetFlagOption(descriptor, SO_BROADCAST, g_allowDatagramBroadcasts);
    KvNetSocket *socket = new (std::nothrow)
        KvNetSocket(name, localAddress, owner, background ? message : nullptr, datagram, descriptor, false, false, false);
    if (socket == nullptr) {
        ::close(descriptor);
        KvEngineResultSetCString("can't create socket");
        return nullptr;
    }
    // The mark is set before connecting; datagram sockets ignore the request for TLS.
    if (secure && !datagram)
        socket->startTls(verify, verifyHostName);
    if (!background) {
        if (socket->connect(&address, sizeof address))
            return socket;
        // The text belongs to the socket, so the result is set before the delete.
        KvEngineResultSetCString(socket->errorText != nullptr ? socket->errorText : "can't connect to host");
        delete socket;
        return nullptr;
    }
    LookupContext *context = new (std::nothrow) LookupContext{socket->serial, {}};
    socket->lookupState = kKvSocketLookupResolving;
    // Cleared so that the check below can tell whether the lookup left an error of its own, which
    // is kept in preference to the general text.
    KvEngineResultClear();
    // The look-up reports from a later wait, after the port is stored.
    if (context == nullptr || !KvNetworkResolveAddress(text, context->address, ConnectWhenResolved, context)) {
        // A lookup that did not start leaves the context here; once started, the callback owns it.
        delete context;
        delete socket;
        if (!KvEngineResultHasValue())
            KvEngineResultSetCString("can't resolve hostname");
        return nullptr;
    }
    return socket;
}

KvNetSocket *KvNetSocketOpenListener(uint16_t port, KvObject *owner, KvNameRef message, bool datagram, bool secure) {
    if (g_openSocketCount >= kKvSocketListLimit) {
        KvEngineResultSetCString("can't create socket");
        return nullptr;
    }
    int descriptor = CreateDescriptor(datagram);
    if (descriptor < 0) {
        KvEngineResultSetCString("can't create socket");
        return nullptr;
    }
    SetFlagOption(descriptor, SO_REUSEADDR, true);
    if (!SetPortReuse(descriptor)) {
        ::close(descriptor);
        KvEngineResultSetCString("can't reuse port");
        return nullptr;
    }
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (g_defaultNetworkInterface != nullptr &&
        !KvNetworkResolveHostAndPortSync(KvNetworkNativeText(g_defaultNetworkInterface), port, local)) {
        ::close(descriptor);
        KvEngineResultSetCString("can't resolve network interface");
        return nullptr;
    }
    // Sets the port for the wildcard address and a resolved interface alike, in network byte
    // order.
    local.sin_port = htons(port);
    if (bind(descriptor, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(descriptor);
        KvEngineResultSetCString("Error binding socket");
        return nullptr;
    }
    if (!datagram && listen(descriptor, 128) != 0) {
        char text[64];
        // The error number is formatted before the close, which may overwrite errno.
        std::snprintf(text, sizeof text, "Error %d on socket", errno);
        ::close(descriptor);
        KvEngineResultSetCString(text);
        return nullptr;
    }
    socklen_t size = sizeof local;
    // For port 0 the system chose one, which is read back because the listener is named after it:
    // if it chose 49152, the name is "49152".
    if (port == 0 && getsockname(descriptor, reinterpret_cast<sockaddr *>(&local), &size) != 0) {
        ::close(descriptor);
        KvEngineResultSetCString("can't get bound port");
        return nullptr;
    }
    KvAutoString portText;
    KvAutoName name;
    KvNetSocket *socket = nullptr;
    if (KvNetworkStringFromNative(std::to_string(ntohs(local.sin_port)), portText.OutRef()) &&
        KvNameCreate(portText, name.OutRef()))
        socket = new (std::nothrow)
            KvNetSocket(name, nullptr, owner, message, datagram, descriptor, true, false, secure);
    if (socket == nullptr) {
        ::close(descriptor);
        KvEngineResultSetCString("can't create socket");
    }
    return socket;
}

void KvNetSocket::acceptConnection() {
    sockaddr_in peer;
    socklen_t size = sizeof peer;
    // The flags are passed here because Linux does not hand the listener's non-blocking mode on to
    // accepted connections.
    int connection = accept4(descriptor, reinterpret_cast<sockaddr *>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0)
        return;
    KvObject *ownerObject = KvObjectHandleGet(owner);
    // Nobody would ever hear of or close a connection of a listener whose
    // owner is gone, or one the list or the select sets cannot hold.
    if (ownerObject == nullptr || !KvSocketsDescriptorFits(connection) || g_openSocketCount >= kKvSocketListLimit) {
        ::close(connection);
        // The connection has already left the listener's queue, so a refused one does not keep the
        // listener readable.
        return;
    }
    std::string peerText;
    KvNetworkAddressToText(peer, false, peerText);
    KvAutoString text;
    KvAutoName acceptedName;
    KvNetSocket *accepted = nullptr;
    if (KvNetworkStringFromNative(peerText + ":" + std::to_string(connection), text.OutRef()) &&
        KvNameCreate(text, acceptedName.OutRef()))
        accepted = new (std::nothrow)
            KvNetSocket(acceptedName, nullptr, ownerObject, nullptr, false, connection, false, false, false);
    if (accepted == nullptr) {
        ::close(connection);
        return;
    }
    accepted->connected = true;
    // Listed before the owner is told, so that the name in the message can already be found.
    if (!KvNetSocketRegister(accepted)) {
        delete accepted;
        return;
    }
    accepted->updateEventMask();
    postToOwner(message, KvNameGetString(accepted->name), KvNameGetString(name));
}
