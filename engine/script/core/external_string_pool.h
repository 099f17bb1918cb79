// Strings that the callbacks of old-style externals hand out: the external
// never frees them, so each is kept until the external handler that asked
// for it returns, and then all are freed at once. Every external call has a
// pool of its own (KvExternalStringPoolScope); a call inside another one
// frees its strings before the outer call goes on. Engine thread only.
#pragma once

#include <cstddef>

class KvExternalStringPool {
public:
    KvExternalStringPool() : m_count(0), m_strings(nullptr) {}
    // Frees every string in the order it was handed out, then the array.
    ~KvExternalStringPool();
    KvExternalStringPool(const KvExternalStringPool &) = delete;
    KvExternalStringPool &operator=(const KvExternalStringPool &) = delete;

    // Takes the string (a block of the foundation's allocator). False when
    // the array cannot grow: the pool is unchanged and the caller keeps
    // the string.
    bool append(char *string);

    size_t getCount() const { return m_count; }
    const char *getString(size_t index) const { return index < m_count ? m_strings[index] : nullptr; }

private:
    size_t m_count;
    char **m_strings;
};

// The pool of the external call in progress; null outside any.
KvExternalStringPool *KvExternalStringPoolCurrent(void);

// Hands a string out through the current pool: the string is appended to
// it when there is one. Answers the string either way (a failed append
// leaves it to the external).
char *KvExternalStringPoolHandOut(char *string);

// The span of one external handler call: a fresh pool is current for it,
// the one before is current again afterwards.
class KvExternalStringPoolScope {
public:
    KvExternalStringPoolScope();
    ~KvExternalStringPoolScope();
    KvExternalStringPoolScope(const KvExternalStringPoolScope &) = delete;
    KvExternalStringPoolScope &operator=(const KvExternalStringPoolScope &) = delete;

private:
    KvExternalStringPool m_pool;
    KvExternalStringPool *m_previous;
};
