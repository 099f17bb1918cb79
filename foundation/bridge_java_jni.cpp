// The Java bridge's operations over JNI: method and field lookup, calls,
// class names, and string and byte-array conversions. Before the bridge is
// started they throw "ombrelix.java.JRENotSupported"; started without a
// virtual machine they answer false.
#include <cstring>

#include "foundation/bridge_internal.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

namespace {

// Clears a pending Java exception; true when there was one.
bool TakeException(JNIEnv *env) {
    // JNI forbids most calls while an exception is pending, so it has to be cleared before the
    // next one. ExceptionCheck makes no local reference to the exception, which leaves nothing to
    // delete here.
    if (JniFunction<jboolean (*)(JNIEnv *)>(env, kJniExceptionCheck)(env) == JNI_FALSE)
        return false;
    JniFunction<void (*)(JNIEnv *)>(env, kJniExceptionClear)(env);
    return true;
}

// Accepts null so that callers can clean up after a lookup that failed. Dropping references at
// once matters on a thread attached from native code, where no return to Java frees them.
void DeleteLocal(JNIEnv *env, jobject object) {
    if (object != nullptr)
        JniFunction<void (*)(JNIEnv *, jobject)>(env, kJniDeleteLocalRef)(env, object);
}

// A NUL-terminated UTF-8 copy of a string (KvMemoryDeallocate), with the
// dots of a class name turned into slashes when asked.
bool CopyUTF8(KvStringRef string, bool classPath, char *&r_text) {
    const char *text = KvStringGetCString(string);
    size_t length = strlen(text);
    void *block = nullptr;
    if (!KvMemoryAllocateCopy(text, length + 1, &block))
        return false;
    r_text = static_cast<char *>(block);
    // JNI names classes with slashes, so java.lang.String is looked up as java/lang/String.
    if (classPath)
        for (size_t i = 0; i < length; i++)
            if (r_text[i] == '.')
                r_text[i] = '/';
    return true;
}

// Returns a local reference that the caller has to delete, or null when the copy or the lookup
// fails. A Java exception from the lookup is cleared here and no bridge error is thrown for it,
// which leaves the choice of error to the caller.
jclass FindClass(JNIEnv *env, KvNameRef className) {
    char *path = nullptr;
    if (!CopyUTF8(KvNameGetString(className), true, path))
        return nullptr;
    jclass found = JniFunction<jclass (*)(JNIEnv *, const char *)>(env, kJniFindClass)(env, path);
    KvMemoryDeallocate(path);
    if (TakeException(env))
        return nullptr;
    return found;
}

// The JNI signature of the member: "(args)ret" for methods and "(args)V" for
// constructors; the return type for getters and the argument for setters.
bool MemberSignature(KvStringRef arguments, KvStringRef returnType, KvJavaCallKind kind, KvStringRef &r_signature) {
    switch (kind) {
    case kKvJavaCallGetField:
    case kKvJavaCallGetStaticField:
        return KvStringCopy(returnType, r_signature);
    case kKvJavaCallSetField:
    case kKvJavaCallSetStaticField: {
        // A setter's argument list arrives in parentheses and only the type inside is wanted: (I)
        // has length 3, so one unit from position 1 gives I. An empty pair or anything shorter
        // gives a length of zero instead of wrapping below it.
        uint32_t length = KvStringGetLength(arguments);
        return KvStringCopySubstring(arguments, {1, length > 2 ? length - 2 : 0}, r_signature);
    }
    case kKvJavaCallConstructor:
        return KvStringCreateWithStrings(r_signature, arguments, KvSTR("V"));
    default:
        return KvStringCreateWithStrings(r_signature, arguments, returnType);
    }
}

// Each lookup is called through its own type: method and field ids are
// distinct pointer types, and a call through another type is undefined.
void *LookUpMember(JNIEnv *env, jclass cls, const char *name, const char *signature, KvJavaCallKind kind) {
    typedef jmethodID (*MethodLookup)(JNIEnv *, jclass, const char *, const char *);
    typedef jfieldID (*FieldLookup)(JNIEnv *, jclass, const char *, const char *);
    switch (kind) {
    case kKvJavaCallStaticMethod:
        return JniFunction<MethodLookup>(env, kJniGetStaticMethodID)(env, cls, name, signature);
    case kKvJavaCallConstructor:
        // JNI knows every constructor by one fixed name, so the name passed in is ignored.
        return JniFunction<MethodLookup>(env, kJniGetMethodID)(env, cls, "<init>", signature);
    case kKvJavaCallGetField:
    case kKvJavaCallSetField:
        return JniFunction<FieldLookup>(env, kJniGetFieldID)(env, cls, name, signature);
    case kKvJavaCallGetStaticField:
    case kKvJavaCallSetStaticField:
        return JniFunction<FieldLookup>(env, kJniGetStaticFieldID)(env, cls, name, signature);
    // Instance and non-virtual methods share a lookup; they differ only in the function that calls
    // them.
    default:
        return JniFunction<MethodLookup>(env, kJniGetMethodID)(env, cls, name, signature);
    }
}

// The result is added to the index of the Object form of a JNI function to reach the form for that
// type, so it has to follow the order of JNI's function table. Arrays, objects and unmatched codes
// all go through the Object form.
JniValueKind ValueKindOf(KvJavaTypeCode code) {
    switch (code) {
    case kKvJavaTypeBoolean:
        return kJniValueBoolean;
    case kKvJavaTypeByte:
        return kJniValueByte;
    case kKvJavaTypeChar:
        return kJniValueChar;
    case kKvJavaTypeShort:
        return kJniValueShort;
    case kKvJavaTypeInt:
        return kJniValueInt;
    case kKvJavaTypeLong:
        return kJniValueLong;
    case kKvJavaTypeFloat:
        return kJniValueFloat;
    case kKvJavaTypeDouble:
        return kJniValueDouble;
    case kKvJavaTypeVoid:
        return kJniValueVoid;
    default:
        return kJniValueObject;
    }
}

// One native argument as a JNI value. Objects travel as Java object values.
jvalue ArgumentValue(KvJavaTypeCode code, void *storage) {
    jvalue value;
    // Clears the whole union first, since the narrower members below write only part of it.
    value.j = 0;
    switch (code) {
    case kKvJavaTypeBoolean:
        value.z = *static_cast<uint8_t *>(storage) != 0 ? JNI_TRUE : JNI_FALSE;
        break;
    case kKvJavaTypeByte:
        value.b = *static_cast<int8_t *>(storage);
        break;
    case kKvJavaTypeShort:
        value.s = *static_cast<int16_t *>(storage);
        break;
    case kKvJavaTypeInt:
        value.i = *static_cast<int32_t *>(storage);
        break;
    case kKvJavaTypeLong:
        value.j = *static_cast<int64_t *>(storage);
        break;
    case kKvJavaTypeFloat:
        value.f = *static_cast<float *>(storage);
        break;
    case kKvJavaTypeDouble:
        value.d = *static_cast<double *>(storage);
        break;
    default: {
        KvValueRef object = *static_cast<KvValueRef *>(storage);
        // A null value, or one that is not a custom value, reaches Java as null. The reference is
        // borrowed from the value, which has to outlive the call.
        value.l = object == nullptr || KvValueGetTypeCode(object) != kKvValueTypeCodeCustom
                      ? nullptr
                      : static_cast<jobject>(KvJavaObjectGetObject(static_cast<KvJavaObjectRef>(object)));
        break;
    }
    }
    return value;
}

// Everything one JNI call needs. The struct owns nothing: KvJavaJniCallMethod frees the arguments
// and the class reference once the call is done. object stays null for static members and
// constructors, and arguments leaves out the target object.
struct Call {
    JNIEnv *env;
    KvJavaCallKind kind;
    jclass cls;
    jobject object;
    void *id;
    const jvalue *arguments;
};

// Calls a method or reads a field whose JNI result type is R.
template <typename R>
R Invoke(const Call &call, JniValueKind valueKind) {
    JNIEnv *env = call.env;
    // The opaque id is cast both ways, but each case uses only the one that matches its kind. The
    // id therefore has to come from a lookup for the same kind of member.
    auto method = static_cast<jmethodID>(call.id);
    auto field = static_cast<jfieldID>(call.id);
    switch (call.kind) {
    case kKvJavaCallStaticMethod:
        // JNI's table lists three call forms for each result type, with variadic, va_list and
        // array arguments, so the array forms are three slots apart. R has to match valueKind,
        // because the entry is called through a pointer type built from R.
        return JniFunction<R (*)(JNIEnv *, jclass, jmethodID, const jvalue *)>(
            env, kJniCallStaticObjectMethodA + 3 * valueKind)(env, call.cls, method, call.arguments);
    case kKvJavaCallNonVirtualMethod:
        // The class goes in beside the object because it picks whose implementation runs, whatever
        // the object's own class overrides.
        return JniFunction<R (*)(JNIEnv *, jobject, jclass, jmethodID, const jvalue *)>(
            env, kJniCallNonvirtualObjectMethodA + 3 * valueKind)(env, call.object, call.cls, method,
                                                                  call.arguments);
    case kKvJavaCallGetField:
        return JniFunction<R (*)(JNIEnv *, jobject, jfieldID)>(env, kJniGetObjectField + valueKind)(
            env, call.object, field);
    case kKvJavaCallGetStaticField:
        return JniFunction<R (*)(JNIEnv *, jclass, jfieldID)>(env, kJniGetStaticObjectField + valueKind)(
            env, call.cls, field);
    default:
        return JniFunction<R (*)(JNIEnv *, jobject, jmethodID, const jvalue *)>(
            env, kJniCallObjectMethodA + 3 * valueKind)(env, call.object, method, call.arguments);
    }
}

// Writes a field of JNI type T.
template <typename T>
void Store(const Call &call, JniValueKind valueKind, T value) {
    // T is deduced from the union member passed by StoreField, which gives the setter its exact
    // JNI parameter type. Like the field getters, setters lie one slot apart, one for each type.
    auto field = static_cast<jfieldID>(call.id);
    if (call.kind == kKvJavaCallSetStaticField)
        JniFunction<void (*)(JNIEnv *, jclass, jfieldID, T)>(call.env, kJniSetStaticObjectField + valueKind)(
            call.env, call.cls, field, value);
    else
        JniFunction<void (*)(JNIEnv *, jobject, jfieldID, T)>(call.env, kJniSetObjectField + valueKind)(
            call.env, call.object, field, value);
}

void StoreField(const Call &call, KvJavaTypeCode code, const jvalue &value) {
    JniValueKind valueKind = ValueKindOf(code);
    switch (valueKind) {
    case kJniValueBoolean:
        return Store(call, valueKind, value.z);
    case kJniValueByte:
        return Store(call, valueKind, value.b);
    case kJniValueChar:
        return Store(call, valueKind, value.c);
    case kJniValueShort:
        return Store(call, valueKind, value.s);
    case kJniValueInt:
        return Store(call, valueKind, value.i);
    case kJniValueLong:
        return Store(call, valueKind, value.j);
    case kJniValueFloat:
        return Store(call, valueKind, value.f);
    case kJniValueDouble:
        return Store(call, valueKind, value.d);
    default:
        return Store(call, valueKind, value.l);
    }
}

// Runs the call and keeps its result in r_result (objects as local refs).
void RunCall(const Call &call, KvJavaTypeCode returnCode, jvalue &r_result) {
    r_result.j = 0;
    // NewObjectA both allocates and runs the constructor, so it replaces the typed calls and
    // returnCode plays no part.
    if (call.kind == kKvJavaCallConstructor) {
        r_result.l = JniFunction<jobject (*)(JNIEnv *, jclass, jmethodID, const jvalue *)>(
            call.env, kJniNewObjectA)(call.env, call.cls, static_cast<jmethodID>(call.id), call.arguments);
        return;
    }
    JniValueKind valueKind = ValueKindOf(returnCode);
    switch (valueKind) {
    case kJniValueVoid:
        Invoke<void>(call, valueKind);
        break;
    case kJniValueBoolean:
        r_result.z = Invoke<jboolean>(call, valueKind);
        break;
    case kJniValueByte:
        r_result.b = Invoke<jbyte>(call, valueKind);
        break;
    case kJniValueChar:
        r_result.c = Invoke<jchar>(call, valueKind);
        break;
    case kJniValueShort:
        r_result.s = Invoke<jshort>(call, valueKind);
        break;
    case kJniValueInt:
        r_result.i = Invoke<jint>(call, valueKind);
        break;
    case kJniValueLong:
        r_result.j = Invoke<jlong>(call, valueKind);
        break;
    case kJniValueFloat:
        r_result.f = Invoke<jfloat>(call, valueKind);
        break;
    case kJniValueDouble:
        r_result.d = Invoke<jdouble>(call, valueKind);
        break;
    default:
        r_result.l = Invoke<jobject>(call, valueKind);
        break;
    }
}

// Stores a call's result in the native return storage.
bool StoreResult(JNIEnv *env, KvJavaTypeCode code, const jvalue &result, void *storage) {
    switch (code) {
    case kKvJavaTypeVoid:
        return true;
    case kKvJavaTypeBoolean:
        *static_cast<uint8_t *>(storage) = result.z != JNI_FALSE ? 1 : 0;
        return true;
    case kKvJavaTypeByte:
        *static_cast<int8_t *>(storage) = result.b;
        return true;
    case kKvJavaTypeShort:
        *static_cast<int16_t *>(storage) = result.s;
        return true;
    case kKvJavaTypeInt:
        *static_cast<int32_t *>(storage) = result.i;
        return true;
    case kKvJavaTypeLong:
        *static_cast<int64_t *>(storage) = result.j;
        return true;
    case kKvJavaTypeFloat:
        *static_cast<float *>(storage) = result.f;
        return true;
    case kKvJavaTypeDouble:
        *static_cast<double *>(storage) = result.d;
        return true;
    default: {
        KvJavaObjectRef object = nullptr;
        // The new value takes its own reference, so the local one is dropped whether or not
        // creation succeeded. A Java null becomes a Java object value that holds null, not a null
        // value. The caller then owns the value left in storage.
        bool made = KvJavaObjectCreate(result.l, object);
        DeleteLocal(env, result.l);
        if (!made)
            return false;
        *static_cast<KvValueRef *>(storage) = object;
        return true;
    }
    }
}

// For these kinds the handler's first parameter is the target object, which is passed to JNI apart
// from the other arguments.
bool TakesObjectFirst(KvJavaCallKind kind) {
    return kind == kKvJavaCallInstanceMethod || kind == kKvJavaCallNonVirtualMethod || kind == kKvJavaCallGetField ||
           kind == kKvJavaCallSetField;
}

// A Java object value holding a new local reference, which is then dropped.
bool WrapLocal(JNIEnv *env, jobject local, KvJavaObjectRef &r_object) {
    // KvJavaObjectCreate takes the global reference through the bridge's own environment, so the
    // bridge has to be started by now; otherwise the value would keep the local reference deleted
    // on the next line.
    bool made = KvJavaObjectCreate(local, r_object);
    DeleteLocal(env, local);
    return made;
}

bool StringFromJString(JNIEnv *env, jstring string, KvStringRef &r_string) {
    // The length is read separately because the characters from GetStringChars need not end in a
    // NUL, and a Java string may hold NULs itself.
    jsize length = JniFunction<jsize (*)(JNIEnv *, jstring)>(env, kJniGetStringLength)(env, string);
    const jchar *chars =
        JniFunction<const jchar *(*)(JNIEnv *, jstring, jboolean *)>(env, kJniGetStringChars)(env, string, nullptr);
    if (chars == nullptr || TakeException(env))
        return false;
    bool made = KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(chars), static_cast<uint32_t>(length),
                                        r_string);
    // The characters have to be given back to the virtual machine even when making the string
    // failed.
    JniFunction<void (*)(JNIEnv *, jstring, const jchar *)>(env, kJniReleaseStringChars)(env, string, chars);
    return made;
}

} // namespace

