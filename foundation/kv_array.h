// Arrays: hash tables from names to values, looked up case-sensitively (name
// identity) or caselessly (the names' caseless search keys), with paths of
// names into nested arrays. Immutable and mutable forms share content by
// copy-on-write.
//
// The case flag: true compares keys exactly, false caselessly. The change
// functions expect a mutable array.
#pragma once

#include "foundation/kv_base.h"

extern "C" KV_EXPORT KvArrayRef kKvEmptyArray;

// An immutable array of the pairs (a later equal key replaces the earlier
// value); count 0 gives kKvEmptyArray.
KV_API bool KvArrayCreate(bool caseSensitive, const KvNameRef *keys, const KvValueRef *values, uint32_t count,
                          KvArrayRef &r_array);
KV_API bool KvArrayCreateMutable(KvArrayRef &r_array);

KV_API bool KvArrayCopy(KvArrayRef array, KvArrayRef &r_copy);
KV_API bool KvArrayCopyAndRelease(KvArrayRef array, KvArrayRef &r_copy);
KV_API bool KvArrayMutableCopy(KvArrayRef array, KvArrayRef &r_copy);
KV_API bool KvArrayMutableCopyAndRelease(KvArrayRef array, KvArrayRef &r_copy);

KV_API bool KvArrayIsMutable(KvArrayRef array);
KV_API uint32_t KvArrayGetCount(KvArrayRef array);
KV_API bool KvArrayIsEmpty(KvArrayRef array);

// False (no error) when the key is absent; the value is not retained.
KV_API bool KvArrayFetchValue(KvArrayRef array, bool caseSensitive, KvNameRef key, KvValueRef &r_value);
// The same for the key whose text is `key`, found without looking for its
// name: what a read of a computed key needs.
KV_API bool KvArrayFetchValueWithText(KvArrayRef array, bool caseSensitive, KvStringRef key, KvValueRef &r_value);
// Starts fetching the slot where the key of that text would be, for a
// caller that has other work (finding the key's name) before the probe.
KV_API void KvArrayPrefetchText(KvArrayRef array, KvStringRef key);
// The same two for a key given as native characters, with no string made:
// the fetch, and the key's name (what KvNameCreateWithNativeChars gives)
// with the slot of an array (or null) fetched meanwhile.
KV_API bool KvArrayFetchValueWithNativeChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                             uint32_t count, KvValueRef &r_value);
KV_API bool KvArrayCreateKeyWithNativeChars(KvArrayRef array, const KvNativeChar *chars, uint32_t count,
                                            KvNameRef &r_key);
KV_API bool KvArrayStoreValue(KvArrayRef array, bool caseSensitive, KvNameRef key, KvValueRef value);
// A store under the key of that text. A short key that no index read looks
// for is kept as text, made a name only when the keys are asked for.
KV_API bool KvArrayStoreValueWithNativeChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                             uint32_t count, KvValueRef value);
// The hash a key of that text has in every array, for a caller that starts
// fetching the key's slot before other work and then stores or fetches with
// the hash it has.
KV_API uint32_t KvArrayHashKeyChars(const KvNativeChar *chars, uint32_t count);
// The hash of a key whose text goes on from text of that hash with these
// characters: a caller that keeps a fixed prefix's hash finishes each key's
// hash from it (quickest when the rest is a number's digits).
KV_API uint32_t KvArrayHashKeyCharsFrom(uint32_t hash, const KvNativeChar *chars, uint32_t count);
KV_API void KvArrayPrefetchKey(KvArrayRef array, uint32_t hash);
KV_API bool KvArrayFetchValueWithHashedChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                             uint32_t count, uint32_t hash, KvValueRef &r_value);
KV_API bool KvArrayStoreValueWithHashedChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                             uint32_t count, uint32_t hash, KvValueRef value);
// True also when the key is absent.
KV_API bool KvArrayRemoveValue(KvArrayRef array, bool caseSensitive, KvNameRef key);

// Keys that are the decimal text of an index, compared exactly. Fetching and
// removing never make the name.
KV_API bool KvArrayFetchValueAtIndex(KvArrayRef array, int32_t index, KvValueRef &r_value);
KV_API bool KvArrayStoreValueAtIndex(KvArrayRef array, int32_t index, KvValueRef value);
KV_API bool KvArrayRemoveValueAtIndex(KvArrayRef array, int32_t index);

// Paths of names into nested arrays. A store makes the nested arrays it
// needs (replacing values that are not arrays) and copies shared ones.
KV_API bool KvArrayFetchValueOnPath(KvArrayRef array, bool caseSensitive, const KvNameRef *path, uint32_t length,
                                    KvValueRef &r_value);
KV_API bool KvArrayStoreValueOnPath(KvArrayRef array, bool caseSensitive, const KvNameRef *path, uint32_t length,
                                    KvValueRef value);
KV_API bool KvArrayRemoveValueOnPath(KvArrayRef array, bool caseSensitive, const KvNameRef *path,
                                     uint32_t length);

inline bool KvArrayFetchValueOnPath(KvArrayRef array, bool caseSensitive, KvSpan<KvNameRef> path,
                                    KvValueRef &r_value) {
    return KvArrayFetchValueOnPath(array, caseSensitive, path.data, static_cast<uint32_t>(path.count), r_value);
}
inline bool KvArrayStoreValueOnPath(KvArrayRef array, bool caseSensitive, KvSpan<KvNameRef> path,
                                    KvValueRef value) {
    return KvArrayStoreValueOnPath(array, caseSensitive, path.data, static_cast<uint32_t>(path.count), value);
}
inline bool KvArrayRemoveValueOnPath(KvArrayRef array, bool caseSensitive, KvSpan<KvNameRef> path) {
    return KvArrayRemoveValueOnPath(array, caseSensitive, path.data, static_cast<uint32_t>(path.count));
}

typedef bool (*KvArrayApplyCallback)(void *context, KvArrayRef array, KvNameRef key, KvValueRef value);
// Calls the callback for each entry in slot order; false when it stopped
// (or a key kept as text could not be made a name, the error pending).
KV_API bool KvArrayApply(KvArrayRef array, KvArrayApplyCallback callback, void *context);
// The next entry after the cursor (start at 0); false when none is left (or,
// the error pending, when a key kept as text could not be made a name).
KV_API bool KvArrayIterate(KvArrayRef array, uintptr_t &x_cursor, KvNameRef &r_key, KvValueRef &r_value);

// A list of the values under the keys 1 .. count; a null list (and true) when
// the array is not such a sequence. False only on allocation failure.
KV_API bool KvArrayConvertToProperList(KvArrayRef array, KvProperListRef &r_list);
