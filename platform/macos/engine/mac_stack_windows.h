// Stack windows on the stand-in: each stack's window is a numbered stand-in
// window of its content rectangle; an update paints the stack's current
// card into the window's store at its backing scale.
#pragma once

class KvStackWindowPlatform;

// The one instance, installed while the display device is open.
KvStackWindowPlatform *KvMacStackWindowsGet(void);