void *KvJavaJniGetMethodId(JNIEnv *env, KvNameRef className, KvStringRef methodName, KvStringRef arguments,
                           KvStringRef returnType, KvJavaCallKind kind) {
    // Interface proxies need Java-side classes of the engine's own.
    if (kind == kKvJavaCallInterfaceProxy) {
        KvJavaThrow(kKvJavaErrorNativeMethodId);
        return nullptr;
    }
    jclass cls = FindClass(env, className);
    if (cls == nullptr) {
        KvJavaThrow(kKvJavaErrorNativeMethodId);
        return nullptr;
    }
    // These pointers start null so that the shared cleanup below can follow a failure at any step.
    KvStringRef signature = nullptr;
    char *name = nullptr;
    char *signatureText = nullptr;
    void *id = nullptr;
    // The chain stops at the first failure. A failed copy returns null without throwing the method
    // id error here; that error is kept for a failed lookup.
    if (MemberSignature(arguments, returnType, kind, signature) && CopyUTF8(methodName, false, name) &&
        CopyUTF8(signature, false, signatureText)) {
        id = LookUpMember(env, cls, name, signatureText, kind);
        // A missing member makes JNI raise a Java error as well as return null, so the exception
        // is cleared before the bridge's own error is thrown.
        if (TakeException(env))
            id = nullptr;
        if (id == nullptr)
            KvJavaThrow(kKvJavaErrorNativeMethodId);
    }
    KvMemoryDeallocate(signatureText);
    KvMemoryDeallocate(name);
    KvValueRelease(signature);
    // Method and field ids are not references and stay valid while the class is loaded, so the id
    // outlives this local reference.
    DeleteLocal(env, cls);
    return id;
}

