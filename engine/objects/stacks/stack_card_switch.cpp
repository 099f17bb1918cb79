// Moving a stack to another card: the close and open messages of the cards
// and their groups in their fixed order. A handler that goes to another card
// ends the switch and leaves its card current. Queued visual effects play
// from the old card's picture to the new one, unless a script holds the
// screen locked, which lets them go.
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/media/player.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/exec/visual_effect_requests.h"

namespace {

bool Failed(KvEngineStatus status) { return status == kKvEngineStatusError; }

} // namespace

uint32_t KvStack::setCurrentCard(KvCard *card, bool record, bool keepDynamicPath) {
    if (card == nullptr || getStateFlag(kKvStackStateClosing))
        return 1;
    KvCard *old = m_currentCard;
    if (m_editedBackground != nullptr && card != old)
        m_editedBackground = nullptr;
    if (m_openCount == 0 || old == nullptr) {
        m_currentCard = card;
        return 1;
    }
    if (!KvScreenIsLocked() && g_visualEffectQueue != nullptr)
        snapshotForEffect(getCardRect());
    bool savedLock = g_lockMessages;
    bool restoreFocus = false;
    if (card != old) {
        if (KvObjectHandleGet(g_mouseStack) == this)
            old->mouseLeave();
        if (getStateFlag(kKvObjectStateFocused)) {
            old->focusOut();
            restoreFocus = true;
        }
        bool closed = old->closeGroups() && !Failed(old->message(g_closeCardName, nullptr)) &&
                      m_currentCard == old && m_openCount > 0 && old->closeBackgrounds(card);
        if (!closed)
            return m_currentCard == old && m_openCount > 0 ? 0 : 1;
        if (keepDynamicPath && getFlag(kKvStackFlagDynamicPaths))
            KvDynamicCardSet(card);
        if (g_screen != nullptr)
            g_screen->cancelMessage(old, g_idleName, nullptr);
        KvPlayerListDetachForStack(this);
        m_currentCard = card;
        card->open();
        old->close();
        layoutCard();
        KvPlayerListAttachForStack(this);
        bool preOpened = card->openBackgrounds(true, old) && !Failed(card->message(g_preOpenCardName, nullptr)) &&
                         m_currentCard == card && m_openCount > 0 && card->openGroups(true);
        if (!preOpened) {
            if (m_currentCard != card)
                return 1;
            dirtyAll();
            dirtyWindowTitle();
            return 0;
        }
        g_lockMessages = true;
        if (m_mode == kKvStackModeTopLevel || m_mode == kKvStackModeTopLevelLocked)
            dirtyWindowTitle();
        if (record && g_recentCards != nullptr)
            g_recentCards->add(card);
        dirtyAll();
    }
    bool aborted = false;
    if (KvScreenIsLocked())
        KvVisualEffectQueueClear();
    else if (g_visualEffectQueue != nullptr)
        runVisualEffect(getCardRect(), aborted);
    g_lockMessages = savedLock;
    if (card == old)
        return 1;
    if (aborted)
        return m_currentCard == card && m_openCount > 0 ? 0 : 1;
    bool opened = card->openBackgrounds(false, old) && m_currentCard == card && m_openCount > 0 &&
                  !Failed(card->message(g_openCardName, nullptr)) && m_currentCard == card && card->openGroups(false);
    if (!opened)
        return m_currentCard == card && m_openCount > 0 ? 0 : 1;
    if (restoreFocus) {
        // The stack takes the focus again as a whole (menus, idle, the card).
        changeState(0, kKvObjectStateFocused);
        focusIn();
    }
    if (KvObjectHandleGet(g_mouseStack) == this && !mouseMove(g_mousePosition.x, g_mousePosition.y) &&
        m_currentCard != nullptr)
        m_currentCard->message(g_mouseEnterName, nullptr);
    return 1;
}
