/*
 * Destroys an object when its last reference is released, and takes its storage from the library's
 * hooks.
 */
#include "browser/core/browser_ref_counted.h"

#include "browser/core/browser_memory.h"

void KvBrowserRefCounted::retain() {
    m_references++;
}

void KvBrowserRefCounted::release() {
    if (m_references <= 1) {
        delete this;
        return;
    }
    m_references--;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void *KvBrowserRefCounted::operator new(size_t size) noexcept {
    void *block;
    if (!KvBrowserAllocate(size, block))
        return nullptr;
    return block;
}

void KvBrowserRefCounted::operator delete(void *block) noexcept {
    KvBrowserDeallocate(block);
}
