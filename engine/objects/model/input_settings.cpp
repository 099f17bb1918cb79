/*
 * Moves input settings between a property's untyped storage and engine globals, the screen or the
 * idle clock. Getters write the current value into storage and setters read it from there; the
 * context matters only to setters that need the running object or must report an error. Both
 * cursor writes go through KvInputChooseCursor, which turns an id into the id to remember and the
 * entry to show, then store that pair and reset one stack's cursor so that the change takes
 * effect. An id that yields no cursor throws before any cursor id or entry is stored.
 */
#include "engine/objects/model/input_settings.h"

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/setting_accessors.h"

using namespace KvSettingAccess;

namespace {

constexpr uint32_t kCursorBusy = 6;
// Frames take the ids 16 to 23, all within the built-in range, so a busy write finds its cursor
// without an image search.
constexpr uint32_t kCursorFirstBusyFrame = 16;
constexpr uint32_t kCursorBusyFrames = 8;
constexpr uint32_t kCursorLastBuiltIn = 28;
constexpr uint32_t kCursorArrow = 29;

void ResetCursorOf(KvObject *stack) {
    if (stack != nullptr)
        stack->resetCursor(true);
}

// May still return null when neither handle resolves, which ResetCursorOf accepts.
KvObject *MouseOrDefaultStack() {
    KvObject *stack = KvObjectHandleGet(g_mouseStack);
    return stack != nullptr ? stack : KvObjectHandleGet(g_defaultStack);
}

} // namespace

// Fills r_choice only when it returns true, so callers must not read it after a failure. For an
// image it also installs the cursor, a side effect that precedes the caller's own stores.
bool KvInputChooseCursor(KvObject *near, uint32_t id, bool defaultCursor, KvCursorChoice &r_choice) {
    if (id <= kCursorLastBuiltIn) {
        r_choice = {id, id};
        return true;
    }
    if (KvImage *image = KvImageFindById(near, id)) {
        image->installAsCursor(defaultCursor);
        r_choice = {id, defaultCursor ? kKvCursorDefaultImage : kKvCursorImage};
        return true;
    }
    // Tested after the image search, so an image whose id is 29 wins over the arrow.
    if (id == kCursorArrow) {
        r_choice = {id, 1};
        return true;
    }
    return false;
}

namespace KvInputSettings {

void getIdleRate(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = g_idleRate;
}
void setIdleRate(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Zero is stored as 1, so a script cannot set a rate of 0.
    g_idleRate = UnsignedAt(storage) == 0 ? 1 : UnsignedAt(storage);
}
void getIdleTicks(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = KvEngineGetIdleTicks();
}
void setIdleTicks(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvEngineSetIdleTicks(UnsignedAt(storage));
}
void getDragSpeed(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = uint32_t(g_dragSpeed);
}
void setDragSpeed(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_dragSpeed = int32_t(UnsignedAt(storage));
}
void getLockMoves(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Without a screen this reads false, and the matching write is dropped.
    BoolAt(storage) = g_screen != nullptr && g_screen->getMovesLocked();
}
void setLockMoves(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    if (g_screen != nullptr)
        g_screen->setMovesLocked(BoolAt(storage));
}
void getLockScreen(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = KvScreenIsLocked();
}
// Each write is one lock or one unlock: two writes of true need two of false.
void setLockScreen(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    if (BoolAt(storage))
        KvScreenLock();
    else
        KvScreenUnlockWithEffects();
}
void setLockCursor(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    g_lockCursor = BoolAt(storage);
    // Only unlocking resets the cursor; locking leaves the shown one in place.
    if (!g_lockCursor && context.object != nullptr)
        ResetCursorOf(context.object->getStack());
}

void getCursor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    void *&slot = OptionalSlot(storage);
    // A null slot reports an empty value, both before any write and after a write of empty or 0.
    if (!g_hasCursorId || g_cursorId == 0)
        slot = nullptr;
    else
        UnsignedAt(slot) = g_cursorId;
}

// Each write of busy shows the next of its frames.
void setCursor(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Null storage means empty: the choice stays {0, 0}, which getCursor then reads back as empty.
    KvCursorChoice choice = {0, 0};
    if (storage != nullptr) {
        uint32_t id = UnsignedAt(storage);
        if (id == kCursorBusy) {
            // With the frame at 7 the id is 23 and the frame wraps to 0, so the next busy write
            // gives 16.
            id = kCursorFirstBusyFrame + g_busyCursorFrame;
            g_busyCursorFrame = (g_busyCursorFrame + 1) % kCursorBusyFrames;
        }
        if (!KvInputChooseCursor(context.object, id, false, choice)) {
            context.throwError(kKvInputErrorNoCursorImage);
            return;
        }
    }
    if (context.status != kKvEngineStatusNormal)
        return;
    g_hasCursorId = true;
    g_cursorId = choice.id;
    g_scriptCursor = choice.entry;
    g_cursorChanged = true;
    ResetCursorOf(MouseOrDefaultStack());
}

void getDefaultCursor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = g_defaultCursorId;
}

void setDefaultCursor(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvCursorChoice choice;
    if (!KvInputChooseCursor(context.object, UnsignedAt(storage), true, choice)) {
        context.throwError(kKvInputErrorNoCursorImage);
        return;
    }
    g_defaultCursorId = choice.id;
    // Id 0 stores kKvCursorNone rather than built-in entry 0, while the remembered id still reads
    // back as 0.
    g_scriptDefaultCursor = choice.id == 0 ? kKvCursorNone : choice.entry;
    ResetCursorOf(MouseOrDefaultStack());
}

} // namespace KvInputSettings
