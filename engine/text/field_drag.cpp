// Dragging a field's selected text: a drag that starts on the selection
// puts it on the drag board; the drop moves or copies it to the insertion
// point under the pointer, one undo step, and a drop inside the dragged
// selection changes nothing. Handlers of the drag messages may delete the
// field or replace its text: it is held by handle and the range checked.
#include <algorithm>

#include "engine/core/clipboard.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/styled_text_pickle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint32_t kDragMove = 1;
constexpr uint32_t kDragCopy = 2;
constexpr uint32_t kUndoDeleted = 4;
constexpr uint32_t kUndoMoved = 7;

bool Alive(const KvAutoObjectHandle &held, KvField *field) {
    return held.isValid() && field->isLive() && field->getOpenCount() > 0;
}

bool StackCantModify(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack && stack->getFlag(kKvStackFlagCantModify);
}

} // namespace

void KvField::beginDrag() {
    if (getStateFlag(kKvControlStateMoving | kKvControlStateResizing | kKvControlStateGrabbed))
        return;
    bool onSelection = getStateFlag(kKvFieldStatePressedInSelection);
    if (!onSelection && !getFlag(kKvFieldFlagLockText))
        return;
    KvAutoObjectHandle held(this);
    KvEngineStatus status = message(g_dragStartName, nullptr);
    if (!held.isValid())
        return;
    KvObjectHandleAssign(g_dragStartObject, this);
    int32_t start = 0, end = 0;
    if (status == kKvEngineStatusNormal || !onSelection || !Alive(held, this) ||
        !getSelectionRange(false, start, end, true, false) || start == end)
        return;
    g_allowableDragActions = 0;
    KvAutoData pickle(KvStyledTextPickleFromParagraphs(copyParagraphsOfRange(start, end), this));
    if (pickle.Get() == nullptr || g_dragboard == nullptr)
        return;
    // The drag board is written, not read: nothing to pull first.
    g_dragboard->lock(true);
    if (g_dragboard->clear() && g_dragboard->putStyledText(pickle)) {
        g_allowableDragActions = kDragMove | kDragCopy;
        m_state |= kKvFieldStateDraggingText;
    }
    g_dragboard->unlock();
}

bool KvField::isDraggingText() const { return getStateFlag(kKvFieldStateDraggingText); }

void KvField::endTextDrag() { m_state &= ~uint32_t(kKvFieldStateDraggingText | kKvFieldStatePressedInSelection); }

bool KvField::acceptsDroppedText() {
    return m_openCount > 0 && !getFlag(kKvFieldFlagLockText) && !StackCantModify(this);
}

bool KvField::dropOwnText(int32_t index, bool move) {
    KvAutoObjectHandle held(this);
    int32_t start = 0, end = 0;
    bool inside =
        getSelectionRange(false, start, end, true, false) && start < end && index >= start && index <= end;
    KvEngineStatus status = message(g_dragDropName, nullptr);
    bool ended = false;
    if (inside) {
        if (held.isValid())
            message(g_dragEndName, nullptr);
        ended = true;
    } else if (status != kKvEngineStatusNormal && Alive(held, this)) {
        dropText(index, move);
    }
    if (held.isValid())
        endTextDrag();
    return ended;
}

bool KvField::dropText(int32_t index, bool move) {
    if (!acceptsDroppedText() || m_paragraphs == nullptr || g_dragboard == nullptr)
        return false;
    // A failed pull leaves what the board holds, the engine's own drag.
    g_dragboard->lock();
    KvParagraph *paragraphs = g_dragboard->fetchParagraphs(this);
    g_dragboard->unlock();
    if (paragraphs == nullptr)
        return false;
    KvAutoObjectHandle held(this);
    if (move)
        dropParagraphs(paragraphs, index);
    else
        pasteAt(paragraphs, index);
    int32_t length = KvParagraphListLength(paragraphs);
    KvParagraphListDelete(paragraphs);
    if (!Alive(held, this))
        return true;
    // The new text is selected.
    int32_t at = lastUndoIsText() ? m_textUndo.start : index;
    selectRange(at, at + length, false, true);
    if (Alive(held, this))
        textChanged();
    return true;
}

void KvField::pasteAt(KvParagraph *paragraphs, int32_t index) {
    unselect(false, false);
    setInsertionIndex(std::clamp(index, 0, getParagraphsLength(nullptr) - 1));
    paste(paragraphs, false);
}

void KvField::dropParagraphs(KvParagraph *paragraphs, int32_t index) {
    if (getFlag(kKvFieldFlagLockText) || StackCantModify(this) || m_openCount == 0 || m_paragraphs == nullptr)
        return;
    int32_t start = 0, end = 0;
    bool selected = m_firstSelected != nullptr && getSelectionRange(false, start, end, true, false) && start < end;
    // A drop inside the moved text moves nothing.
    if (selected && index >= start && index <= end)
        return;
    if (selected && start < index)
        index -= end - start;
    if (g_undoList != nullptr)
        g_undoList->clear();
    // The deletion's record becomes the move's: its text goes back to
    // where it came from when the move is undone.
    KvParagraph *saved = nullptr;
    if (deleteSelection(false) && lastUndoIsText() && m_textUndo.kind == kUndoDeleted) {
        saved = m_textUndo.saved;
        m_textUndo.saved = nullptr;
    }
    pushTextUndo(kUndoMoved, index, KvParagraphListLength(paragraphs), saved, false);
    m_textUndo.oldStart = selected ? start : index;
    setInsertionIndex(std::clamp(index, 0, getParagraphsLength(nullptr) - 1));
    insertParagraphs(paragraphs);
}

void KvField::deleteRangeWithUndo(int32_t start, int32_t end) {
    if (m_openCount == 0 || m_paragraphs == nullptr || start >= end)
        return;
    // The destination's paste stays undoable after this deletion.
    pushTextUndo(kUndoDeleted, start, 0, copyParagraphsOfRange(start, end), false, true);
    setTextRange(0, start, end, kKvEmptyString, true, kKvDeleteOnly);
}
