/*
 * Keeps the open files in a growing array and looks up files and processes by name. Appending goes
 * through one template that makes room first; closing finds the entry, closes its handle, releases
 * its name and closes the gap. When the last file goes, the array is freed and the next append
 * starts it afresh.
 */
#include "engine/core/open_resources.h"

#include <cstring>

#include "engine/core/io_handle.h"
#include "engine/core/process_list.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"

KvOpenStreamEntry *g_openFiles = nullptr;
uint16_t g_openFileCount = 0;

namespace {

// Room in the arrays, which grow by half again so that opening many files
// does not copy the list each time.
uint32_t s_openFileCapacity = 0;

// Appends to an array kept with a 16-bit count.
template <typename T>
bool AppendToArray(T *&x_array, uint16_t &x_count, uint32_t &x_capacity, const T &element) {
    if (x_count == UINT16_MAX)
        return false;
    // Closing the last file frees the array but leaves the old capacity behind; without this reset
    // the next append would write through null.
    if (x_array == nullptr)
        x_capacity = 0;
    if (x_count == x_capacity) {
        // The capacity runs 8, 12, 18, 27 and so on, up to the largest 16-bit count.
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
    // The index must be below the count. With 3 entries, index 1 moves one entry and index 2 moves
    // none.
    std::memmove(array + index, array + index + 1, sizeof(T) * (x_count - index - 1u));
    x_count--;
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
    // In update mode both fields are the same handle, so only one of them is closed.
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
    // An empty list has no entry 0 whose address could be taken below.
    if (count == 0)
        return false;
    return KvNameArrayFindLast(&KvProcessListAt(0), count, name, r_index);
}
