// The lists of files, processes and sockets that scripts open by name:
// finding an entry, closing an open file, reaping ended processes, timing
// out sockets and closing the sockets of an object that goes away. Engine
// thread only; the lists keep the order of opening.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "foundation/kv_name.h"

class KvIoHandle;
class KvObjectHandle;
class KvObject;

// An open file: the name it was opened by, its open mode (kKvFilesMode...),
// its encoding (a KvFileEncoding fixed at open) and its handles (either may
// be absent; in update mode both are the same handle).
struct KvOpenStreamEntry {
    KvNameRef name;  // owned
    KvIoHandle *input;
    KvIoHandle *output;
    uint32_t mode;
    uint32_t encoding;
};

// Searches from the last entry to the first for the name, compared exactly.
template <typename Entry>
bool KvNameArrayFindLast(const Entry *entries, uint32_t count, KvNameRef name, uint32_t &r_index) {
    for (uint32_t index = count; index-- > 0;)
        if (KvNameIsEqualTo(entries[index].name, name, kKvCompareExact)) {
            r_index = index;
            return true;
        }
    return false;
}

extern KvOpenStreamEntry *g_openFiles;
extern uint16_t g_openFileCount;
// Takes over the entry's name and handles; false when the list is full or
// memory ran out.
bool KvOpenFilesAppend(const KvOpenStreamEntry &entry);
// The most recently opened file of exactly that name (case counts); false
// leaves the index untouched.
bool KvOpenFilesFind(KvNameRef name, uint32_t &r_index);
// Closes the file of that exact name (its input handle, else its output
// handle), and removes it; false when no file has the name.
bool KvOpenFilesClose(KvNameRef name);

// Reaping is KvOpenProcessesCheck (process_list.h). Reaps first, then
// searches from the last entry for the exact name.
bool KvOpenProcessesFind(KvNameRef name, uint32_t &r_index);

// The socket fields the engine core reads and sets; the network layer's
// sockets derive from it.
class KvNetSocket {
public:
    KvNetSocket(const KvNetSocket &) = delete;
    KvNetSocket &operator=(const KvNetSocket &) = delete;
    virtual ~KvNetSocket();
    // Closes the socket and sends its notification to the owner.
    virtual void closeAndNotify() = 0;

    KvNameRef name;        // owned
    KvObjectHandle *owner; // retained, or none
    bool failed;           // a read or write on it failed
    bool accepting;
    bool datagram;
    uint32_t state;        // kKvSocketStateOpen while open
    bool readPending;
    double readDueTime;
    uint32_t queuedWriteCount; // the first one is the pending write
    double writeDueTime;
    double dueTime;

protected:
    // Takes over the name; the owner is retained. The socket's own due time
    // is the creation time plus the time-out interval.
    KvNetSocket(KvNameRef socketName, KvObject *ownerObject, double now);
};

constexpr uint32_t kKvSocketStateOpen = 1;

extern KvNetSocket **g_openSockets;
extern uint16_t g_openSocketCount;
// Seconds before a socket or its pending read or write times out, and the
// longest time between socket services.
extern double g_socketTimeoutInterval;
extern double g_socketPollInterval;

// Takes over the socket; false when the list is full or memory ran out.
bool KvSocketsAppend(KvNetSocket *socket);
// Destroys the socket at the index and removes it.
void KvSocketsCloseAt(uint16_t index);
// Drops closed sockets with nothing left to do, times out late ones
// ("socketTimeout" to the owner) and answers when to look again.
double KvSocketsPoll(double now);
// After a poll: the first socket with the name, compared without case.
bool KvSocketsFind(KvNameRef name, uint16_t &r_index);
// After a poll: closes (with notification) the sockets of the object and
// those whose owner is gone; none closes only the ownerless ones.
void KvSocketsCloseOwnedBy(KvObject *object);
// Destroys every socket (engine close).
void KvSocketsCloseAll(void);
