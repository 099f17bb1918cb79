// The OLE drop source of the engine's drags: it drops when the left button
// goes up and cancels at Escape, with the system's cursors.
#pragma once

#include "platform/windows/standin/win_ole_drag.h"

class KvWinDropSource final : public KvComObject<IDropSource, IID_IDropSource> {
public:
    // Starts with one reference, for the creator.
    KvWinDropSource() = default;

    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    ~KvWinDropSource() override = default;
};

// Engine actions (1 move, 2 copy, 4 link) as the effects a drag allows, and
// the effect of a drop as the engine action (0 when the drag was not
// dropped).
DWORD KvWinDropEffectsAllowed(uint32_t actions);
uint32_t KvWinDragActionOfResult(HRESULT result, DWORD effect);
