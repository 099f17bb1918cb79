// Allocation hooks for the browser library that count the blocks it holds
// and can fail a chosen call.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "browser/core/kv_browser.h"

// Hands the library three static hooks and keeps the set of blocks they gave out, so a test can
// check what is still held. The hooks get no context argument, so they reach the instance through
// s_current, which install() sets before registering them and uninstall() clears last.
class CountingAllocator {
public:
    void install() {
        s_current = this;
        KvBrowserLibrarySetAllocator(Allocate);
        KvBrowserLibrarySetReallocator(Reallocate);
        KvBrowserLibrarySetDeallocator(Deallocate);
    }
    void uninstall() {
        KvBrowserLibrarySetAllocator(nullptr);
        KvBrowserLibrarySetReallocator(nullptr);
        KvBrowserLibrarySetDeallocator(nullptr);
        s_current = nullptr;
    }
    // The nth allocation or reallocation from now fails (1 is the next).
    void failCall(unsigned n) { m_failAt = m_calls + n; }
    void failNone() { m_failAt = 0; }

    size_t liveBlocks() const { return m_live.size(); }
    unsigned calls() const { return m_calls; }
    unsigned frees() const { return m_frees; }
    // The size of the last allocation or reallocation asked for.
    size_t lastSize() const { return m_lastSize; }
    static CountingAllocator *current() { return s_current; }

private:
    bool nextCallFails(size_t size) {
        m_lastSize = size;
        // The counter rises before the comparison: after 5 calls failCall(1) stores 6, and the
        // next call matches. With m_failAt at 0 nothing matches, as the first call already counts
        // as 1.
        return ++m_calls == m_failAt;
    }

    static bool Allocate(size_t size, void **r_block) {
        if (s_current->nextCallFails(size))
            return false;
        // malloc(0) may return null, which would look like a failure, so one byte is asked for
        // instead.
        void *block = malloc(size == 0 ? 1 : size);
        if (block == nullptr)
            return false;
        s_current->m_live.insert(block);
        *r_block = block;
        return true;
    }
    static bool Reallocate(void *block, size_t size, void **r_block) {
        if (s_current->nextCallFails(size))
            return false;
        if (block != nullptr && s_current->m_live.count(block) == 0)
            ADD_FAILURE() << "reallocating a block these hooks did not allocate";
        void *resized = realloc(block, size == 0 ? 1 : size);
        if (resized == nullptr)
            return false;
        // The old address is erased first because realloc may return the same one; inserting first
        // would then drop a live block from the set.
        s_current->m_live.erase(block);
        s_current->m_live.insert(resized);
        *r_block = resized;
        return true;
    }
    static void Deallocate(void *block) {
        if (s_current->m_live.erase(block) == 0)
            ADD_FAILURE() << "freeing a block these hooks did not allocate";
        s_current->m_frees++;
        free(block);
    }

    static inline CountingAllocator *s_current = nullptr;
    std::set<void *> m_live;
    unsigned m_calls = 0;
    unsigned m_failAt = 0;
    unsigned m_frees = 0;
    size_t m_lastSize = 0;
};
