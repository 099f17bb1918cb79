// A field's text per card: finding a card's record, showing it when the
// field opens on a card (overlapping opens included), handing it back on
// close, the sharedText swap, and the card-data slots through which card
// copies, pastes and deletions move text between cards.
#include <new>

#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_string_index.h"

namespace {

// Keeps a field's text in one record per card, in a circular list whose head is the record on
// screen while the field is open. Showing a card moves its record to the front and opens its
// paragraphs as m_paragraphs; from then on that chain is the live text, and it is handed back to
// the record on close, copy or swap. Id 0 stands for shared text. When a second card opens the
// field before the first closes, the first text and its view wait in the m_saved members. Scroll
// positions lie in a separate list under the same ids.
KvStack *StackOf(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// Answers 0 when there is no stack or no current card, which is also the id of shared text.
uint32_t CurrentCardId(KvObject *object) {
    KvStack *stack = StackOf(object);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr ? card->getId() : 0;
}

// The list is circular, so the head is counted before it is compared: a single record gives 1, an
// empty list 0.
uint32_t CountRecords(KvCardData *head) {
    uint32_t count = 0;
    KvCardData *record = head;
    if (record == nullptr)
        return 0;
    do {
        count++;
        record = record->next();
    } while (record != head);
    return count;
}

} // namespace

// Shared text overrides the card asked for. A new record is appended, not put in front, because
// the head marks the shown text. The answer is null when nothing is found without create, or when
// allocation fails.
KvCardData *KvField::findCardData(KvCardData *&x_list, uint32_t cardId, bool create) {
    if (getFlag(kKvFieldFlagSharedText))
        cardId = 0;
    KvCardData *record = KvCardDataFind(x_list, cardId);
    if (record == nullptr && create) {
        record = new (std::nothrow) KvCardData(cardId);
        if (record != nullptr)
            KvDLListAppend(record, x_list);
    }
    return record;
}

// The live chain goes before the records while the field is open. With card 12 shown and text not
// shared, ids 0 and 12 both give m_paragraphs, while 15 goes to its record, which is created if it
// has none; so even a read can lengthen the list.
KvParagraph *KvField::getCardParagraphs(uint32_t cardId) {
    bool shared = getFlag(kKvFieldFlagSharedText);
    if (shared)
        cardId = 0;
    if (m_openCount > 0 && m_paragraphs != nullptr && cardId == 0)
        return m_paragraphs;
    if (cardId == 0)
        cardId = CurrentCardId(this);
    if (m_openCount > 0 && m_paragraphs != nullptr && m_textRecords != nullptr && m_textRecords->getId() == cardId)
        return m_paragraphs;
    KvCardData *record = findCardData(m_textRecords, cardId, true);
    return record != nullptr ? record->getParagraphs(this) : nullptr;
}

// Puts the view at the start of m_paragraphs, which must already be the new chain. The field's
// selection ends become null, but the paragraphs' own selection state is left alone.
void KvField::resetCursorKeepingSelection() {
    m_topParagraph = m_focusedParagraph = m_paragraphs;
    m_topParagraphY = m_focusedParagraphY = m_firstSelectedY = m_topMargin;
    m_firstSelected = m_lastSelected = nullptr;
    m_hScroll = m_vScroll = 0;
}

// A scroll of 0 makes no new record, yet it overwrites an existing one, so a card scrolled back to
// the top does not reopen at its old position.
void KvField::storeScroll(KvCardData *head) {
    if (m_vScrollbar == nullptr || head == nullptr)
        return;
    KvCardData *record = KvCardDataFind(m_scrollRecords, head->getId());
    if (record == nullptr && m_vScroll != 0) {
        record = new (std::nothrow) KvCardData(head->getId());
        if (record != nullptr)
            KvDLListAppend(record, m_scrollRecords);
    }
    if (record != nullptr)
        record->setScroll(m_vScroll);
}

void KvField::showCardText() {
    // The count is read as already including this open, so above 1 means another card still shows
    // the field.
    if (m_openCount > 1 && m_paragraphs != nullptr) {
        // A card holding the field opens before the previous one closes.
        m_savedParagraphs = m_paragraphs;
        m_savedHead = m_textRecords;
        // The earlier chain stays open, so these paragraph pointers hold until showSavedCardText
        // puts them back.
        m_savedView = TextView{m_topParagraph, m_focusedParagraph, m_firstSelected, m_lastSelected, m_topParagraphY,
                               m_focusedParagraphY, m_firstSelectedY, m_hScroll, m_vScroll};
        storeScroll(m_textRecords);
        // The found range counts in the text that is about to be replaced.
        if (KvObjectHandleGet(g_foundField) == this) {
            m_foundStart = m_foundLength = 0;
            KvObjectHandleClear(g_foundField);
        }
    } else {
        m_savedParagraphs = nullptr;
        m_savedHead = nullptr;
    }
    uint32_t cardId = getFlag(kKvFieldFlagSharedText) ? 0 : CurrentCardId(this);
    KvCardData *record = findCardData(m_textRecords, cardId, true);
    if (record == nullptr)
        return;
    // Other methods recognise the shown record by its place at the head, so this must come before
    // the text is used.
    KvDLListMoveToFront(record, m_textRecords);
    m_paragraphs = record->getParagraphs(this);
    // Both opens show the same chain, as with shared text. It is already open and keeps its view;
    // forgetting the saved copy stops hideCardText from closing paragraphs still on screen.
    if (m_paragraphs == m_savedParagraphs) {
        m_savedParagraphs = nullptr;
        m_savedHead = nullptr;
        return;
    }
    KvParagraphEach(m_paragraphs, [this](KvParagraph *paragraph) {
        paragraph->setParent(this);
        paragraph->open(getFont());
    });
    m_focusedParagraph = nullptr;
    resetCursorKeepingSelection();
    relayout(true);
    if (m_vScrollbar != nullptr) {
        // The stored scroll goes in after the reset above, which set it to 0. Paragraph positions
        // move with it: a top margin of 8 and a scroll of 40 put the first paragraph at -32.
        if (KvCardData *scroll = KvCardDataFind(m_scrollRecords, record->getId())) {
            m_vScroll = scroll->getScroll();
            m_topParagraphY = m_focusedParagraphY = m_topMargin - m_vScroll;
        }
    }
}

// The count is read with this close already taken off. Above 0, another open remains and one of
// the two texts must stay; at 0 the live chain goes back to its record and the view pointers are
// dropped.
void KvField::hideCardText() {
    if (m_openCount > 0) {
        // A card drawn on its own (a snapshot) closes while the card it
        // overlapped is current again: that card's text stays shown.
        if (m_savedParagraphs != nullptr && m_savedHead != nullptr && m_savedHead->getId() == CurrentCardId(this)) {
            showSavedCardText();
            return;
        }
        // The end of an overlapping open: the previous card's text goes back.
        if (m_savedParagraphs != nullptr) {
            KvParagraphEach(m_savedParagraphs, [](KvParagraph *paragraph) { paragraph->close(); });
            if (m_savedHead != nullptr)
                m_savedHead->setParagraphs(m_savedParagraphs);
        }
        m_savedParagraphs = nullptr;
        m_savedHead = nullptr;
        return;
    }
    forgetGlobalHandles();
    KvParagraphEach(m_paragraphs, [](KvParagraph *paragraph) { paragraph->close(); });
    // Without this the record would miss the live chain, since m_paragraphs is cleared just below.
    if (m_textRecords != nullptr && m_paragraphs != nullptr)
        m_textRecords->setParagraphs(m_paragraphs);
    storeScroll(m_textRecords);
    m_paragraphs = m_topParagraph = m_focusedParagraph = nullptr;
    m_firstSelected = m_lastSelected = nullptr;
    m_savedParagraphs = nullptr;
    m_savedHead = nullptr;
}

// Needs both saved pointers set, as hideCardText checks. The text being left is closed and handed
// back, and its scroll stored, while its record is still the head; moving the saved record to the
// front first would give both to the wrong card.
void KvField::showSavedCardText() {
    KvParagraphEach(m_paragraphs, [](KvParagraph *paragraph) { paragraph->close(); });
    if (m_textRecords != nullptr && m_paragraphs != nullptr)
        m_textRecords->setParagraphs(m_paragraphs);
    storeScroll(m_textRecords);
    KvDLListMoveToFront(m_savedHead, m_textRecords);
    m_paragraphs = m_savedParagraphs;
    m_savedParagraphs = nullptr;
    m_savedHead = nullptr;
    // Layout runs before the saved view is written back, so the restored positions and scroll are
    // the ones that last. The scrollbars are updated at the end because the scroll is set directly
    // here.
    relayout(true);
    const TextView &view = m_savedView;
    m_topParagraph = view.top;
    m_focusedParagraph = view.focused;
    m_firstSelected = view.firstSelected;
    m_lastSelected = view.lastSelected;
    m_topParagraphY = view.topY;
    m_focusedParagraphY = view.focusedY;
    m_firstSelectedY = view.firstSelectedY;
    m_hScroll = view.hScroll;
    m_vScroll = view.vScroll;
    m_savedView = TextView{};
    updateScrollbars(false);
}

// Each global is cleared only when it names this field, so another field's focus, click or found
// text is left as it is.
void KvField::forgetGlobalHandles() {
    m_hasFocus = false;
    if (KvObjectHandleGet(g_clickField) == this)
        KvObjectHandleClear(g_clickField);
    if (KvObjectHandleGet(g_activeField) == this)
        KvObjectHandleClear(g_activeField);
    if (KvObjectHandleGet(g_foundField) == this) {
        m_foundStart = m_foundLength = 0;
        KvObjectHandleClear(g_foundField);
    }
    if (g_cursorField == this) {
        g_cursorField = nullptr;
        g_cursorVisible = false;
    }
}

void KvField::setSharedText(bool on) {
    if (getFlag(kKvFieldFlagSharedText) == on)
        return;
    // The id under which the shown text belongs once the flag has changed.
    uint32_t cardId = on ? 0 : CurrentCardId(this);
    // A field that shows nothing only changes its flag; its records keep their ids and text.
    if (m_openCount == 0 || m_paragraphs == nullptr || m_textRecords == nullptr) {
        changeFlags(on ? uint32_t(kKvFieldFlagSharedText) : 0u, kKvFieldFlagSharedText);
        return;
    }
    // Searches directly because findCardData goes by the flag, which still has its old value here
    // and would force id 0 when sharing is being turned off.
    KvCardData *record = KvCardDataFind(m_textRecords, cardId);
    if (record == nullptr) {
        record = new (std::nothrow) KvCardData(cardId);
        // The flag has not changed yet, so a failed allocation leaves the field as it was.
        if (record == nullptr)
            return;
        KvDLListAppend(record, m_textRecords);
    }
    changeFlags(on ? uint32_t(kKvFieldFlagSharedText) : 0u, kKvFieldFlagSharedText);
    if (record == m_textRecords)
        return;
    // The old head takes what the found record held; the found one takes the
    // shown text, so the text on screen stays.
    KvCardData *oldHead = m_textRecords;
    // With card 7 showing "A" and record 0 holding "B", turning sharing on leaves record 0 at the
    // head with "A" and record 7 with "B". Both records let go of their chains before either gets
    // a new one, so no chain ends up in two records.
    KvParagraph *held = record->getParagraphs(this);
    record->takeParagraphs();
    oldHead->takeParagraphs();
    oldHead->setParagraphs(held);
    record->setParagraphs(m_paragraphs);
    KvDLListMoveToFront(record, m_textRecords);
    relayout(true);
    resetCursorKeepingSelection();
}

// --- card data slots ----------------------------------------------------------------

KvCardData *KvField::copyCardData(uint32_t cardId, bool copy) {
    bool shared = getFlag(kKvFieldFlagSharedText);
    if (shared)
        cardId = 0;
    KvCardData *record = KvCardDataFind(m_textRecords, cardId);
    if (record == nullptr)
        return new (std::nothrow) KvCardData(cardId);
    bool shown = m_openCount > 0 && record == m_textRecords && m_paragraphs != nullptr;
    // Brings the record up to date with the live chain before it is copied or taken away.
    if (shown)
        record->setParagraphs(m_paragraphs);
    if (copy)
        return new (std::nothrow) KvCardData(*record, this);
    // Shared text belongs to the other cards too, so taking one card's data yields an empty record
    // and leaves the text here.
    if (shared)
        return new (std::nothrow) KvCardData(0);
    // The chain leaves with the record, so it is closed and the field's pointers into it are
    // dropped first.
    if (shown) {
        KvParagraphEach(m_paragraphs, [](KvParagraph *paragraph) { paragraph->close(); });
        m_paragraphs = m_topParagraph = m_focusedParagraph = nullptr;
        m_firstSelected = m_lastSelected = nullptr;
    }
    KvCardDataRemove(record, m_textRecords);
    return record;
}

// Takes one record off the front of x_records per call and either keeps or deletes it.
void KvField::replaceCardData(KvCardData *&x_records, uint32_t cardId) {
    if (x_records == nullptr)
        return;
    KvCardData *incoming = x_records;
    KvCardDataRemove(incoming, x_records);
    if (getFlag(kKvFieldFlagSharedText)) {
        // A shared field keeps its own text.
        delete incoming;
        return;
    }
    // The shown record stays at the head unless the new one replaces it.
    KvCardData *shown = m_openCount > 0 && m_paragraphs != nullptr ? m_textRecords : nullptr;
    KvCardData *old = KvCardDataFind(m_textRecords, cardId);
    bool replacingShown = old != nullptr && old == shown;
    // The new text goes on screen when it replaces the shown record or belongs to the current
    // card.
    bool showIncoming = m_openCount > 0 && (replacingShown || cardId == CurrentCardId(this));
    // Runs before the old record is deleted, since that may be the very one on screen and the
    // field must not keep pointers into it. Clearing shown also stops the last branch from moving
    // it back to the front.
    if (showIncoming && m_paragraphs != nullptr) {
        KvParagraphEach(m_paragraphs, [](KvParagraph *paragraph) { paragraph->close(); });
        if (shown != nullptr)
            shown->setParagraphs(m_paragraphs);
        m_paragraphs = m_topParagraph = m_focusedParagraph = nullptr;
        m_firstSelected = m_lastSelected = nullptr;
        shown = nullptr;
    }
    // The old record goes before the new one takes its id, so a search by id finds only one.
    if (old != nullptr) {
        KvCardDataRemove(old, m_textRecords);
        delete old;
    }
    incoming->setId(cardId);
    KvDLListInsertAtFront(incoming, m_textRecords);
    KvParagraphEach(incoming->peekParagraphs(), [this](KvParagraph *paragraph) { paragraph->setParent(this); });
    if (showIncoming) {
        m_paragraphs = incoming->getParagraphs(this);
        KvParagraphEach(m_paragraphs, [this](KvParagraph *paragraph) { paragraph->open(getFont()); });
        resetCursorKeepingSelection();
        relayout(true);
        redrawAll();
    } else if (shown != nullptr) {
        // The insertion put the new record in front; the head must again be the one on screen.
        KvDLListMoveToFront(shown, m_textRecords);
    }
}

// Deletes records of cards that no longer hold this field. Id 0 and the shown record are kept.
// With sharing on, ids 0, 5 and 9 leave just 0 when the field is closed; without sharing and
// without a stack nothing is deleted.
void KvField::purgeCardData() {
    KvStack *stack = StackOf(this);
    // The card is asked about the outermost group, not the field inside it.
    KvObject *top = this;
    while (top->getOwner() != nullptr && top->getOwner()->getType() == kKvObjectTypeGroup)
        top = top->getOwner();
    bool shared = getFlag(kKvFieldFlagSharedText);
    // Counted beforehand because removals can change the head, so reaching the head again could
    // not end the walk.
    uint32_t count = CountRecords(m_textRecords);
    KvCardData *record = m_textRecords;
    for (uint32_t i = 0; i < count; i++) {
        KvCardData *next = record->next();
        uint32_t id = record->getId();
        bool shown = m_openCount > 0 && record == m_textRecords && m_paragraphs != nullptr;
        if (id != 0 && !shown && (shared || (stack != nullptr && !stack->cardHasObject(id, top->getId())))) {
            KvCardDataRemove(record, m_textRecords);
            delete record;
        }
        record = next;
    }
}

// Keeps just the head record, which is the shown one while the field is open, and files it under
// the current card unless text is shared. It is taken off the list first so that deleting the rest
// spares it.
void KvField::resetCardData() {
    if (m_textRecords == nullptr)
        return;
    KvCardData *first = m_textRecords;
    KvCardDataRemove(first, m_textRecords);
    if (m_openCount > 0 && m_paragraphs != nullptr)
        first->setParagraphs(m_paragraphs);
    KvCardDataDeleteList(m_textRecords);
    KvParagraphEach(first->peekParagraphs(), [this](KvParagraph *paragraph) { paragraph->setParent(this); });
    if (!getFlag(kKvFieldFlagSharedText))
        first->setId(CurrentCardId(this));
    m_textRecords = first;
    if (m_openCount > 0) {
        resetCursorKeepingSelection();
        relayout(true);
    }
}

void KvField::attachTextToCard(uint32_t cardId, bool orFirst) {
    if (getFlag(kKvFieldFlagSharedText) || m_textRecords == nullptr)
        return;
    // A field copied with one card's text carries it under id 0; one copied
    // whole has the shown card's record first.
    KvCardData *record = KvCardDataFind(m_textRecords, 0);
    if (record == nullptr && orFirst)
        record = m_textRecords;
    if (record == nullptr)
        return;
    // Ids must stay unique: with records 0 and 7, attaching to card 7 deletes the old 7 and
    // renames 0 to 7.
    if (KvCardData *old = KvCardDataFind(m_textRecords, cardId); old != nullptr && old != record) {
        KvCardDataRemove(old, m_textRecords);
        delete old;
    }
    record->setId(cardId);
}

// Counts over [from, to). For paragraphs "ab" and "cde" and the range 1 to 5, the first gives "b"
// and its end, the second "cd": 4 in all.
uint32_t KvField::countCharsInCodeunits(uint32_t cardId, int32_t from, int32_t to) {
    KvParagraph *head = getCardParagraphs(cardId);
    uint32_t count = 0;
    int32_t offset = 0;
    KvParagraphEach(head, [&](KvParagraph *paragraph) {
        int32_t length = paragraph->getLength();
        int32_t start = from > offset ? from - offset : 0;
        // Negative when the range stops before this paragraph; the test of end against start then
        // skips it.
        int32_t end = to - offset < length ? to - offset : length;
        // Characters are grapheme clusters, not code units.
        KvIndexRange characters{0, 0};
        if (end > start &&
            KvStringUnmapGraphemeIndices(paragraph->peekText(), KvIndexRange{uint32_t(start), uint32_t(end - start)},
                                         characters))
            count += characters.length;
        // The paragraph end counts as one.
        if (offset + length >= from && offset + length < to)
            count++;
        offset += length + 1;
    });
    return count;
}
