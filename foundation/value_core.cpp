// The value core: cell pools, retain and release, and the generic operations
// that dispatch on a value's kind.
#include <cstring>
#include <vector>

#include "foundation/cell_heap.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_record.h"
#include "foundation/kv_set.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/name_internal.h"
#include "foundation/proper_list_internal.h"
#include "foundation/string_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"
#include "foundation/value_unique_table.h"

// Gives values of different kinds one shared lifecycle of reference-counted cells, and routes
// copy, equality, hash and description calls to per-kind functions by the type code in the
// header's top four bits. A cell starts in KvValueAllocate with one reference. KvValueRelease
// hands the last reference to ReleaseLast, which frees leaves directly and sends other values
// through KvValueDestroy, and FreeCell then pools the cell or returns it to the heap. The pools
// and singletons are process-wide, while the destroy depth and waiting list belong to each thread.
// KvValueModuleInitialize must run before code that needs null, the booleans or the unique table.
KvValueRef kKvNull = nullptr;
KvBooleanRef kKvTrue = nullptr;
KvBooleanRef kKvFalse = nullptr;

namespace {

// Codes 0 to 7 index the pool array directly. The array is allocated with this many entries, so
// each access by code must first check against it.
constexpr uint32_t kPooledKindCount = 8;
// Limit per code, not overall: a cell freed while its pool already holds 32 goes to the heap.
constexpr uint32_t kPoolLimit = 32;
// Null and booleans ask for a bare header. Rounding such requests up leaves room after the header
// for the link that a pooled cell needs.
constexpr size_t kMinimumCellSize = 16;

// View of a cell while it waits in a pool. The link lies over the bytes where a live value keeps
// its own data, so it means something only between FreeCell and the next KvValueAllocate.
struct PooledCell : __KvValue {
    PooledCell *next;
};

// A last-in, first-out list of free cells. The count must equal the list's length, so head and
// count change together.
struct ValuePool {
    PooledCell *head;
    uint32_t count;
};

// Indexed by type code. Null before initialization and after finalization, in which case
// allocation and freeing go straight to the heap.
ValuePool *g_KvValuePools = nullptr;

// Kinds that carry a typeinfo hold it first after the header.
struct TypedCell : __KvValue {
    KvTypeInfoRef typeinfo;
};

// Only for custom, record, handler, error and foreign values. On other kinds this would read the
// kind's own data as a typeinfo pointer.
KvTypeInfoRef StoredTypeInfo(KvValueRef value) {
    return static_cast<TypedCell *>(value)->typeinfo;
}

// The value must be custom. The answer can be null, and so can single callbacks in it, so callers
// test both before a call.
const KvCustomTypeInfoCallbacks *CustomCallbacks(KvValueRef value) {
    return KvCustomTypeInfoGetCallbacks(StoredTypeInfo(value));
}

// The flag makes KvValueIsUnique answer true, so two different pointers to such values compare
// unequal without reaching the custom equality hook.
bool IsSingletonCustom(KvValueRef value) {
    const KvCustomTypeInfoCallbacks *callbacks = CustomCallbacks(value);
    return callbacks != nullptr && (callbacks->flags & kKvCustomTypeInfoFlagSingleton) != 0;
}

// A custom value counts as immutable when its typeinfo has no callbacks or no isMutable callback.
bool CustomIsMutable(KvValueRef value) {
    const KvCustomTypeInfoCallbacks *callbacks = CustomCallbacks(value);
    return callbacks != nullptr && callbacks->isMutable != nullptr && callbacks->isMutable(value);
}

// A copy callback takes over the whole job, including what to do with the caller's reference when
// release is true. When the value is mutable and has no such callback, the answer is false and
// neither the value nor r_copy is touched.
bool CustomCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    const KvCustomTypeInfoCallbacks *callbacks = CustomCallbacks(value);
    if (callbacks != nullptr && callbacks->copy != nullptr)
        return callbacks->copy(value, release, r_copy);
    // Without a copy callback only an immutable custom value can be copied.
    if (CustomIsMutable(value))
        return false;
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

// Typed copy of a kind whose Copy / CopyAndRelease functions take typed refs.
template <typename T>
bool CopyAs(KvValueRef value, bool release, bool (*copy)(T, T &), bool (*copy_and_release)(T, T &),
            KvValueRef &r_copy) {
    // A KvValueRef variable cannot bind to a T & parameter, so the result passes through a typed
    // local. This also leaves r_copy unchanged when the copy fails.
    T typed;
    if (!(release ? copy_and_release : copy)(static_cast<T>(value), typed))
        return false;
    r_copy = typed;
    return true;
}

// On success r_copy carries one reference for the caller. With release, that reference replaces
// the one held on value. For an immutable string with count 3, a plain copy answers the same
// pointer with count 4, and a copy with release answers it with count 3.
bool CopyValue(KvValueRef value, bool release, KvValueRef &r_copy) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeString:
        // An immutable string is its own copy, as KvStringCopy would answer.
        if (!kv_string::IsMutable(static_cast<KvStringRef>(value))) {
            r_copy = release ? value : KvValueRetain(value);
            return true;
        }
        return CopyAs<KvStringRef>(value, release, KvStringCopy, KvStringCopyAndRelease, r_copy);
    case kKvValueTypeCodeData:
        return CopyAs<KvDataRef>(value, release, KvDataCopy, KvDataCopyAndRelease, r_copy);
    case kKvValueTypeCodeArray:
        return CopyAs<KvArrayRef>(value, release, KvArrayCopy, KvArrayCopyAndRelease, r_copy);
    case kKvValueTypeCodeList:
        return CopyAs<KvListRef>(value, release, KvListCopy, KvListCopyAndRelease, r_copy);
    case kKvValueTypeCodeSet:
        return CopyAs<KvSetRef>(value, release, KvSetCopy, KvSetCopyAndRelease, r_copy);
    case kKvValueTypeCodeProperList:
        return CopyAs<KvProperListRef>(value, release, KvProperListCopy, KvProperListCopyAndRelease, r_copy);
    case kKvValueTypeCodeRecord:
        return CopyAs<KvRecordRef>(value, release, KvRecordCopy, KvRecordCopyAndRelease, r_copy);
    case kKvValueTypeCodeCustom:
        return CustomCopy(value, release, r_copy);
    default:
        // Immutable by nature.
        r_copy = release ? value : KvValueRetain(value);
        return true;
    }
}

