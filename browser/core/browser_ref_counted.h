// The base of every library object: a reference count, 1 at construction.
// The virtual destructor takes the first two table slots (destructor and
// destroy); subclasses' operations follow in declaration order. Objects
// live in blocks of the library's allocation hooks; a new-expression gives
// null when the hook fails.
#pragma once

#include <cstddef>
#include <cstdint>

class KvBrowserRefCounted {
public:
    KvBrowserRefCounted() = default;
    KvBrowserRefCounted(const KvBrowserRefCounted &) = delete;
    KvBrowserRefCounted &operator=(const KvBrowserRefCounted &) = delete;
    virtual ~KvBrowserRefCounted() = default;

    void retain();
    // Destroys the object when the count was 1 (or 0) before.
    void release();
    uint32_t referenceCount() const { return m_references; }

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block) noexcept;

private:
    uint32_t m_references = 1;
};
