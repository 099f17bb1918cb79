// The tool in effect in a stack and the cursor its window shows.
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/stacks/stack.h"

// While this is true, setCursor shows the busy cursor whatever the scripts or the tool ask for.
bool g_cursorBusy = false;
// Replaces the cursor asked for in setCursor, whatever the tool; the default below it only
// replaces the browse cursor.
uint32_t g_scriptCursor = kKvCursorNone;
uint32_t g_scriptDefaultCursor = kKvCursorNone;
// Shared by all stacks, so the busy browse cursor lasts until each beginBusy has been matched by a
// restoreCursor, whichever stack made the calls.
uint32_t g_stackBusyCount = 0;
KvCursor *(*g_standardCursorImage)(uint32_t index) = nullptr;

namespace {

constexpr uint32_t kToolHelp = 10;
constexpr uint32_t kCursorArrow = 0;
constexpr uint32_t kCursorBrowseBusy = 9;
constexpr uint32_t kCursorBrowse = 8;
constexpr uint32_t kCursorCross = 13;

uint32_t BrowseCursor() {
    if (g_stackBusyCount > 0)
        return kCursorBrowseBusy;
    return g_scriptDefaultCursor != kKvCursorNone ? g_scriptDefaultCursor : kCursorBrowse;
}

// Only a tool without a case of its own reaches BrowseCursor, so the busy count and the script
// default leave the cursors of the listed tools alone.
uint32_t CursorForTool(uint32_t tool) {
    switch (tool) {
    case 2: return 2;
    case 3: return 5;
    case 6: return 12;
    case 7: return 4;
    case kToolHelp: return 15;
    case 15: return 11;
    case kKvToolPointer: return 1;
    case 25: return 3;
    case 4: case 5: case 8: case 9: case 11: case 12: case 13: case 14:
    case 17: case 18: case 19: case 20: case 21: case 22: case 24: case 26:
        return kCursorCross;
    default:
        return BrowseCursor();
    }
}

static_assert(kKvCursorImage == kKvStandardCursorCount, "image cursors follow the standard table");

KvCursor *CursorImage(uint32_t cursor) {
    // The image cursors are numbered on from the standard ones, so the subtraction gives an index
    // from 0: kKvCursorImage is entry 0.
    if (cursor == kKvCursorImage || cursor == kKvCursorDefaultImage)
        return g_imageCursors[cursor - kKvCursorImage];
    return g_standardCursorImage != nullptr && cursor < kKvStandardCursorCount ? g_standardCursorImage(cursor)
                                                                               : nullptr;
}

} // namespace

// The order of the tests matters: help holds in a window of any mode, the other tools only in a
// top-level one. The pointer then gives way to browse over no object or one that cannot be
// selected.
uint32_t KvStack::getEffectiveToolFor(KvObject *object) {
    if (g_currentTool == kToolHelp)
        return kToolHelp;
    if (getWindowMode() != kKvStackModeTopLevel)
        return kKvToolBrowse;
    if (g_currentTool == kKvToolPointer && (object == nullptr || !object->isSelectable(false)))
        return kKvToolBrowse;
    return g_currentTool;
}

uint32_t KvStack::getDefaultCursor() {
    // With a magnifier as the first control the current tool is taken as it is, without the window
    // mode and selection tests of getEffectiveToolFor.
    bool magnifierFirst = m_controls != nullptr && m_controls->getType() == kKvObjectTypeMagnifier;
    uint32_t tool = magnifierFirst ? g_currentTool : getEffectiveToolFor(this);
    return CursorForTool(tool);
}

void KvStack::setCursor(uint32_t cursor, bool force) {
    if (m_window == 0)
        return;
    uint32_t shown = g_cursorBusy ? kKvCursorBusy : (g_scriptCursor != kKvCursorNone ? g_scriptCursor : cursor);
    // m_cursor is the cursor last shown, so a repeat costs nothing; force sends it again all the
    // same.
    if (!force && shown == m_cursor)
        return;
    m_cursor = shown;
    if (g_screen != nullptr)
        g_screen->setCursor(m_window, CursorImage(shown));
}

void KvStack::resetCursor(bool force) { setCursor(getDefaultCursor(), force); }

void KvStack::beginBusy() {
    if (m_openCount == 0)
        return;
    // Raised before getDefaultCursor runs, as that reads the count through BrowseCursor.
    g_stackBusyCount += 1;
    setCursor(getDefaultCursor(), true);
}

void KvStack::restoreCursor() {
    if (m_openCount == 0)
        return;
    // The count is unsigned: a restoreCursor too many would wrap it and leave the browse cursor
    // busy.
    if (g_stackBusyCount > 0)
        g_stackBusyCount -= 1;
    setCursor(getDefaultCursor(), true);
}

// Bypasses setCursor, so the arrow shows even over a busy or script cursor.
void KvStack::setCursorIfMouseStack(bool) {
    if (KvObjectHandleGet(g_mouseStack) != this)
        return;
    m_cursor = kCursorArrow;
    if (g_screen != nullptr && m_window != 0)
        g_screen->setCursor(m_window, CursorImage(kCursorArrow));
}

// With the record gone, the next setCursor sees a change and sends its image without force. Image
// cursors keep theirs.
void KvStack::forgetStandardCursor() {
    if (m_cursor < kKvStandardCursorCount)
        m_cursor = kKvCursorNone;
}

void KvStack::layerToolChanged(uint32_t tool) {
    KvObject::layerToolChanged(tool);
    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    if (card == nullptr || card->getType() != kKvObjectTypeCard)
        return;
    // Handles first: a control told of the tool may delete another.
    std::vector<KvObjectHandle *> controls;
    KvCardObjectRef *head = card->getReferences();
    // The references form a ring, so the walk ends when the next entry is the head again.
    for (KvCardObjectRef *entry = head; entry != nullptr; entry = entry->next() != head ? entry->next() : nullptr)
        if (KvObject *control = entry->getObject()) {
            controls.push_back(nullptr);
            KvObjectHandleAssign(controls.back(), control);
        }
    for (KvObjectHandle *&handle : controls) {
        if (KvObject *control = KvObjectHandleGet(handle))
            control->layerToolChanged(tool);
        KvObjectHandleClear(handle);
    }
}
