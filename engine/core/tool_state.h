// Engine-wide interface state: the current tool, the locks scripts set while
// a handler runs (saved around nested events, reset after each top-level
// one), the busy cursor and the front and back script lists.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/objects/model/object_interface.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

enum : uint32_t {
    kKvToolUndefined = 0,
    kKvToolBrowse = 1,
    kKvToolPointer = 16,
    kKvToolSelect = 24,
};
constexpr uint32_t kKvToolCount = 27;

// The tool names, indexed by tool code.
extern const char *const kKvToolNames[kKvToolCount];

// What a tool switch and the lock state ask of the stacks, the edit lists
// and the paint images. The stacks subsystem installs it; until then those
// steps have nothing to act on.
class KvInterfaceServices {
public:
    virtual uint16_t saveScreenLock() = 0;
    virtual void restoreScreenLock(uint16_t count) = 0;
    // The lock count to 0, with an update request.
    virtual void forceScreenUnlock() = 0;
    virtual void redrawSelectionHandles() = 0;
    virtual void clearUndo() = 0;
    virtual void clearSelection() = 0;
    // The image a paint tool edits ends its edit.
    virtual void endImageEdit() = 0;
    // The image holding a paint selection drops it.
    virtual void endPaintSelection() = 0;
    virtual void forEachOpenStack(void (*visit)(KvObject *stack, void *context), void *context) = 0;
    virtual void updateTopStackToolState() = 0;
    virtual void updatePlayerLayers() = 0;
    virtual void refreshStacksForTool() = 0;
    virtual void unlockClipboard() = 0;

protected:
    virtual ~KvInterfaceServices() = default;
};

extern KvInterfaceServices *g_interfaceServices;

// Code 0 looks the name up by its first three characters (with case);
// an unknown or short name records execution error 61 and changes nothing.
void KvEngineSetToolByIndex(KvExecutionContext &ctxt, KvNameRef name, uint32_t code);
// The tool's name (borrowed text).
const char *KvEngineToolName(uint32_t code);
// The code of a name by its first three characters; false when none.
bool KvEngineToolLookup(KvStringRef name, uint32_t &r_code);

struct KvLockState {
    uint16_t lockScreenCount;
    uint32_t errorSuppressCount;
    bool cursorChanged;
    bool lockErrorDialogs;
    bool lockMessages;
    bool lockMoves;
    bool lockRecent;
    bool interrupt;
    int32_t dragSpeed;
    KvObject *dynamicCard;
    KvObject *errorObject;
    KvObject *errorDialogObject;
    bool abortRequested;

    void restore() const;
};

// Copies the current state and clears the cursor-changed mark.
void KvLockStateSave(KvLockState &r_state);
// After every event the short form; after a top-level event the full form,
// which also resets the cursor, the screen lock, menus and selection.
void KvLockStateReset(bool endOfEvent);

void KvCursorBusyBegin(KvObject *stack, bool flag);
void KvCursorBusyEnd(KvObject *stack, bool flag);

// An object in the front or back script list. Removal while messages may be
// travelling only marks the entry; the purge deletes it later.
class KvScriptListEntry : public KvDLListNode {
public:
    explicit KvScriptListEntry(KvObject *object);
    ~KvScriptListEntry() override;

    KvScriptListEntry *next() const { return static_cast<KvScriptListEntry *>(Next()); }

    KvObjectHandle *m_object;
    bool m_removed;
};

extern KvScriptListEntry *g_frontScripts;
extern KvScriptListEntry *g_backScripts;

// Not handled (10) with no front script; else the first status other than
// passed and not handled, or passed when any passed.
KvEngineStatus KvFrontScriptsHandle(uint32_t kind, KvNameRef message, KvMessageParameter *parameters);
// Deletes the entries marked removed: back scripts first, then front.
void KvScriptListsPurgeRemoved(void);
// Deletes the first marked entry; false when there is none.
bool KvScriptListPurgeOne(KvScriptListEntry *&x_list);
