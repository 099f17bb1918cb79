// Editing a field's text by keys and the type command: typing, deleting,
// Return and Tab, paragraph lists put in at the insertion point, and the
// undo records these edits leave. Handlers run mid-edit may delete the
// field or replace its text, so the field is held by handle and no
// paragraph is kept across a message.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

// The values stay contiguous: lastUndoIsText() and undo() both test for text records as the range
// kUndoDeleted to kUndoMoved, and undo() hands a kind outside it to KvControl.
enum : uint32_t {
    kUndoDeleted = 4,
    kUndoDeletedAfterUndo = 5,
    kUndoInserted = 6,
    kUndoMoved = 7,
};

constexpr uint32_t kPropertyText = 572;
constexpr uint16_t kModifierShift = 0x01;

KvCard *CurrentCardOf(KvObject *object) {
    KvObject *stack = object->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

// In UTF-16 a character above U+FFFF takes two units, high then low: U+1F600 is 0xD83D 0xDE00.
// Deleting and typing test both units so that a pair is handled whole.
bool IsLowSurrogate(KvUnichar unit) { return unit >= 0xDC00 && unit < 0xE000; }
bool IsHighSurrogate(KvUnichar unit) { return unit >= 0xD800 && unit < 0xDC00; }

} // namespace

KvField::TextUndo::~TextUndo() { setSaved(nullptr); }

// Takes ownership of the list and frees the one held before. The list already held must not be
// passed in, since it is deleted before the assignment.
void KvField::TextUndo::setSaved(KvParagraph *paragraphs) {
    while (saved != nullptr) {
        KvParagraph *next = saved->IsLone() ? nullptr : saved->next();
        delete saved;
        saved = next;
    }
    saved = paragraphs;
}

// The undo list gets just the kind; position, length and saved text stay in m_textUndo, so each
// push replaces the details of the edit before. The field owns saved from here on, even when there
// is no undo list. Unless keepList is set, earlier records are cleared first.
void KvField::pushTextUndo(uint32_t kind, int32_t start, int32_t length, KvParagraph *saved, bool joined,
                           bool keepList) {
    m_textUndo.kind = kind;
    m_textUndo.start = start;
    m_textUndo.length = length;
    m_textUndo.joined = joined;
    m_textUndo.setSaved(saved);
    if (g_undoList == nullptr)
        return;
    if (!keepList)
        g_undoList->clear();
    KvUndoRecord record{};
    record.kind = kind;
    g_undoList->push(this, record);
}

// Tells whether m_textUndo still describes the newest step, which insertText() must know before it
// extends that step.
bool KvField::lastUndoIsText() {
    if (g_undoList == nullptr || g_undoList->getLastObject() != this)
        return false;
    const KvUndoRecord *record = g_undoList->getLastRecord();
    return record != nullptr && record->kind >= kUndoDeleted && record->kind <= kUndoMoved;
}

void KvField::textChanged() {
    signalPropertyChanged(kPropertyText);
    KvAutoObjectHandle held(this);
    // The insertion point follows the edit into view.
    showCursor(true);
    // The state flag stops recursion: a textChanged handler that edits the text comes back here,
    // finds the flag set and sends no second message. The handle is tested before any member is
    // read.
    if (!held.isValid() || !isLive() || getStateFlag(kKvFieldStateSendingTextChanged))
        return;
    changeState(kKvFieldStateSendingTextChanged, kKvFieldStateSendingTextChanged);
    message(g_textChangedName, nullptr);
    if (held.isValid())
        changeState(0, kKvFieldStateSendingTextChanged);
}

// Returns a new list that the caller owns. A paragraph break counts as one index. With paragraphs
// "abc" and "de" and the range 1 to 5, the first pass copies 1 to 3, e drops to 5 - 4 = 1, and the
// second copies 0 to 1, giving "bc" and "d".
KvParagraph *KvField::copyParagraphsOfRange(int32_t start, int32_t end) {
    if (m_paragraphs == nullptr || end < start)
        return nullptr;
    int32_t s = start;
    KvParagraph *paragraph = shownParagraphAt(s);
    int32_t offset = start - s;
    int32_t e = end - offset;
    KvParagraph *copies = nullptr;
    for (;;) {
        KvParagraph *copy = paragraph->copyRange(s, std::min(e, paragraph->getLength()));
        if (copy != nullptr)
            KvDLListAppend(copy, copies);
        if (e <= paragraph->getLength() || paragraph->next() == m_paragraphs)
            break;
        e -= paragraph->getLength() + 1;
        s = 0;
        paragraph = paragraph->next();
    }
    return copies;
}

