// The array handlers over the foundation's name-keyed arrays.
#include "modules/library/array_handlers.h"

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_value.h"
#include "modules/library/chunk_family.h"

namespace {

// A list of each entry's key string or value.
void CollectEntries(KvArrayRef array, bool keys, KvProperListRef &r_value) {
    // The callback handed to KvArrayApply captures nothing, so what it needs, the list to fill and
    // the choice of key or value, travels through the context pointer in this struct.
    struct Collector {
        KvProperListRef list;
        bool keys;
    };
    KvAutoProperList list;
    if (!KvProperListCreateMutable(list.OutRef()))
        return;
    // The collector borrows the list; ownership stays with the auto holder, so an early failure
    // needs no release by hand.
    Collector collector{list, keys};
    bool walked = KvArrayApply(
        array,
        [](void *context, KvArrayRef, KvNameRef key, KvValueRef value) {
            Collector *into = static_cast<Collector *>(context);
            // The result of the push goes back to KvArrayApply, and the walk's own result then
            // decides below whether the list is handed out, so a partly filled list does not reach
            // the caller.
            return KvProperListPushElementOntoBack(into->list, into->keys ? KvNameGetString(key) : value);
        },
        &collector);
    KvProperListRef frozen;
    // The copy takes over the mutable list when it succeeds, so Take() must follow to stop the
    // holder from releasing it a second time. If the walk or the copy fails, the holder still owns
    // the list and r_value is left unwritten.
    if (walked && KvProperListCopyAndRelease(list, frozen)) {
        list.Take();
        r_value = frozen;
    }
}

// Binds the shared edit routine to the array's pair of copy functions, so that store and delete
// supply just the change itself, as a callable that returns false on failure. The source is the
// value being put in, or null when nothing is.
template <typename Edit>
void EditArray(KvArrayRef &x_target, KvValueRef source, Edit edit) {
    kv_library::EditTarget(x_target, source, KvArrayMutableCopyAndRelease, KvArrayCopyAndRelease, edit);
}

} // namespace

void KvArrayEvalKeysOf(KvArrayRef pTarget, KvProperListRef &r_value) { CollectEntries(pTarget, true, r_value); }

void KvArrayEvalElementsOf(KvArrayRef pTarget, KvProperListRef &r_value) { CollectEntries(pTarget, false, r_value); }

void KvArrayEvalIsAmongTheKeysOfCaseless(KvStringRef pNeedle, bool pIsNot, KvArrayRef pTarget, bool &r_result) {
    KvValueRef value;
    // Comparing with pIsNot flips the answer for the negated form: a key that is found gives true
    // when pIsNot is false, and false when it is true. The value fetched along the way is not
    // used.
    r_result = KvArrayFetchValueWithText(pTarget, false, pNeedle, value) != pIsNot;
}

void KvArrayEvalIsAmongTheElementsOf(KvValueRef pNeedle, bool pIsNot, KvArrayRef pTarget, bool &r_result) {
    struct Finder {
        KvValueRef needle;
        bool found;
    };
    // A null needle is searched for as kKvNull, the same value the store handler writes for null,
    // so a search for nothing can find such an entry.
    Finder finder{pNeedle != nullptr ? pNeedle : kKvNull, false};
    KvArrayApply(
        pTarget,
        [](void *context, KvArrayRef, KvNameRef, KvValueRef value) {
            Finder *finder = static_cast<Finder *>(context);
            // The flag is overwritten at each entry visited, so the walk has to stop at the first
            // match; going on would let a later entry that differs set it back to false. The false
            // returned here means found, not failed, which is why the result of KvArrayApply is
            // ignored.
            finder->found = KvValueIsEqualTo(value, finder->needle);
            return !finder->found;
        },
        &finder);
    // For an empty array found stays false, so the plain form gives false and the negated form
    // true.
    r_result = finder.found != pIsNot;
}

void KvArrayEvalNumberOfElementsIn(KvArrayRef pTarget, uint32_t &r_count) { r_count = KvArrayGetCount(pTarget); }

void KvArrayFetchElementOfCaseless(KvArrayRef pTarget, KvStringRef pKey, KvValueRef &r_value) {
    KvValueRef value;
    if (!KvArrayFetchValueWithText(pTarget, false, pKey, value)) {
        kv_library::ThrowReason("array key does not exist");
        return;
    }
    // The lookup lends the array's own value, so a reference is retained for the caller. For a
    // missing key the handler has already thrown and r_value stays unwritten.
    r_value = KvValueRetain(value);
}

void KvArrayStoreElementOfCaseless(KvValueRef pValue, KvArrayRef &x_target, KvStringRef pKey) {
    KvAutoName key;
    // Lookups go by text, but storing and removing take a name, so one is made first. If that
    // fails, the target has not been touched.
    if (!KvNameCreate(pKey, key.OutRef()))
        return;
    KvValueRef value = pValue != nullptr ? pValue : kKvNull;
    // The false is the same flag the lookups and the delete pass, which keeps them agreed on which
    // keys count as the same. A store that differed here could write an entry under a key that the
    // fetch treats differently.
    EditArray(x_target, value, [&](KvArrayRef editable) { return KvArrayStoreValue(editable, false, key, value); });
}

void KvArrayDeleteElementOfCaseless(KvArrayRef &x_target, KvStringRef pKey) {
    KvAutoName key;
    if (!KvNameCreate(pKey, key.OutRef()))
        return;
    // Nothing is put into the array, hence the null source.
    EditArray(x_target, nullptr, [&](KvArrayRef editable) { return KvArrayRemoveValue(editable, false, key); });
}

// The empty array is a shared constant, so the caller gets a reference of its own to release.
void KvArrayEvalEmpty(KvArrayRef &r_value) { r_value = KvRetain(kKvEmptyArray); }

// Does one step of a loop per call. The cursor is kept in the iterator pointer itself rather than
// in allocated memory, so a loop that is left early has nothing to free. At the end neither the
// iterator nor the iterand is written.
bool KvArrayRepeatForEachElement(void *&x_iterator, KvValueRef &r_iterand, KvArrayRef pContainer) {
    uintptr_t cursor = reinterpret_cast<uintptr_t>(x_iterator);
    KvNameRef key;
    KvValueRef value;
    if (!KvArrayIterate(pContainer, cursor, key, value))
        return false;
    r_iterand = KvValueRetain(value);
    x_iterator = reinterpret_cast<void *>(cursor);
    return true;
}

bool KvArrayRepeatForEachKey(void *&x_iterator, KvStringRef &r_iterand, KvArrayRef pContainer) {
    uintptr_t cursor = reinterpret_cast<uintptr_t>(x_iterator);
    KvNameRef key;
    KvValueRef value;
    if (!KvArrayIterate(pContainer, cursor, key, value))
        return false;
    // The string belongs to the array's key name, so it is retained to outlive this step.
    r_iterand = KvRetain(KvNameGetString(key));
    x_iterator = reinterpret_cast<void *>(cursor);
    return true;
}
