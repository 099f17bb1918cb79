/*
 * Hands out the storage of one foreign call by moving an offset through a fixed block, and
 * releases what the call still owns when its record dies. Reserve takes the block on first need,
 * Own notes what to release, and the destructor goes through the entries before it gives the block
 * back, since their storage may lie in it. One spare block is kept between records, so calls made
 * one after another need not allocate each time.
 */
#include "modules/runtime/foreign_call_record.h"

#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"

namespace {

// The last arena given back, for the next call: module code calls foreign
// handlers in loops. Calls run on the engine thread only; a nested call
// takes a new block.
uint8_t *s_spareArena = nullptr;

bool TakeArena(uint8_t *&r_arena) {
    if (s_spareArena != nullptr) {
        r_arena = s_spareArena;
        // Emptied while the block is in use, so that a nested call cannot be given the same one.
        s_spareArena = nullptr;
        return true;
    }
    void *block = nullptr;
    if (!KvMemoryAllocate(kKvScriptForeignCallArenaSize, &block))
        return false;
    r_arena = static_cast<uint8_t *>(block);
    return true;
}

void GiveBackArena(uint8_t *arena) {
    if (s_spareArena == nullptr)
        s_spareArena = arena;
    else
        KvMemoryDeallocate(arena);
}

} // namespace

KvScriptForeignCallRecord::~KvScriptForeignCallRecord() {
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        const Entry &entry = m_entries[i];
        if (!entry.owned)
            continue;
        if (entry.descriptor != nullptr)
            entry.descriptor->finalize(entry.storage);
        else
            KvValueRelease(*static_cast<KvValueRef *>(entry.storage));
    }
    if (m_arena != nullptr)
        GiveBackArena(m_arena);
}

bool KvScriptForeignCallRecord::Reserve(size_t size, size_t alignment, void *&r_storage) {
    if (m_arena == nullptr && !TakeArena(m_arena))
        return false;
    if (alignment == 0)
        alignment = 1;
    // Rounds up to a multiple of the alignment: with 13 bytes used and an alignment of 8, 20 / 8 *
    // 8 gives 16.
    size_t start = (m_used + alignment - 1) / alignment * alignment;
    // start is tested first because the subtraction is unsigned and would wrap to a huge size if
    // rounding had passed the end.
    if (start > kKvScriptForeignCallArenaSize || size > kKvScriptForeignCallArenaSize - start)
        return KvErrorThrowOutOfMemory();
    memset(m_arena + start, 0, size);
    r_storage = m_arena + start;
    m_used = start + size;
    return true;
}

bool KvScriptForeignCallRecord::Own(void *storage, const KvForeignTypeDescriptor *descriptor, uint32_t &r_entry) {
    if (m_entryCount == kKvScriptForeignCallEntryLimit + 1)
        return KvErrorThrowOutOfMemory();
    m_entries[m_entryCount] = {storage, descriptor, true};
    r_entry = m_entryCount++;
    return true;
}

void KvScriptForeignCallArenaRelease() {
    KvMemoryDeallocate(s_spareArena);
    s_spareArena = nullptr;
}
