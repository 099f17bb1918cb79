// The count every counted object of the stand-in and of its users keeps:
// atomic, as CEF's threads and the engine's share the objects. An object
// starts at none; its first CefRefPtr holds it.
#pragma once

#include <atomic>
#include <cstdint>

#define KV_CEF_REFCOUNTING(Class)                                                                                      \
public:                                                                                                                \
    void AddRef() const override { m_references.fetch_add(1, std::memory_order_relaxed); }                             \
    bool Release() const override {                                                                                    \
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)                                                 \
            return false;                                                                                              \
        delete this;                                                                                                   \
        return true;                                                                                                   \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    mutable std::atomic<int32_t> m_references{0};
