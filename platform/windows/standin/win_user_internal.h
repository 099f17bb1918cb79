// What the stand-in's window, queue and remote parts share.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/windows/standin/win_user.h"

// The window's procedure and character set; false for no window of this
// process.
bool KvStandinWindowProcedure(HWND window, WNDPROC &r_procedure, bool &r_unicode);

// A message another process sent: run on the engine thread by the next
// PeekMessage, which answers it.
struct KvStandinSentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uintptr_t copyKind;
    std::vector<uint8_t> data;
    LRESULT result = 0;
    bool done = false;
};
// Any thread: queues the message and blocks until it has been answered.
LRESULT KvStandinDeliverSentMessage(KvStandinSentMessage &x_message);
// The listener of this process's socket, started once (with the first
// window).
void KvStandinRemoteStartListening(void);
// Engine thread: the remote send.
LRESULT KvStandinRemoteSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeout,
                            bool &r_delivered);
void KvStandinQueueReset(void);
