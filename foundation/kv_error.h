// Errors and the single pending error. A failing foundation function makes an
// error pending (throws it) and returns false; callers propagate false, and
// whoever can handle the failure catches or resets the error.
#pragma once

#include <cstdarg>

#include "foundation/kv_base.h"

// Creation: the caller receives one reference on the new error. Pairs are a
// NUL-terminated key and a value, ended by a null key; a null value is skipped.
KV_API bool KvErrorCreate(KvTypeInfoRef error_type, KvArrayRef info, KvErrorRef &r_error);
KV_API bool KvErrorCreateWithMessage(KvTypeInfoRef error_type, KvStringRef message_template, KvArrayRef info,
                                     KvErrorRef &r_error);
KV_API bool KvErrorCreateS(KvErrorRef &r_error, KvTypeInfoRef error_type, ...);
KV_API bool KvErrorCreateV(KvErrorRef &r_error, KvTypeInfoRef error_type, va_list pairs);
KV_API bool KvErrorCreateWithMessageS(KvErrorRef &r_error, KvTypeInfoRef error_type, KvStringRef message_template,
                                      ...);
KV_API bool KvErrorCreateWithMessageV(KvErrorRef &r_error, KvTypeInfoRef error_type, KvStringRef message_template,
                                      va_list pairs);

// Inspection; the getters do not retain.
KV_API KvNameRef KvErrorGetDomain(KvErrorRef error);
KV_API KvStringRef KvErrorGetMessage(KvErrorRef error);
KV_API KvArrayRef KvErrorGetInfo(KvErrorRef error);
KV_API uint32_t KvErrorGetDepth(KvErrorRef error);
KV_API KvValueRef KvErrorGetTargetAtLevel(KvErrorRef error, uint32_t level);
KV_API uint32_t KvErrorGetRowAtLevel(KvErrorRef error, uint32_t level);
KV_API uint32_t KvErrorGetColumnAtLevel(KvErrorRef error, uint32_t level);
// Appends an unwind level (the target is retained).
KV_API bool KvErrorUnwind(KvErrorRef error, KvValueRef target, uint32_t row, uint32_t column);

// The pending error. Every throw answers false.
KV_API bool KvErrorThrow(KvErrorRef error);
KV_API bool KvErrorCreateAndThrow(KvTypeInfoRef error_type, ...);
KV_API bool KvErrorCreateAndThrowWithMessage(KvTypeInfoRef error_type, KvStringRef message_template, ...);
// Moves the pending error to the caller; false (out untouched) when none.
KV_API bool KvErrorCatch(KvErrorRef &r_error);
KV_API void KvErrorReset(void);
KV_API bool KvErrorIsPending(void);
KV_API KvErrorRef KvErrorPeek(void);
// Never allocates: the preallocated out-of-memory error becomes pending.
KV_API bool KvErrorThrowOutOfMemory(void);
KV_API bool KvErrorThrowGeneric(KvStringRef reason);
KV_API bool KvErrorThrowGenericWithMessage(KvStringRef message_template, ...);
KV_API bool KvErrorThrowUnimplemented(KvStringRef reason);
KV_API bool KvErrorThrowUnboundType(KvTypeInfoRef named_type);

extern "C" {
KV_EXPORT extern KvTypeInfoRef kKvOutOfMemoryErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvGenericErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvUnboundTypeErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvUnimplementedErrorTypeInfo;
}
