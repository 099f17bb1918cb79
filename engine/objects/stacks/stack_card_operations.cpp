// Operations on a stack's cards as a whole: showing them in turn, sorting
// them by a key, finding text on them and marking them. Keys and conditions
// are evaluated with each card in the current-card slot, without card
// messages; the card that was current is put back before anything is sent.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_sort.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"

namespace {

// Find modes whose text is split into words.
enum : uint32_t {
    kFindNormal = 1,
    kFindWords = 3,
    kFindCharacters = 4,
};

// Cards form a ring in which the last leads to the first, so the walks here stop on reaching their
// starting card again, not on null.
KvCard *NextCard(KvCard *card) { return static_cast<KvCard *>(card->Next()); }

uint32_t CountCards(KvCard *first) {
    if (first == nullptr)
        return 0;
    uint32_t count = 0;
    KvCard *card = first;
    do {
        count += 1;
        card = NextCard(card);
    } while (card != first);
    return count;
}

// The default stack for the length of a walk.
class DefaultStackFor {
public:
    explicit DefaultStackFor(KvObject *stack) : m_previous(KvObjectHandleGet(g_defaultStack)) {
        KvObjectHandleAssign(g_defaultStack, stack);
    }
    // If the previous default stack was deleted during the walk, the global is left as it is.
    ~DefaultStackFor() {
        if (m_previous.isValid())
            KvObjectHandleAssign(g_defaultStack, m_previous.get());
    }
    DefaultStackFor(const DefaultStackFor &) = delete;
    DefaultStackFor &operator=(const DefaultStackFor &) = delete;

private:
    // A handle and not a pointer, because scripts run during the walk may delete that stack.
    KvAutoObjectHandle m_previous;
};

class SuppressErrors {
public:
    // A counter, so scopes can nest: errors stay suppressed until the outermost one ends.
    SuppressErrors() { g_errorSuppressCount += 1; }
    ~SuppressErrors() { g_errorSuppressCount -= 1; }
    SuppressErrors(const SuppressErrors &) = delete;
    SuppressErrors &operator=(const SuppressErrors &) = delete;
};

} // namespace

// Frees what splitFindText handed out: the strings and the array that holds them.
void KvStackReleaseFindWords(KvStringRef *words, uint32_t count) {
    for (uint32_t i = 0; i < count; i += 1)
        KvValueRelease(words[i]);
    KvMemoryDeallocateArray(words);
}

// Returns false only when the abort key stops the walk. A zero count, no current card or a stack
// deleted by a handler all return true.
bool KvStack::showCards(uint32_t count) {
    if (count == 0 || m_currentCard == nullptr)
        return true;
    // The stack's marked-only state is off during the walk and put back afterwards; matchesFilter
    // is given the saved value instead.
    bool markedOnly = getStateFlag(kKvStackStateMarkedCardsOnly);
    clearMarkedCardsOnly();
    // Showing a card runs handlers that may delete this stack, so the handle is tested before a
    // member is touched again.
    KvAutoObjectHandle self(this);
    bool finished = true;
    uint32_t sinceShown = 0;
    uint32_t round = CountCards(m_cards);
    // The walk passes over cards the filter skips; only a shown card runs
    // messages, and the walk goes on from whatever is current after them.
    KvCard *cursor = m_currentCard;
    while (count > 0 && m_currentCard != nullptr) {
        // The walk starts after the current card. With five cards, the second current, cards 1 and
        // 4 marked, marked-only on and a count of 2, it passes 3, shows 4, passes 5 and shows 1.
        cursor = NextCard(cursor);
        if (cursor->matchesFilter(0, markedOnly)) {
            setCurrentCard(cursor);
            count -= 1;
            sinceShown = 0;
        } else {
            sinceShown += 1;
        }
        if (!self.isValid())
            return true;
        // A handler may have gone elsewhere, so the cursor is reset after a shown card. After a
        // skipped one it keeps its place, or the walk would never get past that card.
        if (sinceShown == 0)
            cursor = m_currentCard;
        if (g_screen != nullptr && g_screen->getAbortKey()) {
            finished = false;
            break;
        }
        // Handlers may unmark or delete cards: a whole round that shows
        // nothing ends the walk.
        if (sinceShown >= round) {
            // Handlers may also have added cards, so the ring is counted again before the walk
            // gives up.
            round = CountCards(m_cards);
            if (sinceShown >= round)
                break;
        }
    }
    if (markedOnly)
        setMarkedCardsOnly();
    return finished;
}

