// A field's text through the clipboard: copying and cutting the selection
// as styled text and pasting a paragraph list over it, with the undo step
// that takes the paste back.
#include "engine/core/clipboard.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/styled_text_pickle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint32_t kUndoDeleted = 4;
constexpr uint32_t kUndoInserted = 6;

bool StackCantModify(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack && stack->getFlag(kKvStackFlagCantModify);
}

} // namespace

void KvField::copySelection() {
    int32_t start = 0, end = 0;
    if (m_firstSelected == nullptr || !getSelectionRange(false, start, end, true, false) || start == end)
        return;
    KvAutoData pickle(KvStyledTextPickleFromParagraphs(copyParagraphsOfRange(start, end), this));
    if (pickle.Get() == nullptr || g_clipboard == nullptr)
        return;
    // A failed pull still counts the lock: the unlock balances it.
    if (g_clipboard->lock() && g_clipboard->clear())
        g_clipboard->putStyledText(pickle);
    g_clipboard->unlock();
}

void KvField::cutSelection() {
    if (m_firstSelected == nullptr)
        return;
    copySelection();
    removeCursor();
    deleteSelection(true);
    m_textChanged = true;
    textChanged();
}

void KvField::copyRange(uint32_t cardId, int32_t start, int32_t end) {
    if (m_openCount == 0 || (cardId != 0 && m_textRecords != nullptr && cardId != m_textRecords->getId()))
        return;
    selectRange(start, end, false, false);
    copySelection();
}

void KvField::cutRange(uint32_t cardId, int32_t start, int32_t end) {
    if (m_openCount == 0 || (cardId != 0 && m_textRecords != nullptr && cardId != m_textRecords->getId()))
        return;
    selectRange(start, end, false, false);
    cutSelection();
}

KvParagraph *KvField::paste(KvParagraph *paragraphs, bool free) {
    if (getFlag(kKvFieldFlagLockText) || StackCantModify(this) || m_openCount == 0 || m_paragraphs == nullptr) {
        if (free) {
            KvParagraphListDelete(paragraphs);
            return nullptr;
        }
        return paragraphs;
    }
    if (g_undoList != nullptr)
        g_undoList->clear();
    bool deleted = deleteSelection(false);
    // The deletion's record, when there was one, turns into the paste's.
    int32_t start = deleted && lastUndoIsText() && m_textUndo.kind == kUndoDeleted ? m_textUndo.start
                                                                                   : getInsertionIndex();
    KvParagraph *saved = nullptr;
    if (deleted && lastUndoIsText()) {
        saved = m_textUndo.saved;
        m_textUndo.saved = nullptr;
    }
    pushTextUndo(kUndoInserted, start, KvParagraphListLength(paragraphs), saved, false);
    insertParagraphs(paragraphs);
    if (free) {
        KvParagraphListDelete(paragraphs);
        return nullptr;
    }
    return paragraphs;
}

bool KvField::pasteClipboard() {
    // A field that refuses the paste takes it and changes nothing.
    if (getFlag(kKvFieldFlagLockText) || StackCantModify(this) || m_openCount == 0)
        return true;
    if (g_clipboard == nullptr)
        return false;
    bool pulled = g_clipboard->lock();
    KvParagraph *paragraphs = pulled ? g_clipboard->fetchParagraphs(this) : nullptr;
    g_clipboard->unlock();
    if (paragraphs == nullptr)
        return false;
    KvAutoObjectHandle held(this);
    paste(paragraphs, true);
    if (held.isValid())
        textChanged();
    return true;
}
