// halvex-win's X11 bridge: shows the stand-in's top-level windows on an X
// server. Chosen once, when the display device opens: with DISPLAY set and
// the server reachable each shown window gets an X window of its client
// area that shows its store, and the pointer, keys, moves, focus and close
// requests come back as the window messages Windows would post; otherwise
// windows stay offscreen (one line on standard error says why when
// DISPLAY names a server that cannot be reached).
#pragma once

// True when windows are shown on X from now on.
bool KvWinX11BridgeStart(void);
// Closes the windows and the connections; windows stay offscreen after.
void KvWinX11BridgeStop(void);
