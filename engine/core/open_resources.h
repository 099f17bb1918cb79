// The lists of files and processes that scripts open by name: finding an
// entry, closing an open file and reaping ended processes (the sockets'
// list is the socket layer's). Engine thread only; the lists keep the order
// of opening.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "foundation/kv_name.h"

class KvIoHandle;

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
