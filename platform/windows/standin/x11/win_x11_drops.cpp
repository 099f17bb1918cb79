/*
 * Turns the drag messages of another X client into calls on the OLE drop target of the window
 * beneath. Entering creates the data object and remembers the window; each position refreshes the
 * keys, point and offered effects, and a drop reuses those last values. Positions and drops are
 * answered through the session, and leaving or dropping releases the object.
 */
#include "platform/windows/standin/x11/win_x11_drops.h"

#include <utility>

DWORD KvWinX11KeyStateOf(uint32_t state) {
    DWORD keys = 0;
    if ((state & ShiftMask) != 0)
        keys |= MK_SHIFT;
    if ((state & ControlMask) != 0)
        keys |= MK_CONTROL;
    if ((state & Mod1Mask) != 0)
        keys |= MK_ALT;
    if ((state & Button1Mask) != 0)
        keys |= MK_LBUTTON;
    if ((state & Button2Mask) != 0)
        keys |= MK_MBUTTON;
    if ((state & Button3Mask) != 0)
        keys |= MK_RBUTTON;
    return keys;
}

// The bits cannot be passed through as they are: action 1 is a move, while DROPEFFECT_MOVE has the
// value 2. Actions 3 give move and copy.
DWORD KvWinX11EffectsOf(uint32_t actions) {
    DWORD effects = 0;
    if ((actions & 1) != 0)
        effects |= DROPEFFECT_MOVE;
    if ((actions & 2) != 0)
        effects |= DROPEFFECT_COPY;
    if ((actions & 4) != 0)
        effects |= DROPEFFECT_LINK;
    return effects;
}

// Other effect bits, such as DROPEFFECT_SCROLL, are dropped.
uint32_t KvWinX11ActionsOfEffects(DWORD effects) {
    uint32_t actions = 0;
    if ((effects & DROPEFFECT_MOVE) != 0)
        actions |= 1;
    if ((effects & DROPEFFECT_COPY) != 0)
        actions |= 2;
    if ((effects & DROPEFFECT_LINK) != 0)
        actions |= 4;
    return actions;
}

// Gives 0 when no effect is left, which refuses the drag.
uint32_t KvWinX11ActionOfEffect(DWORD effect) {
    // One effect is chosen; a move wins over the others as OLE's sources
    // read it.
    if ((effect & DROPEFFECT_MOVE) != 0)
        return 1;
    if ((effect & DROPEFFECT_COPY) != 0)
        return 2;
    if ((effect & DROPEFFECT_LINK) != 0)
        return 4;
    return 0;
}

// Gives up the reference held since the drag entered. Clearing the pointer lets this run again
// without a second Release.
void KvWinX11Drops::forget() {
    if (m_object != nullptr)
        m_object->Release();
    m_object = nullptr;
    m_window = nullptr;
}

void KvWinX11Drops::take(HWND window, const KvWinX11Event &event) {
    const KvX11DragMessage &message = event.drag;
    Window xid = Window(event.xid);
    switch (message.kind) {
    case KvX11DragMessage::kEnter: {
        // An earlier drag may have ended without a leave or a drop.
        forget();
        m_offered = DROPEFFECT_NONE;
        // Begun before the target is looked up, so that positions over a window without one still
        // get their refusal.
        m_session.begin(message.source, xid);
        IDropTarget *target = KvStandinDropTargetOf(window);
        if (target == nullptr)
            return;
        m_object = KvStandinDataObject::create(event.dragged);
        if (m_object == nullptr)
            return;
        // Set only once the object exists; the later cases compare it to decide whether there is a
        // target to call.
        m_window = window;
        // The source's actions arrive with the first position, so all three are allowed until
        // then.
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
        target->DragEnter(m_object, m_keys, m_point, &effect);
        return;
    }
    case KvX11DragMessage::kPosition: {
        m_session.position(message.source, message.requested, message.offered);
        IDropTarget *target = m_window == window ? KvStandinDropTargetOf(window) : nullptr;
        m_offered = KvWinX11EffectsOf(message.offered);
        // Goes in as what the source allows and comes back as what the target chose.
        DWORD effect = m_offered;
        m_keys = KvWinX11KeyStateOf(message.state);
        m_point = POINTL{message.rootX, message.rootY};
        if (target != nullptr)
            target->DragOver(m_keys, m_point, &effect);
        else
            effect = DROPEFFECT_NONE;
        m_session.answer(m_display, m_atoms, xid, KvWinX11ActionOfEffect(effect), false);
        return;
    }
    case KvX11DragMessage::kLeave: {
        m_session.end(message.source);
        IDropTarget *target = m_window == window ? KvStandinDropTargetOf(window) : nullptr;
        if (target != nullptr)
            target->DragLeave();
        forget();
        return;
    }
    case KvX11DragMessage::kDrop: {
        IDropTarget *target = m_window == window ? KvStandinDropTargetOf(window) : nullptr;
        DWORD effect = DROPEFFECT_NONE;
        if (target != nullptr) {
            // The drop message brings no actions of its own, so those of the last position count.
            effect = m_offered;
            target->Drop(m_object, m_keys, m_point, &effect);
        }
        m_session.answer(m_display, m_atoms, xid, KvWinX11ActionOfEffect(effect), true);
        forget();
        return;
    }
    }
}
