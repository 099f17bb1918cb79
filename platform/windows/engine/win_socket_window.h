// The sockets' readiness with a user interface: every socket that waits is
// registered with WSAAsyncSelect to the hidden "Kvsocket" window, whose
// WM_USER messages run the socket steps on the engine thread.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_user.h"

// Makes the service the sockets' readiness service (display open).
void KvWinSocketWindowInstall(void);
// A WM_USER notification of the socket: its readiness is probed and the
// socket steps run; an unknown or closed socket is dropped by them.
void KvWinSocketWindowEvent(WPARAM socket, LPARAM event);
