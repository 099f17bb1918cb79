// The running execution contexts of nested handler calls, do, send, call
// and dispatch, newest last: what "do ... in caller" and the debugger look
// at. Deeper calls still run; they are just not recorded. Engine thread only.
#pragma once

#include <cstdint>

class KvExecutionContext;

constexpr uint16_t kKvExecutionContextStackLimit = 100;

extern KvExecutionContext *g_executionContextStack[kKvExecutionContextStackLimit];
extern uint16_t g_executionContextStackDepth;

// Records the context for the scope when there is room, and leaves the
// depth as it found it. Inline: every handler call makes one.
class KvExecutionContextStackEntry {
public:
    explicit KvExecutionContextStackEntry(KvExecutionContext &context) : m_depth(g_executionContextStackDepth) {
        if (m_depth < kKvExecutionContextStackLimit) {
            g_executionContextStack[m_depth] = &context;
            g_executionContextStackDepth = m_depth + 1;
        }
    }
    ~KvExecutionContextStackEntry() { g_executionContextStackDepth = m_depth; }
    KvExecutionContextStackEntry(const KvExecutionContextStackEntry &) = delete;
    KvExecutionContextStackEntry &operator=(const KvExecutionContextStackEntry &) = delete;

    bool isPushed() const { return m_depth < kKvExecutionContextStackLimit; }

private:
    uint16_t m_depth;
};
