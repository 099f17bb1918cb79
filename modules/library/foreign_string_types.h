// The foreign module's native side: the three foreign types of
// NUL-terminated string buffers (native 8-bit, UTF-16 and UTF-8) through
// which module code passes strings to C, and the error thrown when a string
// holding U+0000 is exported to one.
//
// Each type's contents are one pointer to a buffer of the C library's
// allocator: the type frees it with free, and a buffer handed over on import
// may come from C code's malloc.
#pragma once

#include "foundation/kv_base.h"

// Makes the three types and the error type in that order; on a failure
// releases what it made and answers false. Stop releases all four.
KV_API bool KvForeignBuiltinModuleStart(void);
KV_API void KvForeignBuiltinModuleStop(void);

// "com.ombrelix.foreign.NativeCString", "com.ombrelix.foreign.WString" and
// "com.ombrelix.foreign.UTF8String"; null before the module's start.
KV_API KvTypeInfoRef KvNativeCStringTypeInfo(void);
KV_API KvTypeInfoRef KvWStringTypeInfo(void);
KV_API KvTypeInfoRef KvUTF8StringTypeInfo(void);
