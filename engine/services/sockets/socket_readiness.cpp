/*
 * Turns the list of open sockets into select sets and turns a select result back into socket
 * steps. An installed service is told of changes and of the engine's close; with none installed
 * those calls do nothing. A caller fills the sets, waits, and passes the result back, and then
 * receive, sendPending or an error close runs for the sockets it marks. What a socket waits for is
 * worked out anew from its own fields on each fill.
 */
#include "engine/services/sockets/socket_readiness.h"

#include "engine/services/sockets/net_socket.h"

namespace {

KvSocketReadiness *s_readiness = nullptr;

bool TakesPart(const KvNetSocket &socket) {
    return socket.descriptor != kKvNoDescriptor && socket.lookupState != kKvSocketLookupResolving &&
           socket.lookupState != kKvSocketLookupFailed;
}

// A TLS step that could not go on waits for what it wants alone.
bool WaitsToRead(const KvNetSocket &socket) {
    if (socket.secure && socket.connected && socket.tlsWait != kKvTlsWaitNone)
        return socket.tlsWait == kKvTlsWaitRead;
    return (socket.connected && !socket.closing && !socket.borrowed) || socket.accepting;
}

bool WaitsToWrite(const KvNetSocket &socket) {
    if (socket.secure && socket.connected && socket.tlsWait != kKvTlsWaitNone)
        return socket.tlsWait == kKvTlsWaitWrite;
    // A connect in progress reports its outcome, good or bad, by becoming writable.
    return !socket.connected || socket.writes != nullptr;
}

} // namespace

void KvSocketsSetReadiness(KvSocketReadiness *readiness) {
    s_readiness = readiness;
}

void KvSocketsReadinessChanged(bool force) {
    if (s_readiness != nullptr)
        s_readiness->socketsChanged(force);
}

void KvSocketsReadinessFinalize(void) {
    if (s_readiness != nullptr)
        s_readiness->finalize();
}

bool KvSocketsDescriptorFits(int descriptor) {
    return descriptor >= 0 && descriptor < FD_SETSIZE;
}

bool KvSocketsFillSelectSets(int &x_maxDescriptor, fd_set *r_read, fd_set *r_write, fd_set *r_error) {
    bool activity = false;
    for (uint16_t index = 0; index < g_openSocketCount; index++) {
        KvNetSocket &socket = *g_openSockets[index];
        activity = activity || socket.activity;
        // Cleared before the tests below, so that sockets left out of the sets report their
        // activity once as well.
        socket.activity = false;
        if (!TakesPart(socket) || !KvSocketsDescriptorFits(socket.descriptor))
            continue;
        if (WaitsToRead(socket))
            FD_SET(socket.descriptor, r_read);
        if (WaitsToWrite(socket))
            FD_SET(socket.descriptor, r_write);
        FD_SET(socket.descriptor, r_error);
        if (socket.descriptor > x_maxDescriptor)
            x_maxDescriptor = socket.descriptor;
    }
    return activity;
}

void KvSocketsHandleSelectSets(const fd_set *read, const fd_set *write, const fd_set *error) {
    // A step may register sockets (accept, a new datagram sender) or close
    // them: each listed socket is looked up again by index.
    for (uint16_t index = 0; index < g_openSocketCount; index++) {
        KvNetSocket *socket = g_openSockets[index];
        int descriptor = socket->descriptor;
        // Also keeps the -1 of a closed socket away from FD_ISSET, which would index outside the
        // set.
        if (!KvSocketsDescriptorFits(descriptor))
            continue;
        if (FD_ISSET(descriptor, error)) {
            // A blocking read or write is still using a busy socket, so the error is left alone
            // for now.
            if (!socket->busy) {
                socket->setErrorText("select error");
                socket->closeAndNotify();
            }
            continue;
        }
        if (FD_ISSET(descriptor, read) && !socket->borrowed)
            socket->receive();
        // receive may have closed the socket; the changed descriptor then stops the write step.
        if (socket->descriptor == descriptor && FD_ISSET(descriptor, write))
            socket->sendPending();
    }
}
