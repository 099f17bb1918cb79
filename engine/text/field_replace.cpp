// Replacing a field's text: a card's whole text from a string or a
// paragraph list, and a code-unit range from plain text or paragraphs,
// keeping the field's cursors on paragraphs that still exist.
#include <algorithm>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/paragraph_index.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

// Identifies the text property in the change signal that setText and setTextRange send.
constexpr uint32_t kPropertyText = 572;
// The whole text, not a range.
constexpr int32_t kWholeText = int32_t(0x80000000u);
// One less than 0x7FFFFFFE, so a paragraph's length plus its break, which the index arithmetic
// here adds up in 32 bits, can't overflow for a single paragraph.
constexpr int32_t kMaxPiece = 0x7FFFFFFD;

// Formatted text: a blank line ends a paragraph, a single line feed is a
// space; pieces are cut at the longest a paragraph holds.
KvParagraph *FormattedToParagraphs(KvObject *owner, KvStringRef text) {
    KvAutoString flat;
    if (!KvStringMutableCopy(text, flat.OutRef()))
        return nullptr;
    uint32_t length = KvStringGetLength(flat);
    KvAutoString cut;
    if (!KvStringCreateMutable(length, cut.OutRef()))
        return nullptr;
    // "a\nb\n\nc" becomes "a b\nc". Of three line feeds in a row the first two end the paragraph
    // and the third turns into a space that starts the next one. A single feed at the very end
    // also becomes a space.
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar unit = KvStringGetCharAtIndex(flat, i);
        if (unit == '\n' && i + 1 < length && KvStringGetCharAtIndex(flat, i + 1) == '\n') {
            KvStringAppendChar(cut, '\n');
            i++;
        } else {
            KvStringAppendChar(cut, unit == '\n' ? KvUnichar(' ') : unit);
        }
    }
    return KvField::textToParagraphs(owner, cut);
}

// Cuts each overlong paragraph repeatedly, going on with the piece split returns until it is short
// enough. After one failure the remaining paragraphs are skipped and the list is left partly cut,
// so the caller has to delete it.
bool SplitLongPieces(KvParagraph *head) {
    bool ok = true;
    KvParagraphEach(head, [&ok](KvParagraph *paragraph) {
        for (KvParagraph *p = paragraph; ok && p->getLength() > kMaxPiece;)
            if ((p = p->split(kMaxPiece)) == nullptr)
                ok = false;
    });
    return ok;
}

// Gives 0 when the field has no stack or the stack has no current card.
uint32_t CurrentCardId(KvObject *object) {
    KvObject *stack = object->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr ? card->getId() : 0;
}

} // namespace

// Deletes from x_start to end, both counted over the whole list with one unit for each paragraph
// break. Returns the paragraph where the deletion began and rewrites x_start as the offset inside
// it, so callers that need the list position must work it out again.
KvParagraph *KvField::deleteListRange(KvParagraph *&x_list, int32_t &x_start, int32_t end, uint32_t mode) {
    int32_t absolute = std::max(x_start, 0);
    int32_t start = absolute;
    // replaceRange clears m_paragraphs before it calls here, so a list it took from the screen
    // goes through the plain walk below.
    bool shown = x_list == m_paragraphs;
    KvParagraph *paragraph = shown ? shownParagraphAt(start) : indexToParagraph(x_list, start);
    int32_t offset = 0;
    if (shown)
        offset = shownParagraphStart(paragraph);
    else
        for (KvParagraph *p = x_list; p != paragraph; p = p->next())
            offset += p->getLength() + 1;
    // Past the text, start and end meet at its end.
    if (absolute > offset + paragraph->getLength())
        end = offset + start;
    // An end before the start becomes an empty range, which returns early with nothing deleted but
    // x_start already converted.
    int32_t relativeEnd = std::max(end - offset, start);
    x_start = start;
    if (start >= relativeEnd)
        return paragraph;
    int32_t length = paragraph->getLength();
    // With "abc" and "def", start 2 and end 5, this removes "c". The break accounts for one more
    // unit, remaining is 5 - 3 - 1 = 1, the loop removes "d", and the join leaves "abef".
    paragraph->deleteRange(start, std::min(relativeEnd, length), mode);
    if (relativeEnd <= length)
        return paragraph;
    // Units to delete at the start of the following paragraphs.
    int32_t remaining = relativeEnd - length - 1;
    // Stops before wrapping round to the head. If the range reaches past the last paragraph, all
    // the following ones are removed and no join is needed.
    while (paragraph->next() != x_list) {
        KvParagraph *next = paragraph->next();
        // The next paragraph disappears either by deletion or by the join, so pointers to it are
        // moved first. The selection is dropped as a pair, since one end without the other has no
        // meaning.
        if (m_topParagraph == next)
            m_topParagraph = paragraph;
        if (m_focusedParagraph == next)
            m_focusedParagraph = paragraph;
        if (m_firstSelected == next || m_lastSelected == next)
            m_firstSelected = m_lastSelected = nullptr;
        // Strictly greater, because the range must also cover the paragraph's own break for it to
        // go whole. When remaining equals its length, its text is emptied and the break after it
        // survives.
        if (remaining > next->getLength()) {
            remaining -= next->getLength() + 1;
            KvDLListRemove(next, x_list);
            delete next;
            continue;
        }
        next->deleteRange(0, remaining, kKvDeleteOnly);
        paragraph->join(paragraph->getLength() != 0);
        break;
    }
    return paragraph;
}