// Releases what the cell holds but leaves the cell itself for FreeCell. The hooks may release
// other values, which leads back into ReleaseLast.
void DestroyKind(KvValueRef value) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeName:
        return kv_kind::NameDestroy(static_cast<KvNameRef>(value));
    case kKvValueTypeCodeString:
        return kv_kind::StringDestroy(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeData:
        return kv_kind::DataDestroy(static_cast<KvDataRef>(value));
    case kKvValueTypeCodeArray:
        return kv_kind::ArrayDestroy(static_cast<KvArrayRef>(value));
    case kKvValueTypeCodeList:
        return kv_kind::ListDestroy(static_cast<KvListRef>(value));
    case kKvValueTypeCodeSet:
        return kv_kind::SetDestroy(static_cast<KvSetRef>(value));
    case kKvValueTypeCodeProperList:
        return kv_kind::ProperListDestroy(static_cast<KvProperListRef>(value));
    case kKvValueTypeCodeCustom:
        return kv_kind::CustomDestroy(static_cast<KvCustomValueRef>(value));
    case kKvValueTypeCodeRecord:
        return kv_kind::RecordDestroy(static_cast<KvRecordRef>(value));
    case kKvValueTypeCodeHandler:
        return kv_kind::HandlerDestroy(static_cast<KvHandlerRef>(value));
    case kKvValueTypeCodeTypeInfo:
        return kv_kind::TypeInfoDestroy(static_cast<KvTypeInfoRef>(value));
    case kKvValueTypeCodeError:
        return kv_kind::ErrorDestroy(static_cast<KvErrorRef>(value));
    case kKvValueTypeCodeForeignValue:
        return kv_kind::ForeignValueDestroy(static_cast<KvForeignValueRef>(value));
    // Null, booleans and numbers have no destroy hook, as they hold nothing beyond their cell.
    default:
        return;
    }
}

