/*
 * Keeps cards in circular doubly linked lists, newest at the front, and shows a card when the user
 * moves through them. Each node holds its card through a handle, so an entry can outlive its card;
 * CardOf turns such an entry into null and the callers cope with that. One class serves two uses:
 * add, goBy and goToEnd for visited cards, push and pop for a stack of saved ones. Moving through
 * the ring turns the front pointer without reordering entries, then goes through
 * KvCardHistoryShowCard. The property getters at the end read the recent list as text through
 * listNames.
 */
#include "engine/objects/stacks/card_history.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

KvCardHistory *g_recentCards = nullptr;
KvCardHistory *g_pushedCards = nullptr;

namespace {

// The default stack's flag that closes it when history goes elsewhere.
constexpr uint32_t kStackFlagCloseOnHistory = 1u << 23;

// Gives null both for a handle whose object is gone and for an object that is not a card, so
// callers need one test for either case.
KvCard *CardOf(const KvCardHistoryNode *node) {
    KvObject *object = KvObjectHandleGet(node->card);
    return object != nullptr && object->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(object) : nullptr;
}

} // namespace

KvCardHistory::KvCardHistory() : m_front(nullptr), m_anchor(nullptr), m_count(0) {}

// unlink moves m_front on, or sets it to null for the last node, and that is what ends this loop.
KvCardHistory::~KvCardHistory() {
    while (m_front != nullptr) {
        KvCardHistoryNode *node = m_front;
        unlink(node);
        KvObjectHandleClear(node->card);
        delete node;
    }
}

// Takes the node out of the ring but frees nothing: the caller still has to clear the handle and
// delete the node. A node that is its own neighbour is the last one, so both pointers become null.
// Otherwise a front or anchor on this node moves to the next older entry.
void KvCardHistory::unlink(KvCardHistoryNode *node) {
    if (node->next == node) {
        m_front = nullptr;
        m_anchor = nullptr;
    } else {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        if (m_anchor == node)
            m_anchor = node->next;
        if (m_front == node)
            m_front = node->next;
    }
    node->next = node->previous = nullptr;
    m_count -= 1;
}

template <typename Predicate>
void KvCardHistory::removeWhere(Predicate drop) {
    // The ring has no null end, so the count taken before any removal limits the walk to one visit
    // per entry.
    uint16_t remaining = m_count;
    KvCardHistoryNode *node = m_front;
    while (remaining-- > 0 && node != nullptr) {
        // Read before the node can be deleted. When the node is alone in the ring, next is the
        // node itself, hence the break below before it is used again.
        KvCardHistoryNode *next = node->next;
        KvCard *card = CardOf(node);
        if (card == nullptr || drop(card)) {
            bool last = next == node;
            unlink(node);
            KvObjectHandleClear(node->card);
            delete node;
            if (last)
                break;
        }
        node = next;
    }
}

void KvCardHistory::removeCard(KvCard *card) {
    // With a null card the predicate is false for every live entry, so removeWhere drops just the
    // dead ones. trim relies on this.
    removeWhere([card](KvCard *entry) { return card != nullptr && entry == card; });
}

void KvCardHistory::removeStack(KvStack *stack) {
    removeWhere([stack](KvCard *entry) { return entry->getStack() == stack; });
}

void KvCardHistory::trim() {
    removeCard(nullptr);
    while (m_count > kRecentLimit) {
        // The ring closes at the front, so the entry before it is the oldest. If that one was the
        // anchor, the anchor moves to the front.
        KvCardHistoryNode *oldest = m_front->previous;
        bool wasAnchor = oldest == m_anchor;
        unlink(oldest);
        if (wasAnchor)
            m_anchor = m_front;
        KvObjectHandleClear(oldest->card);
        delete oldest;
    }
}

void KvCardHistory::add(KvCard *card) {
    if (card == nullptr)
        return;
    // Runs before the lock test, so dead entries go even while recording is locked. It leaves at
    // most 32 entries, so the list can hold 33 after this add until the next trim.
    trim();
    if ((m_front != nullptr && CardOf(m_front) == card) || g_lockRecent)
        return;
    KvCardHistoryNode *node = new (std::nothrow) KvCardHistoryNode{nullptr, nullptr, nullptr};
    if (node == nullptr)
        return;
    KvObjectHandleAssign(node->card, card);
    if (m_front == nullptr) {
        node->next = node->previous = node;
        m_anchor = node;
    } else {
        node->next = m_front;
        node->previous = m_front->previous;
        m_front->previous->next = node;
        m_front->previous = node;
    }
    m_front = node;
    uint16_t before = m_count++;
    if (before > kRecentLimit)
        trim();
}

KvCard *KvCardHistory::getAt(int32_t offset) {
    if (m_front == nullptr)
        return nullptr;
    // With entries A (front), B and C, offset -1 gives B, 1 gives C, and -3 goes round to A again.
    KvCardHistoryNode *node = m_front;
    for (int32_t i = offset; i < 0; i += 1)
        node = node->next;
    for (int32_t i = 0; i < offset; i += 1)
        node = node->previous;
    return CardOf(node);
}

void KvCardHistory::show(KvCardHistoryNode *node) {
    // A dead entry shows nothing; the next trim drops it.
    KvCardHistoryShowCard(CardOf(node));
}

