// Moving a control of a card to another layer number, into or out of the
// groups the card shows, and finding the control at a layer number.
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"

namespace {

constexpr uint32_t kMaxLayer = 65535;

KvStack *StackOfCard(KvCard *card) {
    KvObject *stack = card->getOwner();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// The card entry holding the control itself or the group it lies in.
KvObject *TopLevelOf(KvObject *control, KvCard *card) {
    // Climbs from owner to owner until one belongs directly to the card. The result is null when
    // the chain ends without reaching it.
    KvObject *object = control;
    while (object != nullptr && object->getOwner() != card)
        object = object->getOwner();
    return object;
}

} // namespace

KvControl *KvCard::getObjectByLayer(uint32_t layer) {
    if (layer < 1 || layer > kMaxLayer || m_references == nullptr)
        return nullptr;
    // Layers count from 1 and the search from 0, so layer 3 asks for number 2.
    uint32_t count = layer - 1;
    KvCardObjectRef *entry = m_references;
    do {
        KvObject *object = entry->getObject();
        if (object != nullptr && object->getType() >= kKvObjectTypeGroup) {
            KvControl *found = static_cast<KvControl *>(object)->findByNumber(kKvObjectTypeAnyControl, count);
            if (found != nullptr)
                return found;
        }
        entry = entry->next();
    } while (entry != m_references);
    return nullptr;
}

// Takes the control out of its old place, finds the control now at the layer below the wanted one
// and inserts just above it. Every refusal returns 0 before anything has changed.
uint32_t KvCard::relayerControl(KvControl *control, uint32_t layer) {
    KvObject *owner = control->getOwner();
    KvGroup *fromGroup = KvAsGroup(owner);
    if (m_openCount == 0 || (!g_relayerGroupedControls && fromGroup != nullptr) ||
        (owner != nullptr && owner->getType() == kKvObjectTypeCard && owner != this))
        return 0;
    KvStack *stack = StackOfCard(this);
    if (stack == nullptr)
        return 0;
    bool fromCard = owner == this;
    KvCardObjectRef *oldEntry = fromCard ? findReference(control) : nullptr;
    if (fromCard && oldEntry == nullptr)
        return 0;
    // Removal discards the old entry, so what pointed at it is noted here and handed to the new
    // entry further down.
    bool wasFocused = oldEntry != nullptr && m_focused == oldEntry;
    bool wasPrevious = oldEntry != nullptr && m_previouslyFocused == oldEntry;
    bool wasMouse = oldEntry != nullptr && m_mouseEntry == oldEntry;

    // The removal below closes the control once; nothing shows until the
    // control is in its new place.
    KvScreenLock();
    control->open();
    if (fromCard) {
        removeControl(control, false);
        stack->removeControl(control);
    } else if (fromGroup != nullptr) {
        fromGroup->removeControlAndRedraw(control, false);
    }
    KvScreenUnlock();

    // Looked up after the removal, so the numbers are those of the remaining controls: layer 3
    // places the control above whatever is layer 2 now. Layers 0 and 1 have no target.
    KvControl *target = layer >= 2 ? getObjectByLayer(layer - 1) : nullptr;
    KvGroup *targetGroup = target != nullptr ? KvAsGroup(target->getOwner()) : nullptr;
    if (g_relayerGroupedControls && target != nullptr && (KvAsGroup(target) != nullptr || targetGroup != nullptr)) {
        // A target inside a group draws the control into that group, right after it. A target that
        // is itself a top-level group takes the control as its first child.
        KvGroup *into = targetGroup != nullptr ? targetGroup : static_cast<KvGroup *>(target);
        KvControl *before = nullptr;
        // The children form a ring, so a next child equal to the first means the target is last
        // and there is nothing to insert before.
        if (targetGroup != nullptr)
            before = target->Next() != into->getChildren() ? static_cast<KvControl *>(target->Next()) : nullptr;
        else
            before = into->getChildren();
        into->insertChild(control, before);
    } else {
        KvCardObjectRef *entry = new KvCardObjectRef();
        entry->setObject(control);
        entry->attach(this);
        control->setOwner(this);
        stack->appendControl(control);
        // Without a target, layers 0 and 1 go to the front, while a number beyond the topmost
        // control goes to the end.
        if (target == nullptr) {
            if (layer < 2 && m_references != nullptr)
                KvDLListInsertAtFront(entry, m_references);
            else
                KvDLListAppend(entry, m_references);
        } else {
            // The card has entries for its direct controls alone, so a target within a group is
            // represented by its outermost group.
            KvObject *top = TopLevelOf(target, this);
            KvCardObjectRef *targetEntry = top != nullptr ? findReference(top) : nullptr;
            bool below = false;
            if (targetEntry != nullptr && top != target) {
                // The target lies inside a group: the control goes beside it.
                KvCardObjectRef *after = targetEntry->next();
                if (after == m_references) {
                    below = true;
                } else {
                    // Stays 0 when the following control cannot be resolved, which puts the new
                    // entry after the group. If it comes out as 6, a wanted layer of 4 goes before
                    // the group and a wanted layer of 6 goes after it.
                    uint32_t followingLayer = 0;
                    KvObject *following = after->getObject();
                    if (following != nullptr)
                        countChildren(kKvObjectTypeAnyControl, following, followingLayer);
                    below = layer < followingLayer;
                }
            }
            if (targetEntry == nullptr) {
                KvDLListAppend(entry, m_references);
            } else if (below) {
                // In a ring, inserting before the head without moving the head would put the entry
                // at the end, hence the separate call for the front.
                if (targetEntry == m_references)
                    KvDLListInsertAtFront(entry, m_references);
                else
                    KvDLListInsertBefore(entry, targetEntry);
            } else {
                KvCardObjectRef *after = targetEntry->next();
                if (after == m_references)
                    KvDLListAppend(entry, m_references);
                else
                    KvDLListInsertBefore(entry, after);
            }
        }
        layerAdded(control, control->layerBelow(), control->topmostDescendant()->layerAbove());
        control->layerRelayered();
        if (wasFocused)
            m_focused = entry;
        if (wasPrevious)
            m_previouslyFocused = entry;
        if (wasMouse)
            m_mouseEntry = entry;
    }
    // A control that held the mouse and went into a group has no card entry any more, so the press
    // ends here.
    if (wasMouse && m_mouseEntry == nullptr)
        m_pressed = false;
    // A move within the same group is not reported as a lost child.
    if (fromGroup != nullptr && fromGroup != control->getOwner())
        fromGroup->childRemoved(control);
    control->layerGeometryChanged();
    // The control may have arrived under a resting pointer, so the last mouse position is replayed
    // to choose the mouse control again.
    if (stack == KvObjectHandleGet(g_mouseStack) &&
        KvRectangleContainsPoint(control->getRect(), g_mousePosition.x, g_mousePosition.y))
        mouseMove(g_mousePosition.x, g_mousePosition.y);
    return 1;
}