bool KvJavaJniCallMethod(JNIEnv *env, KvNameRef className, void *methodId, KvJavaCallKind kind,
                         KvTypeInfoRef handlerType, void *returnStorage, void **arguments) {
    // The range check matters because the switches further on treat an unlisted kind as an
    // instance method call.
    if (kind == kKvJavaCallInterfaceProxy || kind < 0 || kind > kKvJavaCallSetStaticField)
        return KvJavaThrow(kKvJavaErrorNativeMethodCall);

    uint32_t count = KvHandlerTypeInfoGetParameterCount(handlerType);
    uint32_t first = TakesObjectFirst(kind) ? 1 : 0;
    if (count < first)
        return KvJavaThrow(kKvJavaErrorNativeMethodCall);
    void *block = nullptr;
    // One spare entry keeps the block from being empty when the member takes no arguments.
    if (!KvMemoryNew(sizeof(jvalue) * (count + 1), &block))
        return false;
    jvalue *values = static_cast<jvalue *>(block);
    // Arguments shift down past the target: for an instance method taking an object, an int and a
    // double, count is 3 and first is 1, so arguments[1] and arguments[2] land in values[0] and
    // values[1].
    for (uint32_t i = first; i < count; i++)
        values[i - first] =
            ArgumentValue(KvJavaTypeCodeOfTypeInfo(KvHandlerTypeInfoGetParameterType(handlerType, i)), arguments[i]);

    Call call = {env, kind, nullptr, nullptr, methodId, values};
    if (first == 1)
        call.object = ArgumentValue(kKvJavaTypeObject, arguments[0]).l;
    call.cls = FindClass(env, className);
    if (call.cls == nullptr) {
        KvMemoryDelete(values);
        return KvJavaThrow(kKvJavaErrorNativeMethodCall);
    }

    KvJavaTypeCode returnCode = KvJavaTypeCodeOfTypeInfo(KvHandlerTypeInfoGetReturnType(handlerType));
    jvalue result;
    result.j = 0;
    if (kind == kKvJavaCallSetField || kind == kKvJavaCallSetStaticField) {
        // A setter's value is the first parameter after the target; if the handler has none,
        // nothing is written.
        if (count > first)
            StoreField(call, KvJavaTypeCodeOfTypeInfo(KvHandlerTypeInfoGetParameterType(handlerType, first)),
                       values[0]);
    } else {
        // A constructor gives an object whatever return type the handler declares.
        RunCall(call, kind == kKvJavaCallConstructor ? kKvJavaTypeObject : returnCode, result);
    }
    KvMemoryDelete(values);
    // DeleteLocalRef is one of the few JNI functions allowed while an exception is pending, so
    // this can come before the check.
    DeleteLocal(env, call.cls);

    // After an exception the result is not meaningful, so the check comes before anything reaches
    // returnStorage.
    if (TakeException(env))
        return KvJavaThrow(kKvJavaErrorNativeMethodCall);
    return StoreResult(env, kind == kKvJavaCallConstructor ? kKvJavaTypeObject : returnCode, result, returnStorage);
}

