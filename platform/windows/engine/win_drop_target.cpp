/*
 * Receives OLE drag callbacks for one window and passes them on to the dispatcher. Each callback
 * informs the shell's image helper first, then calls the dispatcher. Entering puts the data object
 * on the drag board and leaving takes it off, so handlers can read the data in between. Moves and
 * drops convert the screen point to the window's logical point and turn the dispatcher's action
 * into the effect reported to the source. The helper is shared by all targets and counted by how
 * many are alive.
 */
#include "platform/windows/engine/win_drop_target.h"

#include "engine/core/clipboard.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "platform/windows/engine/win_clipboard.h"

namespace {

// Shared by all targets.
IDropTargetHelper *s_helper = nullptr;
// Set before the helper is created, so a failed attempt is not repeated at each enter. It is
// cleared only where an existing helper is released.
bool s_helperTried = false;
uint32_t s_liveTargets = 0;

KvWinRawClipboard *DragBoard() {
    return g_dragboard != nullptr ? static_cast<KvWinRawClipboard *>(g_dragboard->platformClipboard()) : nullptr;
}

uint16_t ModifiersOf(DWORD keyState) {
    uint16_t modifiers = 0;
    if ((keyState & MK_SHIFT) != 0)
        modifiers |= 1;
    if ((keyState & MK_CONTROL) != 0)
        modifiers |= 2;
    if ((keyState & MK_ALT) != 0)
        modifiers |= 4;
    return modifiers;
}

// The key state's modifiers for one call, the earlier ones after it.
class ModifierScope {
public:
    // Must be a named local: a temporary would restore the old modifiers before the dispatcher is
    // called. The member initializer saves the old value before the body overwrites it.
    explicit ModifierScope(DWORD keyState) : m_saved(g_lastModifiers) { g_lastModifiers = ModifiersOf(keyState); }
    ~ModifierScope() { g_lastModifiers = m_saved; }

private:
    uint16_t m_saved;
};

} // namespace

// The answer while hovering is limited by what the source offers. With copy and link offered,
// action 1 finds no move bit and shows copy, while action 4 shows link.
DWORD KvWinDropEffectOfMove(uint32_t action, DWORD offered) {
    switch (action) {
    case 0:
        return DROPEFFECT_NONE;
    case 1:
        return (offered & DROPEFFECT_MOVE) != 0 ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    case 2:
        return DROPEFFECT_COPY;
    case 4:
        return (offered & DROPEFFECT_LINK) != 0 ? DROPEFFECT_LINK : DROPEFFECT_COPY;
    default:
        return offered;
    }
}

// For actions 1, 2 and 4 the offered effects are not consulted: the source is told what the engine
// reports as done.
DWORD KvWinDropEffectOfDrop(uint32_t action, DWORD offered) {
    switch (action) {
    case 0:
        return DROPEFFECT_NONE;
    case 1:
        return DROPEFFECT_MOVE;
    case 2:
        return DROPEFFECT_COPY;
    case 4:
        return DROPEFFECT_LINK;
    default:
        return offered;
    }
}

KvWinDropTarget::KvWinDropTarget() { s_liveTargets++; }

KvWinDropTarget::~KvWinDropTarget() {
    // The last target lets the helper go; the next enter makes a new one.
    if (--s_liveTargets == 0 && s_helper != nullptr) {
        s_helper->Release();
        s_helper = nullptr;
        s_helperTried = false;
    }
}

KvPoint KvWinDropTarget::localPoint(POINTL point) const {
    // The client area's origin on the screen, taken from the point.
    POINT origin{0, 0};
    ClientToScreen(reinterpret_cast<HWND>(m_window), &origin);
    // Subtracting the origin also works on monitors with negative coordinates: screen x -100 with
    // origin x -300 gives 200. The difference is narrowed to 16 bits before the screen scales it.
    KvPoint local{int16_t(point.x - origin.x), int16_t(point.y - origin.y)};
    return g_screen != nullptr ? g_screen->screenToLogicalPoint(local) : local;
}

HRESULT KvWinDropTarget::DragEnter(IDataObject *object, DWORD keyState, POINTL point, DWORD *x_effect) {
    if (!s_helperTried) {
        s_helperTried = true;
        void *helper = nullptr;
        if (CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper, &helper) ==
            S_OK)
            s_helper = static_cast<IDropTargetHelper *>(helper);
    }
    if (s_helper != nullptr) {
        POINT screen{point.x, point.y};
        s_helper->DragEnter(reinterpret_cast<HWND>(m_window), object, &screen, x_effect != nullptr ? *x_effect : 0);
    }
    // The board is filled before the dispatcher hears of the drag, so its enter handling can
    // already look at the data.
    if (KvWinRawClipboard *board = DragBoard())
        board->setDataObject(object);
    ModifierScope modifiers(keyState);
    if (g_dispatcher != nullptr)
        g_dispatcher->dragEnter(m_window);
    // Entering accepts nothing yet; the effect shown comes from the DragOver calls that follow.
    if (x_effect != nullptr)
        *x_effect = DROPEFFECT_NONE;
    return S_OK;
}

HRESULT KvWinDropTarget::DragOver(DWORD keyState, POINTL point, DWORD *x_effect) {
    // The effect parameter goes both ways: it arrives holding the source's offer, which must be
    // read before the answer overwrites it.
    DWORD offered = x_effect != nullptr ? *x_effect : 0;
    if (s_helper != nullptr) {
        POINT screen{point.x, point.y};
        s_helper->DragOver(&screen, offered);
    }
    KvPoint local = localPoint(point);
    ModifierScope modifiers(keyState);
    // Without a dispatcher the action is 0, which maps to no effect and refuses the drop.
    uint32_t action = g_dispatcher != nullptr ? g_dispatcher->dragMove(m_window, local.x, local.y) : 0;
    if (x_effect != nullptr)
        *x_effect = KvWinDropEffectOfMove(action, offered);
    return S_OK;
}

HRESULT KvWinDropTarget::DragLeave() {
    if (s_helper != nullptr)
        s_helper->DragLeave();
    if (g_dispatcher != nullptr)
        g_dispatcher->dragLeave(m_window);
    // The data is taken off only after the dispatcher's leave handling, which may still read it.
    if (KvWinRawClipboard *board = DragBoard())
        board->setDataObject(nullptr);
    return S_OK;
}

HRESULT KvWinDropTarget::Drop(IDataObject *object, DWORD keyState, POINTL point, DWORD *x_effect) {
    DWORD offered = x_effect != nullptr ? *x_effect : 0;
    if (s_helper != nullptr) {
        POINT screen{point.x, point.y};
        s_helper->Drop(object, &screen, offered);
    }
    KvPoint local = localPoint(point);
    ModifierScope modifiers(keyState);
    uint32_t action = 0;
    if (g_dispatcher != nullptr) {
        // dragDrop takes no position, so a last move reports the point of release first; otherwise
        // the drop would use the point of the previous DragOver.
        g_dispatcher->dragMove(m_window, local.x, local.y);
        action = g_dispatcher->dragDrop(m_window);
    }
    if (x_effect != nullptr)
        *x_effect = KvWinDropEffectOfDrop(action, offered);
    return S_OK;
}
