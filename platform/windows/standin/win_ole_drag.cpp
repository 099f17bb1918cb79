/*
 * Runs a drag as a modal message loop: each message updates the key state, the source decides
 * whether to go on, and pointer moves are passed to a registered drop target or to the installed
 * server drag. The map from windows to targets is shared by the registration calls and the loop.
 * DragPlace remembers where the drag is and the last effect answered there. A drop relies on that
 * effect, so a move has to come first for anything to be dropped.
 */
#include "platform/windows/standin/win_ole_drag.h"

#include <map>

namespace {

// Each entry holds one reference on its target, taken by RegisterDragDrop and given back by
// RevokeDragDrop.
std::map<HWND, IDropTarget *> &Targets() {
    static std::map<HWND, IDropTarget *> targets;
    return targets;
}

KvStandinServerDrag *s_serverDrag = nullptr;

// The range stops before the wheel message, so a wheel turn leaves the drag's key state as it was.
bool IsMouseMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }

// Where a drag is over: one of our windows with a target, or the window
// server's side.
class DragPlace {
public:
    DragPlace(IDataObject *object, KvStandinServerDrag *server) : m_object(object), m_server(server) {}

    DWORD moveTo(POINT screen, DWORD keys, DWORD offered) {
        HWND window = WindowFromPoint(screen);
        IDropTarget *target = window != nullptr ? KvStandinDropTargetOf(window) : nullptr;
        POINTL point{screen.x, screen.y};
        // The server is asked only where none of our windows lies. A window of ours without a
        // target answers no effect instead of passing the drag on.
        if (window == nullptr && m_server != nullptr) {
            leaveTarget();
            m_outside = true;
            return m_effect = m_server->over(screen, keys) & offered;
        }
        leaveServer();
        if (target != m_target) {
            leaveTarget();
            m_target = target;
            if (target == nullptr)
                return m_effect = DROPEFFECT_NONE;
            // The drag holds its own reference, so the target outlives a RevokeDragDrop made
            // during the drag.
            target->AddRef();
            DWORD entered = offered;
            // The effect answered here is dropped, because DragOver follows at once for the same
            // point and its answer counts.
            target->DragEnter(m_object, keys, point, &entered);
        }
        if (m_target == nullptr)
            return m_effect = DROPEFFECT_NONE;
        DWORD effect = offered;
        m_target->DragOver(keys, point, &effect);
        // Only offered effects survive: with copy and move offered (3), a target answering link
        // (4) gives 4 & 3 = 0, and a later drop is refused.
        return m_effect = effect & offered;
    }

    DWORD drop(POINT screen, DWORD keys, DWORD offered) {
        DWORD effect = DROPEFFECT_NONE;
        if (m_target != nullptr && m_effect != DROPEFFECT_NONE) {
            effect = offered;
            m_target->Drop(m_object, keys, POINTL{screen.x, screen.y}, &effect);
            // Drop ends the visit in place of DragLeave, so the target is cleared here and
            // leaveAll below finds nothing to leave. With no effect agreed, leaveAll sends the
            // leave instead.
            m_target->Release();
            m_target = nullptr;
        } else if (m_outside && m_effect != DROPEFFECT_NONE) {
            effect = m_server->drop();
            m_outside = false;
        }
        leaveAll();
        return effect & offered;
    }

    void leaveAll() {
        leaveTarget();
        leaveServer();
    }

private:
    void leaveTarget() {
        if (m_target == nullptr)
            return;
        m_target->DragLeave();
        m_target->Release();
        m_target = nullptr;
    }
    void leaveServer() {
        if (m_outside)
            m_server->leave();
        m_outside = false;
    }

    IDataObject *m_object;
    KvStandinServerDrag *m_server;
    IDropTarget *m_target = nullptr;
    bool m_outside = false;
    DWORD m_effect = DROPEFFECT_NONE;
};

} // namespace

HRESULT RegisterDragDrop(HWND window, IDropTarget *target) {
    if (target == nullptr)
        return E_INVALIDARG;
    if (!IsWindow(window))
        return DRAGDROP_E_INVALIDHWND;
    // A second registration fails and leaves the first target in place.
    if (Targets().count(window) != 0)
        return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    Targets()[window] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
    auto found = Targets().find(window);
    if (found == Targets().end())
        return DRAGDROP_E_NOTREGISTERED;
    IDropTarget *target = found->second;
    // The entry goes before the release, which may run the target's own code, so that code no
    // longer finds it registered.
    Targets().erase(found);
    target->Release();
    return S_OK;
}

IDropTarget *KvStandinDropTargetOf(HWND window) {
    auto found = Targets().find(window);
    return found != Targets().end() ? found->second : nullptr;
}

void KvStandinSetServerDrag(KvStandinServerDrag *drag) { s_serverDrag = drag; }

HRESULT DoDragDrop(IDataObject *object, IDropSource *source, DWORD okEffects, DWORD *r_effect) {
    if (object == nullptr || source == nullptr || r_effect == nullptr)
        return E_INVALIDARG;
    *r_effect = DROPEFFECT_NONE;
    HWND from = GetCapture() != nullptr ? GetCapture() : GetFocus();
    KvStandinServerDrag *server =
        s_serverDrag != nullptr && s_serverDrag->begin(from, object, okEffects) ? s_serverDrag : nullptr;
    DragPlace place(object, server);
    // The button that started the drag is down until a release says not.
    DWORD keys = MK_LBUTTON;
    // The quit and cancel exits leave this value; only a drop changes it.
    HRESULT result = DRAGDROP_S_CANCEL;
    for (;;) {
        MSG message;
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            // The quit stays for the loop that waits for it.
            PostMessageW(nullptr, WM_QUIT, message.wParam, 0);
            place.leaveAll();
            break;
        }
        // Other messages carry no button state in wParam, so the last known keys stay.
        if (IsMouseMessage(message.message))
            keys = DWORD(message.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL);
        if (message.message == WM_LBUTTONUP)
            keys &= ~DWORD(MK_LBUTTON);
        bool escape = message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE;
        HRESULT going = source->QueryContinueDrag(escape ? TRUE : FALSE, keys);
        POINT screen{0, 0};
        GetCursorPos(&screen);
        if (going == DRAGDROP_S_CANCEL) {
            place.leaveAll();
            break;
        }
        if (going == DRAGDROP_S_DROP) {
            *r_effect = place.drop(screen, keys, okEffects);
            result = DRAGDROP_S_DROP;
            break;
        }
        if (message.message == WM_MOUSEMOVE)
            source->GiveFeedback(place.moveTo(screen, keys, okEffects));
    }
    // The end follows the leave or drop on each way out of the loop, and only when begin took the
    // drag.
    if (server != nullptr)
        server->end();
    return result;
}