bool KvJavaJniGetClassName(JNIEnv *env, KvJavaObjectRef object, KvStringRef &r_name) {
    auto target = static_cast<jobject>(KvJavaObjectGetObject(object));
    if (target == nullptr)
        return false;
    // The object's class is itself a Java object, an instance of java.lang.Class. getName is
    // looked up on java.lang.Class and then called with cls as the target.
    jclass cls = JniFunction<jclass (*)(JNIEnv *, jobject)>(env, kJniGetObjectClass)(env, target);
    jclass classClass = JniFunction<jclass (*)(JNIEnv *, const char *)>(env, kJniFindClass)(env, "java/lang/Class");
    bool ok = false;
    if (cls != nullptr && classClass != nullptr && !TakeException(env)) {
        auto getName = JniFunction<jmethodID (*)(JNIEnv *, jclass, const char *, const char *)>(
            env, kJniGetMethodID)(env, classClass, "getName", "()Ljava/lang/String;");
        if (getName != nullptr && !TakeException(env)) {
            auto name = JniFunction<jstring (*)(JNIEnv *, jobject, jmethodID, const jvalue *)>(
                env, kJniCallObjectMethodA)(env, cls, getName, nullptr);
            if (name != nullptr && !TakeException(env))
                ok = StringFromJString(env, name, r_name);
            DeleteLocal(env, name);
        }
    }
    // When a step returns null, its test stops before reaching TakeException, so an exception may
    // still be pending. It is cleared here and the caller sees only false.
    TakeException(env);
    DeleteLocal(env, classClass);
    DeleteLocal(env, cls);
    return ok;
}