// With 31 cells pooled, this one is kept and the count becomes 32; the next one goes to the heap.
// The pool records no cell size, so all cells of a pooled code must be large enough for whatever
// size is later requested under that code.
void FreeCell(KvValueRef value, uint32_t code) {
    if (code < kPooledKindCount && g_KvValuePools != nullptr && g_KvValuePools[code].count < kPoolLimit) {
        PooledCell *cell = static_cast<PooledCell *>(value);
        cell->next = g_KvValuePools[code].head;
        g_KvValuePools[code].head = cell;
        g_KvValuePools[code].count++;
        return;
    }
    kv_cell::Free(value);
}

// Comparing pointers is enough because initialization makes exactly one true and one false value.
bool DescribeBoolean(KvValueRef value, KvStringRef &r_description) {
    return KvStringCreateWithCString(value == kKvTrue ? "true" : "false", r_description);
}

} // namespace

// Takes the most recently freed cell of the code if there is one, otherwise a heap block. On
// failure r_value is not written.
bool KvValueAllocate(uint32_t code, size_t size, KvValueRef *r_value) {
    __KvValue *cell;
    if (code < kPooledKindCount && g_KvValuePools != nullptr && g_KvValuePools[code].head != nullptr) {
        PooledCell *pooled = g_KvValuePools[code].head;
        g_KvValuePools[code].head = pooled->next;
        g_KvValuePools[code].count--;
        // The link to the next free cell must be read before this, since the clearing wipes it
        // along with the old header.
        memset(static_cast<void *>(pooled), 0, size);
        cell = pooled;
    } else {
        void *block;
        // Nothing clears the block on this path, so the zero fill that callers count on has to
        // come from kv_cell::Allocate.
        if (!kv_cell::Allocate(size < kMinimumCellSize ? kMinimumCellSize : size, block))
            return false;
        cell = static_cast<__KvValue *>(block);
    }
    cell->references = 1;
    // Plain assignment, so the interned flag and the kind's own flags start at zero. Code 3, for
    // example, gives 0x30000000.
    cell->flags = code << kKvValueTypeCodeShift;
    *r_value = cell;
    return true;
}

// The code is read first, so that FreeCell does not depend on the header after the kind's hook has
// run. An interned value leaves the unique table while its contents are still whole; later, the
// table would refer to a value already torn down.
void KvValueDestroy(KvValueRef value) {
    uint32_t code = KvValueTypeCodeOf(value);
    if (KvValueIsInterned(value))
        KvUniqueTableRemove(value);
    DestroyKind(value);
    FreeCell(value, code);
}

uint32_t KvValuePoolGetCount(uint32_t code) {
    if (code >= kPooledKindCount || g_KvValuePools == nullptr)
        return 0;
    return g_KvValuePools[code].count;
}

// Unlike KvValueRelease, this needs a non-null pointer. It answers its argument so that a retain
// can sit inside an assignment or a cast.
KvValueRef KvValueRetain(KvValueRef value) {
    KvValueHeader(value)->references++;
    return value;
}

