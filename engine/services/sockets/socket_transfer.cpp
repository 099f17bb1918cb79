// Reading and writing sockets: the read and write operations, the receive
// and send steps that readiness runs, and satisfying reads from the buffer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/services/sockets/host_resolution.h"
#include "engine/services/sockets/net_socket.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// The buffer never holds more than a data value can.
constexpr uint64_t kBufferLimit = UINT32_MAX;
// A read of all that is buffered takes the buffer from this size on.
constexpr uint32_t kAdoptLimit = 1u << 20;
// A count read reserves room for its bytes up to this much at once.
constexpr uint64_t kReserveLimit = 16u << 20;

double Now() {
    return KvSysGetCurrentTime();
}

bool IsTryAgain(int number) {
    return number == EAGAIN || number == EWOULDBLOCK || number == ENOTCONN || number == EINTR;
}

template <typename Request>
void Append(Request *&x_first, Request *request) {
    Request **link = &x_first;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = request;
}

// False when the request is no longer listed, as after a close. read and write delete their
// request only on true, since otherwise it is no longer theirs.
template <typename Request>
bool Unlink(Request *&x_first, Request *request) {
    for (Request **link = &x_first; *link != nullptr; link = &(*link)->next)
        if (*link == request) {
            *link = request->next;
            return true;
        }
    return false;
}

// Room for at least the wanted bytes; false past the limit or out of memory.
bool Reserve(KvNetSocket &socket, uint64_t wanted) {
    // Keeps length within 32 bits, which the casts to uint32_t in isReadComplete rely on.
    if (wanted > kBufferLimit)
        return false;
    if (wanted <= socket.capacity)
        return true;
    // Geometric growth: a stream of small arrivals copies the buffer rarely.
    uint64_t capacity = socket.capacity + socket.capacity / 2;
    // With capacity 8192, wanting 10000 compares 12288 with 14096 and takes 14096; from 100000,
    // wanting 100001, growth by half wins with 150000.
    if (capacity < wanted + 4096)
        capacity = wanted + 4096;
    if (capacity > kBufferLimit)
        capacity = kBufferLimit;
    void *grown = std::realloc(socket.buffer, capacity);
    // A failed realloc leaves the old block valid, so the buffer, its capacity and its bytes stay
    // as they were.
    if (grown == nullptr)
        return false;
    socket.buffer = static_cast<uint8_t *>(grown);
    socket.capacity = capacity;
    return true;
}

// Moves the first count bytes out of the buffer into a data value.
bool TakeBytes(KvNetSocket &socket, uint32_t count, KvDataRef &r_data) {
    if (count == 0) {
        r_data = static_cast<KvDataRef>(KvValueRetain(kKvEmptyData));
        return true;
    }
    if (count == socket.length && count >= kAdoptLimit) {
        // A large read that takes everything gets the buffer itself.
        if (!KvDataCreateWithBytesAndRelease(socket.buffer, count, r_data))
            return false;
        socket.buffer = nullptr;
        socket.capacity = 0;
        socket.length = 0;
        return true;
    }
    bool made = KvDataCreateWithBytes(socket.buffer, count, r_data);
    // The rest moves to the front for the next read: taking 4 of 10 bytes leaves 6 at offset 0.
    // The taken bytes leave the buffer even if no value could be made.
    std::memmove(socket.buffer, socket.buffer + count, socket.length - count);
    socket.length -= count;
    return made;
}