bool KvJavaJniStringFromJString(JNIEnv *env, KvJavaObjectRef string, KvStringRef &r_string) {
    auto target = static_cast<jstring>(KvJavaObjectGetObject(string));
    // A Java null is a failure and not an empty string.
    return target != nullptr && StringFromJString(env, target, r_string);
}

bool KvJavaJniStringToJString(JNIEnv *env, KvStringRef string, KvJavaObjectRef &r_string) {
    // The string travels as UTF-16 units both ways, which avoids the modified UTF-8 of JNI's other
    // string functions and keeps surrogate pairs intact.
    uint32_t length = KvStringGetLength(string);
    void *block = nullptr;
    if (!KvMemoryAllocate(sizeof(KvUnichar) * length, &block))
        return false;
    KvStringGetChars(string, {0, length}, static_cast<KvUnichar *>(block));
    jstring made = JniFunction<jstring (*)(JNIEnv *, const jchar *, jsize)>(env, kJniNewString)(
        env, static_cast<const jchar *>(block), static_cast<jsize>(length));
    // NewString has copied the units, so the buffer can go before the result is checked.
    KvMemoryDeallocate(block);
    if (made == nullptr || TakeException(env))
        return false;
    return WrapLocal(env, made, r_string);
}

bool KvJavaJniDataFromJByteArray(JNIEnv *env, KvJavaObjectRef bytes, KvDataRef &r_data) {
    auto array = static_cast<jbyteArray>(KvJavaObjectGetObject(bytes));
    if (array == nullptr)
        return false;
    jsize length = JniFunction<jsize (*)(JNIEnv *, jarray)>(env, kJniGetArrayLength)(env, array);
    if (TakeException(env) || length < 0)
        return false;
    void *block = nullptr;
    if (!KvMemoryAllocate(static_cast<size_t>(length), &block))
        return false;
    // Copying a region into our own block needs no matching release call, unlike
    // GetByteArrayElements.
    JniFunction<void (*)(JNIEnv *, jbyteArray, jsize, jsize, jbyte *)>(env, kJniGetByteArrayRegion)(
        env, array, 0, length, static_cast<jbyte *>(block));
    // The exception test comes first so that a failed copy is not turned into data.
    bool made = !TakeException(env) &&
                KvDataCreateWithBytes(static_cast<const uint8_t *>(block), static_cast<uint32_t>(length), r_data);
    KvMemoryDeallocate(block);
    return made;
}

