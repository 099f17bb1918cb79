/*
 * Copies and cuts objects to the clipboard, reports what kind of content it holds, keeps the
 * script's own count of clipboard locks and answers the drag and drop functions. Copying narrows
 * down step by step: the paint selection first, then the object selection, then a list of objects
 * that is pickled and put on the board. The copy, kind and lock calls share g_clipboard, and the
 * drag functions read object handles from globals, giving an empty string when no object stands
 * behind them.
 */
#include "engine/script/exec/pasteboard_exec.h"

#include "engine/core/clipboard.h"
#include "engine/core/engine_globals.h"
#include "engine/core/object_pickle.h"
#include "engine/media/image.h"
#include "engine/media/image_edit.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/text/field.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_object_create.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint16_t kErrorNoPickle = 1;
const char *const kCantWrite = "unable to write to clipboard";

// The legacy kind: objects, files, text, image, private, else empty.
const char *KindName(KvClipboard &clipboard) {
    // The first match wins, so a board with both objects and text reports "objects"; the order of
    // the tests is part of the answer.
    if (clipboard.containsObjects())
        return "objects";
    if (clipboard.containsFileList())
        return "files";
    if (clipboard.containsText() || clipboard.containsStyledTextLike())
        return "text";
    if (clipboard.containsImage())
        return "image";
    if (clipboard.containsPrivateValue())
        return "private";
    return "empty";
}

} // namespace

void KvPasteboardExecCopyObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects,
                                 const std::vector<uint32_t> &partIds, bool cut) {
    KvObjectPickle *pickle = KvObjectPickleCreate(true);
    if (pickle == nullptr) {
        context.throwError(kErrorNoPickle);
        return;
    }
    // partIds runs parallel to objects and may be shorter: with 3 objects and 2 ids the third
    // object is written with 0.
    for (size_t index = 0; index < objects.size(); ++index)
        KvObjectPickleWrite(pickle, objects[index], index < partIds.size() ? partIds[index] : 0);
    KvAutoData data;
    if (!KvObjectPickleFinish(pickle, data.OutRef()) || data.Get() == nullptr || KvDataGetLength(data) == 0) {
        context.throwError(kErrorNoPickle);
        return;
    }
    if (g_clipboard == nullptr || !g_clipboard->lock()) {
        context.storeResultCString(kCantWrite);
        return;
    }
    bool put = g_clipboard->putObjects(data);
    // unlock is the left operand so that it runs even when the put failed; the lock would
    // otherwise stay held.
    if (!g_clipboard->unlock() || !put) {
        context.storeResultCString(kCantWrite);
        return;
    }
    if (cut)
        KvInterfaceExecDeleteObjects(context, objects);
}

void KvPasteboardExecCopySelection(KvExecutionContext &context, bool cut) {
    // The paint selection of the image being painted goes first.
    if (KvImage *image = KvImageCast(KvObjectHandleGet(g_activeImage))) {
        if (cut)
            image->cutSelection();
        else
            image->copySelection();
        return;
    }
    KvPasteboardExecCopyObjectSelection(context, cut);
}

void KvPasteboardExecCopyObjectSelection(KvExecutionContext &context, bool cut) {
    std::vector<KvObject *> selected = g_selectionList != nullptr ? g_selectionList->objects()
                                                                  : std::vector<KvObject *>();
    if (selected.empty()) {
        // An empty selection is not an error in itself; the status changes only when errors are
        // already recorded.
        if (!g_executionErrors->isEmpty())
            context.status = kKvEngineStatusError;
        return;
    }
    std::vector<uint32_t> partIds;
    for (KvObject *object : selected) {
        // An object goes with the current card of its own stack; without a stack or a card it gets
        // 0.
        KvObject *stack = object->getStack();
        KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
        partIds.push_back(card != nullptr ? card->getId() : 0);
    }
    // selected is a copy of the list, so the selection can be emptied before the cut deletes its
    // objects.
    if (cut && g_selectionList != nullptr)
        g_selectionList->clear(false);
    KvPasteboardExecCopyObjects(context, selected, partIds, cut);
}

void KvPasteboardEvalClipboardKind(KvExecutionContext &context, KvNameRef &r_kind) {
    const char *kind = "";
    // A failed lock still produces a kind, the empty name, with the reason in the result.
    if (g_clipboard != nullptr && g_clipboard->lock()) {
        kind = KindName(*g_clipboard);
        g_clipboard->unlock();
    } else {
        context.storeResultCString("unable to access clipboard");
    }
    KvAutoString text;
    if (!KvStringCreateWithCString(kind, text.OutRef()) || !KvNameCreate(text, r_kind))
        context.status = kKvEngineStatusError;
}

void KvPasteboardExecLockClipboard(KvExecutionContext &) {
    if (g_clipboard == nullptr)
        return;
    g_clipboard->lock();
    g_clipboardLockCount += 1;
}

void KvPasteboardExecUnlockClipboard(KvExecutionContext &) {
    // A count of 0 means no script lock is outstanding, so an extra unlock can't release a lock
    // held by engine code.
    if (g_clipboard == nullptr || g_clipboardLockCount == 0)
        return;
    g_clipboardLockCount -= 1;
    g_clipboard->unlock();
}

namespace {

// An absent object gives an empty string and no error, while a failing getLongId puts the context
// into error.
void LongIdOf(KvExecutionContext &context, KvObjectHandle *handle, KvStringRef &r_text) {
    KvObject *object = KvObjectHandleGet(handle);
    if (object == nullptr) {
        r_text = KvRetain(kKvEmptyString);
        return;
    }
    if (!object->getLongId(r_text))
        context.status = kKvEngineStatusError;
}

} // namespace

void KvPasteboardEvalDragSource(KvExecutionContext &context, KvStringRef &r_text) {
    LongIdOf(context, g_dragSource, r_text);
}

void KvPasteboardEvalDragDestination(KvExecutionContext &context, KvStringRef &r_text) {
    LongIdOf(context, g_dragTarget, r_text);
}

void KvPasteboardEvalDropChunk(KvExecutionContext &context, KvStringRef &r_text) {
    KvField *field = KvFieldCast(KvObjectHandleGet(g_dropField));
    if (field == nullptr) {
        r_text = KvRetain(kKvEmptyString);
        return;
    }
    int32_t index = int32_t(g_dropCharIndex);
    if (!field->formatCharChunk(index, index, r_text, false))
        context.status = kKvEngineStatusError;
}
