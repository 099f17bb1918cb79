// The cards the engine remembers: the recent cards (where the user has been,
// newest first, at most 32 after a trim) and the pushed cards (push and pop,
// no limit). Both hold weak handles, so a deleted card drops out of them.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvCard;
class KvExecutionContext;
class KvObject;
class KvObjectHandle;
class KvStack;
struct KvPropertyTarget;

struct KvCardHistoryNode {
    KvCardHistoryNode *next; // older
    KvCardHistoryNode *previous; // newer; the front's previous is the oldest
    KvObjectHandle *card;
};

class KvCardHistory {
public:
    static constexpr uint16_t kRecentLimit = 32;

    KvCardHistory();
    ~KvCardHistory();
    KvCardHistory(const KvCardHistory &) = delete;
    KvCardHistory &operator=(const KvCardHistory &) = delete;

    // Records a shown card: nothing for the card already in front or while
    // lockRecent is set.
    void add(KvCard *card);
    // Drops dead entries, then keeps the 32 newest.
    void trim();
    // Drops the card's entries and every dead one (null: dead ones only).
    void removeCard(KvCard *card);
    // Drops the entries of the stack's cards and every dead one.
    void removeStack(KvStack *stack);
    // The card at a signed offset from the front (0 or below: older; above:
    // round the ring from the oldest), or null when none or dead.
    KvCard *getAt(int32_t offset);
    // Turns the front by the offset and shows the card reached. Dead entries
    // show nothing.
    void goBy(int32_t offset);
    // The front becomes the anchor (or the entry after it) and its card is
    // shown.
    void goToEnd(bool toAnchor);
    // Short names (short form) or long ids of the entries, newest first, of
    // the stack's cards only when one is given; one a line.
    bool listNames(KvExecutionContext &context, KvStack *stack, bool shortNames, KvStringRef &r_list);
    // Pushed list: a new front, no limit or lock.
    void push(KvCard *card);
    // Pushed list: the front's card, taken off (null when it was deleted);
    // on an empty list the current card of the dispatcher's first stack.
    KvCard *pop();
    // The front's card, taken off, or null; *r_had tells whether there was
    // an entry at all.
    KvCard *take(bool &r_had);

    uint16_t getCount() const { return m_count; }
    bool isEmpty() const { return m_front == nullptr; }

private:
    void unlink(KvCardHistoryNode *node);
    void show(KvCardHistoryNode *node);
    template <typename Predicate>
    void removeWhere(Predicate drop);

    KvCardHistoryNode *m_front;
    KvCardHistoryNode *m_anchor;
    uint16_t m_count;
};

// Made with the stack lists at engine open, gone at engine close.
extern KvCardHistory *g_recentCards;
extern KvCardHistory *g_pushedCards;

// Pushes a card (null does nothing).
void KvCardHistoryPush(KvCardHistory *list, KvCard *card);
// Shows a card as the history does: the default stack closed first when its
// flags bit 23 is set and the card is elsewhere, the card made current
// without effects, the stack opened in its own mode and made the default.
// Nothing for a dead card.
void KvCardHistoryShowCard(KvCard *card);

// "recentcards" (long ids) and "recentnames" (short names), newest first:
// as engine properties every recorded card, as stack properties only the
// stack's own. Storage is a string.
void KvCardHistoryGetRecentCards(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvCardHistoryGetRecentNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetRecentCards(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvStackGetRecentNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
