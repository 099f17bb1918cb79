// A stand-in Java virtual machine for the bridge suites: object references
// are small integers, and every call is written to a log. Global references
// are the local ones themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/jni_interface.h"

namespace kv_test {

// Stands in for the machine by filling a JNI function table with free functions that log calls and
// return fixed or simply computed results. Code under test gets the address of env and calls
// through the table; each function that needs state reaches it through Current(), which the
// constructor sets, so one fake is in use at a time. Strings and byte arrays live in maps keyed by
// the reference handed out when they were made. A failed lookup leaves an exception pending until
// it is cleared.
struct FakeJava {
    // Slots the constructor doesn't fill stay null, so a bridge call to a further JNI function
    // needs its own Install first.
    JNINativeInterface_ table = {};
    JNIEnv env = &table;
    std::vector<std::string> log;
    // Later calls still run while this is set; only FakeExceptionCheck reports it.
    bool exceptionPending = false;
    std::map<uintptr_t, std::u16string> strings;
    std::map<uintptr_t, std::vector<jbyte>> arrays;
    // Starts above the fixed handles 0x10, 0x20 and 0x30, so a made object never equals a class or
    // member ID. Strings and arrays draw from the same counter, so a reference is never a key in
    // both maps.
    uintptr_t nextReference = 0x100;
    int localDeletes = 0;
    // Makes NewString and NewByteArray fail, as a machine out of memory would.
    bool refuseNewObjects = false;

    jobject NewReference() { return reinterpret_cast<jobject>(nextReference++); }