namespace {

// Destroying a value releases what it holds, which may destroy more: an
// array nested deeper than the native stack allows would overflow it.
// Below this depth, the values to destroy wait for the outermost release.
constexpr uint32_t kMaximumDestroyDepth = 64;
// Number of KvValueDestroy calls that ReleaseLast has in progress on this thread's stack. Leaves
// are not counted.
thread_local uint32_t t_destroyDepth = 0;
// Created when the first value has to wait and deleted by the outermost release, so it is null
// whenever no destruction is running.
thread_local std::vector<KvValueRef> *t_waitingToDestroy = nullptr;

// A number or a direct string without a companion holds no other value:
// destroying it needs neither the depth count nor the kind's hook.
bool DestroyLeaf(KvValueRef value) {
    uint32_t flags = KvValueHeader(value)->flags;
    uint32_t code = flags >> kKvValueTypeCodeShift;
    // An interned value must go through KvValueDestroy, which takes it out of the unique table
    // first.
    if ((flags & kKvValueInternedFlag) != 0)
        return false;
    if (code == kKvValueTypeCodeString) {
        KvStringRef string = static_cast<KvStringRef>(value);
        if (!kv_string::HoldsNoValue(string))
            return false;
        // When KeepInlineCell answers true the release ends here, and the cell must not also go to
        // FreeCell.
        if ((flags & kv_string::kFlagInlineBuffer) != 0 && kv_string::KeepInlineCell(string))
            return true;
        kv_string::FreeOwnBuffer(string);
    } else if (code != kKvValueTypeCodeNumber) {
        return false;
    }
    FreeCell(value, code);
    return true;
}

// The last reference has gone.
[[gnu::noinline]] void ReleaseLast(KvValueRef value) {
    if (DestroyLeaf(value))
        return;
    if (t_destroyDepth >= kMaximumDestroyDepth) {
        if (t_waitingToDestroy == nullptr)
            t_waitingToDestroy = new std::vector<KvValueRef>();
        // The value keeps its last reference and stays whole while it waits.
        t_waitingToDestroy->push_back(value);
        return;
    }
    t_destroyDepth++;
    KvValueDestroy(value);
    // Only the outermost release drains the list. Releases made during the drain run at depth 2 or
    // more, so they may add values but never delete the list under the loop.
    if (t_destroyDepth == 1 && t_waitingToDestroy != nullptr) {
        while (!t_waitingToDestroy->empty()) {
            KvValueRef waiting = t_waitingToDestroy->back();
            // Removed before it is destroyed, because the destruction may push further values and
            // so move the vector's storage.
            t_waitingToDestroy->pop_back();
            // Goes straight to KvValueDestroy, since DestroyLeaf already turned this value down
            // before it was queued.
            KvValueDestroy(waiting);
        }
        delete t_waitingToDestroy;
        t_waitingToDestroy = nullptr;
    }
    // Must follow the drain. With the depth already back at 0, a release inside the loop would
    // take itself for the outermost and delete the list still in use.
    t_destroyDepth--;
}

} // namespace

// Null is accepted and ignored. A count of 1 is not lowered to 0 but passed on as it is to
// ReleaseLast.
void KvValueRelease(KvValueRef value) {
    if (value == nullptr)
        return;
    __KvValue *header = KvValueHeader(value);
    if (header->references != 1) {
        header->references--;
        return;
    }
    ReleaseLast(value);
}

uint32_t KvValueGetRetainCount(KvValueRef value) {
    return KvValueHeader(value)->references;
}

uint32_t KvValueGetTypeCode(KvValueRef value) {
    return KvValueTypeCodeOf(value);
}

