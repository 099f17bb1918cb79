/*
 * Keeps the list of open sockets and handles their creation, deadlines, owner messages and
 * closing. Closing and removing are separate steps: close() drops the descriptor, and a later
 * KvSocketsPoll deletes the entry once no unread input, blocking call or look-up needs it. The
 * poll also posts time-outs and works out when to wake next. Removal shifts the entries behind it,
 * so an index holds only until the next poll or removal, whereas a serial stays with its socket.
 */
#include "engine/services/sockets/net_socket.h"
#include "engine/services/sockets/proxy_auto_config.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "engine/services/sockets/host_resolution.h"
#include "engine/services/sockets/socket_readiness.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

double g_socketTimeoutInterval = 10.0;
double g_socketMaxWait = 60.0;
KvNetSocket **g_openSockets = nullptr;
uint16_t g_openSocketCount = 0;

namespace {

// Goes up with each socket built, so a serial tells a socket from a later one of the same name.
uint32_t s_nextSerial = 1;
// Room in the list, which grows by half again so that many sockets do not
// copy it each time.
uint32_t s_capacity = 0;

template <typename Request>
void DestroyQueue(Request *&x_first) {
    while (x_first != nullptr) {
        Request *request = x_first;
        // The head moves on before the delete, and ends up null, so destroying a queue twice does
        // nothing.
        x_first = request->next;
        delete request;
    }
}

bool IsLate(double now, double deadline) {
    return now > deadline;
}

// One late deadline renews them all, so a late read and a late write together post one message.
// With an interval of 10 and now at 100 the deadlines become 110, and the next message needs a
// time past 110. Busy and accepting sockets are exempt.
void TimeOut(KvNetSocket &socket, double now) {
    if (socket.busy || socket.accepting)
        return;
    bool late = (!socket.connected && IsLate(now, socket.connectDeadline)) ||
                (socket.writes != nullptr && IsLate(now, socket.writes->deadline)) ||
                (socket.reads != nullptr && IsLate(now, socket.reads->deadline));
    if (!late)
        return;
    double deadline = now + g_socketTimeoutInterval;
    if (!socket.connected)
        socket.connectDeadline = deadline;
    if (socket.writes != nullptr)
        socket.writes->deadline = deadline;
    if (socket.reads != nullptr)
        socket.reads->deadline = deadline;
    socket.postToOwner(g_socketTimeoutName, KvNameGetString(socket.name), nullptr);
}

} // namespace

KvNetSocketReadRequest::~KvNetSocketReadRequest() {
    // The sentinel must come from malloc or its kin, not from new.
    std::free(sentinel);
    if (owner != nullptr)
        owner->release();
    KvValueRelease(message);
}

KvNetSocketWriteRequest::~KvNetSocketWriteRequest() {
    if (owner != nullptr)
        owner->release();
    KvValueRelease(message);
}

// Takes its own references to the names and strings, which the destructor releases. A datagram
// socket starts out connected, so the connect deadline does not apply to it.
KvNetSocket::KvNetSocket(KvNameRef socketName, KvStringRef local, KvObject *ownerObject, KvNameRef socketMessage,
                         bool isDatagram, int socketDescriptor, bool isAccepting, bool isBorrowed, bool isSecure)
    : name(static_cast<KvNameRef>(KvValueRetain(socketName))), closing(false), busy(false), datagram(isDatagram),
      accepting(isAccepting), readKick(false), activity(false), connected(isDatagram), borrowed(isBorrowed),
      lookupState(kKvSocketLookupNone), owner(nullptr),
      message(socketMessage != nullptr ? static_cast<KvNameRef>(KvValueRetain(socketMessage)) : nullptr),
      reads(nullptr), writes(nullptr), buffer(nullptr), capacity(0), length(0), errorText(nullptr),
      connectDeadline(KvSysGetCurrentTime() + g_socketTimeoutInterval), descriptor(socketDescriptor),
      verifyHostName(static_cast<KvNameRef>(KvValueRetain(kKvEmptyName))),
      localAddress(local != nullptr ? static_cast<KvStringRef>(KvValueRetain(local)) : nullptr), verify(false),
      secure(isSecure), tlsState(0), tlsWait(kKvTlsWaitNone), ssl(nullptr), sslContext(nullptr),
      serial(s_nextSerial++) {
    // The handle lets the object go away while the socket lives, so users of owner must expect no
    // object from it.
    if (ownerObject != nullptr)
        owner = ownerObject->getHandle()->retain();
}

// Posts no message itself; an owner that should hear of the closing needs closeAndNotify first.
KvNetSocket::~KvNetSocket() {
    KvValueRelease(name);
    KvValueRelease(message);
    discardReads();
    close();
    std::free(buffer);
    std::free(errorText);
    KvValueRelease(verifyHostName);
    KvValueRelease(localAddress);
    if (owner != nullptr)
        owner->release();
}

void KvNetSocket::setErrorText(const char *text) {
    std::free(errorText);
    errorText = strdup(text);
}

// The format must take exactly one int; text beyond 63 characters is cut.
void KvNetSocket::setErrorNumber(const char *format, int number) {
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    setErrorText(text);
}

void KvNetSocket::postToOwner(KvNameRef posted, KvStringRef first, KvStringRef second) {
    // Set even when there is no object or screen to receive the message.
    activity = true;
    KvObject *object = KvObjectHandleGet(owner);
    if (object != nullptr && g_screen != nullptr)
        g_screen->addMessageWithArgs(object, posted, first, second);
}

