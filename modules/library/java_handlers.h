// The java module's handlers over the foundation's Java bridge: strings and
// data to and from Java strings and byte arrays, class names, and Java
// object values wrapping raw references.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_bridge.h"

// Start makes the six error types, stopping at the first that cannot be
// made, then the Java object type; stop releases the six.
KV_API bool KvJavaBuiltinModuleStart(void);
KV_API void KvJavaBuiltinModuleStop(void);

// The bridge's "com.ombrelix.java.JavaObject".
KV_API KvTypeInfoRef KvJavaObjectTypeInfo(void);

// Each starts the bridge first ("could not initialize java" when it cannot)
// and throws its own error type when the bridge's conversion fails.
KV_API void KvJavaStringFromJString(KvJavaObjectRef p_string, KvStringRef &r_string);
KV_API void KvJavaStringToJString(KvStringRef p_string, KvJavaObjectRef &r_string);
KV_API void KvJavaDataFromJByteArray(KvJavaObjectRef p_byte_array, KvDataRef &r_data);
KV_API void KvJavaDataToJByteArray(KvDataRef p_data, KvJavaObjectRef &r_byte_array);
KV_API void KvJavaGetClassName(KvJavaObjectRef p_object, KvStringRef &r_string);

// The reference a Java object value holds, and a new value holding one
// (null stays null); neither needs a virtual machine.
KV_API void KvJavaUnwrapJObject(KvJavaObjectRef p_object, void *&r_pointer);
KV_API void KvJavaWrapJObject(void *p_pointer, KvJavaObjectRef &r_object);
