/*
 * Keeps a stack of string pools through s_current, each scope saving the pool before it, so scopes
 * must end in reverse order of their start.
 */
#include "engine/script/core/external_string_pool.h"

#include "foundation/kv_memory.h"

namespace {

KvExternalStringPool *s_current = nullptr;

} // namespace

KvExternalStringPool::~KvExternalStringPool() {
    for (size_t i = 0; i < m_count; i++)
        KvMemoryDeallocate(m_strings[i]);
    KvMemoryDeallocateArray(m_strings);
}

bool KvExternalStringPool::append(char *string) {
    size_t count = m_count;
    if (!KvMemoryResizeArray(count + 1, m_strings, count))
        return false;
    // m_count is still the old count here: with two strings held, this fills slot 2 before the
    // count becomes 3.
    m_strings[m_count] = string;
    m_count = count;
    return true;
}

KvExternalStringPool *KvExternalStringPoolCurrent(void) {
    return s_current;
}

char *KvExternalStringPoolHandOut(char *string) {
    if (string != nullptr && s_current != nullptr)
        s_current->append(string);
    return string;
}

KvExternalStringPoolScope::KvExternalStringPoolScope() : m_previous(s_current) {
    s_current = &m_pool;
}

KvExternalStringPoolScope::~KvExternalStringPoolScope() {
    // This body runs before m_pool is destroyed, so s_current no longer points at the pool while
    // its strings are freed.
    s_current = m_previous;
}