// Drops queued writes but keeps queued reads and buffered input. A borrowed descriptor is
// forgotten, not closed. TLS is shut down first, while the descriptor is still open.
void KvNetSocket::close() {
    DestroyQueue(writes);
    if (secure)
        sslShutdown();
    if (descriptor != kKvNoDescriptor && !borrowed)
        ::close(descriptor);
    bool wasOpen = descriptor != kKvNoDescriptor;
    descriptor = kKvNoDescriptor;
    // A select still waiting on the closed descriptor would never see the
    // one that takes its number next.
    if (wasOpen)
        KvSocketsReadinessChanged(true);
}

// An error message takes the place of the closed message. With no error but unread input left,
// neither is posted, and the poll keeps the socket until that input is gone.
void KvNetSocket::closeAndNotify() {
    close();
    if (busy)
        return;
    if (errorText != nullptr) {
        KvStringRef text = nullptr;
        if (KvStringCreateWithCString(errorText, text)) {
            postToOwner(g_socketErrorName, KvNameGetString(name), text);
            KvValueRelease(text);
        }
    } else if (length == 0) {
        postToOwner(g_socketClosedName, KvNameGetString(name), nullptr);
    }
    activity = true;
}

void KvNetSocket::requestClose() {
    discardReads();
    // Queued writes keep the descriptor open, with closing marking the request. Without them the
    // socket closes now, and the next poll can remove it because no input is left.
    if (writes == nullptr)
        close();
    closing = true;
    updateEventMask();
}

void KvNetSocket::discardReads() {
    DestroyQueue(reads);
    length = 0;
}

void KvNetSocket::updateEventMask() {
    KvSocketsReadinessChanged(false);
}

bool KvSocketsInitialize(void) {
    return true;
}

void KvSocketsFinalize(void) {
    while (g_openSocketCount > 0) {
        // The count drops before the delete, so the list no longer includes a socket that is being
        // destroyed.
        KvNetSocket *socket = g_openSockets[--g_openSocketCount];
        delete socket;
    }
    std::free(g_openSockets);
    g_openSockets = nullptr;
    s_capacity = 0;
    KvNetworkCancelLookUps();
    // Comes after the sockets are deleted, since closing them still reports readiness changes.
    KvSocketsReadinessFinalize();
    KvNetworkProxyFinalize();
}

// On false the socket is not in the list and still belongs to the caller.
bool KvNetSocketRegister(KvNetSocket *socket) {
    if (g_openSocketCount >= kKvSocketListLimit)
        return false;
    if (g_openSocketCount == s_capacity) {
        // Capacities run 8, 12, 18, 27 and so on, up to the list limit.
        uint32_t capacity = s_capacity < 8 ? 8 : s_capacity + s_capacity / 2;
        if (capacity > kKvSocketListLimit)
            capacity = kKvSocketListLimit;
        void *grown = std::realloc(g_openSockets, sizeof(KvNetSocket *) * capacity);
        if (grown == nullptr)
            return false;
        // Stored only after realloc succeeded; on failure the old list stays valid.
        g_openSockets = static_cast<KvNetSocket **>(grown);
        s_capacity = capacity;
    }
    g_openSockets[g_openSocketCount++] = socket;
    KvSocketsReadinessChanged(false);
    return true;
}

void KvSocketsCloseAt(uint16_t index) {
    if (index >= g_openSocketCount)
        return;
    KvNetSocket *socket = g_openSockets[index];
    std::memmove(g_openSockets + index, g_openSockets + index + 1,
                 sizeof(KvNetSocket *) * (g_openSocketCount - index - 1u));
    g_openSocketCount--;
    delete socket;
    KvSocketsReadinessChanged(false);
}

double KvSocketsPoll(double now) {
    double wake = now + g_socketMaxWait;
    uint16_t index = 0;
    while (index < g_openSocketCount) {
        KvNetSocket &socket = *g_openSockets[index];
        // A socket still resolving its host has no descriptor yet, so it must not be taken for a
        // closed one.
        if (!socket.busy && socket.descriptor == kKvNoDescriptor && socket.length == 0 &&
            socket.lookupState != kKvSocketLookupResolving) {
            KvSocketsCloseAt(index);
            // The next socket has moved into this index, so the index must not advance.
            continue;
        }
        // Runs before the deadlines are read below, so a late one counts with its renewed time.
        TimeOut(socket, now);
        // A blocking read or write times itself.
        if (!socket.busy && socket.writes != nullptr && socket.writes->deadline < wake)
            wake = socket.writes->deadline;
        if (!socket.busy && socket.reads != nullptr && socket.reads->deadline < wake)
            wake = socket.reads->deadline;
        index++;
    }
    return wake;
}

bool KvSocketsFind(KvNameRef socketName, uint16_t &r_index) {
    // Clears out finished sockets first, so that one closed earlier does not match its old name.
    KvSocketsPoll(KvSysGetCurrentTime());
    for (uint16_t index = 0; index < g_openSocketCount; index++)
        if (KvNameIsEqualToCaseless(g_openSockets[index]->name, socketName)) {
            r_index = index;
            return true;
        }
    return false;
}

// Does not poll, so unlike KvSocketsFind it deletes nothing; null means the socket is gone.
KvNetSocket *KvSocketsFindBySerial(uint32_t serial) {
    for (uint16_t index = 0; index < g_openSocketCount; index++)
        if (g_openSockets[index]->serial == serial)
            return g_openSockets[index];
    return nullptr;
}

void KvSocketsCloseOwnedBy(KvObject *object) {
    KvSocketsPoll(KvSysGetCurrentTime());
    for (uint16_t index = 0; index < g_openSocketCount; index++) {
        KvNetSocket *socket = g_openSockets[index];
        KvObject *ownerObject = KvObjectHandleGet(socket->owner);
        // Sockets whose owner no longer exists are closed too. Entries stay in the list until a
        // later poll, so the loop's indices hold.
        if (ownerObject == nullptr || ownerObject == object)
            socket->closeAndNotify();
    }
}
