// The X11 bridge: shows the stand-in's windows on an X server. It is chosen
// once, when the display device first opens: with DISPLAY set and the
// server reachable, every stand-in window gets an X window that shows its
// store; otherwise windows stay offscreen (one line on standard error says
// why when DISPLAY names a server that cannot be reached). The engine
// never learns which: events from X arrive as the stand-in's window
// events, the same a test posts.
#pragma once

// True when windows are shown on X from now on.
bool KvX11BridgeStart(void);
// Closes the windows and the connections; windows stay offscreen after.
void KvX11BridgeStop(void);
