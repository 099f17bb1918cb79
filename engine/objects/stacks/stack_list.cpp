/*
 * Keeps stacks in a ring of nodes whose head is the frontmost stack, and holds the accelerator and
 * mnemonic keys of their buttons. Adding, raising or removing a stack goes through top, which puts
 * it behind those that outrank it and then has g_topStack chosen anew. A list made not to manage
 * the top skips all of that and is a plain queue, as for the stacks waiting to be deleted. The
 * nodes do not own their stacks. Key entries are separate from the nodes: removing a stack leaves
 * them in place until they are deleted by button.
 */
#include "engine/objects/stacks/stack_list.h"

#include <cwctype>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"

KvStackList *g_stackList = nullptr;
KvStackList *g_pendingDeleteStacks = nullptr;

namespace {

constexpr uint16_t kModifierMaskAll = 7;
constexpr uint16_t kModifierMaskNoShift = 6;

KvStackListNode *NextNode(KvStackListNode *node, KvStackListNode *head) {
    // The ring has no end of its own; null on coming back to the head is what stops the loops.
    KvStackListNode *next = static_cast<KvStackListNode *>(node->Next());
    return next == head ? nullptr : next;
}

// A stack counts as modal when its parent window stack is modal.
uint32_t RankingMode(KvStack *stack) {
    KvStack *parent = stack->getParentWindowStack();
    if (parent != nullptr && parent->getWindowMode() == kKvStackModeModal)
        return kKvStackModeModal;
    return stack->getWindowMode();
}

// A sheet never outranks a modal stack; a modal stack always outranks a
// sheet.
bool Outranks(KvStack *a, KvStack *s) {
    // Modes compare by number except for a sheet and a modal stack, whose order is fixed by the
    // two tests before the comparison. Equal modes do not outrank each other.
    uint32_t modeA = RankingMode(a);
    uint32_t modeS = RankingMode(s);
    if (modeA == kKvStackModeSheet && modeS == kKvStackModeModal)
        return false;
    if (modeA == kKvStackModeModal && modeS == kKvStackModeSheet)
        return true;
    return modeA > modeS;
}

bool IsButtonMenuPanel(KvStack *stack) {
    KvObject *owner = stack->getOwner();
    return owner != nullptr && owner->getType() == kKvObjectTypeButton;
}

bool IsInternal(KvStack *stack) { return g_dispatcher != nullptr && g_dispatcher->hasInternalStack(stack); }

uint32_t LowerKey(uint32_t key) {
    // Only keys that stand for a character change: those below 127, and those with a top byte of
    // 1, whose low 21 bits hold the character. 'Q' (81) becomes 'q' (113); a key such as 0xFF08
    // comes back as it is.
    if (key < 127)
        return uint32_t(std::towlower(wint_t(key)));
    if ((key >> 24) == 1)
        return (key & 0xFF000000u) | uint32_t(std::towlower(wint_t(key & 0x1FFFFF)));
    return key;
}

// Expects a key from LowerKey. Shift counts for letters and for keys without a character, but not
// for other characters, where it may be needed just to type them: 's' gives 7, '+' gives 6.
uint16_t ModifierMaskFor(uint32_t key) {
    uint32_t character = key < 127 ? key : ((key >> 24) == 1 ? key & 0x1FFFFF : 0);
    bool lowerLetter = character != 0 && std::iswlower(wint_t(character));
    return character == 0 || lowerLetter ? kModifierMaskAll : kModifierMaskNoShift;
}

template <typename T>
bool GrowByOne(T *&x_array, uint16_t count) {
    // Makes room for one more element, which the caller must fill before raising its count. When
    // memory runs out, the old array stays in use.
    void *block = nullptr;
    if (!KvMemoryAllocate(sizeof(T) * (count + 1), &block))
        return false;
    T *grown = static_cast<T *>(block);
    for (uint16_t i = 0; i < count; i++)
        grown[i] = x_array[i];
    KvMemoryDeallocate(x_array);
    x_array = grown;
    return true;
}

template <typename T>
void RemoveAt(T *array, uint16_t &x_count, uint16_t index) {
    // Moves the later entries down and so keeps their order, which decides between entries that
    // match the same key. The block is not made smaller.
    for (uint16_t i = index; i + 1 < x_count; i++)
        array[i] = array[i + 1];
    x_count -= 1;
}

} // namespace

