// Sharing the names pickle reads make. While a scope lives, every read of
// bytes in memory on this thread answers a name the same bytes made earlier
// in the scope from one cache, instead of decoding and looking it up again:
// for many records with names in common, such as the builtin modules. The
// bytes read within the scope must outlive it.
#pragma once

class KvPickleNameCache;

class KvPickleSharedNameScope {
public:
    KvPickleSharedNameScope();
    ~KvPickleSharedNameScope();
    KvPickleSharedNameScope(const KvPickleSharedNameScope &) = delete;
    KvPickleSharedNameScope &operator=(const KvPickleSharedNameScope &) = delete;

private:
    KvPickleNameCache *m_outer;
};