    // Becomes the current fake, its table filled.
    FakeJava();
    ~FakeJava();
    // env points at this object's own table and Current() holds its address; a copy would still
    // lead to the original.
    FakeJava(const FakeJava &) = delete;
    FakeJava &operator=(const FakeJava &) = delete;
};


namespace fake_java {

// A static inside an inline function is one object for the whole program, so every source file
// including this header sees the same fake. It returns a reference so that the constructor and
// destructor can assign it.
inline FakeJava *&Current() {
    static FakeJava *s_current = nullptr;
    return s_current;
}


// How %p prints is up to the C library, so expected log entries should be built with this function
// too.
inline std::string Hex(const void *pointer) {
    char text[32];
    snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The name is logged before it is checked, so a failed search is in the log as well. Names other
// than "missing/Thing" all give the same class handle.
inline jclass FakeFindClass(JNIEnv *, const char *name) {
    Current()->log.push_back(std::string("FindClass ") + name);
    if (strcmp(name, "missing/Thing") == 0) {
        Current()->exceptionPending = true;
        return nullptr;
    }
    return reinterpret_cast<jclass>(0x10);
}

inline jboolean FakeExceptionCheck(JNIEnv *) {
    return Current()->exceptionPending ? JNI_TRUE : JNI_FALSE;
}

inline void FakeExceptionClear(JNIEnv *) {
    Current()->exceptionPending = false;
}

inline void FakeDeleteLocalRef(JNIEnv *, jobject) {
    Current()->localDeletes++;
}

// Shared by the four ID lookups. Methods and fields get the same 0x20, so only the log tells them
// apart, as in "GetFieldID count I". The name "absent" gives null and a pending exception.
inline void *FakeLookup(const char *what, const char *name, const char *signature) {
    Current()->log.push_back(std::string(what) + " " + name + " " + signature);
    if (strcmp(name, "absent") == 0) {
        Current()->exceptionPending = true;
        return nullptr;
    }
    return reinterpret_cast<void *>(0x20);
}

inline jmethodID FakeGetMethodID(JNIEnv *, jclass, const char *name, const char *signature) {
    return static_cast<jmethodID>(FakeLookup("GetMethodID", name, signature));
}
inline jmethodID FakeGetStaticMethodID(JNIEnv *, jclass, const char *name, const char *signature) {
    return static_cast<jmethodID>(FakeLookup("GetStaticMethodID", name, signature));
}
inline jfieldID FakeGetFieldID(JNIEnv *, jclass, const char *name, const char *signature) {
    return static_cast<jfieldID>(FakeLookup("GetFieldID", name, signature));
}
inline jfieldID FakeGetStaticFieldID(JNIEnv *, jclass, const char *name, const char *signature) {
    return static_cast<jfieldID>(FakeLookup("GetStaticFieldID", name, signature));
}

// Adds one where the nonvirtual call doubles, so the result shows which route was taken: 21 gives
// 22 here and 42 there. Both read the first argument, so the call must pass at least one int.
inline jint FakeCallIntMethodA(JNIEnv *, jobject object, jmethodID, const jvalue *arguments) {
    Current()->log.push_back("CallIntMethodA " + Hex(object));
    return arguments[0].i + 1;
}

inline jint FakeCallNonvirtualIntMethodA(JNIEnv *, jobject object, jclass, jmethodID, const jvalue *arguments) {
    Current()->log.push_back("CallNonvirtualIntMethodA " + Hex(object));
    return arguments[0].i * 2;
}

// A negative long makes the call throw: -1 is logged and then leaves an exception pending.
inline void FakeCallStaticVoidMethodA(JNIEnv *, jclass, jmethodID, const jvalue *arguments) {
    Current()->log.push_back("CallStaticVoidMethodA " + std::to_string(arguments[0].j));
    if (arguments[0].j < 0)
        Current()->exceptionPending = true;
}

inline jint FakeCallStaticIntMethodA(JNIEnv *, jclass, jmethodID, const jvalue *arguments) {
    Current()->log.push_back("CallStaticIntMethodA " + std::to_string(arguments[0].i));
    return arguments[0].i < 0 ? -arguments[0].i : arguments[0].i;
}

// Takes exactly a double, float, short, byte and boolean in that order, each read from its own
// union member, so a value stored in the wrong member spoils the sum. 1.5, 2.25, 3, 4 and true
// give 11.75.
inline jdouble FakeCallStaticDoubleMethodA(JNIEnv *, jclass, jmethodID, const jvalue *arguments) {
    return arguments[0].d + arguments[1].f + arguments[2].s + arguments[3].b + (arguments[4].z ? 1 : 0);
}

// The new reference has no entry in strings or arrays, so it serves only as an opaque object.
inline jobject FakeCallStaticObjectMethodA(JNIEnv *, jclass, jmethodID, const jvalue *) {
    return Current()->NewReference();
}

inline jobject FakeNewObjectA(JNIEnv *, jclass, jmethodID, const jvalue *arguments) {
    Current()->log.push_back("NewObjectA " + std::to_string(arguments[0].i));
    return Current()->NewReference();
}

// Fields have no storage: this answers 77 whatever FakeSetIntField was given.
inline jint FakeGetIntField(JNIEnv *, jobject object, jfieldID) {
    Current()->log.push_back("GetIntField " + Hex(object));
    return 77;
}

inline void FakeSetIntField(JNIEnv *, jobject, jfieldID, jint value) {
    Current()->log.push_back("SetIntField " + std::to_string(value));
}

inline jboolean FakeGetStaticBooleanField(JNIEnv *, jclass, jfieldID) {
    return JNI_TRUE;
}

inline void FakeSetStaticLongField(JNIEnv *, jclass, jfieldID, jlong value) {
    Current()->log.push_back("SetStaticLongField " + std::to_string(value));
}

// Differs from the 0x10 of FakeFindClass, so a test can tell where a class came from.
inline jclass FakeGetObjectClass(JNIEnv *, jobject) {
    return reinterpret_cast<jclass>(0x30);
}

// Whatever the method, the result is a readable string holding a class name. The arguments are
// ignored.
inline jobject FakeCallObjectMethodA(JNIEnv *, jobject object, jmethodID, const jvalue *) {
    Current()->log.push_back("CallObjectMethodA " + Hex(object));
    jobject name = Current()->NewReference();
    Current()->strings[reinterpret_cast<uintptr_t>(name)] = u"java.lang.StringBuilder";
    return name;
}

// A refusal shows only as the null result; exceptionPending is left as it was.
inline jstring FakeNewString(JNIEnv *, const jchar *chars, jsize length) {
    if (Current()->refuseNewObjects)
        return nullptr;
    jobject made = Current()->NewReference();
    Current()->strings[reinterpret_cast<uintptr_t>(made)] =
        std::u16string(reinterpret_cast<const char16_t *>(chars), length);
    return made;
}

// Counts UTF-16 units, so a character beyond the basic plane counts as two. A reference that isn't
// a string makes at() throw.
inline jsize FakeGetStringLength(JNIEnv *, jstring string) {
    return static_cast<jsize>(Current()->strings.at(reinterpret_cast<uintptr_t>(string)).size());
}

// Points into the stored string, not at a copy. Map entries don't move when others are added, so
// the pointer outlasts later NewString calls. The flag that would report a copy isn't written.
inline const jchar *FakeGetStringChars(JNIEnv *, jstring string, jboolean *) {
    return reinterpret_cast<const jchar *>(Current()->strings.at(reinterpret_cast<uintptr_t>(string)).data());
}

inline void FakeReleaseStringChars(JNIEnv *, jstring, const jchar *) {
    Current()->log.push_back("ReleaseStringChars");
}

inline jsize FakeGetArrayLength(JNIEnv *, jarray array) {
    return static_cast<jsize>(Current()->arrays.at(reinterpret_cast<uintptr_t>(array)).size());
}

inline jbyteArray FakeNewByteArray(JNIEnv *, jsize length) {
    if (Current()->refuseNewObjects)
        return nullptr;
    jobject made = Current()->NewReference();
    // The subscript creates the entry even for length 0, so an empty array can still be looked up.
    // New bytes are zero.
    Current()->arrays[reinterpret_cast<uintptr_t>(made)].resize(length);
    return made;
}

// start + length must stay within the array, since the copy has no range check; the same holds for
// FakeSetByteArrayRegion.
inline void FakeGetByteArrayRegion(JNIEnv *, jbyteArray array, jsize start, jsize length, jbyte *bytes) {
    const std::vector<jbyte> &held = Current()->arrays.at(reinterpret_cast<uintptr_t>(array));
    memcpy(bytes, held.data() + start, length);
}

inline void FakeSetByteArrayRegion(JNIEnv *, jbyteArray array, jsize start, jsize length, const jbyte *bytes) {
    std::vector<jbyte> &held = Current()->arrays.at(reinterpret_cast<uintptr_t>(array));
    memcpy(held.data() + start, bytes, length);
}

inline jobject FakeNewGlobalRef(JNIEnv *, jobject object) {
    return object;
}

inline void FakeDeleteGlobalRef(JNIEnv *, jobject) {}

// The cast drops the function's type, so the compiler can't check it against the slot. Each fake
// must have the exact parameters and return type that JNI gives that slot.
template <typename Function>
void Install(FakeJava &fake, int slot, Function function) {
    fake.table.slots[slot] = reinterpret_cast<void *>(function);
}

} // namespace fake_java

inline FakeJava::FakeJava() {
    using namespace fake_java;
    Current() = this;
    // Slot numbers of the published interface, written out here so the
    // bridge's family arithmetic is checked against them.
    Install(*this, 6, FakeFindClass);
    Install(*this, 17, FakeExceptionClear);
    Install(*this, 21, FakeNewGlobalRef);
    Install(*this, 22, FakeDeleteGlobalRef);
    Install(*this, 23, FakeDeleteLocalRef);
    Install(*this, 30, FakeNewObjectA);
    Install(*this, 31, FakeGetObjectClass);
    Install(*this, 33, FakeGetMethodID);
    // Each call family has three slots per return type: variadic, va_list and jvalue array. The
    // fakes fill the last. Int comes five types after object, so its slot is 36 + 5 * 3 = 51.
    Install(*this, 36, FakeCallObjectMethodA);
    Install(*this, 51, FakeCallIntMethodA);
    Install(*this, 81, FakeCallNonvirtualIntMethodA);
    Install(*this, 94, FakeGetFieldID);
    // Field accessors take one slot per type, so int is five after the object getter at 95.
    Install(*this, 100, FakeGetIntField);
    Install(*this, 109, FakeSetIntField);
    Install(*this, 113, FakeGetStaticMethodID);
    Install(*this, 116, FakeCallStaticObjectMethodA);
    Install(*this, 131, FakeCallStaticIntMethodA);
    Install(*this, 140, FakeCallStaticDoubleMethodA);
    Install(*this, 143, FakeCallStaticVoidMethodA);
    Install(*this, 144, FakeGetStaticFieldID);
    Install(*this, 146, FakeGetStaticBooleanField);
    Install(*this, 160, FakeSetStaticLongField);
    Install(*this, 163, FakeNewString);
    Install(*this, 164, FakeGetStringLength);
    Install(*this, 165, FakeGetStringChars);
    Install(*this, 166, FakeReleaseStringChars);
    Install(*this, 171, FakeGetArrayLength);
    Install(*this, 176, FakeNewByteArray);
    Install(*this, 200, FakeGetByteArrayRegion);
    Install(*this, 208, FakeSetByteArrayRegion);
    Install(*this, 228, FakeExceptionCheck);
}

// Clears the pointer whichever fake is current, so one must be destroyed before the next is made.
inline FakeJava::~FakeJava() {
    fake_java::Current() = nullptr;
}

using fake_java::Hex;

} // namespace kv_test
