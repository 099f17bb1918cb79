// The abort key: a thread of its own reads the physical keys four times a
// second, and when Command and the key that types "." (with Shift exactly
// when the layout needs it) are down it raises the abort flag and wakes the
// main thread. The key is found by scanning the selected keyboard layout,
// at start and whenever another layout is selected.
#pragma once

#include <cstdint>

// The scan, the layout observer and the thread; always succeeds.
bool KvAbortKeyInitialize(void);
void KvAbortKeyFinalize(void);
// Main thread: whether the abort combination was seen since the last call.
bool KvPlatformGetAbortKeyPressed(void);
// Main thread: finds the abort key of the selected layout again (kept when
// the layout is the one scanned last).
void KvPlatformScanAbortKey(void);

// The scan's result: the Mac virtual key code, 0xFFFF when no key types ".".
uint16_t KvAbortKeyGetKeyCode(void);
bool KvAbortKeyNeedsShift(void);
// One look at the keys, as the thread takes four times a second; true when
// it raised the flag.
bool KvAbortKeyTick(void);