// The result tells callers whether the deletion is settled: false leaves deleteCharacter() to
// remove a character itself. With force and no selection it returns true without touching the
// text.
bool KvField::deleteSelection(bool force) {
    if (m_focusedParagraph == nullptr || m_paragraphs == nullptr)
        return false;
    if (!force && m_firstSelected == nullptr)
        return false;
    if (m_firstSelected != nullptr) {
        int32_t start = 0, end = 0;
        getSelectionRange(false, start, end, true, false);
        m_firstSelected->removeEmptyBlocks(nullptr);
        // The copy has to be taken before the range is deleted. The length of 0 puts the end of
        // the step at start, so insertText() can join text typed there next to it.
        pushTextUndo(kUndoDeleted, start, 0, copyParagraphsOfRange(start, end), false);
        unselect(false, false);
        int32_t at = start;
        KvParagraph *paragraph = deleteListRange(m_paragraphs, at, end, kKvDeleteOnly);
        m_focusedParagraph = paragraph;
        paragraph->setCursor(at);
        relayout(false);
        setInsertionIndex(start);
        redrawAll();
    }
    return true;
}

void KvField::insertText(KvStringRef text) {
    if (text == nullptr || KvStringGetLength(text) == 0 || m_focusedParagraph == nullptr)
        return;
    m_textChanged = true;
    removeCursor();
    deleteSelection(false);
    if (g_composing)
        deleteComposition();
    if (m_focusedParagraph == nullptr)
        return;
    int32_t c = getInsertionIndex();
    KvParagraph *edited = m_focusedParagraph;
    // Asked before the text goes in, because relayoutEdited() is told the state from before the
    // edit.
    bool indexWasCurrent = paragraphIndexIsCurrent();
    bool split = edited->insertTextWithBreaks(text);
    int32_t e = c + int32_t(KvStringGetLength(text));
    if (g_composing)
        recordComposition(c, e - c);
    // A closed field keeps the new text but is not laid out, and leaves here without an undo step
    // or a message.
    if (m_openCount == 0)
        return;
    if (split)
        relayout(false);
    else
        relayoutEdited(edited, indexWasCurrent);
    setInsertionIndex(e);
    redrawAll();
    // Composed text is not typed yet: no undo step, no notice.
    if (g_composing) {
        showCursor(true);
        return;
    }
    // Typing "a" at 5 records start 5, length 1; "b" at 6 matches 5 + 1 and makes the length 2.
    // After a selection deleted at 5 the length is 0, so typing at 5 matches too: the step turns
    // into kUndoInserted with the deleted text still in saved, and one undo swaps it back.
    if (lastUndoIsText() && (m_textUndo.kind == kUndoDeleted || m_textUndo.kind == kUndoInserted) &&
        m_textUndo.start + m_textUndo.length == c) {
        // Typing on where the last edit ended extends it.
        m_textUndo.kind = kUndoInserted;
        m_textUndo.length += e - c;
    } else {
        pushTextUndo(kUndoInserted, c, e - c, nullptr, false);
    }
    textChanged();
}

void KvField::deleteCharacter(bool backward) {
    if (m_focusedParagraph == nullptr)
        return;
    removeCursor();
    if (!deleteSelection(false)) {
        KvParagraph *paragraph = m_focusedParagraph;
        paragraph->removeEmptyBlocks(nullptr);
        int32_t cursor = std::clamp(paragraph->getCursor(), 0, paragraph->getLength());
        int32_t index = getInsertionIndex();
        if (backward ? cursor > 0 : cursor < paragraph->getLength()) {
            // A surrogate pair goes as one character.
            int32_t from = backward ? cursor - 1 : cursor, to = backward ? cursor : cursor + 1;
            if (backward && from > 0 && IsLowSurrogate(paragraph->getCharAt(from)) &&
                IsHighSurrogate(paragraph->getCharAt(from - 1)))
                from--;
            if (!backward && to < paragraph->getLength() && IsHighSurrogate(paragraph->getCharAt(from)) &&
                IsLowSurrogate(paragraph->getCharAt(to)))
                to++;
            // Moves the text index back by what is removed before the cursor: with index 10,
            // cursor 4 and a pair before it, from is 2 and start is 8. Going forward, start is
            // index.
            int32_t start = index - (cursor - from);
            pushTextUndo(kUndoDeleted, start, 0, paragraph->copyRange(from, to), false);
            bool indexWasCurrent = paragraphIndexIsCurrent();
            paragraph->deleteRange(from, to, kKvDeleteLeavePlainRun);
            paragraph->setCursor(from);
            relayoutEdited(paragraph, indexWasCurrent);
            setInsertionIndex(start);
        } else {
            bool atEdge = backward ? paragraph == m_paragraphs : paragraph->next() == m_paragraphs;
            // Nothing at the very start or end of the text, undo left as it was.
            if (atEdge)
                return;
            // The earlier paragraph survives and takes in the later one, so the top and focused
            // paragraphs are pointed at it before the join. The break sits one index before the
            // cursor going backward and at the cursor going forward.
            KvParagraph *joining = backward ? paragraph->prev() : paragraph;
            int32_t joinAt = backward ? index - 1 : index;
            if (m_topParagraph == joining->next())
                m_topParagraph = joining;
            m_focusedParagraph = joining;
            joining->join(joining->getLength() != 0);
            pushTextUndo(kUndoDeleted, joinAt, 0, nullptr, true);
            relayout(false);
            setInsertionIndex(joinAt);
        }
    }
    redrawAll();
    m_textChanged = true;
    textChanged();
}