// Takes everything waiting, so that a fast sender costs few rounds. False
// once the socket was closed.
bool ReceivePlain(KvNetSocket &socket, bool &r_took) {
    for (;;) {
        int waiting = 0;
        // FIONREAD gives 0 both for an idle socket and for a peer that closed. Until something was
        // taken, one byte is asked for anyway, so that recv tells them apart: 0 for the end,
        // EAGAIN for idle. After a successful round 0 simply ends the step, and a close shows at
        // the next one.
        if (ioctl(socket.descriptor, FIONREAD, &waiting) != 0 || waiting < 1)
            waiting = r_took ? 0 : 1;
        if (waiting == 0)
            return true;
        if (!Reserve(socket, socket.length + uint64_t(waiting))) {
            socket.setErrorText("Out of memory");
            socket.closeAndNotify();
            return false;
        }
        errno = 0;
        ssize_t received = recv(socket.descriptor, socket.buffer + socket.length, size_t(waiting), 0);
        if (received > 0) {
            socket.length += uint64_t(received);
            r_took = true;
            if (received < waiting)
                return true;
            continue;
        }
        int number = errno;
        // With readKick set, an end or an error does not close the socket yet: receive clears the
        // flag after this step, and a later step that meets the same condition closes. After bytes
        // were taken it is put off in the same way.
        if (r_took || socket.readKick || (received < 0 && IsTryAgain(number)))
            return true;
        // A result of 0 is the peer's orderly end and sets no error text, which lets
        // isReadComplete hand out the buffered rest.
        if (received < 0)
            socket.setErrorNumber("Error %d reading socket", number);
        socket.closeAndNotify();
        // Nothing would wake the reads again once the descriptor is gone:
        // they take the buffered rest now.
        socket.deliverReads();
        return false;
    }
}

// TLS records arrive in pieces of at most this much.
constexpr uint64_t kTlsReadChunk = 16384;

// Takes every record the library can decrypt now: bytes it holds back are
// invisible to readiness. False once the socket was closed.
bool ReceiveSecure(KvNetSocket &socket, bool &r_took) {
    for (;;) {
        if (!Reserve(socket, socket.length + kTlsReadChunk)) {
            socket.setErrorText("Out of memory");
            socket.closeAndNotify();
            return false;
        }
        errno = 0;
        long received = socket.receiveBytes(socket.buffer + socket.length, kTlsReadChunk);
        if (received > 0) {
            socket.length += uint64_t(received);
            r_took = true;
            continue;
        }
        if (received < 0 && errno == EAGAIN)
            return true;
        // An error text from failTls keeps isReadComplete from taking the close as the end of the
        // data; a result of 0 sets none, so the reads get the rest.
        if (received < 0)
            socket.failTls();
        else
            socket.closeAndNotify();
        socket.deliverReads();
        return false;
    }
}

bool ParseDestination(KvNameRef name, sockaddr_in &r_address) {
    std::string text = KvNetworkNativeText(KvNameGetString(name));
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::memset(&r_address, 0, sizeof r_address);
    r_address.sin_family = AF_INET;
    char *end = nullptr;
    std::string portText = text.substr(colon + 1);
    unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    // The port is stored last, after the checks: "80" passes, "80x" leaves end at the x, and
    // "65536" is out of range. inet_pton takes numeric IPv4 only, so a host name fails.
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &r_address.sin_addr) == 1 && !portText.empty() &&
           *end == '\0' && port <= 65535 && (r_address.sin_port = htons(uint16_t(port)), true);
}

KvNetSocket *FindListed(KvNameRef name) {
    for (uint16_t index = 0; index < g_openSocketCount; index++)
        if (KvNameIsEqualToCaseless(g_openSockets[index]->name, name))
            return g_openSockets[index];
    return nullptr;
}

