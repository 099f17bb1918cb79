// The OLE drop target every stack window carries: drag events from other
// programs become the dispatcher's drag entry points, with the modifier
// keys of each call and the dragged data on the drag board. The shell's
// drag image helper is tried once for all targets and kept while any
// target lives. Engine thread.
#pragma once

#include "engine/core/screen.h"
#include "platform/windows/standin/win_ole_drag.h"

class KvWinDropTarget final : public KvComObject<IDropTarget, IID_IDropTarget> {
public:
    // Starts with one reference, for the creator.
    KvWinDropTarget();
    void setWindow(KvWindowId window) { m_window = window; }

    HRESULT DragEnter(IDataObject *object, DWORD keyState, POINTL point, DWORD *x_effect) override;
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD *x_effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject *object, DWORD keyState, POINTL point, DWORD *x_effect) override;

private:
    ~KvWinDropTarget() override;
    // The window's logical point of a screen point.
    KvPoint localPoint(POINTL point) const;

    KvWindowId m_window = 0;
};

// Engine drag actions (1 move, 2 copy, 4 link) against drop effects: an
// answer to DragOver (move or link not offered show as copy) and to Drop;
// any other action leaves the effect as offered.
DWORD KvWinDropEffectOfMove(uint32_t action, DWORD offered);
DWORD KvWinDropEffectOfDrop(uint32_t action, DWORD offered);
