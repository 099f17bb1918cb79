// Our own declaration of the parts of the Java Native Interface that the
// Java bridge and the virtual machine start-up call. The function tables are
// arrays of slots whose indices are those of the published interface, so a
// virtual machine loaded at run time can be driven without any JDK header.
#pragma once

#include <cstdint>

extern "C" {

typedef int32_t jint;
typedef int64_t jlong;
typedef int8_t jbyte;
typedef uint8_t jboolean;
typedef uint16_t jchar;
typedef int16_t jshort;
typedef float jfloat;
typedef double jdouble;
typedef jint jsize;

struct _jobject;
typedef _jobject *jobject;
typedef jobject jclass;
typedef jobject jstring;
typedef jobject jarray;
typedef jobject jbyteArray;
typedef jobject jthrowable;

struct _jmethodID;
typedef _jmethodID *jmethodID;
struct _jfieldID;
typedef _jfieldID *jfieldID;

union jvalue {
    jboolean z;
    jbyte b;
    jchar c;
    jshort s;
    jint i;
    jlong j;
    jfloat f;
    jdouble d;
    jobject l;
};

enum : jint {
    JNI_OK = 0,
    JNI_ERR = -1,
    JNI_VERSION_1_6 = 0x00010006,
};

enum : jboolean {
    JNI_FALSE = 0,
    JNI_TRUE = 1,
};

// Number of slots in the environment table of a 1.6 virtual machine.
enum : int { kJniNativeInterfaceSlotCount = 233 };

struct JNINativeInterface_ {
    void *slots[kJniNativeInterfaceSlotCount];
};
typedef const JNINativeInterface_ *JNIEnv;

struct JNIInvokeInterface_ {
    void *slots[8];
};
typedef const JNIInvokeInterface_ *JavaVM;

struct JavaVMOption {
    char *optionString;
    void *extraInfo;
};

struct JavaVMInitArgs {
    jint version;
    jint nOptions;
    JavaVMOption *options;
    jboolean ignoreUnrecognized;
};

// The two entry points a Java launcher library exports.
typedef jint (*JNI_GetDefaultJavaVMInitArgs_t)(void *args);
typedef jint (*JNI_CreateJavaVM_t)(JavaVM **vm, void **env, void *args);

} // extern "C"

// Slot indices of the environment table.
enum JniSlot : int {
    kJniFindClass = 6,
    kJniExceptionClear = 17,
    kJniNewGlobalRef = 21,
    kJniDeleteGlobalRef = 22,
    kJniDeleteLocalRef = 23,
    kJniNewObjectA = 30,
    kJniGetObjectClass = 31,
    kJniGetMethodID = 33,
    // Each call family holds ten "A" forms three slots apart, in the order of
    // JniValueKind below.
    kJniCallObjectMethodA = 36,
    kJniCallNonvirtualObjectMethodA = 66,
    kJniGetFieldID = 94,
    // Field families hold nine forms one slot apart (no void).
    kJniGetObjectField = 95,
    kJniSetObjectField = 104,
    kJniGetStaticMethodID = 113,
    kJniCallStaticObjectMethodA = 116,
    kJniGetStaticFieldID = 144,
    kJniGetStaticObjectField = 145,
    kJniSetStaticObjectField = 154,
    kJniNewString = 163,
    kJniGetStringLength = 164,
    kJniGetStringChars = 165,
    kJniReleaseStringChars = 166,
    kJniGetArrayLength = 171,
    kJniNewByteArray = 176,
    kJniGetByteArrayRegion = 200,
    kJniSetByteArrayRegion = 208,
    kJniExceptionCheck = 228,
};

// Slot indices of the invocation table.
enum JniInvokeSlot : int {
    kJniInvokeDestroyJavaVM = 3,
    kJniInvokeAttachCurrentThread = 4,
    kJniInvokeDetachCurrentThread = 5,
    kJniInvokeGetEnv = 6,
};

// The order of the typed forms inside each call and field family; slot
// arithmetic adds these to a family's first slot.
typedef int JniValueKind;
constexpr JniValueKind kJniValueObject = 0;
constexpr JniValueKind kJniValueBoolean = 1;
constexpr JniValueKind kJniValueByte = 2;
constexpr JniValueKind kJniValueChar = 3;
constexpr JniValueKind kJniValueShort = 4;
constexpr JniValueKind kJniValueInt = 5;
constexpr JniValueKind kJniValueLong = 6;
constexpr JniValueKind kJniValueFloat = 7;
constexpr JniValueKind kJniValueDouble = 8;
constexpr JniValueKind kJniValueVoid = 9;

// The typed function in an environment slot.
template <typename Function>
inline Function JniFunction(JNIEnv *env, int slot) {
    return reinterpret_cast<Function>((*env)->slots[slot]);
}

// The typed function in an invocation slot.
template <typename Function>
inline Function JniInvokeFunction(JavaVM *vm, int slot) {
    return reinterpret_cast<Function>((*vm)->slots[slot]);
}