KvStackList::KvStackList(bool managesTop)
    : m_nodes(nullptr), m_mnemonics(nullptr), m_mnemonicCount(0), m_accelerators(nullptr), m_acceleratorCount(0),
      m_changed(false), m_managesTop(managesTop) {}

KvStackList::~KvStackList() {
    // Frees the nodes only; the stacks live on.
    while (m_nodes != nullptr) {
        KvStackListNode *node = m_nodes;
        KvDLListRemove(node, m_nodes);
        delete node;
    }
    KvMemoryDeallocate(m_mnemonics);
    KvMemoryDeallocate(m_accelerators);
}

KvStackListNode *KvStackList::findNode(KvStack *stack) const {
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes))
        if (node->getStack() == stack)
            return node;
    return nullptr;
}

bool KvStackList::contains(KvStack *stack) const { return findNode(stack) != nullptr; }

// Menu panels of buttons and internal stacks do have nodes and take part in the ordering; this
// only keeps them from being reported by getNth and listNames.
bool KvStackList::isListed(KvStack *stack) const { return !IsButtonMenuPanel(stack) && !IsInternal(stack); }

void KvStackList::add(KvStack *stack) {
    // A stack already in the list is not added twice, only raised.
    if (findNode(stack) == nullptr)
        KvDLListAppend(new KvStackListNode(stack), m_nodes);
    top(stack);
}

void KvStackList::remove(KvStack *stack) {
    KvStackListNode *node = findNode(stack);
    if (node != nullptr) {
        KvDLListRemove(node, m_nodes);
        delete node;
    }
    // Runs even when the stack was not found; with null it moves nothing and only chooses
    // g_topStack again.
    top(nullptr);
    m_changed = true;
}

void KvStackList::top(KvStack *stack) {
    if (!m_managesTop)
        return;
    if (stack != nullptr && m_nodes != nullptr) {
        // Stacks of a mode below this floor never hold another one back. While palettes are raised
        // the floor is the palette mode, so they stay in front too.
        uint32_t floor = g_raisePalettes ? kKvStackModePalette : kKvStackModeModal;
        KvStackListNode *ahead = nullptr;
        KvStackListNode *own = nullptr;
        for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes)) {
            KvStack *other = node->getStack();
            if (other == stack) {
                own = node;
                continue;
            }
            // The walk goes front to back and keeps the last match, so the stack lands behind the
            // rearmost one that outranks it. With M, T in the list and M outranking N, raising N
            // gives M, N, T.
            if (other->getWindowMode() >= floor && Outranks(other, stack))
                ahead = node;
        }
        if (own != nullptr) {
            KvDLListRemove(own, m_nodes);
            // When ahead is the last node its next is the head, and inserting before the head
            // without moving m_nodes puts the stack at the back, still right behind ahead.
            if (ahead != nullptr)
                KvDLListInsertBefore(own, ahead->Next());
            else
                KvDLListInsertAtFront(own, m_nodes);
        }
    }
    recomputeTopStack();
}

void KvStackList::recomputeTopStack() {
    // Cleared first, so that there is no top stack when none qualifies.
    KvObjectHandleClear(g_topStack);
    // The mode counts before the position: a top-level stack is chosen even with a palette in
    // front of it. Within one mode the frontmost wins, and stacks being deleted are passed over.
    for (uint32_t mode = kKvStackModeTopLevel; mode <= kKvStackModeCentred; mode++) {
        for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes)) {
            KvStack *stack = node->getStack();
            if (stack->getWindowMode() == mode && !stack->getStateFlag(kKvStackStateDeleting)) {
                KvObjectHandleAssign(g_topStack, stack);
                return;
            }
        }
    }
}