void ReceiveDatagram(KvNetSocket &socket) {
    int waiting = 0;
    if (ioctl(socket.descriptor, FIONREAD, &waiting) != 0 || waiting < 0)
        waiting = 0;
    // One byte more than announced, so the buffer is never empty: a datagram of 0 bytes still has
    // to be taken off the queue, and it is delivered as empty data.
    std::string bytes(size_t(waiting) + 1, '\0');
    sockaddr_in sender;
    socklen_t size = sizeof sender;
    ssize_t received =
        recvfrom(socket.descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&sender), &size);
    if (received < 0) {
        if (IsTryAgain(errno))
            return;
        socket.setErrorNumber("Error %d on socket", errno);
        socket.closeAndNotify();
        return;
    }
    bytes.resize(size_t(received));
    KvObject *ownerObject = KvObjectHandleGet(socket.owner);
    if (socket.message != nullptr && ownerObject != nullptr) {
        std::string senderText;
        KvNetworkAddressToText(sender, false, senderText);
        // The sender becomes "address:port", the form ParseDestination takes apart when a reply is
        // written to the per-sender socket.
        senderText += ":" + std::to_string(ntohs(sender.sin_port));
        KvAutoString senderString;
        KvAutoName senderName;
        KvAutoData data;
        if (KvNetworkStringFromNative(senderText, senderString.OutRef()) &&
            KvNameCreate(senderString, senderName.OutRef()) &&
            KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()),
                                  data.OutRef())) {
            bool deliver = true;
            // On an accepting socket the first datagram from a sender creates a socket named after
            // it that shares this descriptor. Later ones find it by name and are only delivered.
            if (socket.accepting && FindListed(senderName) == nullptr) {
                // A sender the list has no room for is dropped: its socket
                // could never be answered or closed.
                KvNetSocket *perSender = new (std::nothrow) KvNetSocket(
                    senderName, nullptr, ownerObject, nullptr, true, socket.descriptor, false, true, false);
                deliver = perSender != nullptr && KvNetSocketRegister(perSender);
                if (!deliver)
                    delete perSender;
            }
            if (deliver)
                socket.postWithValue(socket.owner, socket.message, senderString, data, KvNameGetString(socket.name));
        }
    }
    socket.readKick = false;
    socket.activity = true;
}

} // namespace

// Posts the parameters only when the whole list could be made. A target that is gone, no screen or
// a failed allocation drops the message without a report.
void KvNetSocket::postWithValue(KvObjectHandle *to, KvNameRef posted, KvStringRef first, KvValueRef value,
                                KvStringRef third) {
    activity = true;
    KvObject *object = KvObjectHandleGet(to);
    if (object == nullptr || g_screen == nullptr)
        return;
    KvMessageParameter *parameters = KvMessageParameterCreate(first);
    if (parameters == nullptr)
        return;
    parameters->next = KvMessageParameterCreate(value);
    if (parameters->next != nullptr && third != nullptr)
        parameters->next->next = KvMessageParameterCreate(third);
    if (parameters->next == nullptr || (third != nullptr && parameters->next->next == nullptr)) {
        KvMessageParameterListFree(parameters);
        return;
    }
    g_screen->addMessage(object, posted, g_screen->currentTime(), parameters);
}

// Needs a non-empty reads list and looks at its first request only. On true, request.count is the
// number of bytes to take from the front of the buffer, and r_atEnd says whether the close ended
// the data.
bool KvNetSocket::isReadComplete(bool &r_atEnd) {
    r_atEnd = false;
    KvNetSocketReadRequest &request = *reads;
    bool closed = descriptor == kKvNoDescriptor;
    // An empty sentinel asks for what is there now, even if that is nothing, so it completes at
    // once.
    if (request.sentinel != nullptr && request.sentinelLength == 0) {
        request.count = uint32_t(length);
        r_atEnd = closed;
        return true;
    }
    // A sentinel whose first byte is 4 matches none of these branches and so waits for the close,
    // which hands over everything buffered.
    if (request.sentinel != nullptr && request.sentinel[0] != 4) {
        void *found = length >= request.sentinelLength
                          ? memmem(buffer, length, request.sentinel, request.sentinelLength)
                          : nullptr;
        if (found != nullptr) {
            // The sentinel is part of the result: for "ab,cd" with "," found at offset 2, count is
            // 2 + 1 = 3 and "cd" stays for the next read.
            request.count = uint32_t(static_cast<uint8_t *>(found) - buffer + request.sentinelLength);
            return true;
        }
    } else if (request.sentinel == nullptr && request.count == 0) {
        if (length > 0) {
            request.count = uint32_t(length);
            r_atEnd = closed;
            return true;
        }
    } else if (request.sentinel == nullptr && length >= request.count) {
        return true;
    }
    // After an orderly close the rest satisfies the read even if it is shorter than asked or lacks
    // the sentinel. With an error text the read stays incomplete, and a blocking read reports the
    // text.
    if (closed && errorText == nullptr) {
        request.count = uint32_t(length);
        r_atEnd = true;
        return true;
    }
    return false;
}