// The answer is not retained. A caller that keeps it beyond the life of the value must retain it.
KvTypeInfoRef KvValueGetTypeInfo(KvValueRef value) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeBoolean:
        return kKvBooleanTypeInfo;
    case kKvValueTypeCodeNumber:
        return kKvNumberTypeInfo;
    case kKvValueTypeCodeName:
        return kKvNameTypeInfo;
    case kKvValueTypeCodeString:
        return kKvStringTypeInfo;
    case kKvValueTypeCodeData:
        return kKvDataTypeInfo;
    case kKvValueTypeCodeArray:
        return kKvArrayTypeInfo;
    case kKvValueTypeCodeList:
        return kKvListTypeInfo;
    case kKvValueTypeCodeSet:
        return kKvSetTypeInfo;
    case kKvValueTypeCodeProperList:
        return kKvProperListTypeInfo;
    case kKvValueTypeCodeCustom:
    case kKvValueTypeCodeRecord:
    case kKvValueTypeCodeHandler:
    case kKvValueTypeCodeError:
    case kKvValueTypeCodeForeignValue:
        return StoredTypeInfo(value);
    default:
        // Null, and typeinfo values themselves.
        return kKvNullTypeInfo;
    }
}

bool KvValueCopy(KvValueRef value, KvValueRef &r_copy) {
    return CopyValue(value, false, r_copy);
}

// The caller's reference to value is given up in exchange for the one in r_copy, which spares a
// retain and release when the value is its own copy.
bool KvValueCopyAndRelease(KvValueRef value, KvValueRef &r_copy) {
    return CopyValue(value, true, r_copy);
}

// Must agree with CopyValue: true promises that a copy would answer the same pointer.
bool KvValueIsFrozen(KvValueRef value) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeString:
        return !kv_string::IsMutable(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeData:
        return !KvDataIsMutable(static_cast<KvDataRef>(value));
    case kKvValueTypeCodeArray:
        return !KvArrayIsMutable(static_cast<KvArrayRef>(value));
    case kKvValueTypeCodeList:
        return (KvValueHeader(value)->flags & kKvListFlagMutable) == 0;
    case kKvValueTypeCodeSet:
        return !KvSetIsMutable(static_cast<KvSetRef>(value));
    case kKvValueTypeCodeProperList:
        return !KvProperListIsMutable(static_cast<KvProperListRef>(value));
    case kKvValueTypeCodeRecord:
        return !KvRecordIsMutable(static_cast<KvRecordRef>(value));
    case kKvValueTypeCodeCustom: {
        // A copy callback may answer another value even for an immutable one.
        const KvCustomTypeInfoCallbacks *callbacks = CustomCallbacks(value);
        return (callbacks == nullptr || callbacks->copy == nullptr) && !CustomIsMutable(value);
    }
    default:
        return true;
    }
}

// Not the opposite of KvValueIsFrozen. A mutable array gives false for both, because only custom
// values can answer true here.
bool KvValueIsMutable(KvValueRef value) {
    return KvValueTypeCodeOf(value) == kKvValueTypeCodeCustom && CustomIsMutable(value);
}

// Kinds other than custom, and custom values without a mutableCopy callback, answer false. The
// value is then not released even if release is true, so the caller still owns its reference.
static bool CustomMutableCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    if (KvValueTypeCodeOf(value) != kKvValueTypeCodeCustom)
        return false;
    const KvCustomTypeInfoCallbacks *callbacks = CustomCallbacks(value);
    if (callbacks == nullptr || callbacks->mutableCopy == nullptr)
        return false;
    return callbacks->mutableCopy(value, release, r_copy);
}

bool KvValueMutableCopy(KvValueRef value, KvValueRef &r_copy) {
    return CustomMutableCopy(value, false, r_copy);
}

bool KvValueMutableCopyAndRelease(KvValueRef value, KvValueRef &r_copy) {
    return CustomMutableCopy(value, true, r_copy);
}

// True when the pointer alone decides equality within the kind: another value that is also unique
// and has another address is a different value.
bool KvValueIsUnique(KvValueRef value) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeNull:
    case kKvValueTypeCodeBoolean:
    case kKvValueTypeCodeName:
        return true;
    case kKvValueTypeCodeCustom:
        if (IsSingletonCustom(value))
            return true;
        break;
    default:
        break;
    }
    return KvValueIsInterned(value);
}