void KvField::returnKey() {
    if (m_focusedParagraph == nullptr)
        return;
    removeCursor();
    if (!deleteSelection(false))
        m_focusedParagraph->removeEmptyBlocks(nullptr);
    int32_t index = getInsertionIndex();
    KvParagraph *second = m_focusedParagraph->splitAtCursor();
    if (second == nullptr)
        return;
    m_focusedParagraph->setSelection(kKvParagraphNoIndex, kKvParagraphNoIndex);
    relayout(false);
    // The new break takes one index, so Return at 3 leaves the insertion point at 4, the start of
    // the second half.
    setInsertionIndex(index + 1);
    redrawAll();
    m_textChanged = true;
    textChanged();
}

// Scripts get the key first, and a normal status means a handler took it. An unlocked field with
// tab stops then types a tab; otherwise the card moves the focus, backward with Shift.
void KvField::tabKey(KvStringRef text) {
    KvAutoObjectHandle held(this);
    KvEngineStatus status = messageWithValue(g_tabKeyName, text != nullptr ? text : kKvEmptyString);
    if (status == kKvEngineStatusNormal || !held.isValid())
        return;
    if (getFlag(kKvFieldFlagTabStops) && !getFlag(kKvFieldFlagLockText)) {
        KvAutoString tab;
        if (KvStringCreateWithCString("\t", tab.OutRef()))
            insertText(tab);
        return;
    }
    if (KvCard *card = CurrentCardOf(this)) {
        if (g_lastModifiers & kModifierShift)
            card->takeFocusPrevious(false);
        else
            card->takeFocusNext(false);
    }
}

// Pushes no undo step and does no layout, so the caller must lay out afterwards. The selection is
// dropped first so that it does not point into paragraphs being deleted.
void KvField::deleteRangeUnselected(int32_t start, int32_t end) {
    unselect(false, false);
    int32_t at = start;
    m_focusedParagraph = deleteListRange(m_paragraphs, at, end, kKvDeleteOnly);
    m_focusedParagraph->setCursor(at);
}

// Splits at the insertion point, puts copies between the halves, then joins the outer ones.
// Inserting "X" and "Y" into "ab" at 1 gives a, X, Y, b and then "aX" and "Yb". The caller keeps
// its list, which lets undo() go on using the saved text afterwards.
void KvField::insertParagraphs(KvParagraph *paragraphs) {
    if (m_focusedParagraph == nullptr || paragraphs == nullptr)
        return;
    if (m_firstSelected != nullptr) {
        int32_t start = 0, end = 0;
        getSelectionRange(false, start, end, true, false);
        deleteRangeUnselected(start, end);
    }
    int32_t index = getInsertionIndex();
    KvParagraph *first = m_focusedParagraph;
    KvParagraph *second = first->splitAtCursor();
    if (second == nullptr)
        return;
    KvParagraphEach(paragraphs, [this, second](KvParagraph *paragraph) {
        auto *copy = new (std::nothrow) KvParagraph(*paragraph);
        if (copy == nullptr)
            return;
        copy->setParent(this);
        copy->open(getFont());
        KvDLListInsertBefore(copy, second);
    });
    first->join(first->getLength() != 0);
    // When a single paragraph was inserted, the first join has already merged it, so
    // second->prev() is first and the text ends up in one paragraph.
    second->prev()->join(true);
    relayout(false);
    setInsertionIndex(index + KvParagraphListLength(paragraphs));
    redrawAll();
    m_textChanged = true;
}