void KvNetSocket::deliverReads() {
    // A blocking read takes its own result; delivering here could consume and delete the request
    // it waits for.
    if (busy)
        return;
    bool atEnd = false;
    // Strictly in order: a first request that is not complete holds back those behind it, which
    // would otherwise take its bytes.
    while (reads != nullptr && isReadComplete(atEnd)) {
        KvNetSocketReadRequest *request = reads;
        reads = request->next;
        // Worked out before TakeBytes changes length. A request for 0 bytes does not count, so an
        // empty take posts no closed notice.
        bool tookLast = request->count != 0 && request->count == length;
        KvAutoData data;
        if (TakeBytes(*this, request->count, data.OutRef()) && request->message != nullptr)
            postWithValue(request->owner, request->message, KvNameGetString(name), data, nullptr);
        delete request;
        if (tookLast && descriptor == kKvNoDescriptor)
            postToOwner(g_socketClosedName, KvNameGetString(name), nullptr);
        activity = true;
    }
}

// True means that a blocking read put its bytes in r_data. A message read returns false at once
// and answers by message; a datagram read queues nothing and only sets the message and owner for
// later datagrams.
bool KvNetSocket::read(KvExecutionContext &context, uint32_t count, const char *sentinel, uint32_t sentinelLength,
                       KvNameRef readMessage, KvDataRef &r_data) {
    if (datagram) {
        KvValueRelease(message);
        message = readMessage != nullptr ? static_cast<KvNameRef>(KvValueRetain(readMessage)) : nullptr;
        KvObjectHandleClear(owner);
        if (context.object != nullptr)
            owner = context.object->getHandle()->retain();
        updateEventMask();
        return false;
    }
    if (accepting) {
        KvEngineResultSetCString("can't read from this socket");
        return false;
    }
    KvNetSocketReadRequest *request = new (std::nothrow) KvNetSocketReadRequest{};
    if (request == nullptr) {
        KvEngineResultSetCString("Out of memory");
        return false;
    }
    request->count = count;
    if (sentinel != nullptr) {
        request->sentinel = static_cast<char *>(std::malloc(sentinelLength + 1u));
        if (request->sentinel == nullptr) {
            delete request;
            KvEngineResultSetCString("Out of memory");
            return false;
        }
        std::memcpy(request->sentinel, sentinel, sentinelLength);
        request->sentinel[sentinelLength] = '\0';
        request->sentinelLength = sentinelLength;
    }
    request->deadline = Now() + g_socketTimeoutInterval;
    if (context.object != nullptr)
        request->owner = context.object->getHandle()->retain();
    request->message = readMessage != nullptr ? static_cast<KvNameRef>(KvValueRetain(readMessage)) : nullptr;
    Append(reads, request);
    updateEventMask();
    if (sentinel == nullptr) {
        // A count of 100 MiB reserves 16 MiB now and more as bytes arrive, so a huge count costs
        // little up front. The result is ignored because the receive step reserves again and
        // reports a failure.
        uint64_t reserve = count < kReserveLimit ? count : kReserveLimit;
        Reserve(*this, length + reserve);
    }
    if (readMessage != nullptr) {
        readKick = true;
        deliverReads();
        context.clearResult();
        return false;
    }

    // busy stops deliverReads, and the error close in KvSocketsHandleSelectSets, from acting on
    // the socket while this call waits. Each way out below has to clear it.
    busy = true;
    receive();
    const char *failure = nullptr;
    if (g_screen != nullptr && g_screen->wait(0, false, true))
        failure = "interrupted";
    bool atEnd = false;
    while (failure == nullptr) {
        // A close while the engine waited discards the reads, this one too.
        bool queued = false;
        // Compares addresses only, because the request may have been freed during the wait; it is
        // not read until it is found in the list.
        for (KvNetSocketReadRequest *each = reads; each != nullptr; each = each->next)
            queued = queued || each == request;
        if (!queued) {
            busy = false;
            KvEngineResultSetCString("eof");
            return false;
        }
        // Requests queued earlier own the bytes at the front of the buffer, so this one is served
        // only once it is first.
        if (reads == request && isReadComplete(atEnd)) {
            reads = request->next;
            bool made = TakeBytes(*this, request->count, r_data);
            delete request;
            busy = false;
            if (atEnd)
                KvEngineResultSetCString("eof");
            return made;
        }
        // The error text goes first, since a failed socket is closed as well and would otherwise
        // be reported as a plain end.
        if (errorText != nullptr)
            failure = errorText;
        else if (descriptor == kKvNoDescriptor)
            failure = "eof";
        else if (Now() > request->deadline)
            failure = "timeout";
        else {
            KvAudioCheckCurrentClip();
            // Waits in slices of 0.25 so that the deadline is checked again. receive moves the
            // first read's deadline whenever bytes arrive, so it limits silence and not the whole
            // transfer.
            if (g_screen != nullptr && g_screen->wait(0.25, false, true))
                failure = "interrupted";
        }
    }
    KvEngineResultSetCString(failure);
    if (Unlink(reads, request))
        delete request;
    busy = false;
    return false;
}

