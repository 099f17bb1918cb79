// The video clip object and its property table, chained to the object
// table: dontRefresh, frame rate, scale, size and the bytes as text.
#include "engine/media/video_clip.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/io_handle.h"
#include "engine/core/system_wrappers.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

KvVideoClip::KvVideoClip() = default;

KvVideoClip::KvVideoClip(const KvVideoClip &source)
    : KvObject(source), scale(source.scale), frameRate(source.frameRate) {
    // Going through setData gives the copy its own buffer, which matters because each clip's
    // destructor deletes its data. The new object's data starts as null, so the delete inside
    // setData does nothing here.
    setData(source.data, source.size);
}

KvVideoClip::~KvVideoClip() { delete[] data; }

// On success the caller receives a retained path, which it must release, and the file stays on
// disk for the caller to remove. On each failure r_path is null.
bool KvVideoClipWriteTemporaryFile(const uint8_t *bytes, uint32_t count, KvStringRef &r_path) {
    r_path = nullptr;
    if (bytes == nullptr || count == 0)
        return false;
    KvAutoString path;
    if (!KvSysGetTempFileName(path.OutRef()) || path.Get() == nullptr || KvStringIsEmpty(path.Get()))
        return false;
    // Made new for this play: a file someone put there first is not used.
    KvIoHandle *handle = KvSysOpenFile(path.Get(), kKvOpenCreateNew, false, false, 0);
    if (handle == nullptr)
        return false;
    bool written = KvIoHandleWrite(bytes, 1, count, handle) == kKvIoStatusNormal;
    // The file is closed before a failed write is cleaned up, since some platforms refuse to
    // delete a file that is still open.
    KvIoHandleClose(handle);
    if (!written) {
        KvSysDeleteFile(path.Get());
        return false;
    }
    r_path = static_cast<KvStringRef>(KvValueRetain(path.Get()));
    return true;
}

bool KvVideoClip::writeTemporaryFile(KvStringRef &r_path) { return KvVideoClipWriteTemporaryFile(data, size, r_path); }

// Checks the type before the static cast, so null or another kind of object gives null instead of
// a bad pointer.
KvVideoClip *KvVideoClipCast(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeVideoClip ? static_cast<KvVideoClip *>(object)
                                                                            : nullptr;
}

bool KvVideoClip::visitSelf(KvObjectVisitor *visitor) { return visitor->onVideoClip(this); }

bool KvVideoClip::deleteObject() {
    // The clip is taken off its stack's list before the base class deletes it, so the list does
    // not keep a pointer to a dead clip. An owner that is not a stack is left alone.
    KvObject *owner = getOwner();
    if (owner != nullptr && owner->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(owner)->removeVideoClip(this);
    removeReferences();
    return KvObject::deleteObject();
}

// The new copy is complete before the old buffer is freed. That keeps the clip unchanged on
// failure, and also lets bytes point into the clip's own data. A count of 0 drops the buffer and
// leaves data null with size 0.
bool KvVideoClip::setData(const uint8_t *bytes, size_t count) {
    if (count > UINT32_MAX)
        return false;
    uint8_t *copy = nullptr;
    if (count != 0) {
        copy = new (std::nothrow) uint8_t[count];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, bytes, count);
    }
    delete[] data;
    data = copy;
    size = uint32_t(count);
    return true;
}

bool KvVideoClip::import(KvStringRef path, const uint8_t *bytes, size_t count) {
    // The bytes go in first, so a failed import does not rename the clip.
    if (!setData(bytes, count))
        return false;
    KvClipTakeNameFromPath(*this, path);
    return true;
}