void KvField::typeText(KvStringRef text) {
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    if (length == 0)
        return;
    KvAutoObjectHandle held(this);
    if (KvObjectHandleGet(g_activeField) == this)
        unselect(false, false);
    KvAutoString kept;
    if (!KvStringCreateMutable(length, kept.OutRef()))
        return;
    // Short text goes key by key through keyDown and keyUp, and kept gathers the keys no handler
    // took. From 32 units on the text goes in whole with no key messages.
    if (length < 32) {
        for (uint32_t i = 0; i < length && held.isValid(); i++) {
            // A surrogate pair is one key.
            uint32_t units = IsHighSurrogate(KvStringGetCharAtIndex(text, i)) && i + 1 < length &&
                                     IsLowSurrogate(KvStringGetCharAtIndex(text, i + 1))
                                 ? 2
                                 : 1;
            KvAutoString key;
            if (!KvStringCopySubstring(text, KvIndexRange{i, units}, key.OutRef()))
                return;
            if (messageWithValue(g_keyDownName, key) != kKvEngineStatusNormal)
                KvStringAppend(kept, key);
            if (held.isValid())
                messageWithValue(g_keyUpName, key);
            i += units - 1;
        }
    } else {
        KvStringAppend(kept, text);
    }
    if (!held.isValid() || m_paragraphs == nullptr || KvStringGetLength(kept) == 0)
        return;
    if (m_focusedParagraph == nullptr)
        m_focusedParagraph = m_paragraphs;
    int32_t index = getInsertionIndex();
    KvParagraph *edited = m_focusedParagraph;
    bool indexWasCurrent = paragraphIndexIsCurrent();
    bool split = edited->insertTextWithBreaks(kept);
    m_textChanged = true;
    if (split)
        relayout(false);
    else
        relayoutEdited(edited, indexWasCurrent);
    setInsertionIndex(index + int32_t(KvStringGetLength(kept)));
    redrawAll();
}

// The details come from m_textUndo, not from the record, which just gets the resulting kind
// written back.
void KvField::undo(KvUndoRecord &x_record) {
    if (x_record.kind < kUndoDeleted || x_record.kind > kUndoMoved) {
        KvControl::undo(x_record);
        return;
    }
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    TextUndo &u = m_textUndo;
    switch (u.kind) {
    case kUndoDeleted:
        if (u.saved != nullptr) {
            setInsertionIndex(u.start);
            insertParagraphs(u.saved);
            selectRange(u.start, u.start + KvParagraphListLength(u.saved), false, false);
            u.kind = kUndoDeletedAfterUndo;
        } else if (u.joined) {
            int32_t at = u.start;
            KvParagraph *paragraph = shownParagraphAt(at);
            paragraph->split(at);
            relayout(false);
            selectRange(u.start, u.start + 1, false, false);
        }
        break;
    case kUndoDeletedAfterUndo: {
        deleteRangeUnselected(u.start, u.start + KvParagraphListLength(u.saved));
        relayout(false);
        setInsertionIndex(u.start);
        u.kind = kUndoDeleted;
        break;
    }
    // Swaps typed text with what it replaced. With "cat" typed over "dog" at 4, removed is "cat",
    // "dog" goes back in, length is 3 and saved becomes "cat"; the next undo swaps them again.
    case kUndoInserted: {
        KvParagraph *removed = u.length > 0 ? copyParagraphsOfRange(u.start, u.start + u.length) : nullptr;
        deleteRangeUnselected(u.start, u.start + u.length);
        relayout(false);
        setInsertionIndex(u.start);
        if (u.saved != nullptr) {
            insertParagraphs(u.saved);
            u.length = KvParagraphListLength(u.saved);
            selectRange(u.start, u.start + u.length, false, false);
        } else {
            u.length = 0;
        }
        // Comes last because it frees the list that insertParagraphs() has just copied from.
        u.setSaved(removed);
        break;
    }
    case kUndoMoved: {
        // The moved text goes back where it came from; undoing again moves
        // it once more.
        KvParagraph *moved = u.length > 0 ? copyParagraphsOfRange(u.start, u.start + u.length) : nullptr;
        deleteRangeUnselected(u.start, u.start + u.length);
        relayout(false);
        // The swap comes after the deletion, so oldStart is taken as an index into the text
        // without the moved piece.
        std::swap(u.start, u.oldStart);
        setInsertionIndex(u.start);
        u.length = 0;
        if (u.saved != nullptr) {
            insertParagraphs(u.saved);
            u.length = KvParagraphListLength(u.saved);
            selectRange(u.start, u.start + u.length, false, false);
        }
        u.setSaved(moved);
        break;
    }
    default:
        break;
    }
    x_record.kind = u.kind;
    relayout(false);
    redrawAll();
    m_textChanged = true;
    textChanged();
}
