// Copying a card (with or without its controls), putting a cut card into the
// default stack, and deleting a card. The card's entries, the stack's
// control list and the ids in both are kept in step.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_data.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"

namespace {

// Copies cards, gives a card and its controls fresh ids when it joins a stack, and takes a card
// apart when it is deleted. The work runs over the card's circular list of entries, each pairing a
// control's id with the control object. Ids are drawn from the receiving stack and written to the
// control and its entry together, since the entry names the control by that id. Deletion asks
// canDelete first, then sends the closing messages, and only afterwards unlinks anything. In
// copying and deleting, a shared group is the exception: it is neither duplicated within its own
// stack nor destroyed with one of its cards.
constexpr uint16_t kErrorCantDelete = 347;

KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

KvStack *DefaultStack() { return AsStack(KvObjectHandleGet(g_defaultStack)); }

// The main stack's flag counts as well as the stack's own, so a substack with a clear flag still
// refuses a paste while its main stack is locked.
bool CantModify(KvStack *stack) {
    return stack->getFlag(kKvStackFlagCantModify) || stack->getMainStack()->getFlag(kKvStackFlagCantModify);
}

// Without an error list, or when the long name can't be formed, nothing is recorded; the caller
// still returns its refusal.
void ReportCantDelete(KvObject *card) {
    KvAutoString longName;
    if (g_executionErrors != nullptr && card->formatNameProperty(kKvNameCodeLongName, longName.OutRef()))
        g_executionErrors->addValue(kErrorCantDelete, 0, 0, longName.Get());
}

// The list is circular, so the walk ends where next() is the head again: with entries A, B, C, the
// successor of C is A and becomes null. The successor is read before the call, which lets the
// function free the entry it is given. It must not remove the head, though, because the end test
// compares against the head taken at the start.
template <typename F>
void EachEntry(KvCardObjectRef *head, F function) {
    KvCardObjectRef *entry = head;
    while (entry != nullptr) {
        KvCardObjectRef *next = entry->next() == head ? nullptr : entry->next();
        function(entry);
        entry = next;
    }
}

bool IsSharedGroup(KvObject *object) {
    KvGroup *group = KvAsGroup(object);
    return group != nullptr && group->isShared();
}

// The buttons of a control, a group's children in layer order.
template <typename F> void EachButtonOf(KvObject *object, F &function, uint32_t depth) {
    // Buttons and fields keep per-card values.
    if (KvButtonCast(object) != nullptr || KvFieldCast(object) != nullptr) {
        function(static_cast<KvControl *>(object));
        return;
    }
    // Only groups are descended into; other control types end here without a call. The depth limit
    // of 256 stops the recursion should groups ever nest in a loop.
    KvGroup *group = KvAsGroup(object);
    if (group == nullptr || depth >= 256)
        return;
    KvDLListEach(group->getChildren(), [&](KvControl *child) {
        EachButtonOf(child, function, depth + 1);
        return true;
    });
}

// Every button the card shows, in layer order: the order in which a copy
// of the card holds them too.
template <typename F> void EachButton(KvCardObjectRef *head, F function) {
    EachEntry(head, [&](KvCardObjectRef *entry) { EachButtonOf(entry->getObject(), function, 0); });
}

} // namespace