KvStack *KvStackList::getNth(uint32_t n) const {
    // Counts from 1 at the front, and unlisted stacks use up a number as well. Null can therefore
    // mean an unlisted stack in that place, not only the end of the list.
    uint32_t index = 0;
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes)) {
        if (++index == n)
            return isListed(node->getStack()) ? node->getStack() : nullptr;
    }
    return nullptr;
}

KvStack *KvStackList::getFront() const { return m_nodes != nullptr ? m_nodes->getStack() : nullptr; }

void KvStackList::forEach(void (*visit)(KvObject *stack, void *context), void *context) const {
    // Handles are taken for all stacks before the first visit, as a visit may close or delete
    // stacks and change the ring. A stack gone by its turn is skipped, and one added meanwhile is
    // not visited.
    std::vector<KvObjectHandle *> stacks;
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes)) {
        stacks.push_back(nullptr);
        KvObjectHandleAssign(stacks.back(), node->getStack());
    }
    for (KvObjectHandle *&handle : stacks) {
        if (KvObject *stack = KvObjectHandleGet(handle))
            visit(stack, context);
        KvObjectHandleClear(handle);
    }
}

bool KvStackList::listNames(KvExecutionContext &context, uint32_t propertyId, KvStringRef &r_list) {
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef()))
        return false;
    bool first = true;
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes)) {
        KvStack *stack = node->getStack();
        if (!isListed(stack))
            continue;
        KvAutoTaggedValue value;
        if (!stack->getProperty(context, 0, propertyId, nullptr, false, value.Out()))
            return false;
        KvTaggedValueSlot text;
        if (!context.coerceTaggedValue(value->kind, value->slot, kKvTaggedValueKindString, text))
            return false;
        // Takes over the reference of the converted text, so it is released on each turn and on an
        // early return.
        KvAutoString owned(static_cast<KvStringRef>(text.valueRef));
        // The line feed goes before each name but the first, so the list does not end in one. On
        // failure r_list is left unset.
        if ((!first && !KvStringAppendChar(lines, '\n')) || !KvStringAppend(lines, owned))
            return false;
        first = false;
    }
    return KvStringCopy(lines, r_list);
}

void KvStackList::deletePending() {
    // Errors are suppressed and messages locked while the stacks are deleted; the lock goes back
    // to what it was before, which may already have been on.
    g_errorSuppressCount += 1;
    bool savedLock = g_lockMessages;
    g_lockMessages = true;
    while (m_nodes != nullptr) {
        KvStackListNode *node = m_nodes;
        // Unlinked before the stack is deleted, and the head is read afresh each time, so the loop
        // holds no node that deleteObject could remove.
        KvDLListRemove(node, m_nodes);
        KvStack *stack = node->getStack();
        delete node;
        if (stack->deleteObject())
            stack->scheduleDeletion();
    }
    g_lockMessages = savedLock;
    g_errorSuppressCount -= 1;
}

void KvStackList::closeAll() {
    while (m_nodes != nullptr) {
        // The head is read again on each turn because close may take the stack, or others, out of
        // the list.
        KvStack *front = m_nodes->getStack();
        front->close();
        // A stack that stays listed after its close (iconified) goes anyway.
        if (m_nodes != nullptr && m_nodes->getStack() == front)
            remove(front);
    }
}

