// Where a new, pasted or cloned control goes: its place on the card, its
// id, and the list that holds it.
#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"

namespace {

// Gives a control its final position, id and place in a list, then announces it. finishCreation
// does this for a control whose owner is already set; paste first picks the card, resets the id
// and brings the control into view, then hands over to it. Positions are computed in 32 bits and
// clamped here, so that a large sum stops at the 16-bit limit instead of wrapping round.
int16_t Clamp16(int32_t value) { return int16_t(value < -32768 ? -32768 : value > 32767 ? 32767 : value); }

} // namespace

// The order matters: the id exists before the control enters a list, and the new message goes out
// last, when handlers can find the control in place.
void KvControl::finishCreation(uint32_t placement, bool invisible) {
    KvObject *stackObject = getStack();
    KvStack *stack = stackObject != nullptr && stackObject->getType() == kKvObjectTypeStack
                         ? static_cast<KvStack *>(stackObject)
                         : nullptr;
    KvObject *owner = getOwner();
    KvCard *card = owner != nullptr && owner->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(owner)
                   : stack != nullptr ? static_cast<KvCard *>(stack->getCurrentCard())
                                      : nullptr;
    KvRectangle rect = m_rect;
    // A position of -1,-1 stands for "not placed yet"; any other is kept. On a card at 0 that is
    // 400 wide, a control 100 wide gets x 150, and one 500 wide gets -50, overhanging both sides
    // equally.
    if (placement == kKvPlaceCentred && rect.x == -1 && rect.y == -1 && stack != nullptr &&
        stack->getCurrentCard() != nullptr) {
        KvRectangle cardRect = stack->getCurrentCard()->getRect();
        rect.x = Clamp16(int32_t(cardRect.x) + (int32_t(cardRect.width) - int32_t(rect.width)) / 2);
        rect.y = Clamp16(int32_t(cardRect.y) + (int32_t(cardRect.height) - int32_t(rect.height)) / 2);
        setRect(rect);
    } else if (placement == kKvPlaceOffset) {
        rect.x = Clamp16(int32_t(rect.x) + g_duplicateOffset);
        rect.y = Clamp16(int32_t(rect.y) + g_duplicateOffset);
        setRect(rect);
    }
    // An id that is already set is kept. A group then numbers its own contents.
    if (m_id == 0 && stack != nullptr) {
        m_id = stack->newObjectId();
        if (KvGroup *group = KvAsGroup(this))
            group->assignIds();
    }
    if (invisible)
        m_flags &= ~kKvObjectFlagVisible;
    // A group holds its controls itself; otherwise the control goes into both the stack's list and
    // the card's.
    if (KvGroup *group = KvAsGroup(owner)) {
        group->appendControl(this);
    } else if (stack != nullptr && card != nullptr) {
        stack->appendControl(this);
        card->appendControl(this);
        redrawAll();
    }
    sendNewMessage();
}

void KvControl::paste() {
    KvObject *defaultStack = KvObjectHandleGet(g_defaultStack);
    if (defaultStack == nullptr || defaultStack->getType() != kKvObjectTypeStack)
        return;
    KvStack *stack = static_cast<KvStack *>(defaultStack);
    KvObject *card = stack->getCurrentCard();
    // Pasting does nothing unless the default stack is in top-level mode and has a current card.
    if (stack->getWindowMode() != kKvStackModeTopLevel || card == nullptr)
        return;
    setOwner(card);
    // Zero makes finishCreation give the copy a new id.
    m_id = 0;
    KvRectangle cardRect = card->getRect();
    // The control moves only if its centre is off the card. With a card at 0 that is 400 wide, a
    // centre at 399 stays and one at 400 is centred again.
    int32_t centreX = int32_t(m_rect.x) + m_rect.width / 2, centreY = int32_t(m_rect.y) + m_rect.height / 2;
    if (centreX < cardRect.x || centreX >= int32_t(cardRect.x) + cardRect.width || centreY < cardRect.y ||
        centreY >= int32_t(cardRect.y) + cardRect.height) {
        KvRectangle centred = m_rect;
        centred.x = Clamp16(int32_t(cardRect.x) + (int32_t(cardRect.width) - int32_t(m_rect.width)) / 2);
        centred.y = Clamp16(int32_t(cardRect.y) + (int32_t(cardRect.height) - int32_t(m_rect.height)) / 2);
        setRect(centred);
    }
    finishCreation(kKvPlaceKeep, false);
    // Under the pointer tool an open pasted control replaces the current selection.
    if (getEffectiveTool() == kKvToolPointer && getOpenCount() > 0 && g_selectionList != nullptr) {
        g_selectionList->clear(false);
        g_selectionList->add(this, true);
        redrawAll();
    }
}