KvCard *KvCard::clone(bool newIds, bool withControls, KvStack *targetStack) {
    checkObjectReferences();
    KvStack *into = targetStack != nullptr ? targetStack : DefaultStack();
    if (into == nullptr)
        return nullptr;
    // The copy constructor gives the new card entries of its own in the same order, which the
    // paired walk below depends on.
    KvCard *copy = new (std::nothrow) KvCard(*this);
    if (copy == nullptr)
        return nullptr;
    copy->setOwner(into);
    // Null when the card belongs to no stack. As into is never null here, such a card is handled
    // as one coming from another stack.
    KvStack *from = AsStack(getOwner());
    if (withControls) {
        KvCardObjectRef *source = m_references;
        KvCardObjectRef *target = copy->m_references;
        while (source != nullptr && target != nullptr) {
            // Source and target entries advance together, and either list returning to its head
            // ends the walk. Entries without an object, or with one below the group type, keep
            // what the copy constructor gave them.
            KvObject *object = source->getObject();
            if (object != nullptr && object->getType() >= kKvObjectTypeGroup) {
                KvControl *control = static_cast<KvControl *>(object);
                KvControl *made = nullptr;
                if (IsSharedGroup(control)) {
                    // A background stays shared within its stack; another
                    // stack gets a group of its own.
                    if (from != into) {
                        made = KvGroup::cloneGroup(static_cast<KvGroup *>(control), false, 0, false, 0);
                        if (made != nullptr) {
                            made->setOwner(copy);
                            // The group is numbered before its members, and the entry takes the id
                            // only after it is final; otherwise the copy would look up an id that
                            // this stack doesn't have.
                            made->setId(into->newObjectId());
                            static_cast<KvGroup *>(made)->assignIds();
                            into->appendControl(made);
                            target->setId(made->getId());
                            target->setObject(made);
                        }
                    }
                } else {
                    made = control->clone(false, 0, false);
                    if (made != nullptr) {
                        if (from != into)
                            made->setOwner(copy);
                        // With newIds false and an id already present, the clone joins no stack
                        // list and its entry keeps the id it had. Only the object pointer below
                        // ties the two together.
                        if (newIds || made->getId() == 0) {
                            // A copy in a stack needs an id of that stack.
                            made->setId(into->newObjectId());
                            if (KvGroup *group = KvAsGroup(made))
                                group->assignIds();
                            target->setId(made->getId());
                            into->appendControl(made);
                        }
                        target->setObject(made);
                    }
                }
            }
            source = source->next() == m_references ? nullptr : source->next();
            target = target->next() == copy->m_references ? nullptr : target->next();
        }
    } else if (newIds) {
        // "create card": the backgrounds of the card the user sees.
        while (copy->m_references != nullptr) {
            // The copied entries are dropped first, so that the new card starts empty and shows
            // only the backgrounds added below. If the target stack has no current card, it stays
            // empty.
            KvCardObjectRef *entry = copy->m_references;
            KvDLListRemove(entry, copy->m_references);
            delete entry;
        }
        KvCard *current = static_cast<KvCard *>(into->getCurrentCard());
        if (current != nullptr) {
            EachEntry(current->m_references, [&](KvCardObjectRef *entry) {
                KvObject *object = entry->getObject();
                KvGroup *group = KvAsGroup(object);
                if (group == nullptr || !group->isBackground())
                    return;
                // The new entry refers to the same group by id; the group itself is not cloned. A
                // failed allocation leaves out that one background and the walk goes on.
                KvCardObjectRef *shared = new (std::nothrow) KvCardObjectRef();
                if (shared == nullptr)
                    return;
                shared->setId(group->getId());
                shared->attach(copy);
                KvDLListAppend(shared, copy->m_references);
            });
            if (current->getOpenCount() == 0)
                current->forgetResolvedControls();
        }
    }
    if (newIds) {
        // The hilites this card shows go with the copy, under its id; they
        // are taken while this card's entries still hold their controls.
        KvCardData *records = nullptr;
        if (withControls)
            EachButton(m_references, [&](KvControl *button) {
                if (KvCardData *record = button->copyCardData(m_id, true))
                    KvDLListAppend(record, records);
            });
        // The id is set before the card joins the stack and before the records are filed, because
        // replaceCardData below puts them under copy->getId().
        copy->setId(into->newObjectId());
        into->appendCard(copy);
        if (withControls)
            EachButton(copy->m_references, [&](KvControl *button) {
                button->replaceCardData(records, copy->getId());
                if (from != into)
                    button->purgeCardData();
            });
        // The gathered records belong to this function and are freed once the copy's controls have
        // been given theirs. The list is null when controls were not asked for.
        KvCardDataDeleteList(records);
    }
    if (m_openCount == 0)
        forgetResolvedControls();
    return copy;
}

