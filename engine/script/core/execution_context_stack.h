// The running execution contexts of nested handler calls, do, send, call
// and dispatch, newest last: what "do ... in caller" and the debugger look
// at. Deeper calls still run; they are just not recorded. Engine thread only.
#pragma once

#include <cstdint>

class KvExecutionContext;

constexpr uint16_t kKvExecutionContextStackLimit = 100;

extern KvExecutionContext *g_executionContextStack[kKvExecutionContextStackLimit];
extern uint16_t g_executionContextStackDepth;

// Records the context for the scope when there is room.
// Inline: every handler call makes one.
class KvExecutionContextStackEntry {
public:
    explicit KvExecutionContextStackEntry(KvExecutionContext &context)
        : m_pushed(g_executionContextStackDepth < kKvExecutionContextStackLimit) {
        if (m_pushed)
            g_executionContextStack[g_executionContextStackDepth++] = &context;
    }
    ~KvExecutionContextStackEntry() {
        if (m_pushed)
            g_executionContextStackDepth -= 1;
    }
    KvExecutionContextStackEntry(const KvExecutionContextStackEntry &) = delete;
    KvExecutionContextStackEntry &operator=(const KvExecutionContextStackEntry &) = delete;

    bool isPushed() const { return m_pushed; }

private:
    bool m_pushed;
};