// Evaluates the key once for each card taking part, relinks the ring in sorted order and goes to
// the first card. A missing key or current card returns false without touching the status; later
// failures set it to error.
bool KvStack::sortCards(KvExecutionContext &context, uint32_t direction, uint32_t type, KvExpressionNode *key,
                        bool markedOnly) {
    if (key == nullptr || m_currentCard == nullptr)
        return false;
    // Must come before the count: while a background is edited, m_cards holds only the temporary
    // card.
    stopEditingBackground();
    DefaultStackFor defaultStack(this);
    // Both arrays get room for all cards, since either may need it: with markedOnly and no card
    // marked, each one lands in the unmarked array.
    uint32_t total = CountCards(m_cards);
    KvSortItem *items = nullptr;
    KvCard **unmarked = nullptr;
    if (!KvMemoryNewArray(total, items) || !KvMemoryNewArray(total, unmarked)) {
        KvMemoryDeallocateArray(items);
        context.status = kKvEngineStatusError;
        return false;
    }
    uint32_t count = 0;
    uint32_t unmarkedCount = 0;
    KvCard *start = m_currentCard;
    {
        SuppressErrors quiet;
        // The walk starts at the current card, which decides the order met. For cards A B C D with
        // C current and B and C marked, the items are C, B and the unmarked cards are D, A, so D
        // and A end up last in that order.
        KvCard *card = start;
        do {
            if (markedOnly && !card->isMarked()) {
                unmarked[unmarkedCount++] = card;
            } else {
                m_currentCard = card;
                if (!KvStringsAddSortItem(context, items, count, type, nullptr, key, card)) {
                    m_currentCard = start;
                    KvStringsReleaseSortItems(items, count);
                    KvMemoryDeallocateArray(items);
                    KvMemoryDeallocateArray(unmarked);
                    context.status = kKvEngineStatusError;
                    return false;
                }
                // An error in one card's key must not carry over to the next card or to the end of
                // the sort.
                context.status = kKvEngineStatusNormal;
            }
            card = NextCard(card);
        } while (card != start);
    }
    // The current card goes back before anything can send a message.
    m_currentCard = start;
    // Fewer than two items count as sorted, so the unmarked cards are still moved behind a single
    // marked one.
    bool sorted = count < 2 || KvStringsSortItems(items, count, direction, type, KvCompareOption(context.stringOptions));
    if (sorted) {
        // Rebuilt in item order; unmarked cards follow in the order met.
        for (uint32_t i = 0; i < count; i += 1) {
            KvCard *card = static_cast<KvCard *>(items[i].payload);
            // Moving each card to the end in turn yields the item order. For ring A B C and items
            // C, A, B the ring becomes A B C, then B C A, then C A B. Every card is in one of the
            // two arrays, so none is left in front.
            KvDLListRemove(card, m_cards);
            KvDLListAppend(card, m_cards);
        }
        for (uint32_t i = 0; i < unmarkedCount; i += 1) {
            KvDLListRemove(unmarked[i], m_cards);
            KvDLListAppend(unmarked[i], m_cards);
        }
    }
    KvStringsReleaseSortItems(items, count);
    KvMemoryDeallocateArray(items);
    KvMemoryDeallocateArray(unmarked);
    if (!sorted) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // Going to the first card may run handlers that delete the stack, hence the test before the
    // title is touched.
    KvAutoObjectHandle self(this);
    setCurrentCard(m_cards);
    if (self.isValid())
        dirtyWindowTitle();
    context.status = kKvEngineStatusNormal;
    return true;
}

// On success the caller owns at least one word and frees the array with KvStackReleaseFindWords.
// On failure the callers free nothing, so this method must clean up after itself.
bool KvStack::splitFindText(KvStringRef text, uint32_t mode, KvStringRef *&r_words, uint32_t &r_count) {
    r_words = nullptr;
    r_count = 0;
    uint32_t length = KvStringGetLength(text);
    bool split = mode == kFindNormal || mode == kFindWords || mode == kFindCharacters;
    // Words need at least one space between them, so this is the most there can be: "a b c" has
    // length 5 and 5 / 2 + 1 = 3 words. Empty text still gets one slot for the fallback below.
    uint32_t capacity = split ? length / 2 + 1 : 1;
    if (!KvMemoryNewArray(capacity, r_words))
        return false;
    if (split) {
        uint32_t i = 0;
        while (i < length) {
            while (i < length && KvUnicodeIsWhitespace(KvStringGetCharAtIndex(text, i)))
                i += 1;
            uint32_t begin = i;
            while (i < length && !KvUnicodeIsWhitespace(KvStringGetCharAtIndex(text, i)))
                i += 1;
            // Only trailing whitespace was left, so there is no further word.
            if (i == begin)
                break;
            if (!KvStringCopySubstring(text, KvIndexRange{begin, i - begin}, r_words[r_count])) {
                KvStackReleaseFindWords(r_words, r_count);
                r_words = nullptr;
                r_count = 0;
                return false;
            }
            r_count += 1;
        }
    }
    // Reached in the modes that do not split, and for empty or blank text. The whole text then
    // serves as one word, retained and not copied.
    if (r_count == 0) {
        r_words[0] = KvRetain(text);
        r_count = 1;
    }
    return true;
}

