#include "engine/objects/stacks/edit_services.h"

#include <new>

#include "engine/core/clipboard.h"
#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/undo_list.h"

namespace {

// The screen lock is the redraw counter's; the other steps have nothing to
// act on until their subsystems land.
class EditServices final : public KvInterfaceServices {
public:
    // Read in place: every handler asks for it as it starts and ends.
    uint16_t saveScreenLock() override { return g_lockScreenCount; }
    void restoreScreenLock(uint16_t count) override { KvScreenRestoreLockState(count); }
    void forceScreenUnlock() override { KvScreenForceUnlock(); }
    void redrawSelectionHandles() override {}
    void clearUndo() override {
        if (g_undoList != nullptr)
            g_undoList->clear();
    }
    void clearSelection() override {
        if (g_selectionList != nullptr)
            g_selectionList->clear(true);
    }
    // The image pressed last with a paint tool finishes its action.
    void endImageEdit() override {
        if (KvImage *image = KvImageCast(KvObjectHandleGet(g_selectedImage)))
            image->finishToolAction();
    }
    void endPaintSelection() override {
        if (KvImage *image = KvImageCast(KvObjectHandleGet(g_activeImage)))
            image->endSelection();
        KvObjectHandleClear(g_selectedImage);
    }
    void forEachOpenStack(void (*visit)(KvObject *, void *), void *context) override {
        if (g_stackList != nullptr)
            g_stackList->forEach(visit, context);
    }
    void updateTopStackToolState() override {}
    void updatePlayerLayers() override {}
    void refreshStacksForTool() override {}
    // The locks scripts took end with the event that took them.
    void unlockClipboard() override {
        while (g_clipboardLockCount > 0) {
            g_clipboardLockCount -= 1;
            if (g_clipboard != nullptr)
                g_clipboard->unlock();
        }
    }
};

EditServices *s_services = nullptr;

} // namespace

bool KvEditServicesInstall(void) {
    if (g_selectionList == nullptr)
        g_selectionList = new (std::nothrow) KvSelectionList();
    if (g_undoList == nullptr)
        g_undoList = new (std::nothrow) KvUndoList();
    if (s_services == nullptr)
        s_services = new (std::nothrow) EditServices();
    if (g_selectionList == nullptr || g_undoList == nullptr || s_services == nullptr)
        return false;
    g_interfaceServices = s_services;
    return KvClipboardsCreate();
}

void KvEditServicesRemove(void) {
    KvClipboardsDestroy();
    if (g_interfaceServices == s_services)
        g_interfaceServices = nullptr;
    delete s_services;
    s_services = nullptr;
    delete g_undoList;
    g_undoList = nullptr;
    delete g_selectionList;
    g_selectionList = nullptr;
}
