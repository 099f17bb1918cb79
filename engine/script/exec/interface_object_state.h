// What select, hide, show and lock do once their statement has resolved
// its objects: the selection, an object's visible flag (through its
// ordinary property setter), the showGroups setting, flipping through
// cards, and the cursor, menu, move, recent and screen locks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_types.h"

class KvExecutionContext;
class KvObject;

// Errors of these operations.
enum : uint16_t {
    kKvInterfaceErrorNotOpen = 93,
    kKvInterfaceErrorEffectAborted = 240,
    kKvInterfaceErrorHideEffect = 245,
    kKvInterfaceErrorShowCardsAborted = 488,
    kKvInterfaceErrorShowEffect = 543,
    kKvInterfaceErrorUnlockEffect = 613,
};

// Property ids the visibility operations set.
enum : uint32_t {
    kKvPropertyLoc = 259,
    kKvPropertyVisible = 273,
};

// showGroups: whether group borders are drawn (default true).
extern bool g_showGroups;

// The selection is emptied and a field's text selection dropped.
void KvInterfaceExecSelectEmpty(KvExecutionContext &context);
// The first open object replaces the selection, the others join it; 93
// for each object that is not open (templates count as open).
void KvInterfaceExecSelectObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects);

// visible becomes false / true; show sets loc first when a point is given.
bool KvInterfaceExecHideObject(KvExecutionContext &context, KvObject *object, uint32_t partId);
bool KvInterfaceExecShowObject(KvExecutionContext &context, KvObject *object, uint32_t partId, const KvPoint *at);
// effectQueued: whether the statement's effect clause evaluated (245 / 543
// otherwise). Without a window to play in, the queued effect is dropped.
bool KvInterfaceExecHideObjectWithEffect(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                         bool effectQueued);
bool KvInterfaceExecShowObjectWithEffect(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                         const KvPoint *at, bool effectQueued);

void KvInterfaceExecHideGroups(KvExecutionContext &context);
void KvInterfaceExecShowGroups(KvExecutionContext &context);
void KvInterfaceExecHideMenuBar(KvExecutionContext &context);
void KvInterfaceExecShowMenuBar(KvExecutionContext &context);
void KvInterfaceExecHideTaskBar(KvExecutionContext &context);
void KvInterfaceExecShowTaskBar(KvExecutionContext &context);

// Flipping through the default stack's cards from the current one; the
// abort key stops it with 488. A count of 0 flips nothing.
bool KvInterfaceExecShowCards(KvExecutionContext &context, uint32_t count);
bool KvInterfaceExecShowAllCards(KvExecutionContext &context);
bool KvInterfaceExecShowMarkedCards(KvExecutionContext &context);

void KvInterfaceExecLockCursor(KvExecutionContext &context);
void KvInterfaceExecUnlockCursor(KvExecutionContext &context);
void KvInterfaceExecLockMenus(KvExecutionContext &context);
void KvInterfaceExecUnlockMenus(KvExecutionContext &context);
void KvInterfaceExecLockMoves(KvExecutionContext &context);
void KvInterfaceExecUnlockMoves(KvExecutionContext &context);
void KvInterfaceExecLockRecent(KvExecutionContext &context);
void KvInterfaceExecUnlockRecent(KvExecutionContext &context);
void KvInterfaceExecLockScreen(KvExecutionContext &context);
// Unless the screen is locked already, the area (the default stack's card
// when none) becomes the effects' rectangle and the default stack takes its
// picture; then the screen is locked once more.
void KvInterfaceExecLockScreenForEffect(KvExecutionContext &context, const KvRectangle *area);
// Reaching 0 plays the queued effects over the effects' rectangle.
void KvInterfaceExecUnlockScreen(KvExecutionContext &context);
// effectQueued as for hide; 613 when the clause failed.
bool KvInterfaceExecUnlockScreenWithEffect(KvExecutionContext &context, bool effectQueued);