namespace {

// The cast is unchecked. It relies on these accessors being reached through the table that
// KvVideoClip returns, so the target object is a video clip.
KvVideoClip *ClipOf(const KvPropertyTarget &target) { return static_cast<KvVideoClip *>(target.object); }
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
double &Real(void *storage) { return *static_cast<double *>(storage); }

void GetDontRefresh(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = ClipOf(target)->getFlag(kKvVideoClipFlagDontRefresh);
}

void SetDontRefresh(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The first argument holds the new bits and the second the mask of bits to change, so passing
    // 0 with the flag as mask clears that flag and leaves the others.
    ClipOf(target)->changeFlags(Boolean(storage) ? uint32_t(kKvVideoClipFlagDontRefresh) : 0u,
                                kKvVideoClipFlagDontRefresh);
}

// Empty while no frame rate was set.
void GetFrameRate(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvVideoClip *clip = ClipOf(target);
    // For an optional property the storage holds a pointer to the number. Setting that pointer to
    // null reports empty; otherwise the number is written through it, into memory the caller
    // provides.
    void *&value = *static_cast<void **>(storage);
    if (!clip->getFlag(kKvVideoClipFlagFrameRate))
        value = nullptr;
    else
        Unsigned(value) = clip->frameRate;
}

void SetFrameRate(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvVideoClip *clip = ClipOf(target);
    // The setter's convention differs from the getter's: here storage is itself the pointer to the
    // number, and null means empty. Only the flag is cleared then; the old number stays in
    // frameRate, but GetFrameRate no longer shows it.
    if (storage == nullptr) {
        clip->changeFlags(0, kKvVideoClipFlagFrameRate);
        return;
    }
    clip->frameRate = uint16_t(Unsigned(storage));
    clip->changeFlags(kKvVideoClipFlagFrameRate, kKvVideoClipFlagFrameRate);
}

void GetScale(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Real(storage) = ClipOf(target)->scale;
}

void SetScale(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvVideoClip *clip = ClipOf(target);
    clip->scale = Real(storage);
    // The flag records that a scale was set explicitly. GetScale does not look at it, so a clip
    // that was never given a scale reads as 1.0.
    clip->changeFlags(kKvVideoClipFlagScale, kKvVideoClipFlagScale);
}

void GetSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = ClipOf(target)->size;
}

void GetText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvVideoClip *clip = ClipOf(target);
    KvStringRef &text = *static_cast<KvStringRef *>(storage);
    // The clip's bytes are taken as native characters, one for one, with no look at the movie
    // format. The status is set only if the context has not already failed, so an earlier error is
    // kept.
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(clip->data), clip->size, text) &&
        !context.isFailed())
        context.status = kKvEngineStatusError;
}

void SetText(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    // A null string is treated as empty, which converts to a count of 0 and so removes the clip's
    // bytes.
    if (!KvStringConvertToNative(text != nullptr ? text : kKvEmptyString, chars, count)) {
        context.status = kKvEngineStatusError;
        return;
    }
    if (!ClipOf(target)->setData(reinterpret_cast<const uint8_t *>(chars), count))
        context.status = kKvEngineStatusError;
    // setData took its own copy, so the converted characters are freed here whether or not it
    // succeeded.
    KvMemoryDeallocate(chars);
}

// Fills in the columns that are the same for each row, leaving the id, type, getter and setter to
// vary. A null setter, as in the row with GetSize, leaves the property without a way to write it;
// the size changes only through the bytes.
#define KV_ROW(id, type, getter, setter) {id, false, type, nullptr, getter, setter, false, false, 0}
const KvPropertyInfo kRows[] = {
    KV_ROW(409, kKvPropertyTypeBool, GetDontRefresh, SetDontRefresh),
    KV_ROW(410, kKvPropertyTypeOptionalUInt16, GetFrameRate, SetFrameRate),
    KV_ROW(449, kKvPropertyTypeDouble, GetScale, SetScale),
    KV_ROW(355, kKvPropertyTypeUInt32, GetSize, nullptr),
    KV_ROW(572, kKvPropertyTypeString, GetText, SetText),
};
#undef KV_ROW

} // namespace

// The row count comes from the array itself, so a new row needs no second edit. The link to the
// object table is what gives clips the properties common to all objects.
const KvPropertyTable kKvVideoClipPropertyTable = {&kKvObjectPropertyTable, uint32_t(sizeof kRows / sizeof kRows[0]),
                                                   kRows};

const KvPropertyTable *KvVideoClip::getPropertyTable() { return &kKvVideoClipPropertyTable; }