// The cheap tests come first and also set up the hooks' preconditions: same kind, different
// pointers.
bool KvValueIsEqualTo(KvValueRef left, KvValueRef right) {
    if (left == right)
        return true;
    uint32_t code = KvValueTypeCodeOf(left);
    if (code != KvValueTypeCodeOf(right))
        return false;
    // Both sides must be unique for the pointers to settle it. Two interned strings at different
    // addresses are unequal without comparing text, but an interned string and an ordinary one may
    // still match and go on to the hook.
    if (KvValueIsUnique(left) && KvValueIsUnique(right))
        return false;
    switch (code) {
    case kKvValueTypeCodeNumber:
        return kv_kind::NumberIsEqualTo(static_cast<KvNumberRef>(left), static_cast<KvNumberRef>(right));
    case kKvValueTypeCodeString:
        return kv_kind::StringIsEqualTo(static_cast<KvStringRef>(left), static_cast<KvStringRef>(right));
    case kKvValueTypeCodeData:
        return kv_kind::DataIsEqualTo(static_cast<KvDataRef>(left), static_cast<KvDataRef>(right));
    case kKvValueTypeCodeArray:
        return kv_kind::ArrayIsEqualTo(static_cast<KvArrayRef>(left), static_cast<KvArrayRef>(right));
    case kKvValueTypeCodeList:
        return kv_kind::ListIsEqualTo(static_cast<KvListRef>(left), static_cast<KvListRef>(right));
    case kKvValueTypeCodeSet:
        return kv_kind::SetIsEqualTo(static_cast<KvSetRef>(left), static_cast<KvSetRef>(right));
    case kKvValueTypeCodeProperList:
        return kv_kind::ProperListIsEqualTo(static_cast<KvProperListRef>(left), static_cast<KvProperListRef>(right));
    case kKvValueTypeCodeCustom:
        return kv_kind::CustomIsEqualTo(static_cast<KvCustomValueRef>(left), static_cast<KvCustomValueRef>(right));
    case kKvValueTypeCodeRecord:
        return kv_kind::RecordIsEqualTo(static_cast<KvRecordRef>(left), static_cast<KvRecordRef>(right));
    case kKvValueTypeCodeHandler:
        return kv_kind::HandlerIsEqualTo(static_cast<KvHandlerRef>(left), static_cast<KvHandlerRef>(right));
    case kKvValueTypeCodeTypeInfo:
        return kv_kind::TypeInfoIsEqualTo(static_cast<KvTypeInfoRef>(left), static_cast<KvTypeInfoRef>(right));
    case kKvValueTypeCodeError:
        return kv_kind::ErrorIsEqualTo(static_cast<KvErrorRef>(left), static_cast<KvErrorRef>(right));
    case kKvValueTypeCodeForeignValue:
        return kv_kind::ForeignValueIsEqualTo(static_cast<KvForeignValueRef>(left),
                                              static_cast<KvForeignValueRef>(right));
    default:
        // Null, booleans and names are equal only to themselves.
        return false;
    }
}

