// Sockets that scripts open by name: the socket object, its queued reads and
// writes, the list of open sockets, the messages sent to a socket's owner,
// closing, and the poll that times sockets out and drops finished ones.
// Engine thread only: other threads reach sockets through the notification
// queue alone.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
class KvObjectHandle;
struct KvTlsConnection;
struct KvTlsContext;

// A closed socket's descriptor.
constexpr int kKvNoDescriptor = -1;

// Host-name lookup states of a socket.
enum : uint32_t {
    kKvSocketLookupNone = 0,
    kKvSocketLookupResolving = 1,
    kKvSocketLookupConnecting = 2,
    kKvSocketLookupClosedWhileResolving = 3,
    kKvSocketLookupFailed = 4,
};

// Bits of KvNetSocket::tlsState.
enum : uint32_t {
    kKvTlsHandshakeFinished = 2,
    kKvTlsClientHandshake = 4,
    // A read wants the socket writable: writes wait for it.
    kKvTlsReadWantsWrite = 8,
    // A write wants the socket readable: reads wait for it.
    kKvTlsWriteWantsRead = 16,
    kKvTlsAcceptHandshake = 64,
};

// What a TLS step that could not go on waits for.
enum : uint8_t {
    kKvTlsWaitNone = 0,
    kKvTlsWaitRead = 1,
    kKvTlsWaitWrite = 2,
};

// A pending read: a count (0: whatever is there), or a sentinel (empty: all
// that is buffered; first byte 4: everything to end of file). Without a
// message the read is blocking.
struct KvNetSocketReadRequest {
    KvNetSocketReadRequest *next;
    uint32_t count;
    char *sentinel; // owned, or none for a count read
    uint32_t sentinelLength;
    double deadline;
    KvObjectHandle *owner; // retained
    KvNameRef message;     // retained, or none

    ~KvNetSocketReadRequest();
};

// A pending write: the bytes, and how many of them went out already.
struct KvNetSocketWriteRequest {
    KvNetSocketWriteRequest *next;
    double deadline;
    KvObjectHandle *owner; // retained
    KvNameRef message;     // retained, or none for a blocking write
    std::string data;
    uint32_t offset;
    bool secure;

    ~KvNetSocketWriteRequest();
};

class KvNetSocket {
public:
    // Retains the names; the owner is held by a weak handle.
    KvNetSocket(KvNameRef name, KvStringRef localAddress, KvObject *owner, KvNameRef message, bool datagram,
                int descriptor, bool accepting, bool borrowed, bool secure);
    // Discards everything and closes the descriptor; sends no message.
    ~KvNetSocket();
    KvNetSocket(const KvNetSocket &) = delete;
    KvNetSocket &operator=(const KvNetSocket &) = delete;

    // Closes, then tells the owner: "socketError" with the error text, or
    // "socketClosed" once the buffer is drained; nothing while busy.
    void closeAndNotify();
    // Drops the writes and closes the descriptor (a borrowed one stays
    // open); reads and buffered bytes stay for the reads to take.
    void close();
    // The script's close: drops the reads and the buffer; closes once the
    // queued writes went out.
    void requestClose();
    void discardReads();
    // Stores a copy of the text as the error reported with "socketError".
    void setErrorText(const char *text);
    // "Error %d on socket" and the like, with the system's error number.
    void setErrorNumber(const char *format, int number);

    // Reads and writes (socket_transfer.cpp). A blocking read answers the
    // bytes (an empty data value when none came) with the result set on
    // failure; an asynchronous one answers none.
    bool read(KvExecutionContext &context, uint32_t count, const char *sentinel, uint32_t sentinelLength,
              KvNameRef message, KvDataRef &r_data);
    // Takes the bytes over.
    void write(KvExecutionContext &context, std::string &&bytes, KvObject *writer, KvNameRef message);
    // The readiness steps.
    void receive();
    void sendPending();
    void acceptConnection();
    // The first read can be satisfied now: its count becomes the bytes to
    // deliver; at end says the socket closed before the read was met.
    bool isReadComplete(bool &r_atEnd);
    // Posts a message with the socket's name and a value to an object.
    void postWithValue(KvObjectHandle *to, KvNameRef posted, KvStringRef first, KvValueRef value,
                       KvStringRef third);
    void deliverReads();

