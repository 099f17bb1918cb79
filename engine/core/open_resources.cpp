#include "engine/core/open_resources.h"

#include <cstring>

#include "engine/core/io_handle.h"
#include "engine/core/process_list.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object_interface.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"

KvOpenStreamEntry *g_openFiles = nullptr;
uint16_t g_openFileCount = 0;
KvNetSocket **g_openSockets = nullptr;
uint16_t g_openSocketCount = 0;
double g_socketTimeoutInterval = 10.0;
double g_socketPollInterval = 60.0;

namespace {

// Room in the arrays, which grow by half again so that opening many files
// does not copy the list each time.
uint32_t s_openFileCapacity = 0;
uint32_t s_openSocketCapacity = 0;

// Appends to an array kept with a 16-bit count.
template <typename T>
bool AppendToArray(T *&x_array, uint16_t &x_count, uint32_t &x_capacity, const T &element) {
    if (x_count == UINT16_MAX)
        return false;
    if (x_array == nullptr)
        x_capacity = 0;
    if (x_count == x_capacity) {
        uint32_t capacity = x_capacity < 8 ? 8 : x_capacity + x_capacity / 2;
        if (capacity > UINT16_MAX)
            capacity = UINT16_MAX;
        void *block = x_array;
        if (!KvMemoryReallocate(block, sizeof(T) * capacity, &block))
            return false;
        x_array = static_cast<T *>(block);
        x_capacity = capacity;
    }
    x_array[x_count++] = element;
    return true;
}

template <typename T>
void RemoveFromArray(T *array, uint16_t &x_count, uint16_t index) {
    std::memmove(array + index, array + index + 1, sizeof(T) * (x_count - index - 1u));
    x_count--;
}

bool IsLate(double now, double due) {
    return now > due;
}

void ServiceSocket(KvNetSocket &socket, double now) {
    if (socket.failed || socket.accepting)
        return;
    bool timedOut = (!socket.datagram && IsLate(now, socket.dueTime)) ||
                    (socket.readPending && IsLate(now, socket.readDueTime)) ||
                    (socket.queuedWriteCount != 0 && IsLate(now, socket.writeDueTime));
    if (!timedOut)
        return;
    double due = now + g_socketTimeoutInterval;
    if (!socket.datagram)
        socket.dueTime = due;
    socket.readDueTime = due;
    socket.writeDueTime = due;
    KvObject *owner = KvObjectHandleGet(socket.owner);
    if (owner != nullptr && g_screen != nullptr)
        g_screen->delayMessage(owner, KvNAME("socketTimeout"), KvNameGetString(socket.name), nullptr);
}

} // namespace

bool KvOpenFilesAppend(const KvOpenStreamEntry &entry) {
    return AppendToArray(g_openFiles, g_openFileCount, s_openFileCapacity, entry);
}

bool KvOpenFilesFind(KvNameRef name, uint32_t &r_index) {
    return KvNameArrayFindLast(g_openFiles, g_openFileCount, name, r_index);
}

bool KvOpenFilesClose(KvNameRef name) {
    uint32_t index;
    if (!KvOpenFilesFind(name, index))
        return false;
    KvOpenStreamEntry &entry = g_openFiles[index];
    if (entry.input != nullptr)
        KvIoHandleClose(entry.input);
    else
        KvIoHandleClose(entry.output);
    KvValueRelease(entry.name);
    RemoveFromArray(g_openFiles, g_openFileCount, uint16_t(index));
    if (g_openFileCount == 0) {
        KvMemoryDeallocate(g_openFiles);
        g_openFiles = nullptr;
    }
    return true;
}

bool KvOpenProcessesFind(KvNameRef name, uint32_t &r_index) {
    uint32_t count = KvOpenProcessesCheck();
    if (count == 0)
        return false;
    return KvNameArrayFindLast(&KvProcessListAt(0), count, name, r_index);
}

KvNetSocket::KvNetSocket(KvNameRef socketName, KvObject *ownerObject, double now)
    : name(socketName), owner(nullptr), failed(false), accepting(false), datagram(false), state(kKvSocketStateOpen),
      readPending(false), readDueTime(0), queuedWriteCount(0), writeDueTime(0),
      dueTime(now + g_socketTimeoutInterval) {
    if (ownerObject != nullptr)
        owner = ownerObject->getHandle()->retain();
}

KvNetSocket::~KvNetSocket() {
    KvValueRelease(name);
    if (owner != nullptr)
        owner->release();
}

bool KvSocketsAppend(KvNetSocket *socket) {
    return AppendToArray(g_openSockets, g_openSocketCount, s_openSocketCapacity, socket);
}

void KvSocketsCloseAt(uint16_t index) {
    if (index >= g_openSocketCount)
        return;
    KvNetSocket *socket = g_openSockets[index];
    RemoveFromArray(g_openSockets, g_openSocketCount, index);
    delete socket;
}

double KvSocketsPoll(double now) {
    double next = now + g_socketPollInterval;
    uint16_t index = 0;
    while (index < g_openSocketCount) {
        KvNetSocket &socket = *g_openSockets[index];
        if (!socket.failed && !socket.readPending && socket.queuedWriteCount == 0 &&
            socket.state != kKvSocketStateOpen) {
            KvSocketsCloseAt(index);
            continue;
        }
        ServiceSocket(socket, now);
        if (socket.readPending && socket.readDueTime < next)
            next = socket.readDueTime;
        if (socket.queuedWriteCount != 0 && socket.writeDueTime < next)
            next = socket.writeDueTime;
        index++;
    }
    return next;
}

bool KvSocketsFind(KvNameRef name, uint16_t &r_index) {
    KvSocketsPoll(KvSysGetCurrentTime());
    for (uint16_t index = 0; index < g_openSocketCount; index++)
        if (KvNameIsEqualToCaseless(g_openSockets[index]->name, name)) {
            r_index = index;
            return true;
        }
    return false;
}

void KvSocketsCloseOwnedBy(KvObject *object) {
    KvSocketsPoll(KvSysGetCurrentTime());
    // Closing may drop the socket from the list; the next one then takes its index.
    for (uint16_t index = 0; index < g_openSocketCount; index++) {
        KvNetSocket *socket = g_openSockets[index];
        KvObject *owner = KvObjectHandleGet(socket->owner);
        if (owner == nullptr || (object != nullptr && owner == object)) {
            uint16_t before = g_openSocketCount;
            socket->closeAndNotify();
            if (g_openSocketCount < before)
                index--;
        }
    }
}

void KvSocketsCloseAll(void) {
    while (g_openSocketCount > 0)
        KvSocketsCloseAt(uint16_t(g_openSocketCount - 1));
    KvMemoryDeallocate(g_openSockets);
    g_openSockets = nullptr;
}
