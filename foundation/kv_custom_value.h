// Custom values (type code 10): values whose behaviour comes from the
// callbacks of their custom typeinfo. The value core creates them
// (KvValueCreateCustom) and runs destroy, equality, hash and description
// through the hooks in value_kind_hooks.h; copies and mutability run through
// the functions below. An absent callback selects the default:
//   destroy nothing; copy the value itself unless it is mutable; identity
//   equality; the pointer hash; "<custom: %p>"; immutable; no mutable copy.
#pragma once

#include "foundation/kv_base.h"

// The typeinfo the value was made with (not retained for the caller).
KV_API KvTypeInfoRef KvCustomValueGetTypeInfo(KvCustomValueRef value);
// The payload bytes after the header and the typeinfo pointer.
KV_API void *KvCustomValueGetPayloadPtr(KvCustomValueRef value);

// The copy callback, or the value itself (retained, or passed on when release
// is set) when it is immutable; false without an error when it is mutable.
KV_API bool KvCustomValueCopy(KvCustomValueRef value, bool release, KvValueRef &r_copy);
KV_API bool KvCustomValueIsMutable(KvCustomValueRef value);
// The mutable-copy callback; false without an error when there is none.
KV_API bool KvCustomValueMutableCopy(KvCustomValueRef value, bool release, KvValueRef &r_copy);
// True when the custom typeinfo marks its values as singletons.
KV_API bool KvCustomValueIsSingleton(KvCustomValueRef value);
