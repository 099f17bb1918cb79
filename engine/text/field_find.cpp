// The field side of find, and the chunk texts that name ranges of a field's
// text: the found range, the selected functions' answers and the
// descriptions "char S to E of field N", "line L of field N" and "X,Y".
#include <algorithm>

#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_line.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_unicode.h"

namespace {

// How many paragraphs ahead of the search find's walk asks for memory.
constexpr int kScoutLead = 6;

constexpr uint32_t kModeNormal = 1;
constexpr uint32_t kModeWord = 3;
constexpr uint32_t kModeString = 5;

// KvUnichar is one UTF-16 code unit, so a code point above 0xFFFF takes a high unit followed by a
// low one. The helpers below use these two tests to keep such a pair together.
bool IsHigh(KvUnichar unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(KvUnichar unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The code point ending just before index, and the one starting at it.
KvCodepoint CodepointBefore(KvParagraph *paragraph, int32_t index) {
    // Reads index - 1 without a check, so index must be at least 1; Accepted tests f == 0 before
    // it calls.
    KvUnichar last = paragraph->getCharAt(index - 1);
    // Joins the units only when both halves are there: 0xD83D and 0xDE00 give 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. A lone surrogate comes back as it is.
    if (IsLow(last) && index >= 2 && IsHigh(paragraph->getCharAt(index - 2)))
        return 0x10000 + ((KvCodepoint(paragraph->getCharAt(index - 2)) - 0xD800) << 10) + (last - 0xDC00);
    return last;
}

KvCodepoint CodepointAt(KvParagraph *paragraph, int32_t index) {
    // index must be below the paragraph's length. Accepted and WordEnd both compare with n before
    // they call.
    KvUnichar first = paragraph->getCharAt(index);
    if (IsHigh(first) && index + 1 < paragraph->getLength() && IsLow(paragraph->getCharAt(index + 1)))
        return 0x10000 + ((KvCodepoint(first) - 0xD800) << 10) + (paragraph->getCharAt(index + 1) - 0xDC00);
    return first;
}

bool IsBreak(KvCodepoint c) { return KvUnicodeIsWhitespace(c) || KvUnicodeIsPunctuation(c); }

// Whether the occurrence at f of length L stands as the mode asks.
bool Accepted(KvParagraph *paragraph, uint32_t mode, int32_t f, int32_t L) {
    int32_t n = paragraph->getLength();
    // Only the start is tested here, so "cat" is accepted in "cats" and in "(cat)", but not in
    // "concat".
    if (mode == kModeNormal)
        return f == 0 || IsBreak(CodepointBefore(paragraph, f));
    // find has already returned for mode 0, so this takes modes 2 and 3. The front is stricter
    // than in normal mode: whitespace must stand before the match, while punctuation will do after
    // it. "cat," passes and "(cat)" does not.
    if (mode <= kModeWord)
        return (f == 0 || KvUnicodeIsWhitespace(CodepointBefore(paragraph, f))) &&
               (f + L == n || IsBreak(CodepointAt(paragraph, f + L)));
    return true;
}

// The end of the word that begins at f: the first break after its first
// character, or the paragraph's end.
int32_t WordEnd(KvParagraph *paragraph, int32_t f) {
    int32_t n = paragraph->getLength();
    // The first character is stepped over untested, so the word has at least one character even
    // when f stands on a break. A surrogate pair counts as one step of two units.
    int32_t i = f + (IsHigh(paragraph->getCharAt(f)) && f + 1 < n ? 2 : 1);
    while (i < n && !IsBreak(CodepointAt(paragraph, i)))
        i += CodepointAt(paragraph, i) > 0xFFFF ? 2 : 1;
    return std::min(i, n);
}

} // namespace

uint32_t KvField::getFieldNumber(bool &r_cardForm) {
    KvField *field = this;
    r_cardForm = false;
    KvObject *owner = field->getParent();
    uint32_t number = 0;
    // A field whose parent is a card is counted among that card's fields, whichever card is
    // current. The card form is asked for only when the stack has the kKvStackFlagHcAddressing
    // flag.
    if (owner != nullptr && owner->getType() == kKvObjectTypeCard) {
        static_cast<KvCard *>(owner)->countChildren(kKvObjectTypeField, field, number);
        KvObject *stack = field->getStack();
        r_cardForm = stack != nullptr && stack->getFlag(kKvStackFlagHcAddressing);
        return number;
    }
    // With another kind of parent the number is counted on the stack's current card. Without a
    // stack or a current card it stays 0, and r_cardForm stays false.
    KvObject *stack = field->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (card != nullptr && card->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(card)->countChildren(kKvObjectTypeField, field, number);
    return number;
}

namespace {

// Paragraph numbers from 1 of the indices (a line end belongs to the
// paragraph before it).
void LinesOf(KvParagraph *list, int32_t start, int32_t end, int32_t &r_first, int32_t &r_last) {
    r_first = r_last = 1;
    if (list == nullptr)
        return;
    int32_t offset = 0, number = 1;
    KvParagraph *paragraph = list;
    bool firstSet = false;
    for (;;) {
        int32_t lineEnd = offset + paragraph->getLength();
        if (!firstSet && start <= lineEnd) {
            r_first = number;
            firstSet = true;
        }
        if (firstSet && (end <= lineEnd + 1 || paragraph->next() == list)) {
            r_last = number;
            return;
        }
        // Reached only when start lies beyond the whole text; the last line then stands for both
        // ends.
        if (paragraph->next() == list) {
            r_first = r_last = number;
            return;
        }
        offset = lineEnd + 1;
        paragraph = paragraph->next();
        number++;
    }
}

} // namespace

bool KvField::find(KvExecutionContext &context, uint32_t cardId, uint32_t mode, KvStringRef text, bool move) {
    if (getFlag(kKvFieldFlagDontSearch) || KvStringIsEmpty(text))
        return false;
    // For an open field, m_paragraphs is put into the text records before getCardParagraphs looks
    // the list up. Keep this order.
    if (m_openCount > 0 && m_textRecords != nullptr && m_paragraphs != nullptr)
        m_textRecords->setParagraphs(m_paragraphs);
    KvParagraph *list = getCardParagraphs(cardId);
    if (list == nullptr)
        return false;
    int32_t from = 0;
    // A moving search goes on after the last match, but only if this field is the one in
    // g_foundField. A range at 10 of length 3 gives 13. Other searches begin at 0.
    if (move && m_foundLength > 0 && KvObjectHandleGet(g_foundField) == this)
        from = m_foundStart + m_foundLength;
    int32_t offset = 0;
    KvParagraph *paragraph = list;
    // The paragraph holding the starting index.
    while (from - offset > paragraph->getLength() && paragraph->next() != list) {
        offset += paragraph->getLength() + 1;
        paragraph = paragraph->next();
    }
    int32_t at = std::max(from - offset, 0);
    int32_t needle = int32_t(KvStringGetLength(text));
    // The walk is bound by fetching each paragraph and its text: a scout
    // runs some paragraphs ahead, asking for each one's node and string early.
    KvParagraph *scout = paragraph;
    // The paragraphs form a ring, so the scout wraps round in a short text and never meets a null.
    for (int i = 0; i < kScoutLead; i++)
        scout = scout->next();
    for (;;) {
        scout = scout->next();
        __builtin_prefetch(scout->next());
        __builtin_prefetch(scout->peekText());
        int32_t n = paragraph->getLength();
        // Besides skipping hopeless tails, this keeps n - at from going negative before the cast
        // to unsigned, as it would when from lies past the end of the text.
        while (at + needle <= n) {
            KvIndexRange found{0, 0};
            if (!KvStringFind(paragraph->peekText(), KvIndexRange{uint32_t(at), uint32_t(n - at)}, text,
                              KvCompareOption(context.stringOptions), found))
                break;
            int32_t f = int32_t(found.offset), L = int32_t(found.length);
            // These modes take any occurrence and only report it: neither the found range nor
            // g_foundField changes, even when move is true.
            if (mode == 0 || mode > kModeString)
                return true;
            if (!Accepted(paragraph, mode, f, L)) {
                // One unit past the rejected start, so that overlapping matches are still seen. In
                // word mode "cat" in "concat cat" is refused at 3, then searched from 4 and
                // accepted at 7.
                at = f + 1;
                continue;
            }
            if (!move)
                return true;
            // At most one field should show a found range, so the former one is cleared while
            // g_foundField still names it. When it is this field, its range is simply overwritten
            // below.
            KvField *previous = KvFieldCast(KvObjectHandleGet(g_foundField));
            if (previous != nullptr && previous != this)
                previous->clearFound();
            m_foundStart = offset + f;
            // Normal mode marks the whole word at the match: "ca" found in "cat, dog" gives a
            // length of 3, not 2. Other modes keep the matched length.
            m_foundLength = mode == kModeNormal ? WordEnd(paragraph, f) - f : L;
            KvObjectHandleAssign(g_foundField, this);
            return true;
        }
        // The search ends at the last paragraph and does not wrap to the text before from. A
        // failed search leaves the earlier found range in place.
        if (paragraph->next() == list)
            return false;
        offset += n + 1;
        paragraph = paragraph->next();
        at = 0;
    }
}

void KvField::clearFound() {
    // A length of 0 means there is no found range, so nothing needs a redraw.
    if (m_foundLength == 0)
        return;
    m_foundStart = m_foundLength = 0;
    // Another field may hold g_foundField, and its mark must survive.
    if (KvObjectHandleGet(g_foundField) == this)
        KvObjectHandleClear(g_foundField);
    if (m_openCount > 0)
        redrawAll();
}

void KvField::showFound() {
    if (m_openCount == 0 || m_paragraphs == nullptr || m_foundLength == 0)
        return;
    removeCursor();
    // shownParagraphAt works on a copy, since setInsertionIndex below still needs the middle as an
    // index into the whole field.
    int32_t middle = m_foundStart + m_foundLength / 2;
    int32_t index = middle;
    KvParagraph *paragraph = shownParagraphAt(index);
    // The paragraph's top comes to the middle of the text area when it lies
    // outside it.
    int32_t y = getParagraphY(paragraph) - m_topMargin;
    int32_t height = getVisibleTextHeight();
    // A "scrollbarDrag" handler may delete the field: nothing shows then.
    if ((y < 0 || y >= height) && !scrollBack(m_hScroll, m_vScroll + y - height / 2))
        return;
    setInsertionIndex(middle);
    redrawAll();
}

bool KvField::getFoundRange(int32_t &r_start, int32_t &r_end) const {
    // Without a found range the outputs are left untouched. Otherwise they are code unit indices
    // into the field, with r_end exclusive.
    if (m_foundLength == 0)
        return false;
    r_start = m_foundStart;
    r_end = m_foundStart + m_foundLength;
    return true;
}

bool KvField::formatCharChunk(int32_t start, int32_t end, KvStringRef &r_text, bool inCharacters) {
    if (!inCharacters) {
        // end is worked out before start is overwritten, because the second count still needs
        // start in code units. If one letter stands before a surrogate pair, the pair's units 1 to
        // 3 become characters 1 to 2, printed as "char 2 to 2".
        int32_t s = int32_t(countCharsInCodeunits(0, 0, start));
        end = s + int32_t(countCharsInCodeunits(0, start, end));
        start = s;
    }
    bool cardForm = false;
    uint32_t number = getFieldNumber(cardForm);
    return KvStringFormat(r_text, cardForm ? "char %d to %d of card field %u" : "char %d to %d of field %u",
                          start + 1, end, number);
}

bool KvField::formatLineChunk(int32_t start, int32_t end, KvStringRef &r_text) {
    int32_t first = 1, last = 1;
    LinesOf(getCardParagraphs(0), start, end, first, last);
    bool cardForm = false;
    uint32_t number = getFieldNumber(cardForm);
    const char *field = cardForm ? "card field" : "field";
    if (first == last)
        return KvStringFormat(r_text, "line %d of %s %u", first, field, number);
    return KvStringFormat(r_text, "line %d to %d of %s %u", first, last, field, number);
}

bool KvField::formatLocation(int32_t index, KvStringRef &r_text) {
    // A place on the card exists only for an open field with paragraphs; otherwise the text is
    // empty and the call still counts as done.
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return KvStringCopy(kKvEmptyString, r_text);
    KvParagraph *paragraph = shownParagraphAt(index);
    int32_t s = index, e = index, left = 0, right = 0;
    paragraph->getRangeXExtent(s, e, left, right);
    int32_t lineY = 0;
    KvLine *lines = paragraph->getLines();
    for (KvLine *line = lines; line != nullptr; line = line->next() == lines ? nullptr : line->next()) {
        // Adds up the heights of the lines above the one holding index. The last line is taken
        // even when index equals its end, as it does at the paragraph's end.
        if (index < line->getEnd() || line->next() == lines)
            break;
        lineY += KvParagraph::lineHeight(line, m_fixedLineHeight);
    }
    const KvRectangle &rect = getRect();
    int32_t border = int32_t(getBorderWidth());
    int32_t textLeft = rect.x + border + m_leftMargin - m_hScroll - 2;
    int32_t textTop = rect.y + border - 6;
    return KvStringFormat(r_text, "%d,%d", textLeft + left, textTop + getParagraphY(paragraph) + lineY);
}

bool KvField::getSelectedRange(int32_t &r_start, int32_t &r_end) {
    return getSelectionRange(false, r_start, r_end, false, false);
}

namespace {

bool TextOfForm(KvField *field, KvField::ChunkForm form, int32_t start, int32_t end, KvStringRef &r_text) {
    switch (form) {
    case KvField::kFormChunk:
        return field->formatCharChunk(start, end, r_text, false);
    case KvField::kFormLine:
        return field->formatLineChunk(start, end, r_text);
    case KvField::kFormLocation:
        // A location is a single point, so only the start of the range is used.
        return field->formatLocation(start, r_text);
    default:
        return field->exportAsPlainText(0, start, end, r_text);
    }
}

} // namespace

bool KvField::getFoundText(ChunkForm form, KvStringRef &r_text) {
    int32_t start = 0, end = 0;
    // Having no found range is not an error: the text is empty and the result is that of the copy.
    if (!getFoundRange(start, end))
        return KvStringCopy(kKvEmptyString, r_text);
    return TextOfForm(this, form, start, end, r_text);
}

bool KvField::getSelectedText(ChunkForm form, KvStringRef &r_text) {
    int32_t start = 0, end = 0;
    if (!getSelectedRange(start, end))
        return KvStringCopy(kKvEmptyString, r_text);
    return TextOfForm(this, form, start, end, r_text);
}
