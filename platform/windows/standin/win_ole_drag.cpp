#include "platform/windows/standin/win_ole_drag.h"

#include <map>

namespace {

std::map<HWND, IDropTarget *> &Targets() {
    static std::map<HWND, IDropTarget *> targets;
    return targets;
}

} // namespace

HRESULT RegisterDragDrop(HWND window, IDropTarget *target) {
    if (target == nullptr)
        return E_INVALIDARG;
    if (!IsWindow(window))
        return DRAGDROP_E_INVALIDHWND;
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
    Targets().erase(found);
    target->Release();
    return S_OK;
}

IDropTarget *KvStandinDropTargetOf(HWND window) {
    auto found = Targets().find(window);
    return found != Targets().end() ? found->second : nullptr;
}