void KvCardHistory::goBy(int32_t offset) {
    if (m_front == nullptr)
        return;
    // Entries keep their places; only the front moves. A later add therefore inserts before the
    // entry reached here, and trim counts the oldest from it.
    for (int32_t i = offset; i < 0; i += 1)
        m_front = m_front->next;
    for (int32_t i = 0; i < offset; i += 1)
        m_front = m_front->previous;
    show(m_front);
}

void KvCardHistory::goToEnd(bool toAnchor) {
    if (m_front == nullptr)
        return;
    // push leaves the anchor null, so the oldest entry stands in for it.
    KvCardHistoryNode *anchor = m_anchor != nullptr ? m_anchor : m_front->previous;
    m_front = toAnchor ? anchor : anchor->next;
    show(m_front);
}

bool KvCardHistory::listNames(KvExecutionContext &context, KvStack *stack, bool shortNames, KvStringRef &r_list) {
    // Drops dead entries first. The null test in the loop still covers a card that is gone by the
    // time it is reached.
    trim();
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef())) {
        context.status = kKvEngineStatusError;
        return false;
    }
    bool first = true;
    KvCardHistoryNode *node = m_front;
    for (uint16_t i = 0; i < m_count; i += 1, node = node->next) {
        KvCard *card = CardOf(node);
        if (card == nullptr || (stack != nullptr && card->getStack() != stack))
            continue;
        KvAutoString name;
        bool named = shortNames ? card->getShortName(name.OutRef()) : card->getLongId(name.OutRef());
        if (!named || (!first && !KvStringAppendNativeChar(list, '\n')) || !KvStringAppend(list, name)) {
            context.status = kKvEngineStatusError;
            return false;
        }
        first = false;
    }
    return KvStringCopyAndRelease(list.Take(), r_list);
}

// Unlike add, takes the same card twice in a row and leaves the anchor alone.
void KvCardHistory::push(KvCard *card) {
    if (card == nullptr)
        return;
    KvCardHistoryNode *node = new (std::nothrow) KvCardHistoryNode{nullptr, nullptr, nullptr};
    if (node == nullptr)
        return;
    KvObjectHandleAssign(node->card, card);
    if (m_front == nullptr) {
        node->next = node->previous = node;
    } else {
        node->next = m_front;
        node->previous = m_front->previous;
        m_front->previous->next = node;
        m_front->previous = node;
    }
    m_front = node;
    m_count += 1;
}

KvCard *KvCardHistory::take(bool &r_had) {
    r_had = m_front != nullptr;
    if (!r_had)
        return nullptr;
    KvCardHistoryNode *node = m_front;
    // The card must be read before its handle is cleared.
    KvCard *card = CardOf(node);
    unlink(node);
    KvObjectHandleClear(node->card);
    delete node;
    return card;
}

// A deleted card on top gives null and uses up its entry; the fallback to the first stack's
// current card applies to an empty list alone.
KvCard *KvCardHistory::pop() {
    bool had = false;
    KvCard *card = take(had);
    if (had)
        return card;
    KvObject *first = g_dispatcher != nullptr ? g_dispatcher->getStacks() : nullptr;
    KvObject *current = first != nullptr ? first->getCurrentCard() : nullptr;
    return current != nullptr && current->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(current) : nullptr;
}

void KvCardHistoryPush(KvCardHistory *list, KvCard *card) {
    if (list != nullptr)
        list->push(card);
}

void KvCardHistoryShowCard(KvCard *card) {
    if (card == nullptr)
        return;
    // Both handles are tested again after each step that can run handlers, because the raw
    // pointers may no longer be usable by then.
    KvAutoObjectHandle held(card);
    KvObject *stackObject = card->getStack();
    if (stackObject == nullptr || stackObject->getType() != kKvObjectTypeStack)
        return;
    KvStack *stack = static_cast<KvStack *>(stackObject);
    KvAutoObjectHandle heldStack(stack);
    KvObject *defaultStack = KvObjectHandleGet(g_defaultStack);
    if (defaultStack != nullptr && defaultStack != stack && defaultStack->getFlag(kStackFlagCloseOnHistory))
        defaultStack->close();
    // Handlers of the close and open messages may delete either.
    if (!held.isValid() || !heldStack.isValid())
        return;
    stack->setCurrentCard(card, false, true);
    if (!heldStack.isValid())
        return;
    stack->openInOwnMode();
    if (heldStack.isValid())
        KvObjectHandleAssign(g_defaultStack, stack);
}

namespace {

// Without a recent list the result is a retained empty string. When listNames fails, storage is
// left untouched and the context carries the error status.
void StoreList(KvExecutionContext &context, KvStack *stack, bool shortNames, void *storage) {
    KvStringRef list = nullptr;
    if (g_recentCards == nullptr) {
        *static_cast<KvStringRef *>(storage) = KvRetain(kKvEmptyString);
        return;
    }
    if (g_recentCards->listNames(context, stack, shortNames, list))
        *static_cast<KvStringRef *>(storage) = list;
}

// A target that is not a stack gives null, which listNames takes as no filter.
KvStack *StackOf(const KvPropertyTarget &target) {
    KvObject *object = target.object;
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

} // namespace

void KvCardHistoryGetRecentCards(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    StoreList(context, nullptr, false, storage);
}

void KvCardHistoryGetRecentNames(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    StoreList(context, nullptr, true, storage);
}

void KvStackGetRecentCards(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreList(context, StackOf(target), false, storage);
}

void KvStackGetRecentNames(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreList(context, StackOf(target), true, storage);
}