bool KvJavaJniDataToJByteArray(JNIEnv *env, KvDataRef data, KvJavaObjectRef &r_bytes) {
    uint32_t length = KvDataGetLength(data);
    jbyteArray array = JniFunction<jbyteArray (*)(JNIEnv *, jsize)>(env, kJniNewByteArray)(
        env, static_cast<jsize>(length));
    if (array == nullptr || TakeException(env))
        return false;
    JniFunction<void (*)(JNIEnv *, jbyteArray, jsize, jsize, const jbyte *)>(env, kJniSetByteArrayRegion)(
        env, array, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte *>(KvDataGetBytePtr(data)));
    if (TakeException(env)) {
        // WrapLocal will not run on this path, so the array is dropped here.
        DeleteLocal(env, array);
        return false;
    }
    return WrapLocal(env, array, r_bytes);
}

namespace {

// The environment to work in; false (with JRENotSupported pending before
// the bridge is started) when there is none.
bool Environment(JNIEnv *&r_env) {
    if (!KvJavaIsInitialised())
        return KvJavaThrow(kKvJavaErrorJRENotSupported);
    r_env = KvJavaEnvironment();
    return r_env != nullptr;
}

} // namespace

KV_API void *KvJavaGetMethodId(KvNameRef className, KvStringRef methodName, KvStringRef arguments,
                               KvStringRef returnType, KvJavaCallKind kind) {
    JNIEnv *env = nullptr;
    if (!Environment(env))
        return nullptr;
    return KvJavaJniGetMethodId(env, className, methodName, arguments, returnType, kind);
}