void KvCard::paste() {
    KvStack *stack = DefaultStack();
    if (stack == nullptr || CantModify(stack))
        return;
    // The card's id comes first, since the walk below files field text and hilites under m_id.
    setId(stack->newObjectId());
    setOwner(stack);
    // A cut card's own hilites wait under card id 0 for the card's new id.
    EachButton(m_references, [&](KvControl *control) {
        if (KvField *field = KvFieldCast(control)) {
            // EachButton hands over fields as well as buttons, so fields must leave here, before
            // the cast to KvButton.
            field->attachTextToCard(m_id, false);
            return;
        }
        KvButton *button = static_cast<KvButton *>(control);
        // A shared hilite is one value for all cards, so there is no record of this card's own to
        // renumber.
        if (button->getFlag(kKvButtonFlagSharedHilite))
            return;
        if (KvCardData *record = KvCardDataFind(button->getCardHilites(), 0))
            record->setCardId(m_id);
    });
    EachEntry(m_references, [&](KvCardObjectRef *entry) {
        KvObject *object = entry->getObject();
        if (object == nullptr || object->getType() < kKvObjectTypeGroup)
            return;
        KvControl *control = static_cast<KvControl *>(object);
        // The control gets its id, then a group numbers its members, then the stack list and the
        // entry take the result. Appending the card itself waits until every entry has been
        // through this.
        control->setId(stack->newObjectId());
        if (KvGroup *group = KvAsGroup(control))
            group->assignIds();
        stack->appendControl(control);
        entry->setId(control->getId());
        entry->setObject(control);
    });
    stack->appendCard(this);
}

bool KvCard::canDelete(bool checkCantDelete) {
    if (!KvObject::canDelete())
        return false;
    KvStack *stack = AsStack(getOwner());
    // Editing a background blocks deletion even when checkCantDelete is false; that argument only
    // decides whether the card's own flag is heeded.
    if ((checkCantDelete && getFlag(kKvObjectFlagCantDelete)) || (stack != nullptr && stack->isEditingBackground())) {
        ReportCantDelete(this);
        return false;
    }
    bool allowed = true;
    EachEntry(m_references, [&](KvCardObjectRef *entry) {
        KvObject *object = entry->getObject();
        // One refusing control is enough to keep the card, and later ones are no longer asked.
        // Shared groups have no say, as they outlive the card.
        if (allowed && object != nullptr && !IsSharedGroup(object))
            allowed = object->canDelete();
    });
    if (m_openCount == 0)
        forgetResolvedControls();
    return allowed;
}

bool KvCard::deleteObject(bool checkCantDelete) {
    if (!canDelete(checkCantDelete))
        return false;
    checkObjectReferences();
    // The messages below run scripts that may delete this card. The handle shows whether it still
    // exists, and no member may be touched after a message until it has been checked.
    KvAutoObjectHandle self(this);
    if (g_selectionList != nullptr)
        g_selectionList->remove(this, true);
    closeGroups();
    message(g_closeCardName, nullptr);
    if (self.isValid())
        message(g_deleteCardName, nullptr);
    if (!self.isValid())
        return false;
    if (g_undoList != nullptr)
        g_undoList->clear();
    KvStack *stack = AsStack(getOwner());
    if (stack != nullptr) {
        bool blocked = getStateFlag(kKvObjectStateMessagesBlocked);
        setMessagesBlocked(false);
        stack->removeCard(this);
        setMessagesBlocked(!blocked);
    }
    EachEntry(m_references, [&](KvCardObjectRef *entry) {
        KvObject *object = entry->getObject();
        if (object == nullptr || object->getType() < kKvObjectTypeGroup)
            return;
        KvControl *control = static_cast<KvControl *>(object);
        if (IsSharedGroup(control)) {
            // The deleted card's values go from the controls it shared.
            auto purge = [](KvControl *shared) { shared->purgeCardData(); };
            // EachButtonOf takes its function by non-const reference, so the lambda needs a name;
            // a temporary would not bind.
            EachButtonOf(control, purge, 0);
            KvObject *owner = control->getOwner();
            bool heldElsewhere =
                control->getOpenCount() > 0 && owner != nullptr && owner != this && owner->getType() == kKvObjectTypeCard;
            // A group open on another card stays with that card. If its owner is this card, or it
            // is not open, the stack becomes its owner, so that it is not left pointing at a
            // deleted card.
            if (!heldElsewhere && stack != nullptr)
                control->setOwner(stack);
            return;
        }
        // A control that is not shared goes with the card: references to it are dropped and it
        // leaves the stack's list before its deletion is scheduled.
        control->removeReferences();
        if (stack != nullptr)
            stack->removeControl(control);
        control->scheduleDeletion();
    });
    // Entries go last because the walk above still needs their objects. Each pass takes the
    // current head, and unlinkEntry has to move m_references on for the loop to end.
    while (m_references != nullptr) {
        KvCardObjectRef *entry = m_references;
        forgetEntry(entry);
        unlinkEntry(entry);
    }
    removeReferences();
    return KvObject::deleteObject();
}
