/*
 * Creates and tears down the engine's shared default objects, held as owning pointers in one
 * global record, plus the tool-tip stack, held through a handle. Creation runs in a fixed order
 * and stops at the first failure, leaving earlier objects in place. The EPS object has its own
 * later step, so its slot can still be null at teardown. Stacks come from the object services and
 * go back through the stack file store, while the other kinds use plain new and delete. A reset
 * picks a row from a table that pairs each slot with its maker and destroyer.
 */
#include "engine/core/engine_templates.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_format.h"
#include "engine/media/audio_clip.h"
#include "engine/media/video_clip.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/eps.h"
#include "engine/text/field.h"
#include "engine/objects/controls/graphic.h"
#include "engine/media/image.h"
#include "engine/media/player.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/controls/tooltip.h"

KvEngineTemplates g_templates;

namespace {

// Stacks are released through the stack file store, not with delete. The reference parameter lets
// the caller's pointer be cleared in the same step.
void DestroyStack(KvObject *&x_stack) {
    if (x_stack != nullptr && g_stackFileStacks != nullptr)
        g_stackFileStacks->destroyStack(x_stack);
    x_stack = nullptr;
}

KvObject *MakeStack() {
    KvObject *stack = nullptr;
    // The factory answers through its argument, so this wrapper turns a failure into null, as the
    // other makers do with nothrow new.
    if (g_objectServices == nullptr || !g_objectServices->createStack(stack))
        return nullptr;
    return stack;
}
KvObject *MakeAudioClip() { return new (std::nothrow) KvAudioClip(); }
KvObject *MakeVideoClip() { return new (std::nothrow) KvVideoClip(); }
KvObject *MakeButton() { return new (std::nothrow) KvButton(); }
KvObject *MakeField() { return new (std::nothrow) KvField(); }
KvObject *MakeCard() { return new (std::nothrow) KvCard(); }
KvObject *MakeGroup() { return new (std::nothrow) KvGroup(); }
KvObject *MakeGraphic() { return new (std::nothrow) KvGraphic(); }
KvObject *MakeScrollbar() { return new (std::nothrow) KvScrollbar(); }
KvObject *MakeImage() { return new (std::nothrow) KvImage(); }
KvObject *MakeEps() { return new (std::nothrow) KvEPS(); }
KvObject *MakePlayer() { return new (std::nothrow) KvPlayer(); }

void DeleteStack(KvObject *&x_stack) { DestroyStack(x_stack); }
// Deletes through the base pointer and clears the slot, so no dangling pointer remains while a
// replacement is being made. A null slot is fine, since deleting null does nothing.
void DeleteObject(KvObject *&x_object) {
    delete x_object;
    x_object = nullptr;
}

// The resettable templates by reset code: their slot, how a fresh one is
// made and how the old one goes.
struct TemplateKind {
    uint32_t resetCode;
    // A member pointer, not an address, so a row names a slot and is bound to g_templates when the
    // reset runs.
    KvObject *KvEngineTemplates::*slot;
    // Gives null on failure, which the reset stores as an empty slot.
    KvObject *(*make)();
    void (*destroy)(KvObject *&x_object);
};

// Rows are found by comparing codes, so their order is free: 15 stands before 14 here. Each row
// must pair a slot with the maker of the same kind, because the slots share one base type and the
// compiler would accept a mismatch.
const TemplateKind kTemplateKinds[] = {
    {4, &KvEngineTemplates::audioClip, MakeAudioClip, DeleteObject},
    {5, &KvEngineTemplates::button, MakeButton, DeleteObject},
    {6, &KvEngineTemplates::card, MakeCard, DeleteObject},
    {7, &KvEngineTemplates::eps, MakeEps, DeleteObject},
    {8, &KvEngineTemplates::field, MakeField, DeleteObject},
    {9, &KvEngineTemplates::graphic, MakeGraphic, DeleteObject},
    {10, &KvEngineTemplates::group, MakeGroup, DeleteObject},
    {11, &KvEngineTemplates::image, MakeImage, DeleteObject},
    {12, &KvEngineTemplates::player, MakePlayer, DeleteObject},
    {13, &KvEngineTemplates::scrollbar, MakeScrollbar, DeleteObject},
    {15, &KvEngineTemplates::videoClip, MakeVideoClip, DeleteObject},
    {14, &KvEngineTemplates::stack, MakeStack, DeleteStack},
};

} // namespace

