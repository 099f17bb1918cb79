/*
 * Keeps started processes in one vector and the ids of given-up ones in another. An entry normally
 * leaves through KvOpenProcessesCheck, once the process has ended and its output is used up;
 * abandoning drops it early but keeps its id for reaping. Appending or removing can move entries,
 * so references and indexes taken earlier must not be used afterwards.
 */
#include "engine/core/process_list.h"

#include <vector>

#include "engine/core/io_handle.h"
#include "engine/core/system_interface.h"
#include "foundation/kv_value.h"

static std::vector<KvProcessEntry> s_processes;
static std::vector<int32_t> s_abandoned;

uint32_t KvProcessListCount(void) {
    return static_cast<uint32_t>(s_processes.size());
}

KvProcessEntry &KvProcessListAt(uint32_t index) {
    return s_processes[index];
}

bool KvProcessListAppend(const KvProcessEntry &entry) {
    // The list's count is 16-bit.
    if (s_processes.size() >= 0xFFFF)
        return false;
    s_processes.push_back(entry);
    return true;
}

void KvProcessListRemove(uint32_t index) {
    if (index >= s_processes.size())
        return;
    // Only the name is released, so a caller that still needs the handles closed must do that
    // first.
    KvValueRelease(s_processes[index].name);
    s_processes.erase(s_processes.begin() + index);
}

void KvProcessListClear(void) {
    for (KvProcessEntry &entry : s_processes)
        KvValueRelease(entry.name);
    s_processes.clear();
}

void KvProcessListAbandon(uint32_t index) {
    if (index >= s_processes.size())
        return;
    KvProcessEntry &entry = s_processes[index];
    KvIoHandleClose(entry.input);
    KvIoHandleClose(entry.output);
    // Only a positive id is a child still to be reaped; 0 has ended and -1 never started.
    if (entry.processId > 0)
        s_abandoned.push_back(entry.processId);
    KvProcessListRemove(index);
}

uint32_t KvProcessListAbandonedCount(void) {
    return static_cast<uint32_t>(s_abandoned.size());
}

int32_t KvProcessListAbandonedAt(uint32_t index) {
    return s_abandoned[index];
}

void KvProcessListDropAbandoned(uint32_t index) {
    if (index < s_abandoned.size())
        s_abandoned.erase(s_abandoned.begin() + index);
}

uint32_t KvOpenProcessesCheck(void) {
    // Runs first, so that a child found to have ended can be dropped in the same pass.
    if (g_systemInterface != nullptr)
        g_systemInterface->checkProcesses();
    uint32_t index = 0;
    while (index < s_processes.size()) {
        KvProcessEntry &entry = s_processes[index];
        // An ended process stays listed while its output has unread data, so scripts can still
        // read the rest.
        if (entry.processId == 0 && (entry.input == nullptr || KvIoHandleIsAtEnd(entry.input))) {
            KvIoHandleClose(entry.input);
            KvIoHandleClose(entry.output);
            KvProcessListRemove(index);
            // The next entry has moved to this index, so it is looked at without advancing.
            continue;
        }
        index++;
    }
    return KvProcessListCount();
}