// Equal values must give equal hashes, so a change to a kind's equality needs a matching change in
// its hash hook.
uint32_t KvValueHash(KvValueRef value) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeNull:
        return 0xDEADBEEFu;
    case kKvValueTypeCodeBoolean:
        return value == kKvTrue ? 0xFEEDBEEFu : 0xDEADFEEDu;
    case kKvValueTypeCodeNumber:
        return kv_kind::NumberHash(static_cast<KvNumberRef>(value));
    case kKvValueTypeCodeName:
        // Names keep their hash in the cell, so nothing is computed here.
        return kv_name::StoredHash(static_cast<__KvName *>(value));
    case kKvValueTypeCodeString:
        return kv_kind::StringHash(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeData:
        return kv_kind::DataHash(static_cast<KvDataRef>(value));
    case kKvValueTypeCodeArray:
        return kv_kind::ArrayHash(static_cast<KvArrayRef>(value));
    case kKvValueTypeCodeList:
        return kv_kind::ListHash(static_cast<KvListRef>(value));
    case kKvValueTypeCodeSet:
        return kv_kind::SetHash(static_cast<KvSetRef>(value));
    case kKvValueTypeCodeProperList:
        return kv_kind::ProperListHash(static_cast<KvProperListRef>(value));
    case kKvValueTypeCodeCustom:
        return kv_kind::CustomHash(static_cast<KvCustomValueRef>(value));
    case kKvValueTypeCodeRecord:
        return kv_kind::RecordHash(static_cast<KvRecordRef>(value));
    case kKvValueTypeCodeHandler:
        return kv_kind::HandlerHash(static_cast<KvHandlerRef>(value));
    case kKvValueTypeCodeTypeInfo:
        return kv_kind::TypeInfoHash(static_cast<KvTypeInfoRef>(value));
    case kKvValueTypeCodeError:
        return kv_kind::ErrorHash(static_cast<KvErrorRef>(value));
    default:
        // The default stands for foreign values alone. A newly added kind needs its own case, or
        // it would be cast to the wrong type here.
        return kv_kind::ForeignValueHash(static_cast<KvForeignValueRef>(value));
    }
}

// On success the caller owns the string in r_description and must release it.
bool KvValueCopyDescription(KvValueRef value, KvStringRef &r_description) {
    switch (KvValueTypeCodeOf(value)) {
    case kKvValueTypeCodeNull:
        return KvStringCreateWithCString("<null>", r_description);
    case kKvValueTypeCodeBoolean:
        return DescribeBoolean(value, r_description);
    case kKvValueTypeCodeNumber:
        return kv_kind::NumberCopyDescription(static_cast<KvNumberRef>(value), r_description);
    case kKvValueTypeCodeName:
        return kv_kind::NameCopyDescription(static_cast<KvNameRef>(value), r_description);
    case kKvValueTypeCodeString:
        return kv_kind::StringCopyDescription(static_cast<KvStringRef>(value), r_description);
    case kKvValueTypeCodeData:
        return kv_kind::DataCopyDescription(static_cast<KvDataRef>(value), r_description);
    case kKvValueTypeCodeArray:
        return kv_kind::ArrayCopyDescription(static_cast<KvArrayRef>(value), r_description);
    case kKvValueTypeCodeList:
        return kv_kind::ListCopyDescription(static_cast<KvListRef>(value), r_description);
    case kKvValueTypeCodeSet:
        return kv_kind::SetCopyDescription(static_cast<KvSetRef>(value), r_description);
    case kKvValueTypeCodeProperList:
        return kv_kind::ProperListCopyDescription(static_cast<KvProperListRef>(value), r_description);
    case kKvValueTypeCodeCustom:
        return kv_kind::CustomCopyDescription(static_cast<KvCustomValueRef>(value), r_description);
    case kKvValueTypeCodeRecord:
        return kv_kind::RecordCopyDescription(static_cast<KvRecordRef>(value), r_description);
    case kKvValueTypeCodeHandler:
        return kv_kind::HandlerCopyDescription(static_cast<KvHandlerRef>(value), r_description);
    case kKvValueTypeCodeTypeInfo:
        return kv_kind::TypeInfoCopyDescription(static_cast<KvTypeInfoRef>(value), r_description);
    case kKvValueTypeCodeError:
        return kv_kind::ErrorCopyDescription(static_cast<KvErrorRef>(value), r_description);
    default:
        // As in KvValueHash, only foreign values are meant to arrive here.
        return kv_kind::ForeignValueCopyDescription(static_cast<KvForeignValueRef>(value), r_description);
    }
}

