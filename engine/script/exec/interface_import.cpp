// Import of snapshots, images, clips, EPS and HyperCard files and widgets.
#include "engine/script/exec/interface_import.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/hc_import_entry.h"
#include "engine/core/engine_templates.h"
#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/audio_clip.h"
#include "engine/media/image.h"
#include "engine/media/video_clip.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/controls/eps.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_export.h"
#include "engine/script/exec/interface_object_create.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "graphics/kv_image_bitmap.h"

namespace {

// ImportSnapshot passes this area to the screen when the caller gave no rectangle, because the
// rectangle goes over as a value and not as a pointer that could be null.
const KvRectangle kNoArea = {-32768, -32768, 0, 0};

// Marks an image the import command made.
constexpr uint32_t kImportedImageFlag = 0x1000000;

// The type is tested before the cast, so a null object or one of another type gives null instead
// of a wrongly typed pointer.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

KvStack *DefaultStack() { return AsStack(KvObjectHandleGet(g_defaultStack)); }

// A null stack counts as one that cannot be modified, so a caller that gets false may use the
// stack without a null test of its own. The flag of the main stack covers its substacks: a
// substack with a clear flag is still refused when its main stack has the flag set.
bool CantModify(KvStack *stack) {
    if (stack == nullptr)
        return true;
    KvStack *main = AsStack(stack->getMainStack());
    return stack->getFlag(kKvStackFlagCantModify) || (main != nullptr && main->getFlag(kKvStackFlagCantModify));
}

// A true result also means that there is a default stack, since CantModify refuses null.
// ImportClip relies on this when it appends to DefaultStack(). The caller picks the error code and
// must stop on false, as the error is already thrown.
bool CheckModifiable(KvExecutionContext &context, uint16_t code) {
    if (!CantModify(DefaultStack()))
        return true;
    context.throwError(code);
    return false;
}

// The busy cursor of the script's stack for the scope.
class BusyCursor {
public:
    // The stack is looked up once and kept, so begin and end get the same stack even if the
    // script's object moves meanwhile. Without an object or a stack, neither call is made.
    explicit BusyCursor(KvExecutionContext &context)
        : m_stack(context.object != nullptr ? context.object->getStack() : nullptr) {
        if (m_stack != nullptr)
            KvCursorBusyBegin(m_stack, true);
    }
    ~BusyCursor() {
        if (m_stack != nullptr)
            KvCursorBusyEnd(m_stack, true);
    }
    // A copy would end the busy cursor a second time for a single begin.
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    KvObject *m_stack;
};

// Closes its handle at scope exit, so the import functions can return early at each failure. Call
// open once per object, because a second call would replace the handle without closing the first.
class OpenFile {
public:
    OpenFile() = default;
    ~OpenFile() { KvIoHandleClose(m_handle); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    bool open(KvExecutionContext &context, KvStringRef path) {
        m_handle = KvInterfaceOpenImportFile(context, path);
        return m_handle != nullptr;
    }
    // Null until open succeeds. KvInterfaceExecImportImage uses this to pass on that there is no
    // mask.
    KvIoHandle *get() const { return m_handle; }

private:
    KvIoHandle *m_handle = nullptr;
};

// A new control for an import: the template's clone, owned by the
// container (or the default stack's current card) but not yet placed.
KvControl *NewFromTemplate(KvObject *templateObject, KvObject *container) {
    KvControl *templateControl = static_cast<KvControl *>(templateObject);
    KvStack *stack = DefaultStack();
    KvObject *owner = container != nullptr ? container : stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (templateControl == nullptr || owner == nullptr)
        return nullptr;
    // The template has an owner only while it is cloned, so that the clone is made for that owner.
    // Afterwards the owner is cleared again, because the template is shared by later imports and
    // must not stay tied to a card. The clone belongs to the caller, which either deletes it or
    // hands it to PlaceControl.
    templateControl->setOwner(owner);
    KvControl *control = templateControl->clone(false, kKvPlaceCentred, false);
    templateControl->setOwner(nullptr);
    return control;
}

// Both casts matter: the template must be an image, and so must its clone. Null comes back when
// there is no image template or no owner, and callers have to test for it.
KvImage *NewImage(KvObject *container) {
    KvImage *image = KvImageCast(NewFromTemplate(KvImageCast(g_templates.image), container));
    if (image != nullptr)
        image->setFlags(kImportedImageFlag, kImportedImageFlag);
    return image;
}

void PlaceControl(KvExecutionContext &context, KvControl *control) {
    // The handle is taken before finishCreation, since the control may no longer exist when that
    // returns. It is tested first in the condition below, before the control is used again. If the
    // control is gone or has no long id, "it" keeps its old value.
    KvAutoObjectHandle held(control);
    control->finishCreation(kKvPlaceCentred, false);
    KvAutoString id;
    if (held.isValid() && control->getLongId(id.OutRef()))
        context.storeInIt(id);
}

// The picture goes into a new image, finished with its placement; the
// bitmap is freed either way.
void MakeImageFromBitmap(KvExecutionContext &context, KvImageBitmap *bitmap) {
    KvImage *image = NewImage(nullptr);
    // Stays false both when no image could be made and when the image refused the bitmap, so one
    // failure branch serves both. There the delete also works for a null image.
    bool set = image != nullptr && image->setBitmap(bitmap, true);
    KvImageBitmapFree(bitmap);
    if (!set) {
        delete image;
        // Only the status is set here; no error code is thrown for this failure.
        context.status = kKvEngineStatusError;
        return;
    }
    PlaceControl(context, image);
}

void ImportSnapshot(KvExecutionContext &context, const KvRectangle *rect, KvWindowId window, const KvPoint *size) {
    // Both tests come before the capture, so the screen is not read when privacy access is denied
    // or the result could not be stored. The privacy test comes first and decides which error is
    // seen when both would fail.
    if (!context.checkPrivacyPermission() || !CheckModifiable(context, kKvImportErrorCantModify))
        return;
    KvImageBitmap *bitmap = g_screen != nullptr ? g_screen->snapshot(rect != nullptr ? *rect : kNoArea, window, size)
                                                : nullptr;
    if (bitmap == nullptr) {
        context.throwError(kKvImportErrorScreenSnapshot);
        return;
    }
    KvImageBitmapCheckTransparency(bitmap);
    MakeImageFromBitmap(context, bitmap);
}

// Accepts only text that is a whole decimal number in the int32_t range. "12" gives 12; "12a"
// fails because parsing stops at the "a"; "" fails because no digit was read; "4294967296" fails
// the range test. The number is written even when the text is refused, so use it only after a true
// result.
bool WindowNumber(KvStringRef text, int32_t &r_number) {
    char *bytes = nullptr;
    if (text == nullptr || !KvStringConvertToUTF8String(text, bytes))
        return false;
    char *end = nullptr;
    long long value = strtoll(bytes, &end, 10);
    // This has to be worked out before the bytes are freed, because end points into them.
    bool whole = end != bytes && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX;
    KvMemoryDeallocate(bytes);
    r_number = int32_t(value);
    return whole;
}

// The rest of an open file; false when it cannot be read whole or is
// 4 GB or more.
bool ReadRest(KvIoHandle *handle, std::unique_ptr<uint8_t[]> &r_bytes, size_t &r_length) {
    // Counts from the current position, not from the start: a file of 100 bytes read up to 40
    // gives 60. The limit keeps the length within the uint32_t that the read call takes, and
    // 4294967295 bytes is already refused.
    int64_t total = handle->getFileSize(), at = handle->tell();
    if (total < 0 || at < 0 || at > total || total - at >= int64_t(UINT32_MAX))
        return false;
    r_length = size_t(total - at);
    // At least one byte is allocated, so an empty rest still yields a buffer that is not null and
    // counts as success. Failed allocation gives null and a false result, not an exception.
    r_bytes.reset(new (std::nothrow) uint8_t[r_length > 0 ? r_length : 1]);
    return r_bytes != nullptr && (r_length == 0 || KvIoHandleRead(r_bytes.get(), uint32_t(r_length), handle) ==
                                                       kKvIoStatusNormal);
}

// A clip of the file's bytes joins the default stack's clips; "it" is
// left alone.
template <class Clip>
void ImportClip(KvExecutionContext &context, KvStringRef path, void (KvStack::*append)(KvObject *)) {
    // The cursor is declared before the file, so on each way out the file is closed first and the
    // cursor ends last.
    BusyCursor busy(context);
    OpenFile file;
    // The open has already put its error on the context, so a second one is not thrown here.
    if (!file.open(context, path))
        return;
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    std::unique_ptr<Clip> clip(new (std::nothrow) Clip());
    // The tests run left to right: the clip is only asked to import once the bytes are read and
    // the clip itself exists. On failure the unique pointer deletes the clip.
    if (!ReadRest(file.get(), bytes, length) || clip == nullptr || !clip->import(path, bytes.get(), length)) {
        context.throwError(kKvImportErrorFailed);
        return;
    }
    (DefaultStack()->*append)(clip.release());
}

} // namespace

KvIoHandle *KvInterfaceOpenImportFile(KvExecutionContext &context, KvStringRef path) {
    // Permission is checked before the stack, and the file is not touched until both have passed.
    // The caller owns the handle returned and must close it, as OpenFile does.
    if (!context.checkDiskPermission() || !CheckModifiable(context, kKvImportErrorCantModify))
        return nullptr;
    // A null path ends in the same error as a file that cannot be opened.
    KvIoHandle *handle = path != nullptr ? KvSysOpenFile(path, kKvOpenRead, false, false, 0) : nullptr;
    if (handle == nullptr)
        context.throwError(kKvImportErrorOpen);
    return handle;
}

void KvInterfaceExecImportSnapshotOfScreen(KvExecutionContext &context, const KvRectangle *rect, const KvPoint *size) {
    ImportSnapshot(context, rect, 0, size);
}

void KvInterfaceExecImportSnapshotOfWindow(KvExecutionContext &context, const KvRectangle *rect, KvStringRef window,
                                           KvStringRef, const KvPoint *size) {
    int32_t number = 0;
    // The id must be valid before any capture is tried. The string after the window is accepted
    // but not used.
    if (!WindowNumber(window, number)) {
        context.throwError(kKvImportErrorWindow);
        return;
    }
    ImportSnapshot(context, rect, KvWindowId(uint32_t(number)), size);
}

void KvInterfaceExecImportSnapshotOfObject(KvExecutionContext &context, const KvRectangle *rect, KvObject *object,
                                           bool withEffects, const KvPoint *size) {
    if (!CheckModifiable(context, kKvImportErrorCantModify))
        return;
    // Made only after the stack test, so no bitmap is left to free when the import is refused.
    // From here MakeImageFromBitmap takes the bitmap over and frees it.
    KvImageBitmap *bitmap = KvInterfaceSnapshotObjectForExport(object, rect, withEffects, size);
    if (bitmap == nullptr) {
        context.throwError(kKvImportErrorObjectSnapshot);
        return;
    }
    MakeImageFromBitmap(context, bitmap);
}

void KvInterfaceExecImportAudioClip(KvExecutionContext &context, KvStringRef path) {
    ImportClip<KvAudioClip>(context, path, &KvStack::appendAudioClip);
}

void KvInterfaceExecImportVideoClip(KvExecutionContext &context, KvStringRef path) {
    ImportClip<KvVideoClip>(context, path, &KvStack::appendVideoClip);
}

void KvInterfaceExecImportEps(KvExecutionContext &context, KvStringRef path) {
    BusyCursor busy(context);
    OpenFile file;
    if (!file.open(context, path))
        return;
    KvControl *made = NewFromTemplate(g_templates.eps, nullptr);
    KvEPS *eps = made != nullptr && made->getType() == kKvObjectTypeEps ? static_cast<KvEPS *>(made) : nullptr;
    if (eps == nullptr || !eps->importFromStream(path, file.get())) {
        // Deletes made and not eps: when the template's clone is of another type, eps is null
        // while the clone still has to go.
        delete made;
        context.throwError(kKvImportErrorFailed);
        return;
    }
    PlaceControl(context, eps);
}

void KvInterfaceExecImportHyperCardStack(KvExecutionContext &context, KvStringRef path) {
    BusyCursor busy(context);
    // KvInterfaceOpenImportFile is not used here because it would demand a modifiable default
    // stack, while this import adds a stack of its own and leaves the default one as it is.
    if (!context.checkDiskPermission())
        return;
    KvIoHandle *handle = path != nullptr ? KvSysOpenFile(path, kKvOpenRead, false, false, 0) : nullptr;
    if (handle == nullptr) {
        context.throwError(kKvImportErrorOpen);
        return;
    }
    KvObject *converted = nullptr;
    KvIoStatus status = KvHyperCardImport(path, handle, converted);
    // Closed straight after the conversion and before its result is judged, so the failure branch
    // needs no close of its own.
    KvIoHandleClose(handle);
    if (status != kKvIoStatusNormal || converted == nullptr || g_dispatcher == nullptr) {
        context.throwError(kKvImportErrorFailed);
        return;
    }
    // A main stack, owned as the loader owns the stacks it reads.
    KvObject *home = g_dispatcher->getStacks();
    converted->setOwner(home != nullptr ? home : g_dispatcher);
    // The stack that is opened is the one the dispatcher returns, not the converted object. If
    // that is null or no stack, nothing is opened and no error is thrown.
    KvStack *stack = AsStack(g_dispatcher->addLoadedStack(path, converted));
    if (stack != nullptr)
        stack->openInOwnMode();
}

void KvInterfaceExecImportImage(KvExecutionContext &context, KvStringRef path, KvStringRef maskPath,
                                KvObject *container) {
    BusyCursor busy(context);
    OpenFile file, mask;
    // The mask is opened only after the image file, and only when a path was given. If the mask
    // fails, the file's destructor closes the image file.
    if (!file.open(context, path) || (maskPath != nullptr && !mask.open(context, maskPath)))
        return;
    KvImage *image = NewImage(container);
    if (image == nullptr || image->importFromStream(path, file.get(), mask.get()) != kKvIoStatusNormal) {
        delete image;
        context.throwError(kKvImportErrorFailed);
        return;
    }
    PlaceControl(context, image);
}

void KvInterfaceExecImportWidgetFromArray(KvExecutionContext &context, KvArrayRef array, KvObject *container) {
    // A container decides which stack must be modifiable; the default stack counts only without
    // one. A missing stack is refused too, since CantModify treats null as locked.
    KvStack *stack = container != nullptr ? AsStack(container->getStack()) : DefaultStack();
    if (CantModify(stack)) {
        context.throwError(kKvImportErrorWidgetCantModify);
        return;
    }
    KvValueRef kind = nullptr, state = nullptr;
    // The chain stops at the first missing key, so the type of the state is read only after it was
    // fetched. A "$state" that is not an array is refused with the same error as a missing one.
    bool complete = array != nullptr && KvArrayFetchValue(array, false, KvNAME("$kind"), kind) &&
                    KvArrayFetchValue(array, false, KvNAME("$state"), state) &&
                    KvValueGetTypeCode(state) == kKvValueTypeCodeArray;
    KvAutoName kindName;
    if (!complete || !context.coerceToName(kind, kindName.OutRef())) {
        context.throwError(kKvImportErrorWidgetArray);
        return;
    }
    KvWidget *widget = KvInterfaceCreateWidget(container, kindName.Get(), state, false);
    if (widget == nullptr) {
        // As with a bitmap that could not be set, this reports through the status alone and leaves
        // "it" unchanged.
        context.status = kKvEngineStatusError;
        return;
    }
    KvAutoString id;
    KvAutoObjectHandle held(widget);
    if (widget->getLongId(id.OutRef()))
        context.storeInIt(id);
}
