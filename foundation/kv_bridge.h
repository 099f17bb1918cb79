// The Objective-C and Java bridges: the types of Objective-C and Java object
// values, the Java error types, the check of a Java binding's signature
// against a foreign handler's type, and the entry points the module machine
// and the builtin modules call.
//
// Without an Objective-C runtime, object values hold no object and delegates
// cannot be made. The Java entry points reach a virtual machine only once
// KvJavaVMInitialize has started one through the system layer; before that
// they throw "ombrelix.java.JRENotSupported".
#pragma once

#include "foundation/kv_base.h"

typedef KvCustomValueRef KvObjcObjectRef;
typedef KvCustomValueRef KvJavaObjectRef;

// Objective-C types, made at foundation start-up.
extern "C" KV_EXPORT KvTypeInfoRef kKvObjcObjectTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvObjcIdTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvObjcRetainedIdTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvObjcAutoreleasedIdTypeInfo;

KV_API KvTypeInfoRef KvObjcObjectTypeInfo();
KV_API KvTypeInfoRef KvObjcIdTypeInfo();
KV_API KvTypeInfoRef KvObjcRetainedIdTypeInfo();
KV_API KvTypeInfoRef KvObjcAutoreleasedIdTypeInfo();

// A new object value; false only when allocation fails.
KV_API bool KvObjcObjectCreateWithId(void *object, KvObjcObjectRef &r_object);
KV_API bool KvObjcObjectCreateWithRetainedId(void *object, KvObjcObjectRef &r_object);
KV_API bool KvObjcObjectCreateWithAutoreleasedId(void *object, KvObjcObjectRef &r_object);

// The object held by an object value.
KV_API void *KvObjcObjectGetId(KvObjcObjectRef object);
KV_API void *KvObjcObjectGetRetainedId(KvObjcObjectRef object);
KV_API void *KvObjcObjectGetAutoreleasedId(KvObjcObjectRef object);

// A target object that calls the handler when sent the proxy's action;
// null when allocation fails.
KV_API KvObjcObjectRef KvObjcObjectCreateActionProxy(KvHandlerRef handler, KvValueRef context);
KV_API void *KvObjcObjectGetActionProxySelector();

// Delegates implementing a protocol with the handlers of the mapping
// (selector name to handler); false, without an error, when unavailable.
KV_API bool KvObjcCreateDelegate(KvStringRef protocol, KvArrayRef handlers, KvObjcObjectRef &r_delegate);
KV_API bool KvObjcCreateDelegateWithContext(KvStringRef protocol, KvArrayRef handlers, KvValueRef context,
                                            KvObjcObjectRef &r_delegate);
KV_API bool KvObjcCreateInformalDelegate(KvProperListRef protocols, KvArrayRef handlers,
                                         KvObjcObjectRef &r_delegate);
KV_API bool KvObjcCreateInformalDelegateWithContext(KvProperListRef protocols, KvArrayRef handlers,
                                                    KvValueRef context, KvObjcObjectRef &r_delegate);

// The native hooks of the builtin module "com.ombrelix.objc".
KV_API bool KvObjcBuiltinModuleStart();
KV_API void KvObjcBuiltinModuleStop();

// Java call kinds, as the module machine's binding parser numbers them.
typedef int32_t KvJavaCallKind;
enum : int32_t {
    kKvJavaCallInstanceMethod = 0,
    kKvJavaCallStaticMethod = 1,
    kKvJavaCallNonVirtualMethod = 2,
    kKvJavaCallConstructor = 3,
    kKvJavaCallInterfaceProxy = 4,
    kKvJavaCallGetField = 5,
    kKvJavaCallSetField = 6,
    kKvJavaCallGetStaticField = 7,
    kKvJavaCallSetStaticField = 8,
};

// The Java object type, made by the builtin Java module when it starts.
extern "C" KV_EXPORT KvTypeInfoRef kKvJavaObjectTypeInfo;

// Starts the bridge once; true when it is usable. A failed start throws
// "ombrelix.java.CouldNotInitialiseJREError" and is tried again next time.
KV_API bool KvJavaVMInitialize();
// Shuts the virtual machine down, if one was started.
KV_API void KvJavaVMFinalize();

KV_API bool KvJavaCreateJavaObjectTypeInfo();
KV_API KvTypeInfoRef KvJavaGetObjectTypeInfo();

// A new Java object value holding the bridge's reference to the object
// (null stays null); false only when allocation fails.
KV_API bool KvJavaObjectCreate(void *object, KvJavaObjectRef &r_object);
KV_API void *KvJavaObjectGetObject(KvJavaObjectRef object);

// True when the Java signature (arguments "(...)" and return) fits the
// foreign handler type for the call kind; otherwise throws
// "ombrelix.java.BindingStringSignatureError" and answers false.
KV_API bool KvJavaCheckSignature(KvTypeInfoRef handlerType, KvStringRef arguments, KvStringRef returnType,
                                 KvJavaCallKind kind);

// The method or field identifier, or null with the error pending.
KV_API void *KvJavaGetMethodId(KvNameRef className, KvStringRef methodName, KvStringRef arguments,
                               KvStringRef returnType, KvJavaCallKind kind);

// Calls a method or reads or writes a field. The arguments are native
// storage addresses, one per parameter of the handler type; the result goes
// into the return storage.
KV_API bool KvJavaCallJNIMethod(KvNameRef className, void *methodId, KvJavaCallKind kind, KvTypeInfoRef handlerType,
                                void *returnStorage, void **arguments);

KV_API bool KvJavaGetJObjectClassName(KvJavaObjectRef object, KvStringRef &r_name);
KV_API bool KvJavaConvertJStringToStringRef(KvJavaObjectRef string, KvStringRef &r_string);
KV_API bool KvJavaConvertStringRefToJString(KvStringRef string, KvJavaObjectRef &r_string);
KV_API bool KvJavaConvertJByteArrayToDataRef(KvJavaObjectRef bytes, KvDataRef &r_data);
KV_API bool KvJavaConvertDataRefToJByteArray(KvDataRef data, KvJavaObjectRef &r_bytes);
