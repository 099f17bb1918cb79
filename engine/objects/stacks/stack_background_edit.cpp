// Editing a background: the stack swaps its cards and controls for one
// temporary card showing only the group's children, and swaps them back,
// keeping the order the children were given meanwhile. Ungrouping returns
// a group's children to the current card.
#include <cstdio>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

const char kTemporaryCardScript[] = "This is not the card script, and all changes to this script\n"
                                    "will be discarded when you stop editing this background.";

void ClearSelection() {
    if (g_selectionList != nullptr)
        g_selectionList->clear(true);
}

} // namespace

// Ignored unless the object is a group and the stack is open. The stack's own lists are parked in
// the three m_saved fields and the group's children take their place until stopEditingBackground
// puts everything back.
void KvStack::startEditingBackground(KvObject *object) {
    KvGroup *group = KvAsGroup(object);
    if (group == nullptr || m_openCount == 0)
        return;
    // An edit in progress has to end first; otherwise the saved fields would be overwritten with
    // the temporary card and the real lists would be lost.
    if (isEditingBackground()) {
        stopEditingBackground();
    } else {
        ClearSelection();
        focusOut();
    }
    KvCard *current = m_currentCard;
    if (current != nullptr) {
        current->close();
        if (g_screen != nullptr)
            g_screen->cancelMessage(current, nullptr, nullptr);
    }
    // Only the list heads are saved. The cards and controls stay linked as they are, so putting
    // the heads back restores both lists.
    m_savedControls = m_controls;
    m_savedCards = m_cards;
    m_savedCurrentCard = current;
    setEditedBackground(group);
    // The temporary card takes over this card's id below, so the real card must leave the id cache
    // first.
    if (current != nullptr)
        uncacheObjectById(current);

    m_controls = group->takeControls();
    KvCard *temporary = new KvCard();
    temporary->setOwner(this);
    temporary->setId(current != nullptr ? current->getId() : 0);
    KvAutoString script;
    if (KvStringCreateWithCString(kTemporaryCardScript, script.OutRef()))
        temporary->setScriptText(script);
    // The null head makes the append start a new ring of one card instead of joining the saved
    // cards.
    m_cards = nullptr;
    KvDLListAppend(temporary, m_cards);
    m_currentCard = temporary;
    // The references are made in the group's order; stopEditingBackground later reads the order
    // back from them.
    KvDLListEach(m_controls, [temporary](KvControl *control) {
        temporary->appendControl(control);
        return true;
    });
    temporary->open();
    layoutCard();
    dirtyAll();
    dirtyWindowTitle();
}

// Does nothing when no background is being edited, so callers such as clone can call it without a
// test. The group gets its children back before the saved lists return, and the temporary card is
// deleted once nothing in the stack points to it.
void KvStack::stopEditingBackground() {
    KvGroup *group = KvAsGroup(m_editedBackground);
    if (group == nullptr)
        return;
    ClearSelection();
    KvCard *temporary = m_currentCard;
    if (temporary != nullptr)
        temporary->close();

    // The children in the temporary card's layer order.
    KvControl *ordered = nullptr;
    KvCardObjectRef *head = temporary != nullptr ? temporary->getReferences() : nullptr;
    for (KvCardObjectRef *entry = head; entry != nullptr;) {
        KvObject *object = entry->getObject();
        // The cast below relies on this test: only types from group upward are treated as
        // controls.
        if (object != nullptr && object->getType() >= kKvObjectTypeGroup) {
            KvControl *control = static_cast<KvControl *>(object);
            KvDLListRemove(control, m_controls);
            KvDLListAppend(control, ordered);
        }
        // The references form a ring, so meeting the head again ends the walk.
        entry = entry->next() == head ? nullptr : entry->next();
    }
    // Controls the card no longer lists stay with the group too.
    while (m_controls != nullptr) {
        // If the group had children 1, 2, 3 and the card now lists 3, 1, the loop above gives 3, 1
        // and this one adds 2 at the end.
        KvControl *control = m_controls;
        KvDLListRemove(control, m_controls);
        KvDLListAppend(control, ordered);
    }
    group->setControls(ordered);
    group->computeBounds(false);

    // By now m_controls is empty, so overwriting it drops no child.
    m_controls = m_savedControls;
    m_cards = m_savedCards;
    m_currentCard = m_savedCurrentCard;
    m_savedControls = nullptr;
    m_savedCards = nullptr;
    m_savedCurrentCard = nullptr;
    setEditedBackground(nullptr);
    // The temporary card shares its id with the real one, so its cache entry must go before the id
    // is looked up again and before the card is deleted.
    if (temporary != nullptr)
        uncacheObjectById(temporary);
    // The children have the group as owner again.
    group->setControls(group->getChildren());
    if (m_openCount > 0 && m_currentCard != nullptr) {
        m_currentCard->open();
        layoutCard();
        dirtyAll();
    }
    delete temporary;
    if (m_openCount > 0)
        focusIn();
    dirtyWindowTitle();
    if (g_currentTool == kKvToolPointer && m_openCount > 0 && getStoredMode() == 1 && g_selectionList != nullptr &&
        isSelectable(false))
        g_selectionList->add(group, true);
}

// The children take the group's place in the stack's control list and are appended to the current
// card.
void KvStack::ungroup(KvObject *object) {
    KvGroup *group = KvAsGroup(object);
    KvCard *card = m_currentCard;
    if (group == nullptr || card == nullptr)
        return;
    ClearSelection();
    // The card number is kept, so grouping again restores the layer.
    KvControl *children = group->getControls();
    // If the card does not give up the group, the group and its children stay as they were.
    if (!card->removeControl(group, true))
        return;
    // Empties the group; the children are still reached through the pointer read above.
    group->takeControls();
    KvControl *list = children;
    while (list != nullptr) {
        KvControl *child = list;
        KvDLListRemove(child, list);
        uncacheObjectById(child);
        KvControl *other = getControlById(child->getType(), child->getId(), true);
        // A child whose id already belongs to another control of the stack gets a new one, so
        // lookups by id stay unambiguous.
        if (other != nullptr && other != child) {
            fprintf(stderr, "ERROR: found duplicate id %d\n", int(child->getId()));
            child->setId(newObjectId());
        }
        // Inserting each child just before the group keeps their order: A, then B, before G gives
        // A, B, G. The insert is not given the list head, so if G was first, the head is moved to
        // A by hand.
        KvDLListInsertBefore(child, group);
        if (m_controls == group)
            m_controls = child;
        card->appendControl(child);
        if (g_selectionList != nullptr)
            g_selectionList->add(child, true);
    }
    // The group leaves the list last because it marked the place for the inserts.
    removeControl(group);
    group->setOwner(this);
    // The emptied group is kept, not deleted, with this stack as its owner.
    KvDLListInsertAtFront(group, g_ungroupedGroups);
}
