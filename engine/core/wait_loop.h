// The run-loop actions that modules and plug-ins register with the display
// device. KvScreen's wait, pingWait, run-loop and signal operations are in
// wait_loop.cpp; the depth of nested waits is g_waitDepth.
#pragma once

#include <cstdint>

typedef void (*KvRunloopCallback)(void *context);

// A registered action; the same callback and context share one record,
// counted, so removing it once after adding it twice leaves it active.
struct KvRunloopAction {
    KvRunloopCallback callback;
    void *context;
    uint32_t references;
    KvRunloopAction *next;
};
