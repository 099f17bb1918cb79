// What the Java bridge's sources share: its errors, its state and the codes
// of Java signature letters and handler types.
#pragma once

#include "foundation/jni_interface.h"
#include "foundation/kv_bridge.h"

// The Java error types, in the order they are made.
enum KvJavaError : int {
    kKvJavaErrorNativeMethodId,
    kKvJavaErrorNativeMethodCall,
    kKvJavaErrorBindingStringSignature,
    kKvJavaErrorCouldNotInitialiseJRE,
    kKvJavaErrorJRENotSupported,
    kKvJavaErrorInterfaceCallbackSignature,
    kKvJavaErrorCount,
};

// Throws the error without info; always false.
bool KvJavaThrow(KvJavaError error);

// Codes of signature letters and of the handler types that match them.
enum KvJavaTypeCode : int {
    kKvJavaTypeNone = 0,
    kKvJavaTypeVoid = 1,
    kKvJavaTypeBoolean = 2,
    kKvJavaTypeByte = 3,
    kKvJavaTypeChar = 4,
    kKvJavaTypeShort = 5,
    kKvJavaTypeInt = 6,
    kKvJavaTypeLong = 7,
    kKvJavaTypeFloat = 8,
    kKvJavaTypeDouble = 9,
    kKvJavaTypeArray = 10,
    kKvJavaTypeObject = 11,
};

KvJavaTypeCode KvJavaTypeCodeOfLetter(KvUnichar letter);
KvJavaTypeCode KvJavaTypeCodeOfTypeInfo(KvTypeInfoRef type);

// True once KvJavaVMInitialize has succeeded.
bool KvJavaIsInitialised();
// The environment of the started virtual machine, or null when the bridge
// runs without one.
JNIEnv *KvJavaEnvironment();

// For tests: the next start succeeds over this environment in place of a
// virtual machine (null: starts find a real one again). Finalising the
// bridge stops it without shutting anything down.
void KvJavaStartOnEnvironmentForTesting(JNIEnv *env);

// The operations over a given environment; the exported entry points call
// them once the bridge has one.
void *KvJavaJniGetMethodId(JNIEnv *env, KvNameRef className, KvStringRef methodName, KvStringRef arguments,
                           KvStringRef returnType, KvJavaCallKind kind);
bool KvJavaJniCallMethod(JNIEnv *env, KvNameRef className, void *methodId, KvJavaCallKind kind,
                         KvTypeInfoRef handlerType, void *returnStorage, void **arguments);
bool KvJavaJniGetClassName(JNIEnv *env, KvJavaObjectRef object, KvStringRef &r_name);
bool KvJavaJniStringFromJString(JNIEnv *env, KvJavaObjectRef string, KvStringRef &r_string);
bool KvJavaJniStringToJString(JNIEnv *env, KvStringRef string, KvJavaObjectRef &r_string);
bool KvJavaJniDataFromJByteArray(JNIEnv *env, KvJavaObjectRef bytes, KvDataRef &r_data);
bool KvJavaJniDataToJByteArray(JNIEnv *env, KvDataRef data, KvJavaObjectRef &r_bytes);