bool KvEngineTemplatesCreate(void) {
    if (g_objectServices == nullptr || !g_objectServices->createStack(g_templates.stack))
        return false;
    // Its loudness is the output's, read once the output is initialised.
    g_templates.audioClip = new (std::nothrow) KvAudioClip();
    if (g_templates.audioClip == nullptr)
        return false;
    KvAudioClipInitializeSound(g_templates.audioClip);
    g_templates.videoClip = new (std::nothrow) KvVideoClip();
    if (g_templates.videoClip == nullptr)
        return false;
    g_templates.card = new (std::nothrow) KvCard();
    if (g_templates.card == nullptr)
        return false;
    g_templates.group = new (std::nothrow) KvGroup();
    if (g_templates.group == nullptr)
        return false;
    g_templates.graphic = new (std::nothrow) KvGraphic();
    if (g_templates.graphic == nullptr)
        return false;
    g_templates.button = new (std::nothrow) KvButton();
    if (g_templates.button == nullptr)
        return false;
    g_templates.scrollbar = new (std::nothrow) KvScrollbar();
    if (g_templates.scrollbar == nullptr)
        return false;
    g_templates.field = new (std::nothrow) KvField();
    if (g_templates.field == nullptr)
        return false;
    g_templates.image = new (std::nothrow) KvImage();
    if (g_templates.image == nullptr)
        return false;
    g_templates.player = MakePlayer();
    if (g_templates.player == nullptr)
        return false;

    // Made after the template card, which gives the tooltip its card.
    KvTooltip *tooltip = new (std::nothrow) KvTooltip();
    if (tooltip == nullptr)
        return false;
    // The global keeps a handle, so later code asks it for the object and must expect null.
    KvObjectHandleAssign(g_tooltipStack, tooltip);
    return true;
}

bool KvEngineTemplatesCreateEps(void) {
    g_templates.eps = MakeEps();
    return g_templates.eps != nullptr;
}

void KvEngineTooltipStackDestroy(void) {
    // The pointer is fetched before the handle is cleared, because it can't be reached through the
    // handle afterwards.
    KvObject *tooltip = KvObjectHandleGet(g_tooltipStack);
    KvObjectHandleClear(g_tooltipStack);
    if (tooltip == nullptr)
        return;
    // Taken off the dispatcher's list before destruction, so that the list doesn't keep a pointer
    // to a freed stack.
    if (g_dispatcher != nullptr)
        g_dispatcher->removeInternalStack(tooltip);
    DestroyStack(tooltip);
}

// Copes with a partly finished creation: slots never filled are null, and each slot is cleared as
// it goes, so a second call finds nothing to delete.
void KvEngineTemplatesDestroy(void) {
    DestroyStack(g_templates.stack);
    delete g_templates.audioClip;
    g_templates.audioClip = nullptr;
    delete g_templates.videoClip;
    g_templates.videoClip = nullptr;
    delete g_templates.card;
    g_templates.card = nullptr;
    delete g_templates.graphic;
    g_templates.graphic = nullptr;
    delete g_templates.button;
    g_templates.button = nullptr;
    delete g_templates.scrollbar;
    g_templates.scrollbar = nullptr;
    delete g_templates.field;
    g_templates.field = nullptr;
    delete g_templates.image;
    g_templates.image = nullptr;
    delete g_templates.eps;
    g_templates.eps = nullptr;
    delete g_templates.player;
    g_templates.player = nullptr;
    // The radio marks of the Macintosh look live as long as the engine.
    KvButtonDestroyRadioMarkImages();
    delete g_templates.group;
    g_templates.group = nullptr;
    // Spare groups left by ungrouping go with the templates.
    while (g_ungroupedGroups != nullptr) {
        // Unlinked before deletion so that the list head moves on and never refers to a freed
        // group.
        KvGroup *group = g_ungroupedGroups;
        KvDLListRemove(group, g_ungroupedGroups);
        delete group;
    }
}

bool KvEngineTemplateReset(uint32_t code) {
    for (const TemplateKind &kind : kTemplateKinds) {
        if (kind.resetCode != code)
            continue;
        KvObject *&slot = g_templates.*kind.slot;
        // The old object goes before the new one is made, so a failed make can't fall back on it.
        // For code 8 the field template is deleted, then MakeField fills the same slot.
        kind.destroy(slot);
        slot = kind.make();
        // True means that the code was known, even if the maker gave null.
        return true;
    }
    return false;
}
