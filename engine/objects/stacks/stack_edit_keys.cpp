// The stack's edit keys, as the edit commands with no target carry them
// out; errors they meet are not reported, as a key has no script to stop.
#include "engine/objects/stacks/stack_edit_keys.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_object_create.h"
#include "engine/script/exec/pasteboard_exec.h"

namespace {

constexpr uint16_t kModifierShift = 0x1;
constexpr uint16_t kModifierControl = 0x2;
constexpr uint16_t kModifierOption = 0x4;
// The look-and-feel under which Control letters are not edit keys.
constexpr uint32_t kLookAndFeelWithoutControlKeys = 2;

enum : uint32_t {
    kKeyBackspace = 0xFF08,
    kKeyInsert = 0xFF63,
    kKeyDelete = 0xFFFF,
    kKeyCopy = 0x1004FF02,
    kKeyCut = 0x1004FF03,
    kKeyPaste = 0x1004FF04,
    kKeyUndo = 0x1004FF65,
};

enum class EditAction { None, Delete, Copy, CopyObjects, Cut, Paste, Undo };

// Keys with a meaning of their own are tried first, each with its own order of modifiers; letters
// count only with Control. Option is tested before Shift on Delete, so Shift+Option+Delete is
// Undo, not Cut.
EditAction ActionFor(uint32_t keyCode, uint16_t modifiers) {
    bool shift = (modifiers & kModifierShift) != 0;
    bool control = (modifiers & kModifierControl) != 0;
    bool option = (modifiers & kModifierOption) != 0;
    switch (keyCode) {
    case kKeyBackspace:
        return option ? EditAction::Undo : EditAction::Delete;
    case kKeyUndo:
        return EditAction::Undo;
    // Shift is tested before Control, so Insert with both held pastes.
    case kKeyInsert:
        // Insert alone copies the selected objects, never a paint selection.
        return shift ? EditAction::Paste : control ? EditAction::Copy : EditAction::CopyObjects;
    case kKeyPaste:
        return EditAction::Paste;
    case kKeyDelete:
        return option ? EditAction::Undo : shift ? EditAction::Cut : EditAction::Delete;
    case kKeyCopy:
        return EditAction::Copy;
    case kKeyCut:
        return EditAction::Cut;
    default:
        break;
    }
    // Shift and Option are not looked at from here on: Control+Shift+Z is Undo just like
    // Control+Z.
    if (!control || g_lookAndFeel == kLookAndFeelWithoutControlKeys)
        return EditAction::None;
    switch (keyCode) {
    case 'c':
    case 'C':
        return EditAction::Copy;
    case 'v':
    case 'V':
        return EditAction::Paste;
    case 'x':
    case 'X':
        return EditAction::Cut;
    case 'z':
    case 'Z':
        return EditAction::Undo;
    default:
        return EditAction::None;
    }
}

} // namespace

// The modifiers come from g_lastModifiers, which must still be those of this key press. True means
// the key was taken as an edit key, even when the command found nothing to act on, so the caller
// should not pass it on.
bool KvStackDoEditKey(KvStack *stack, uint32_t keyCode) {
    EditAction action = ActionFor(keyCode, g_lastModifiers);
    if (action == EditAction::None)
        return false;
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    switch (action) {
    case EditAction::Delete:
        KvInterfaceExecDelete(context);
        break;
    case EditAction::Copy:
    case EditAction::Cut:
        // Copy and Cut are one command; the flag alone decides whether the selection is removed.
        KvPasteboardExecCopySelection(context, action == EditAction::Cut);
        break;
    case EditAction::CopyObjects:
        KvPasteboardExecCopyObjectSelection(context, false);
        break;
    case EditAction::Paste: {
        // The default stack is set to the top stack before the paste, or to this stack when there
        // is no top stack alive. It is not put back afterwards.
        KvObjectHandleAssign(g_defaultStack, KvObjectHandleGet(g_topStack) != nullptr
                                                 ? KvObjectHandleGet(g_topStack)
                                                 : static_cast<KvObject *>(stack));
        // The dispatcher's paste needs this argument; its value is not used here.
        KvObject *last = nullptr;
        if (g_dispatcher != nullptr)
            g_dispatcher->paste(last, false);
        break;
    }
    case EditAction::Undo:
        if (g_undoList != nullptr)
            g_undoList->undo();
        break;
    // Returned above already; listed so that the switch names each action.
    case EditAction::None:
        break;
    }
    return true;
}
