// JavaScript object handles of a web host, and the web-host module's four
// foreign handlers as the desktop players give them: no page script runs,
// and a handle passes through a pointer and back.
#pragma once

#include "foundation/kv_base.h"

KV_EXPORT extern KvTypeInfoRef kKvJSObjectTypeInfo;
KV_API KvTypeInfoRef KvJSObjectTypeInfo(void);

typedef void (*KvJSObjectRelease)(uintptr_t id);

// The type is made once and kept for the process.
KV_API bool KvEmscriptenModuleInitialize(void);

// A new handle; release (or null) is called with the id when it is destroyed.
KV_API bool KvJSObjectCreate(uintptr_t id, KvJSObjectRelease release, KvValueRef &r_handle);
KV_API uintptr_t KvJSObjectGetID(KvValueRef handle);

// Both fail and set nothing.
KV_API bool KvEmscriptenEvaluateJavaScriptWithArguments(KvStringRef pScript, KvProperListRef pArgs,
                                                        KvValueRef &r_result);
KV_API bool KvEmscriptenWrapJSEventHandler(KvHandlerRef pHandler, void *&r_ref);
// The handle's own address, and back: only the address of a live handle is
// taken (retained), anything else is a generic error.
KV_API void KvEmscriptenPointerFromJSObject(KvValueRef pObj, void *&r_ptr);
KV_API void KvEmscriptenPointerToJSObject(void *pPtr, KvValueRef &r_obj);
