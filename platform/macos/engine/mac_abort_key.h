// The abort key: a thread of its own reads the physical keys four times a
// second, and when Command and the key that types "." (with Shift exactly
// when the layout needs it) are down it raises the abort flag and wakes the
// main thread. The key is found by scanning the selected keyboard layout
// on the main thread: first when Command is seen held there (compiling a
// keymap reads some thirty files, which a run that never sees a key need
// not pay at start), and whenever another layout is selected.
#pragma once

#include <cstdint>

// The layout observer and the thread, with the scan pending; always succeeds.
bool KvAbortKeyInitialize(void);
void KvAbortKeyFinalize(void);
// Main thread: whether the abort combination was seen since the last call;
// runs the pending scan once Command is held.
bool KvPlatformGetAbortKeyPressed(void);
// Main thread: finds the abort key of the selected layout again (kept when
// the layout is the one scanned last).
void KvPlatformScanAbortKey(void);

// Main thread: the scan's result (running a pending scan first): the Mac
// virtual key code, 0xFFFF when no key types ".".
uint16_t KvAbortKeyGetKeyCode(void);
bool KvAbortKeyNeedsShift(void);
// One look at the keys, as the thread takes four times a second; true when
// it raised the flag.
bool KvAbortKeyTick(void);