// Brings the visible stacks above modeless mode to the front, keeping their order, and returns the
// window of the rearmost one moved, or 0 when nothing moved. Activating a stack that is itself
// above modeless changes nothing.
KvWindowId KvStackList::topPalettes(KvStack *activated) {
    uint32_t mode = activated != nullptr ? activated->getWindowMode() : kKvStackModeTopLevel;
    if (mode > kKvStackModeModeless || !g_raisePalettes || m_nodes == nullptr)
        return 0;
    KvStackListNode *front = m_nodes;
    KvStack *firstMoved = nullptr;
    // In the ring, the node before the head is the last one.
    KvStackListNode *node = static_cast<KvStackListNode *>(m_nodes->Prev());
    uint32_t remaining = 0;
    for (KvStackListNode *n = m_nodes; n != nullptr; n = NextNode(n, m_nodes))
        remaining++;
    // Walk back to front over the original order.
    KvStackListNode **order = new KvStackListNode *[remaining];
    // The order is copied first, since each move to the front changes the links being followed.
    for (uint32_t i = 0; i < remaining; i++) {
        order[i] = node;
        node = static_cast<KvStackListNode *>(node->Prev());
    }
    for (uint32_t i = 0; i < remaining; i++) {
        KvStack *stack = order[i]->getStack();
        if (stack->isVisible(false) && stack->getWindowMode() > kKvStackModeModeless) {
            // Going from back to front keeps the palettes in order: T, P1, P2 becomes P2, T, P1
            // and then P1, P2, T.
            KvDLListRemove(order[i], m_nodes);
            KvDLListInsertAtFront(order[i], m_nodes);
            if (firstMoved == nullptr)
                firstMoved = stack;
        }
    }
    delete[] order;
    KvStack *frontStack = front->getStack();
    bool frontIsPalette = frontStack->isVisible(false) && frontStack->getWindowMode() == kKvStackModePalette;
    if (frontIsPalette) {
        KvDLListRemove(front, m_nodes);
        KvDLListInsertAtFront(front, m_nodes);
    }
    if (firstMoved != nullptr)
        return firstMoved->getWindow();
    return frontIsPalette ? frontStack->getWindow() : 0;
}

void KvStackList::restartIdle() {
    if (g_screen == nullptr)
        return;
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes)) {
        KvStack *stack = node->getStack();
        // Cancelled before it is added, so that restarting does not leave a stack or card with two
        // idle timers.
        g_screen->cancelMessage(stack, g_idleName, nullptr);
        g_screen->addTimer(stack, g_idleName, g_stackIdleInterval);
        KvObject *card = stack->getCurrentCard();
        if (card != nullptr) {
            g_screen->cancelMessage(card, g_idleName, nullptr);
            g_screen->addTimer(card, g_idleName, g_stackIdleInterval);
        }
    }
}

void KvStackList::recomputeFonts() {
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes))
        node->getStack()->recomputeFonts(nullptr, true);
}

void KvStackList::updateAllWindows() {
    if (m_nodes == nullptr)
        return;
    // Updates from back to front, the frontmost stack last. The test for the head comes after the
    // work, so the head is included and a list of one stack is done once.
    KvStackListNode *node = static_cast<KvStackListNode *>(m_nodes->Prev());
    for (;;) {
        KvStack *stack = node->getStack();
        if (stack->getOpenCount() > 0 && stack->getWindow() != 0)
            stack->updateWindow();
        if (node == m_nodes)
            break;
        node = static_cast<KvStackListNode *>(node->Prev());
    }
}

void KvStackList::addAccelerator(KvObject *button, KvStack *stack, uint32_t key, uint16_t modifiers) {
    // Duplicates are not looked for: one button may have an entry for each of several stacks.
    if (!GrowByOne(m_accelerators, m_acceleratorCount))
        return;
    m_accelerators[m_acceleratorCount++] = Accelerator{key, uint16_t(modifiers & 0xFF), button, stack};
}

void KvStackList::deleteAccelerator(KvObject *button, KvStack *stack) {
    // The index stays put after a removal, because the next entry has moved into its place. With a
    // stack given one entry goes; with null, all those of the button.
    for (uint16_t i = 0; i < m_acceleratorCount;) {
        if (m_accelerators[i].button == button && (stack == nullptr || m_accelerators[i].stack == stack)) {
            RemoveAt(m_accelerators, m_acceleratorCount, i);
            if (stack != nullptr)
                return;
        } else {
            i++;
        }
    }
}

void KvStackList::changeAccelerator(KvObject *button, uint32_t key, uint16_t modifiers) {
    // Changes only the button's first entry. A button without one is added under its own stack.
    for (uint16_t i = 0; i < m_acceleratorCount; i++) {
        if (m_accelerators[i].button == button) {
            m_accelerators[i].key = key;
            m_accelerators[i].modifiers = uint16_t(modifiers & 0xFF);
            return;
        }
    }
    addAccelerator(button, static_cast<KvStack *>(button->getStack()), key, modifiers);
}