KV_API bool KvJavaCallJNIMethod(KvNameRef className, void *methodId, KvJavaCallKind kind, KvTypeInfoRef handlerType,
                                void *returnStorage, void **arguments) {
    JNIEnv *env = nullptr;
    // env is still null when Environment fails, and the short-circuit keeps it from being used.
    return Environment(env) &&
           KvJavaJniCallMethod(env, className, methodId, kind, handlerType, returnStorage, arguments);
}

KV_API bool KvJavaGetJObjectClassName(KvJavaObjectRef object, KvStringRef &r_name) {
    JNIEnv *env = nullptr;
    return Environment(env) && KvJavaJniGetClassName(env, object, r_name);
}

KV_API bool KvJavaConvertJStringToStringRef(KvJavaObjectRef string, KvStringRef &r_string) {
    JNIEnv *env = nullptr;
    return Environment(env) && KvJavaJniStringFromJString(env, string, r_string);
}

KV_API bool KvJavaConvertStringRefToJString(KvStringRef string, KvJavaObjectRef &r_string) {
    JNIEnv *env = nullptr;
    return Environment(env) && KvJavaJniStringToJString(env, string, r_string);
}

KV_API bool KvJavaConvertJByteArrayToDataRef(KvJavaObjectRef bytes, KvDataRef &r_data) {
    JNIEnv *env = nullptr;
    return Environment(env) && KvJavaJniDataFromJByteArray(env, bytes, r_data);
}

KV_API bool KvJavaConvertDataRefToJByteArray(KvDataRef data, KvJavaObjectRef &r_bytes) {
    JNIEnv *env = nullptr;
    // On success the caller owns the new value, which keeps the Java array alive through its
    // global reference.
    return Environment(env) && KvJavaJniDataToJByteArray(env, data, r_bytes);
}