// A negative index stays in the first paragraph and comes back as 0.
KvParagraph *KvField::indexToParagraph(KvParagraph *paragraphs, int32_t &x_index) {
    int32_t end = x_index;
    KvParagraph *paragraph = indexToParagraph(paragraphs, x_index, end);
    x_index = std::max(x_index, 0);
    return paragraph;
}

// Finds the paragraph holding x_start and makes both positions relative to it. x_end may lie
// beyond that paragraph, or be negative if it came before x_start.
KvParagraph *KvField::indexToParagraph(KvParagraph *paragraphs, int32_t &x_start, int32_t &x_end) {
    KvParagraph *paragraph = paragraphs;
    if (paragraph == nullptr)
        return nullptr;
    // An index equal to the length stays here, before the break: with two paragraphs of length 3,
    // index 3 is the end of the first and index 4 is offset 0 of the second.
    while (x_start > paragraph->getLength()) {
        if (paragraph->next() == paragraphs) {
            // Past the last paragraph both positions collapse to its end.
            x_start = x_end = paragraph->getLength();
            break;
        }
        int32_t step = paragraph->getLength() + 1;
        x_start -= step;
        // Subtracted in 64 bits and held at INT32_MIN, since a very low end would otherwise
        // overflow as the steps add up.
        x_end = int32_t(std::max<int64_t>(int64_t(x_end) - step, INT32_MIN));
        paragraph = paragraph->next();
    }
    return paragraph;
}

// A null list means the field's shown one. The walk counts a break after the last paragraph too,
// so "abc" and "def" give 8, one past the last text position.
int32_t KvField::getParagraphsLength(KvParagraph *paragraphs) {
    KvParagraph *head = paragraphs != nullptr ? paragraphs : m_paragraphs;
    KvParagraphIndex *index = head == m_paragraphs ? currentParagraphIndex() : nullptr;
    if (index != nullptr)
        return int32_t(std::min<int64_t>(index->totalLength(), 0x7FFFFFFF));
    int64_t total = 0;
    KvParagraphEach(head, [&total](KvParagraph *paragraph) { total += paragraph->getLength() + 1; });
    return int32_t(std::min<int64_t>(total, 0x7FFFFFFF));
}

bool KvField::setText(uint32_t cardId, KvStringRef text, bool formatted) {
    m_textChanged = false;
    // This clearing precedes the conversion, so if that fails the text is unchanged but the undo
    // entry, found range and selection are already gone.
    if (m_openCount > 0) {
        if (g_undoList != nullptr && g_undoList->getLastObject() == this)
            g_undoList->clear();
        m_foundStart = m_foundLength = 0;
        if (KvObjectHandleGet(g_foundField) == this)
            KvObjectHandleClear(g_foundField);
        if (m_textRecords != nullptr && m_paragraphs != nullptr)
            m_textRecords->setParagraphs(m_paragraphs);
        unselect(false, true);
    }
    KvParagraph *paragraphs = formatted ? FormattedToParagraphs(this, text) : textToParagraphs(this, text);
    if (paragraphs == nullptr)
        return false;
    // The list still belongs to this method here; setParagraphs takes it over below.
    if (!SplitLongPieces(paragraphs)) {
        KvParagraphListDelete(paragraphs);
        return false;
    }
    setParagraphs(paragraphs, cardId, false);
    signalPropertyChanged(kPropertyText);
    return true;
}

void KvField::setParagraphs(KvParagraph *paragraphs, uint32_t cardId, bool keepAttributes) {
    replaceRange(paragraphs, cardId, kWholeText, kWholeText, keepAttributes);
}

KvCardData *KvField::textRecordOf(uint32_t cardId) {
    bool shared = getFlag(kKvFieldFlagSharedText);
    bool showing = m_openCount > 0 && m_paragraphs != nullptr && m_textRecords != nullptr;
    // While the field shows text, the first record is the one on screen, so 0, its own id, or
    // shared text all lead to it without a search.
    if (showing && (shared || cardId == 0 || cardId == m_textRecords->getId()))
        return m_textRecords;
    return findCardData(m_textRecords, shared ? 0 : cardId == 0 ? CurrentCardId(this) : cardId, true);
}

// For the record on screen the live list is m_paragraphs, so edits must start from that and not
// from the record.
KvParagraph *KvField::textOfRecord(KvCardData *record) {
    bool shown = m_openCount > 0 && m_paragraphs != nullptr && record == m_textRecords;
    return shown ? m_paragraphs : record->getParagraphs(this);
}