bool KvStackList::handleAccelerator(uint32_t key) {
    if (m_nodes == nullptr)
        return false;
    // Entries are compared with the lowered key, so they have to be stored in lower case to match.
    // Control+Shift+S is looked up as 's' with modifiers 3, and an entry for plain Control (2)
    // does not match it.
    key = LowerKey(key);
    uint16_t mask = ModifierMaskFor(key);
    uint16_t state = uint16_t(g_lastModifiers & mask);
    auto matches = [&](const Accelerator &entry) { return entry.key == key && (entry.modifiers & mask) == state; };

    // Buttons of the menubar come before all others: the current menubar, or the default one when
    // there is none.
    KvObject *menubar = KvObjectHandleGet(g_currentMenubar);
    if (menubar == nullptr)
        menubar = KvObjectHandleGet(g_defaultMenubar);
    if (menubar != nullptr) {
        for (uint16_t i = 0; i < m_acceleratorCount; i++) {
            if (!matches(m_accelerators[i]) || !m_accelerators[i].button->isOwnedBy(menubar))
                continue;
            KvObject::message(menubar, g_mouseDownName, nullptr, true, false, false);
            // The mouseDown handler may have changed the accelerators, so the search starts over
            // instead of trusting i.
            for (uint16_t j = 0; j < m_acceleratorCount; j++) {
                if (matches(m_accelerators[j]) && m_accelerators[j].button->isOwnedBy(menubar)) {
                    // Activation sees only the modifiers that counted for the match; Shift is gone
                    // when it was only part of typing the character.
                    g_lastModifiers = state;
                    if (KvButton *button = KvButtonCast(m_accelerators[j].button))
                        button->activate(key);
                    return true;
                }
            }
            // One mouseDown is enough: when nothing matches after it, the search goes on among all
            // entries.
            break;
        }
    }
    for (uint16_t i = 0; i < m_acceleratorCount; i++) {
        // Entries outlive the removal of their stack, so those of stacks no longer in the list are
        // passed over.
        if (matches(m_accelerators[i]) && contains(m_accelerators[i].stack)) {
            g_lastModifiers = state;
            if (KvButton *button = KvButtonCast(m_accelerators[i].button))
                button->activate(key);
            return true;
        }
    }
    return false;
}

void KvStackList::addMnemonic(KvObject *button, uint32_t key) {
    if (!GrowByOne(m_mnemonics, m_mnemonicCount))
        return;
    m_mnemonics[m_mnemonicCount++] = Mnemonic{key, button};
}

void KvStackList::deleteMnemonic(KvObject *button) {
    for (uint16_t i = 0; i < m_mnemonicCount; i++) {
        if (m_mnemonics[i].button == button) {
            RemoveAt(m_mnemonics, m_mnemonicCount, i);
            return;
        }
    }
}

KvObject *KvStackList::findMnemonic(uint32_t key) {
    // The stacks are the outer loop, so when several buttons share a key the one in the frontmost
    // stack wins. The key is compared as given, without lowering.
    for (KvStackListNode *node = m_nodes; node != nullptr; node = NextNode(node, m_nodes))
        for (uint16_t i = 0; i < m_mnemonicCount; i++)
            if (m_mnemonics[i].key == key && m_mnemonics[i].button->getStack() == node->getStack())
                return m_mnemonics[i].button;
    return nullptr;
}

void KvStackListsCreate(void) {
    // Each list is made only when missing, so a second call keeps what is there.
    if (g_stackList == nullptr)
        g_stackList = new KvStackList(true);
    if (g_pendingDeleteStacks == nullptr)
        g_pendingDeleteStacks = new KvStackList(false);
    if (g_recentCards == nullptr)
        g_recentCards = new KvCardHistory();
    if (g_pushedCards == nullptr)
        g_pushedCards = new KvCardHistory();
}

void KvStackListsDestroy(void) {
    delete g_stackList;
    // Set to null so that KvStackListsCreate can make new lists later.
    g_stackList = nullptr;
    delete g_pendingDeleteStacks;
    g_pendingDeleteStacks = nullptr;
    delete g_recentCards;
    g_recentCards = nullptr;
    delete g_pushedCards;
    g_pushedCards = nullptr;
}
