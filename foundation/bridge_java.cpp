// The Java bridge's shared state: its error types, its start, and the Java
// object values that hold references to Java objects.
#include "foundation/bridge_internal.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/system_java_vm.h"

// Keeps the Java bridge's process-wide state and wraps Java references in custom values. The
// module start makes the error types that KvJavaThrow looks up, and the bridge start then either
// adopts a test environment or starts the virtual machine. References are made and dropped through
// KvJavaEnvironment, which answers null until the bridge is started and again after it is
// finalised. Values therefore record at creation whether they took a global reference, and give it
// back only while an environment is available.
KvTypeInfoRef kKvJavaObjectTypeInfo = nullptr;

namespace {

struct JavaErrorRow {
    const char *name;
    const char *message;
};

// KvJavaModuleInitialize reads these rows by KvJavaError value, so a row has to sit at its error's
// position in the enum.
constexpr JavaErrorRow kJavaErrorRows[kKvJavaErrorCount] = {
    {"ombrelix.java.NativeMethodIdError", "JNI exception thrown when getting native method id"},
    {"ombrelix.java.NativeMethodCallError", "JNI exception thrown when calling native method"},
    {"ombrelix.java.BindingStringSignatureError",
     "Java binding string does not match foreign handler signature or signature not supported"},
    {"ombrelix.java.CouldNotInitialiseJREError", "Could not initialise Java Runtime Environment"},
    {"ombrelix.java.JRENotSupported", "Java Runtime Environment no supported with current configuration"},
    {"ombrelix.java.InterfaceCallbackSignatureError",
     "Handler for interface callback does not match callback signature"},
};

KvTypeInfoRef s_javaErrors[kKvJavaErrorCount] = {};
bool s_javaInitialised = false;
// A process can host one virtual machine only; once shut down it stays down.
bool s_javaMachineDestroyed = false;
JNIEnv *s_testEnvironment = nullptr;

// The payload of a Java object value. A global reference is taken only when
// a virtual machine was running at creation, and dropped with the value.
struct JavaObjectPayload {
    void *reference;
    bool global;
};

// The cast is unchecked: the value has to be one made by KvJavaObjectCreate.
JavaObjectPayload &PayloadOf(KvValueRef value) {
    return *static_cast<JavaObjectPayload *>(KvCustomValueGetPayloadPtr(static_cast<KvCustomValueRef>(value)));
}

void JavaObjectDestroy(KvValueRef value) {
    JavaObjectPayload &payload = PayloadOf(value);
    JNIEnv *env = KvJavaEnvironment();
    // After the bridge is finalised there is no environment to call, so the reference is left
    // alone.
    if (payload.global && env != nullptr)
        JniFunction<void (*)(JNIEnv *, jobject)>(env, kJniDeleteGlobalRef)(env,
                                                                             static_cast<jobject>(payload.reference));
}

bool JavaObjectCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    // Both paths share the one value: with release the caller's reference is handed on, otherwise
    // a new one is added.
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

bool JavaObjectEqual(KvValueRef left, KvValueRef right) {
    // The stored reference pointers are compared, not the Java objects, and the hash covers the
    // same pointer, so equal values hash alike.
    return left == right || PayloadOf(left).reference == PayloadOf(right).reference;
}

uint32_t JavaObjectHash(KvValueRef value) {
    void *reference = PayloadOf(value).reference;
    return KvHashBytes(&reference, sizeof reference);
}

bool JavaObjectDescribe(KvValueRef value, KvStringRef &r_description) {
    if (!s_javaInitialised)
        return false;
    KvStringRef name = nullptr;
    if (KvJavaEnvironment() == nullptr || !KvJavaGetJObjectClassName(static_cast<KvJavaObjectRef>(value), name)) {
        // A failed name lookup can leave an error pending; it is cleared because the fallback text
        // still counts as a description.
        KvErrorReset();
        return KvStringFormat(r_description, "<java: %s>", "not supported");
    }
    bool described = KvStringFormat(r_description, "<java: %@>", name);
    KvValueRelease(name);
    return described;
}

constexpr KvCustomTypeInfoCallbacks kJavaObjectCallbacks = {
    0, JavaObjectDestroy, JavaObjectCopy, JavaObjectEqual, JavaObjectHash, JavaObjectDescribe, nullptr, nullptr,
};

} // namespace