// The payload lies directly after the typeinfo pointer, so a 24-byte payload asks for
// sizeof(TypedCell) + 24 bytes. The typeinfo is retained only once the allocation has succeeded,
// which leaves its count unchanged on failure.
bool KvValueCreateCustom(KvTypeInfoRef typeinfo, size_t payload_size, KvValueRef &r_value) {
    KvValueRef value;
    if (!KvValueAllocate(kKvValueTypeCodeCustom, sizeof(TypedCell) + payload_size, &value))
        return false;
    static_cast<TypedCell *>(value)->typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(typeinfo));
    r_value = value;
    return true;
}

void KvValueLog(KvValueRef value) {
    KvStringRef description;
    if (KvValueCopyDescription(value, description))
        KvValueRelease(description);
}

// Allocates nothing: the caller gets a new reference to one of the two shared booleans, which must
// already exist.
bool KvBooleanCreateWithBool(bool value, KvBooleanRef &r_boolean) {
    r_boolean = static_cast<KvBooleanRef>(KvValueRetain(value ? kKvTrue : kKvFalse));
    return true;
}

// A value that is already unique is its own answer and just gains a reference. Others go to the
// unique table, with false telling it that the caller keeps its reference.
bool KvValueInter(KvValueRef value, KvValueRef &r_unique) {
    if (KvValueIsUnique(value)) {
        r_unique = KvValueRetain(value);
        return true;
    }
    return KvUniqueTableInter(value, false, r_unique);
}

// For a value that is already unique, the caller's reference simply moves to r_unique and the
// count stays the same.
bool KvValueInterAndRelease(KvValueRef value, KvValueRef &r_unique) {
    if (KvValueIsUnique(value)) {
        r_unique = value;
        return true;
    }
    return KvUniqueTableInter(value, true, r_unique);
}

// The pools come first, then the three singletons, then the unique table. A failing step returns
// false at once, with the globals set so far left in place.
bool KvValueModuleInitialize() {
    void *pools;
    if (!KvMemoryNew(sizeof(ValuePool) * kPooledKindCount, &pools))
        return false;
    // The entries are used as they come, so KvMemoryNew has to return zeroed memory: each list
    // must start with a null head and a count of 0.
    g_KvValuePools = static_cast<ValuePool *>(pools);
    KvValueRef null_value, true_value, false_value;
    if (!KvValueAllocate(kKvValueTypeCodeNull, sizeof(__KvValue), &null_value))
        return false;
    // The global takes over the cell's first reference, which KvValueModuleFinalize gives back.
    kKvNull = null_value;
    if (!KvValueAllocate(kKvValueTypeCodeBoolean, sizeof(__KvValue), &true_value))
        return false;
    kKvTrue = static_cast<KvBooleanRef>(true_value);
    if (!KvValueAllocate(kKvValueTypeCodeBoolean, sizeof(__KvValue), &false_value))
        return false;
    kKvFalse = static_cast<KvBooleanRef>(false_value);
    return KvUniqueTableInitialize();
}

// The singletons and the unique table go before the pools, since releasing values can still put
// cells into the pools, and the loop below then frees those as well. Releasing a singleton that
// was never created is harmless, because KvValueRelease ignores null.
void KvValueModuleFinalize() {
    KvValueRelease(kKvFalse);
    KvValueRelease(kKvTrue);
    KvValueRelease(kKvNull);
    kKvFalse = kKvTrue = nullptr;
    kKvNull = nullptr;
    KvUniqueTableFinalize();
    if (g_KvValuePools == nullptr)
        return;
    for (uint32_t code = 0; code < kPooledKindCount; code++) {
        PooledCell *cell = g_KvValuePools[code].head;
        while (cell != nullptr) {
            // The link lives inside the cell, so it must be read before the cell is freed.
            PooledCell *next = cell->next;
            kv_cell::Free(cell);
            cell = next;
        }
    }
    KvMemoryDelete(g_KvValuePools);
    // From here on FreeCell sees no pools and returns cells to the heap, so a value released late
    // does not touch the deleted array.
    g_KvValuePools = nullptr;
}
