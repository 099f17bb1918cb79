// Names: the unique immutable value of each exact spelling. Names compare
// by pointer; names differing only in case share a caseless search key, so a
// caseless comparison is a pointer comparison too.
#pragma once

#include "foundation/kv_base.h"

// Builtin names, alive from name start-up to shut-down.
extern "C" KV_EXPORT KvNameRef kKvEmptyName; // of kKvEmptyString
extern "C" KV_EXPORT KvNameRef kKvTrueName;  // "true"
extern "C" KV_EXPORT KvNameRef kKvFalseName; // "false"

// The unique name of the string (caller owns a reference).
KV_API bool KvNameCreate(KvStringRef string, KvNameRef &r_name);
// The same; the caller's string reference is consumed on success.
KV_API bool KvNameCreateAndRelease(KvStringRef string, KvNameRef &r_name);
KV_API bool KvNameCreateWithChars(const KvUnichar *chars, uint32_t count, KvNameRef &r_name);
KV_API bool KvNameCreateWithNativeChars(const KvNativeChar *chars, uint32_t count, KvNameRef &r_name);
// The name of the index's decimal text, found without building a string.
KV_API bool KvNameCreateWithIndex(int32_t index, KvNameRef &r_name);
// The first-created name of the string's caseless group, or null (not retained).
KV_API KvNameRef KvNameLookupCaseless(KvStringRef string);
// The existing name of the index's decimal text, or null (not retained).
KV_API KvNameRef KvNameLookupIndex(int32_t index);
// The name's string (not retained).
KV_API KvStringRef KvNameGetString(KvNameRef name);
// Equal for names that differ only in case.
KV_API uintptr_t KvNameGetCaselessSearchKey(KvNameRef name);
KV_API bool KvNameIsEmpty(KvNameRef name);
// Identity is always equal; exact: identity only; caseless normalised:
// the same key; other options compare the strings.
KV_API bool KvNameIsEqualTo(KvNameRef left, KvNameRef right, KvCompareOption option);
KV_API bool KvNameIsEqualToCaseless(KvNameRef left, KvNameRef right);
// The name of a literal, kept alive until shut-down; the caller must not
// release it.
KV_API KvNameRef KvNAME(const char *literal);
