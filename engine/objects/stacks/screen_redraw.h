// When the screen is repainted. Objects never paint on demand: a change
// marks window areas dirty, which sets the dirty flag; while the screen is
// unlocked and updates are enabled that raises the update bit of the
// deferred actions, and the main loop's update step then has every open
// stack paint its dirty region. Main thread only; nothing here reports an
// error.
#pragma once

#include <cstdint>

// Nesting count of screen locks (wraps at 65536); the dirty flag; updates
// switched off altogether.
extern uint16_t g_lockScreenCount;
extern bool g_screenDirty;
extern bool g_screenUpdatesDisabled;

bool KvScreenIsLocked(void);
void KvScreenLock(void);
// The new count; 0 and nothing done when it was 0 already.
uint16_t KvScreenUnlock(void);
// As unlock; reaching 0 lets the queued visual effects go first.
void KvScreenUnlockWithEffects(void);
void KvScreenForceUnlock(void);
void KvScreenSaveLockState(uint16_t &r_count);
void KvScreenRestoreLockState(uint16_t count);

bool KvRedrawIsUpdateNeeded(void);
// Sets the dirty flag and raises the update when the screen is unlocked and
// updates are enabled.
void KvRedrawRequestUpdate(void);
bool KvRedrawUpdatesEnabled(void);
void KvRedrawDisableUpdates(void);
void KvRedrawEnableUpdates(void);
// Every open stack marked for a whole redraw, back-most first.
void KvStackListDirtyAllStacks(void);
// The update step: every open stack, back-most first, paints its pending
// region; a stack whose re-show waited for the unlock is shown first.
void KvRedrawUpdateAllStacks(void);