// The card matches only if every word is found on it; the first miss ends the search. A null field
// searches the card's fields, while an object that is not a field never matches.
bool KvStack::findOnCurrentCard(KvExecutionContext &context, uint32_t mode, KvStringRef *words, uint32_t count,
                                KvObject *field, bool continuing) {
    KvCard *card = m_currentCard;
    KvField *inField = KvFieldCast(field);
    if (card == nullptr || (field != nullptr && inField == nullptr))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        // Only the first word continues from an earlier match; later words start afresh.
        bool resume = continuing && i == 0;
        bool found = false;
        if (inField == nullptr) {
            found = card->searchFields(context, mode, words[i], resume);
        } else {
            if (!resume)
                inField->clearFound();
            found = inField->find(context, card->getId(), mode, words[i], true);
        }
        if (!found)
            return false;
    }
    return true;
}

// Tries each card once, starting with the current one, and reports through the result: "not
// found", or cleared on success.
void KvStack::find(KvExecutionContext &context, uint32_t mode, KvStringRef text, KvObject *field) {
    KvStringRef *words = nullptr;
    uint32_t count = 0;
    if (m_currentCard == nullptr || !splitFindText(text, mode, words, count)) {
        context.storeResultCString("not found");
        return;
    }
    KvCard *start = m_currentCard;
    KvCard *found = nullptr;
    KvCard *card = start;
    // Read before the loop, which clears found ranges. A field still holding an earlier match
    // makes the search on the starting card continue from it.
    bool previous = KvObjectHandleGet(g_foundField) != nullptr;
    // The card messages may delete the field searched.
    KvAutoObjectHandle heldField(field);
    do {
        m_currentCard = card;
        if (findOnCurrentCard(context, mode, words, count, field, card == start && previous)) {
            found = card;
            break;
        }
        // A card may match the first word and miss the second; the range that leaves behind must
        // not stay when the walk moves on.
        if (KvField *last = KvFieldCast(KvObjectHandleGet(g_foundField)))
            last->clearFound();
        card = NextCard(card);
    } while (card != start);
    // The remembered card is put back before the found one is gone to.
    m_currentCard = start;
    if (found == nullptr) {
        KvStackReleaseFindWords(words, count);
        dirtyAll();
        context.storeResultCString("not found");
        return;
    }
    if (found != start) {
        // Going to the card clears the found range; the same search on the
        // new current card finds the same match again.
        KvObjectHandleClear(g_foundField);
        setCurrentCard(found);
        // The card's messages may have gone to another card or deleted the field; the search is
        // repeated only if neither happened.
        if (m_currentCard == found && (field == nullptr || heldField.isValid()))
            findOnCurrentCard(context, mode, words, count, field, false);
    }
    KvStackReleaseFindWords(words, count);
    if (KvField *shown = KvFieldCast(KvObjectHandleGet(g_foundField)))
        shown->showFound();
    context.clearResult();
}

// Sets each matching card to the given mark, so false unmarks it; cards that do not match keep
// their state. Each card is searched from the start, never continuing from an earlier find.
void KvStack::markCardsByFind(KvExecutionContext &context, uint32_t mode, KvStringRef text, KvObject *field,
                              bool mark) {
    KvStringRef *words = nullptr;
    uint32_t count = 0;
    if (m_currentCard == nullptr || !splitFindText(text, mode, words, count))
        return;
    KvCard *start = m_currentCard;
    KvCard *card = start;
    do {
        m_currentCard = card;
        if (findOnCurrentCard(context, mode, words, count, field, false))
            card->setMarked(mark);
        card = NextCard(card);
    } while (card != start);
    // The slot was assigned directly for each card, so the original card has to be put back by
    // hand.
    m_currentCard = start;
    KvStackReleaseFindWords(words, count);
}

// Without a condition every card is marked or unmarked; otherwise only those for which it holds.
void KvStack::markCards(KvExecutionContext &context, KvExpressionNode *condition, bool mark) {
    if (m_cards == nullptr)
        return;
    KvCard *card = m_cards;
    if (condition == nullptr) {
        do {
            card->setMarked(mark);
            card = NextCard(card);
        } while (card != m_cards);
        return;
    }
    KvCard *start = m_currentCard;
    SuppressErrors quiet;
    do {
        m_currentCard = card;
        bool holds = false;
        if (context.evaluateNodeIsTrue(condition, 0, holds) && holds)
            card->setMarked(mark);
        // A condition that fails to evaluate counts as not holding. The status is reset so that
        // the next card is still tried and the error does not outlive the loop.
        context.status = kKvEngineStatusNormal;
        card = NextCard(card);
    } while (card != m_cards);
    m_currentCard = start;
}