// Takes ownership of the new paragraphs: they are linked into the text or deleted on every path.
// Both positions must equal kWholeText to replace everything; otherwise a negative start counts as
// 0.
void KvField::replaceRange(KvParagraph *paragraphs, uint32_t cardId, int32_t start, int32_t end,
                           bool keepAttributes) {
    if (paragraphs == nullptr)
        return;
    KvCardData *record = textRecordOf(cardId);
    KvParagraph *current = record == nullptr ? nullptr : textOfRecord(record);
    if (current == nullptr) {
        KvParagraphListDelete(paragraphs);
        return;
    }
    bool shown = m_openCount > 0 && m_paragraphs != nullptr && current == m_paragraphs;
    if (shown) {
        // Shown paragraphs are closed before the list is changed and opened again at the end. The
        // pointers into it are cleared because their paragraphs may be deleted.
        KvParagraphEach(m_paragraphs, [](KvParagraph *paragraph) { paragraph->close(); });
        m_paragraphs = m_topParagraph = m_focusedParagraph = nullptr;
        m_firstSelected = m_lastSelected = nullptr;
    }
    KvParagraph *result = paragraphs;
    if (start != kWholeText || end != kWholeText) {
        // The range goes, and the list is linked between the two halves.
        record->takeParagraphs();
        result = current;
        int32_t at = std::max(start, 0);
        KvParagraph *from = deleteListRange(result, at, std::max(end, at), kKvDeleteOnly);
        // Replacing 1 to 3 of "abcd" with "X" and "Y" leaves "ad", splits it into "a" and "d",
        // links to "a", "X", "Y", "d", and joins the seams into "aX" and "Yd".
        KvParagraph *second = from->split(at);
        if (second == nullptr) {
            KvParagraphListDelete(paragraphs);
        } else {
            for (KvParagraph *p = paragraphs; p != nullptr;) {
                // The successor is read before Unlink changes the links. The last paragraph left
                // is alone in its ring, which ends the loop.
                KvParagraph *next = p->IsLone() ? nullptr : p->next();
                p->Unlink();
                p->setParent(this);
                KvDLListInsertBefore(p, second);
                p = next;
            }
            KvParagraphNoteEdit();
            from->join(keepAttributes || from->getLength() != 0);
            from->mergeBlocks();
            // Must be looked up after the first join. A single new paragraph has by then been
            // absorbed into from, and prev gives that merged paragraph.
            KvParagraph *last = second->prev();
            last->join(true);
            last->mergeBlocks();
        }
    } else {
        // The record lets go of the old list before it is deleted, so it never points at freed
        // paragraphs.
        record->takeParagraphs();
        KvParagraphListDelete(current);
    }
    record->setParagraphs(result);
    if (shown) {
        m_paragraphs = result;
        KvParagraphEach(m_paragraphs, [this](KvParagraph *paragraph) {
            paragraph->setParent(this);
            paragraph->open(getFont());
        });
        resetCursorKeepingSelection();
        relayout(true);
        redrawAll();
    } else {
        KvParagraphEach(result, [this](KvParagraph *paragraph) { paragraph->setParent(this); });
    }
}

// Edits the existing list in place, unlike setText, which swaps the list. A card without
// paragraphs counts as success.
bool KvField::setTextRange(uint32_t cardId, int32_t start, int32_t end, KvStringRef text, bool keepUndo,
                           uint32_t deleteMode) {
    m_textChanged = false;
    if (!keepUndo && g_undoList != nullptr)
        g_undoList->clear();
    KvParagraph *list = getCardParagraphs(cardId);
    if (list == nullptr)
        return true;
    bool shown = m_openCount > 0 && list == m_paragraphs;
    if (shown && m_focusedParagraph != nullptr) {
        m_foundStart = m_foundLength = 0;
        if (KvObjectHandleGet(g_foundField) == this)
            KvObjectHandleClear(g_foundField);
        unselect(false, true);
        removeCursor();
        m_focusedParagraph->setSelection(kKvParagraphNoIndex, kKvParagraphNoIndex);
    }
    // This value means append. The length is one past the last position, and deleteListRange
    // brings it back to the end of the text with an empty range.
    if (start == 0x7FFFFFFF)
        start = getParagraphsLength(list);
    // Saved because the next call rewrites start as an offset inside the returned paragraph.
    int32_t absolute = std::max(start, 0);
    KvParagraph *paragraph = deleteListRange(list, start, std::max(end, absolute), deleteMode);
    int32_t offset = 0;
    if (list == m_paragraphs)
        offset = shownParagraphStart(paragraph);
    else
        for (KvParagraph *p = list; p != paragraph; p = p->next())
            offset += p->getLength() + 1;
    paragraph->setCursor(start);
    if (KvStringGetLength(text) != 0)
        paragraph->insertTextWithBreaks(text);
    if (shown) {
        // Replacing 5 to 6 of "abc", "def" with "XY" gives offset 4, start 1 and index 4 + 1 + 2 =
        // 7, just after the "Y" of "dXYf".
        int32_t index = offset + start + int32_t(KvStringGetLength(text));
        relayout(false);
        setInsertionIndex(index);
        redrawAll();
    }
    signalPropertyChanged(kPropertyText);
    return true;
}