    // Starts a non-blocking connect to the IPv4 address (socket_open.cpp);
    // false once the socket was closed with notification.
    bool connect(const void *address, uint32_t addressLength);

    // Posts a message due now to the owner (when it still exists).
    void postToOwner(KvNameRef message, KvStringRef first, KvStringRef second);

    // Tells the readiness service that what the socket waits for changed.
    void updateEventMask();

    // TLS (socket_tls.cpp). Marks the socket for a client handshake, once:
    // a second call changes nothing.
    void startTls(bool verifyPeer, KvNameRef hostName);
    bool ensureSslContext();
    // One handshake step: true when finished and verified or still going;
    // false with the error number set.
    bool sslConnect();
    bool sslAccept();
    // Runs a handshake step the socket waits for; false once the socket was
    // closed with notification.
    bool continueHandshake();
    // Byte count, 0 (the peer ended), or -1 with the error number (11: try
    // again). Plain sockets use the system calls.
    long sendBytes(const void *bytes, size_t count);
    long receiveBytes(void *buffer, size_t size);
    void sslShutdown();
    // Closes with "socketError" and the TLS error text, or with
    // "socketClosed" when there is none.
    void failTls();

    KvNameRef name;
    bool closing;
    bool busy;
    bool datagram;
    bool accepting;
    bool readKick;
    bool activity;
    bool connected;
    bool borrowed;
    uint32_t lookupState;
    KvObjectHandle *owner; // retained, or none
    KvNameRef message;     // retained, or none
    KvNetSocketReadRequest *reads;
    KvNetSocketWriteRequest *writes;
    uint8_t *buffer;
    uint64_t capacity;
    uint64_t length;
    char *errorText;
    double connectDeadline;
    int descriptor;
    KvNameRef verifyHostName;
    KvStringRef localAddress; // retained, or none
    bool verify;
    bool secure;
    uint32_t tlsState;
    uint8_t tlsWait;
    KvTlsConnection *ssl;
    KvTlsContext *sslContext;
    // Tells lookups that report after the socket went away from a later one.
    uint32_t serial;
};

// The socket time-out (seconds) and the longest sleep the poll allows.
extern double g_socketTimeoutInterval;
extern double g_socketMaxWait;
// The most sockets listed at once.
constexpr uint32_t kKvSocketListLimit = 65535;

extern KvNetSocket **g_openSockets;
extern uint16_t g_openSocketCount;

bool KvSocketsInitialize(void);
// Engine close: destroys every socket, last first, without messages, and
// stops the readiness service.
void KvSocketsFinalize(void);

// Appends the socket; false when the list is full or memory ran out (the
// caller still owns the socket then).
bool KvNetSocketRegister(KvNetSocket *socket);
// Destroys the socket at the index, keeping the order of the rest.
void KvSocketsCloseAt(uint16_t index);
// Drops closed, drained sockets, posts "socketTimeout" for late ones and
// answers when the sockets need looking at again.
double KvSocketsPoll(double now);
// After a poll: the first socket of the name, compared without case.
bool KvSocketsFind(KvNameRef name, uint16_t &r_index);
// After a poll: the listed socket of that serial, or none.
KvNetSocket *KvSocketsFindBySerial(uint32_t serial);
// The text of a socket's last TLS failure: "cannot load SSL library" when
// TLS never started, the kept verification text, or the library's earliest
// queued error; false when there is none.
bool KvNetSocketSslErrorText(std::string &r_text);

// After a poll: closes with notification the sockets of the object and those
// whose owner is gone.
void KvSocketsCloseOwnedBy(KvObject *object);
