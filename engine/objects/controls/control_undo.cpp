// Undoing an edit of a control: a move, a resize, a delete and the redo of
// a delete. Each undo turns its record into the one that redoes it.
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/predefined_names.h"

namespace {

KvCard *CurrentCardOf(KvObject *stack) {
    KvObject *card = stack != nullptr && stack->getType() == kKvObjectTypeStack ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

} // namespace

void KvControl::undo(KvUndoRecord &x_record) {
    switch (x_record.kind) {
    case kKvUndoKindMove: {
        if (getFlag(kKvObjectFlagLockLocation))
            return;
        // The record holds the move made; undoing it goes the other way, and
        // the negated record redoes it.
        x_record.dx = int16_t(-x_record.dx);
        x_record.dy = int16_t(-x_record.dy);
        KvRectangle moved = m_rect;
        moved.x = int16_t(moved.x + x_record.dx);
        moved.y = int16_t(moved.y + x_record.dy);
        setRectAndRedraw(moved, false);
        signalParentGroupChanged();
        return;
    }
    case kKvUndoKindResize: {
        KvRectangle before{x_record.rect[0], x_record.rect[1], uint16_t(x_record.rect[2]), uint16_t(x_record.rect[3])};
        x_record.rect[0] = m_rect.x;
        x_record.rect[1] = m_rect.y;
        x_record.rect[2] = int16_t(m_rect.width);
        x_record.rect[3] = int16_t(m_rect.height);
        setRectAndRedraw(before, true);
        signalParentGroupChanged();
        return;
    }
    case kKvUndoKindDeleted:
        if (reinsertAtLayer(uint32_t(x_record.layer > 0 ? x_record.layer : 0)))
            x_record.kind = kKvUndoKindReinserted;
        return;
    case kKvUndoKindReinserted:
        if (deleteObject())
            x_record.kind = kKvUndoKindDeleted;
        return;
    default:
        return;
    }
}

bool KvControl::reinsertAtLayer(uint32_t layer) {
    KvCard *card = CurrentCardOf(getStack());
    if (card == nullptr)
        return false;
    // Deleting it killed its handle, so that nothing reached it meanwhile.
    renewHandle();
    KvControl *below = layer >= 1 ? card->getObjectByLayer(layer) : nullptr;
    bool beside = below != nullptr && below->getOwner() == card;
    card->insertChild(this, beside ? below : nullptr);
    if (card->getOpenCount() > 0) {
        open();
        if (!beside && layer >= 1) {
            bool grouped = g_relayerGroupedControls;
            g_relayerGroupedControls = true;
            card->relayerControl(this, layer);
            g_relayerGroupedControls = grouped;
        }
        redrawAll();
    }
    if (g_selectionList != nullptr) {
        bool locked = g_lockMessages;
        g_lockMessages = true;
        g_selectionList->add(this, false);
        g_lockMessages = locked;
    }
    if (g_screen != nullptr && g_selectedObjectChangedName != nullptr)
        g_screen->addMessageWithArgs(this, g_selectedObjectChangedName, nullptr, nullptr);
    return true;
}
