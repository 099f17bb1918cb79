/*
 * Runs an outgoing OLE drag with whatever data object the first item of the drag board holds.
 * Engine action bits become the effects offered to DoDragDrop, which polls the drop source until
 * it answers drop or cancel. The final effect is then turned back into one engine action. With no
 * board, item or object, no drag starts and the answer is 0.
 */
#include "platform/windows/engine/win_drag_source.h"

#include <new>

#include "engine/core/clipboard.h"
#include "platform/windows/engine/win_clipboard.h"
#include "platform/windows/engine/win_clipboard_item.h"
#include "platform/windows/engine/win_screen.h"

HRESULT KvWinDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState) {
    // Escape is tested first, so a cancel wins even when the button is already up.
    if (escapePressed)
        return DRAGDROP_S_CANCEL;
    if ((keyState & MK_LBUTTON) == 0)
        return DRAGDROP_S_DROP;
    return S_OK;
}

// The two numberings differ: engine 1 is move but OLE's 1 is copy, so bits cannot be passed
// through. Allowed actions 1 give effect 2, and 3 gives both.
DWORD KvWinDropEffectsAllowed(uint32_t actions) {
    DWORD effects = DROPEFFECT_NONE;
    if ((actions & 1) != 0)
        effects |= DROPEFFECT_MOVE;
    if ((actions & 2) != 0)
        effects |= DROPEFFECT_COPY;
    if ((actions & 4) != 0)
        effects |= DROPEFFECT_LINK;
    return effects;
}

uint32_t KvWinDragActionOfResult(HRESULT result, DWORD effect) {
    if (result != DRAGDROP_S_DROP)
        return 0;
    // One action is returned even if several effect bits are set; move goes before copy, and copy
    // before link.
    if ((effect & DROPEFFECT_MOVE) != 0)
        return 1;
    if ((effect & DROPEFFECT_COPY) != 0)
        return 2;
    if ((effect & DROPEFFECT_LINK) != 0)
        return 4;
    return 0;
}

uint32_t KvWinScreen::dragAndDrop(KvWindowId, uint32_t allowedActions, KvImageBitmap *, const KvPoint *) {
    KvWinDropSource *source = new (std::nothrow) KvWinDropSource();
    if (source == nullptr)
        return 0;
    KvPlatformClipboard *board = g_dragboard != nullptr ? g_dragboard->platformClipboard() : nullptr;
    KvWinClipboardItem *item =
        board != nullptr && board->itemCount() > 0 ? static_cast<KvWinClipboardItem *>(board->itemAt(0)) : nullptr;
    IDataObject *object = item != nullptr ? item->object() : nullptr;
    uint32_t action = 0;
    if (object != nullptr) {
        // DoDragDrop runs its own message loop, so this reference keeps the object alive if the
        // board changes meanwhile.
        object->AddRef();
        DWORD effect = DROPEFFECT_NONE;
        HRESULT result = DoDragDrop(object, source, KvWinDropEffectsAllowed(allowedActions), &effect);
        action = KvWinDragActionOfResult(result, effect);
        object->Release();
    }
    // Gives back the creator's reference from the new above.
    source->Release();
    return action;
}