bool KvJavaThrow(KvJavaError error) {
    return KvErrorCreateAndThrow(s_javaErrors[error], nullptr);
}

bool KvJavaIsInitialised() {
    return s_javaInitialised;
}

JNIEnv *KvJavaEnvironment() {
    if (!s_javaInitialised)
        return nullptr;
    return s_testEnvironment != nullptr ? s_testEnvironment : KvSJavaVMGetEnvironment();
}

void KvJavaStartOnEnvironmentForTesting(JNIEnv *env) {
    s_testEnvironment = env;
}

bool KvJavaModuleInitialize() {
    for (int i = 0; i < kKvJavaErrorCount; i++) {
        // On failure the types already made stay in the table, for KvJavaModuleFinalize to
        // release.
        if (!KvNamedErrorTypeInfoCreate(KvNAME(kJavaErrorRows[i].name), KvNAME("java"),
                                        KvSTR(kJavaErrorRows[i].message), s_javaErrors[i]))
            return false;
    }
    return true;
}

void KvJavaModuleFinalize() {
    KvValueRelease(kKvJavaObjectTypeInfo);
    // Clearing the pointer lets KvJavaCreateJavaObjectTypeInfo make the type again after a new
    // start.
    kKvJavaObjectTypeInfo = nullptr;
    for (KvTypeInfoRef &error : s_javaErrors) {
        KvValueRelease(error);
        error = nullptr;
    }
}

KV_API bool KvJavaVMInitialize() {
    if (s_javaInitialised)
        return true;
    // A test environment bypasses both checks, so even a destroyed machine does not block a start
    // over it.
    if (s_testEnvironment == nullptr && (s_javaMachineDestroyed || !KvSJavaVMStart()))
        return KvJavaThrow(kKvJavaErrorCouldNotInitialiseJRE);
    s_javaInitialised = true;
    return true;
}

KV_API void KvJavaVMFinalize() {
    // A machine is destroyed only if this bridge was started over a real one; a test environment
    // is left to its owner.
    JavaVM *machine = s_javaInitialised && s_testEnvironment == nullptr ? KvSJavaVMGetMachine() : nullptr;
    if (machine != nullptr) {
        JniInvokeFunction<jint (*)(JavaVM *)>(machine, kJniInvokeDestroyJavaVM)(machine);
        s_javaMachineDestroyed = true;
    }
    s_javaInitialised = false;
}

KV_API bool KvJavaCreateJavaObjectTypeInfo() {
    if (kKvJavaObjectTypeInfo != nullptr)
        return true;
    return KvNamedCustomTypeInfoCreate(KvNAME("com.ombrelix.java.JavaObject"), kKvNullTypeInfo,
                                       &kJavaObjectCallbacks, kKvJavaObjectTypeInfo);
}

KV_API KvTypeInfoRef KvJavaGetObjectTypeInfo() {
    return kKvJavaObjectTypeInfo;
}

KV_API bool KvJavaObjectCreate(void *object, KvJavaObjectRef &r_object) {
    if (!KvJavaCreateJavaObjectTypeInfo())
        return false;
    KvValueRef created = nullptr;
    if (!KvValueCreateCustom(kKvJavaObjectTypeInfo, sizeof(JavaObjectPayload), created))
        return false;
    auto value = static_cast<KvJavaObjectRef>(created);
    JavaObjectPayload &payload = PayloadOf(value);
    JNIEnv *env = KvJavaEnvironment();
    if (object != nullptr && env != nullptr) {
        // The value needs its own global reference because a local one ends with its native frame
        // or when the caller deletes it.
        payload.reference = JniFunction<jobject (*)(JNIEnv *, jobject)>(env, kJniNewGlobalRef)(
            env, static_cast<jobject>(object));
        payload.global = payload.reference != nullptr;
    } else {
        // Without an environment the bare pointer is kept and is not owned.
        payload.reference = object;
        payload.global = false;
    }
    r_object = value;
    return true;
}

KV_API void *KvJavaObjectGetObject(KvJavaObjectRef object) {
    // The result is borrowed: a global reference ends when the value is destroyed.
    return PayloadOf(object).reference;
}