void KvNetSocket::write(KvExecutionContext &context, std::string &&bytes, KvObject *writer, KvNameRef writeMessage) {
    if (datagram) {
        sockaddr_in destination;
        ssize_t sent = -1;
        // A borrowed descriptor is shared between peers, so the destination comes from the
        // socket's name; a name that does not parse leaves sent at -1 and fails below.
        if (borrowed) {
            if (ParseDestination(name, destination))
                sent = sendto(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr *>(&destination), sizeof destination);
        } else if (descriptor != kKvNoDescriptor) {
            sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        if (sent < 0) {
            KvEngineResultSetCString("error sending datagram");
            return;
        }
        if (writeMessage != nullptr && writer != nullptr && g_screen != nullptr)
            g_screen->addMessageWithArgs(writer, writeMessage, KvNameGetString(name), nullptr);
        activity = true;
        return;
    }
    KvNetSocketWriteRequest *request = new (std::nothrow) KvNetSocketWriteRequest{};
    if (request == nullptr) {
        KvEngineResultSetCString("Out of memory");
        return;
    }
    request->data = std::move(bytes);
    request->deadline = Now() + g_socketTimeoutInterval;
    if (writer != nullptr)
        request->owner = writer->getHandle()->retain();
    request->message = writeMessage != nullptr ? static_cast<KvNameRef>(KvValueRetain(writeMessage)) : nullptr;
    request->secure = secure;
    Append(writes, request);
    // A connected socket sends at once; the send step then says what it
    // still waits for.
    if (!connected)
        updateEventMask();
    if (writeMessage != nullptr) {
        // This may send and delete the request at once, so the request must not be used
        // afterwards.
        if (connected)
            sendPending();
        return;
    }
    busy = true;
    if (connected)
        sendPending();
    const char *failure = nullptr;
    for (;;) {
        bool queued = false;
        for (KvNetSocketWriteRequest *each = writes; each != nullptr; each = each->next)
            queued = queued || each == request;
        if (errorText != nullptr) {
            failure = errorText;
            break;
        }
        // A request that is no longer queued may have been freed, so this test has to come before
        // those that read its deadline and offset.
        if (descriptor == kKvNoDescriptor || !queued) {
            failure = "socket closed";
            break;
        }
        if (Now() > request->deadline) {
            failure = "timeout";
            break;
        }
        // sendPending leaves a finished request without a message at the head of the list for this
        // test to find; it is removed below.
        if (writes == request && request->offset == request->data.size())
            break;
        KvAudioCheckCurrentClip();
        if (g_screen != nullptr && g_screen->wait(0.25, false, true)) {
            failure = "interrupted";
            break;
        }
    }
    if (failure != nullptr)
        context.storeResultCString(failure);
    if (Unlink(writes, request)) {
        delete request;
        updateEventMask();
    }
    busy = false;
    // sendPending could not finish a pending close while this request was listed, so that is done
    // here once the list is empty.
    if (closing && writes == nullptr && descriptor != kKvNoDescriptor) {
        busy = true;
        close();
        busy = false;
    }
}

void KvNetSocket::receive() {
    if (datagram) {
        if (descriptor != kKvNoDescriptor)
            ReceiveDatagram(*this);
        return;
    }
    if (accepting) {
        acceptConnection();
        activity = true;
        return;
    }
    if (descriptor == kKvNoDescriptor || !connected) {
        // Nothing can arrive before the connection is made.
        readKick = false;
        // Bytes buffered before the close can still complete a read, so the reads are tried even
        // without a descriptor.
        deliverReads();
        return;
    }
    // A write that waited for readable goes first.
    if (secure && (tlsState & kKvTlsWriteWantsRead) != 0) {
        sendPending();
        if (descriptor == kKvNoDescriptor)
            return;
    }
    bool took = false;
    if (!(secure ? ReceiveSecure(*this, took) : ReceivePlain(*this, took)))
        return;
    if (took && reads != nullptr)
        reads->deadline = Now() + g_socketTimeoutInterval;
    // Cleared only after the step, since ReceivePlain looks at it to put off a close.
    readKick = false;
    deliverReads();
}

void KvNetSocket::sendPending() {
    if (descriptor == kKvNoDescriptor)
        return;
    if (!connected && !datagram) {
        // A failed connect also makes the socket writable.
        int failure = 0;
        socklen_t size = sizeof failure;
        if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) {
            setErrorText("can't connect to host");
            closeAndNotify();
            return;
        }
    }
    if (!connected && message != nullptr) {
        postToOwner(message, KvNameGetString(name), nullptr);
        KvValueRelease(message);
        message = nullptr;
    }
    connected = true;
    if (secure && (tlsState & (kKvTlsClientHandshake | kKvTlsAcceptHandshake)) != 0) {
        // True also covers a handshake still under way, so the finished flag is tested next; after
        // false the socket has been closed.
        if (!continueHandshake())
            return;
        if ((tlsState & kKvTlsHandshakeFinished) == 0) {
            updateEventMask();
            return;
        }
        // Records that came with the handshake's last flight.
        receive();
        if (descriptor == kKvNoDescriptor)
            return;
    }
    // The read that stopped until the socket is writable is repeated first, since sendBytes
    // refuses to write while this flag is set; receiveBytes clears it on entry.
    if (secure && (tlsState & kKvTlsReadWantsWrite) != 0) {
        receive();
        if (descriptor == kKvNoDescriptor)
            return;
    }
    while (writes != nullptr) {
        KvNetSocketWriteRequest *request = writes;
        // Sends until the system would block, not once per readiness.
        long sent = 0;
        while (request->offset < request->data.size()) {
            errno = 0;
            sent = sendBytes(request->data.data() + request->offset, request->data.size() - request->offset);
            if (sent <= 0)
                break;
            // Only accepted bytes advance the offset: 600 taken of 1000 leaves 400 for the next
            // call. Each advance renews the deadline, so a slow but moving transfer does not time
            // out.
            request->offset += uint32_t(sent);
            request->deadline = Now() + g_socketTimeoutInterval;
        }
        // An empty request skips the loop with sent 0 and offset equal to size, and so counts as
        // finished and not as stalled.
        if (sent < 0 || (sent == 0 && request->offset < request->data.size())) {
            // errno still comes from the last sendBytes. When it only says to wait, the request
            // stays first with its offset, and the next writable step goes on from there.
            if (secure && errno != EAGAIN)
                failTls();
            else if (!secure && !IsTryAgain(errno)) {
                setErrorNumber("Error %d on socket", errno);
                closeAndNotify();
            }
            break;
        }
        // A request without a message belongs to a blocking write, which finds it complete and
        // removes it itself; deleting it here would leave that call with a freed request.
        if (request->message == nullptr)
            break;
        writes = request->next;
        KvObject *writer = KvObjectHandleGet(request->owner);
        if (writer != nullptr && g_screen != nullptr)
            g_screen->addMessageWithArgs(writer, request->message, KvNameGetString(name), nullptr);
        activity = true;
        delete request;
    }
    // The last write has gone, so a close put off for it is done now. busy is set around it so
    // that a deliverReads reached from there does nothing.
    if (closing && writes == nullptr && descriptor != kKvNoDescriptor) {
        busy = true;
        close();
        busy = false;
    }
    // Queued writes decide whether a connected socket waits for writable, and this step may have
    // emptied the list.
    updateEventMask();
}
