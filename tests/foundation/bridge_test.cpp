// The Objective-C and Java bridges: their types and error types, the Java
// binding-signature check, the entry points before the bridge is started,
// and the JNI operations over a fake environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/bridge_internal.h"
#include "foundation/kv_bridge.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tests/support/fake_java_environment.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::CaughtMessage;
using kv_test::Hex;
using kv_test::Text;

std::string TypeName(KvTypeInfoRef type) {
    return Text(KvNameGetString(KvNamedTypeInfoGetName(type)));
}

// Creating a named type under a name already in use yields the existing type with one more
// reference. That reference is dropped at once, so the returned pointer is borrowed: use it only
// for names that other code keeps registered, and don't release it.
KvTypeInfoRef ExistingNamedType(const char *name) {
    KvTypeInfoRef type = nullptr;
    EXPECT_TRUE(KvNamedTypeInfoCreate(KvNAME(name), type));
    KvValueRelease(type); // still held by whoever made it
    return type;
}

// Base fixture that owns the values a test makes. Helpers pass each new value through Keep, tests
// use the returned pointer as a borrowed one, and TearDown releases everything at the end.
class BridgeTest : public ::testing::Test {
protected:
    // Fills kKvJavaObjectTypeInfo before the first test, since the tests read that global
    // directly. It runs again for the derived JniTest suite, which relies on a second call
    // succeeding and keeping the same type.
    static void SetUpTestSuite() { ASSERT_TRUE(KvJavaCreateJavaObjectTypeInfo()); }

    // Values are released before the error check, so an error raised during a release is caught
    // too. The reset keeps a leftover error from failing the next test as well.
    void TearDown() override {
        for (KvValueRef value : m_values)
            KvValueRelease(value);
        EXPECT_FALSE(KvErrorIsPending());
        KvErrorReset();
    }

    // Takes over the caller's reference. Keeping the same reference twice would release it twice
    // in TearDown.
    template <typename T>
    T Keep(T value) {
        m_values.push_back(value);
        return value;
    }

    // Builds a handler type whose parameters are all passed in. The variadic marker is an extra
    // last entry, so one parameter plus variadic gives a list of 2. The result is already kept, so
    // callers must not release it.
    KvTypeInfoRef Handler(std::vector<KvTypeInfoRef> parameters, KvTypeInfoRef returnType, bool variadic = false) {
        std::vector<KvHandlerTypeInfoParameter> list;
        for (KvTypeInfoRef type : parameters)
            list.push_back({type, kKvHandlerTypeInfoParameterModeIn});
        if (variadic)
            list.push_back({kKvAnyTypeInfo, kKvHandlerTypeInfoParameterModeVariadic});
        KvTypeInfoRef type = nullptr;
        EXPECT_TRUE(
            KvForeignHandlerTypeInfoCreate(list.data(), static_cast<int32_t>(list.size()), returnType, type));
        return Keep(type);
    }

    // Wraps any pointer as a Java reference, null included. The tests pass addresses of locals,
    // which serve only as distinct identities.
    KvJavaObjectRef JavaObject(void *reference) {
        KvJavaObjectRef object = nullptr;
        EXPECT_TRUE(KvJavaObjectCreate(reference, object));
        return Keep(object);
    }

    // Holds one reference per entry, in order of creation. Some tests index into it, so an
    // additional Keep before their own values would shift what they read.
    std::vector<KvValueRef> m_values;
};

// --- types -------------------------------------------------------------------

TEST_F(BridgeTest, ObjectiveCTypesCarryTheirNames) {
    // Each type can be reached through its global, its accessor and its registered name, and all
    // three must give the same pointer.
    struct {
        KvTypeInfoRef type;
        KvTypeInfoRef accessor;
        const char *name;
    } rows[] = {
        {kKvObjcObjectTypeInfo, KvObjcObjectTypeInfo(), "com.ombrelix.objc.ObjcObject"},
        {kKvObjcIdTypeInfo, KvObjcIdTypeInfo(), "com.ombrelix.objc.Id"},
        {kKvObjcRetainedIdTypeInfo, KvObjcRetainedIdTypeInfo(), "com.ombrelix.objc.RetainedId"},
        {kKvObjcAutoreleasedIdTypeInfo, KvObjcAutoreleasedIdTypeInfo(), "com.ombrelix.objc.AutoreleasedId"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(nullptr, row.type);
        EXPECT_EQ(row.type, row.accessor);
        EXPECT_EQ(row.name, TypeName(row.type));
        EXPECT_EQ(row.type, ExistingNamedType(row.name));
    }
    EXPECT_TRUE(KvTypeInfoIsCustom(KvNamedTypeInfoGetBoundTypeInfo(kKvObjcObjectTypeInfo)));
    // The three id types share one shape: a single pointer of 8 bytes, which assumes a 64-bit
    // build, bridged to the object type. Because of that bridge they conform to the object type
    // and convert to and from its values.
    for (KvTypeInfoRef id : {kKvObjcIdTypeInfo, kKvObjcRetainedIdTypeInfo, kKvObjcAutoreleasedIdTypeInfo}) {
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(id);
        EXPECT_EQ(8u, descriptor->size);
        EXPECT_EQ(kKvObjcObjectTypeInfo, descriptor->bridgeType);
        ASSERT_EQ(1u, descriptor->layoutCount);
        EXPECT_EQ(kKvForeignLayoutCodePointer, descriptor->layout[0]);
        EXPECT_TRUE(KvTypeInfoConforms(id, kKvObjcObjectTypeInfo));
    }
}

TEST_F(BridgeTest, JavaErrorTypesExistWithTheirMessages) {
    // Messages are compared letter for letter, and later tests expect several of the same texts,
    // so a change of wording must be made in all these places.
    struct {
        const char *name;
        const char *message;
    } rows[] = {
        {"ombrelix.java.NativeMethodIdError", "JNI exception thrown when getting native method id"},
        {"ombrelix.java.NativeMethodCallError", "JNI exception thrown when calling native method"},
        {"ombrelix.java.BindingStringSignatureError",
         "Java binding string does not match foreign handler signature or signature not supported"},
        {"ombrelix.java.CouldNotInitialiseJREError", "Could not initialise Java Runtime Environment"},
        {"ombrelix.java.JRENotSupported", "Java Runtime Environment no supported with current configuration"},
        {"ombrelix.java.InterfaceCallbackSignatureError",
         "Handler for interface callback does not match callback signature"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        KvTypeInfoRef type = ExistingNamedType(row.name);
        // A name can exist without a definition behind it. The checks below read the bound type,
        // so the test stops here if there is none.
        ASSERT_TRUE(KvNamedTypeInfoIsBound(type));
        EXPECT_TRUE(KvTypeInfoIsError(KvNamedTypeInfoGetBoundTypeInfo(type)));
        EXPECT_EQ(row.message, Text(KvErrorTypeInfoGetMessage(type)));
        EXPECT_EQ("java", Text(KvNameGetString(KvErrorTypeInfoGetDomain(type))));
    }
}

TEST_F(BridgeTest, JavaObjectTypeIsMadeOnce) {
    ASSERT_NE(nullptr, kKvJavaObjectTypeInfo);
    EXPECT_EQ(kKvJavaObjectTypeInfo, KvJavaGetObjectTypeInfo());
    EXPECT_EQ("com.ombrelix.java.JavaObject", TypeName(kKvJavaObjectTypeInfo));
    // SetUpTestSuite has already made the type, so this is a repeat call. It must succeed without
    // replacing the type, because other tests compare type pointers.
    EXPECT_TRUE(KvJavaCreateJavaObjectTypeInfo());
    EXPECT_EQ(kKvJavaObjectTypeInfo, KvJavaGetObjectTypeInfo());
}

// --- Objective-C without a runtime ----------------------------------------------

TEST_F(BridgeTest, ObjectiveCObjectsHoldNoObject) {
    int native = 0;
    using Create = bool (*)(void *, KvObjcObjectRef &);
    // The casts give the three creators one common type so that a single loop can cover them. Each
    // gets a real address, yet the object it makes must report null from all three getters.
    for (Create create : {Create(KvObjcObjectCreateWithId), Create(KvObjcObjectCreateWithRetainedId),
                          Create(KvObjcObjectCreateWithAutoreleasedId)}) {
        KvObjcObjectRef object = nullptr;
        ASSERT_TRUE(create(&native, object));
        Keep(object);
        EXPECT_EQ(kKvObjcObjectTypeInfo, KvValueGetTypeInfo(object));
        EXPECT_EQ(nullptr, KvObjcObjectGetId(object));
        EXPECT_EQ(nullptr, KvObjcObjectGetRetainedId(object));
        EXPECT_EQ(nullptr, KvObjcObjectGetAutoreleasedId(object));
    }
    // Entries 0 and 1 are the objects from the first two passes of the loop. Both hold null, so
    // they compare equal although different creators made them, and they hash like a null pointer.
    EXPECT_TRUE(KvValueIsEqualTo(m_values[0], m_values[1]));
    EXPECT_EQ(KvValueHash(m_values[0]), KvHashPointer(nullptr));
    KvValueRef copy = nullptr;
    ASSERT_TRUE(KvValueCopy(m_values[0], copy));
    // A copy is the same object with one more reference, which is why it is released separately
    // from the kept one.
    EXPECT_EQ(m_values[0], copy);
    KvValueRelease(copy);
}

TEST_F(BridgeTest, ObjectiveCIdsImportAndExportThroughObjectValues) {
    // The variable holds its own address, which is simply a handy pointer that is not null.
    void *native = &native;
    for (KvTypeInfoRef id : {kKvObjcIdTypeInfo, kKvObjcRetainedIdTypeInfo, kKvObjcAutoreleasedIdTypeInfo}) {
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(id);
        KvValueRef imported = nullptr;
        ASSERT_TRUE(descriptor->importValue(descriptor, &native, false, imported));
        Keep(imported);
        EXPECT_EQ(kKvObjcObjectTypeInfo, KvValueGetTypeInfo(imported));
        // Starts as a non-null pointer, so finding null afterwards proves that the export wrote to
        // the slot. The imported object kept nothing of the pointer it was given.
        void *exported = &native;
        ASSERT_TRUE(descriptor->exportValue(descriptor, imported, false, &exported));
        EXPECT_EQ(nullptr, exported);
        bool equal = false;
        void *other = nullptr;
        // One side is a real address and the other is null, yet they must count as equal, in line
        // with objects that all hold null.
        ASSERT_TRUE(descriptor->equal(descriptor, &native, &other, equal));
        EXPECT_TRUE(equal);
    }
}

TEST_F(BridgeTest, ObjectiveCProxiesAndDelegatesAreUnavailable) {
    // Creating a proxy still yields a value that the caller owns, but with no object inside. The
    // delegate creators below instead return false.
    KvObjcObjectRef proxy = KvObjcObjectCreateActionProxy(nullptr, kKvNull);
    ASSERT_NE(nullptr, proxy);
    Keep(proxy);
    EXPECT_EQ(nullptr, KvObjcObjectGetId(proxy));
    EXPECT_EQ(nullptr, KvObjcObjectGetActionProxySelector());

    KvObjcObjectRef delegate = nullptr;
    EXPECT_FALSE(KvObjcCreateDelegate(KvSTR("NSWindowDelegate"), nullptr, delegate));
    EXPECT_FALSE(KvObjcCreateDelegateWithContext(KvSTR("NSWindowDelegate"), nullptr, kKvNull, delegate));
    EXPECT_FALSE(KvObjcCreateInformalDelegate(nullptr, nullptr, delegate));
    EXPECT_FALSE(KvObjcCreateInformalDelegateWithContext(nullptr, nullptr, kKvNull, delegate));
    EXPECT_EQ(nullptr, delegate);
    // The delegate creators fail without raising an error, so callers have to look at the returned
    // bool; a pending error would not tell them.
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_TRUE(KvObjcBuiltinModuleStart());
    KvObjcBuiltinModuleStop();
}

// --- the Java binding-signature check ----------------------------------------------

struct SignatureCase {
    // One row of the signature table. Types are held by address and read only when the loop
    // dereferences them. The label names the row in failure output.
    const char *label;
    std::vector<KvTypeInfoRef *> parameters;
    KvTypeInfoRef *returnType;
    const char *arguments;
    const char *returnSignature;
    KvJavaCallKind kind;
    bool matches;
};

TEST_F(BridgeTest, SignaturesAreCheckedAgainstTheHandlerType) {
    KvTypeInfoRef *object = &kKvJavaObjectTypeInfo;
    KvTypeInfoRef *sint32 = &kKvSInt32TypeInfo;
    KvTypeInfoRef *nothing = &kKvNullTypeInfo;
    // For an instance method or a field set, the first parameter is the target and uses up no
    // token: {object, sint32} matches "(I)" as an instance method, but as a static method the
    // object meets "I" and fails. A constructor ignores the return signature, even "Q", but its
    // handler must return an object. An array token matches only an object parameter, so "[B" does
    // not fit a signed byte. Parameters drive the comparison: two against "(I)" fail, while one
    // against "(II)" matches.
    const std::vector<SignatureCase> cases = {
        {"instance skips the object", {object, sint32}, sint32, "(I)", "I", kKvJavaCallInstanceMethod, true},
        {"static meets the object", {object, sint32}, sint32, "(I)", "I", kKvJavaCallStaticMethod, false},
        {"class and int", {object, sint32}, nothing, "(Ljava/lang/String;I)", "V", kKvJavaCallStaticMethod, true},
        {"class without semicolon", {object}, nothing, "(Ljava/lang/String", "V", kKvJavaCallStaticMethod, false},
        {"array to object", {object}, nothing, "([B)", "V", kKvJavaCallStaticMethod, true},
        {"array of arrays to object", {object}, nothing, "([[Ljava/lang/Object;)", "V", kKvJavaCallStaticMethod,
         true},
        {"array to byte", {&kKvSInt8TypeInfo}, nothing, "([B)", "V", kKvJavaCallStaticMethod, false},
        {"char parameter", {&kKvUInt16TypeInfo}, nothing, "(C)", "V", kKvJavaCallStaticMethod, false},
        {"every scalar",
         {&kKvBoolTypeInfo, &kKvSInt8TypeInfo, &kKvSInt16TypeInfo, sint32, &kKvSInt64TypeInfo, &kKvFloatTypeInfo,
          &kKvDoubleTypeInfo},
         &kKvDoubleTypeInfo, "(ZBSIJFD)", "D", kKvJavaCallStaticMethod, true},
        {"unsigned int", {&kKvUInt32TypeInfo}, nothing, "(I)", "V", kKvJavaCallStaticMethod, false},
        {"constructor ignores the return", {}, object, "()", "Q", kKvJavaCallConstructor, true},
        {"constructor must make an object", {}, sint32, "()", "I", kKvJavaCallConstructor, false},
        {"set field returns nothing", {object, sint32}, nothing, "(I)", "", kKvJavaCallSetField, true},
        {"set field returning a value", {object, sint32}, sint32, "(I)", "I", kKvJavaCallSetField, false},
        {"get static field", {}, &kKvSInt64TypeInfo, "()", "J", kKvJavaCallGetStaticField, true},
        {"more parameters than tokens", {sint32, sint32}, nothing, "(I)", "V", kKvJavaCallStaticMethod, false},
        {"fewer parameters than tokens", {sint32}, nothing, "(II)", "V", kKvJavaCallStaticMethod, true},
        {"return array to object", {}, object, "()", "[I", kKvJavaCallStaticMethod, true},
        {"return letter unknown", {}, sint32, "()", "X", kKvJavaCallStaticMethod, false},
        {"interface proxies always match", {sint32}, sint32, "(Z)", "Z", kKvJavaCallInterfaceProxy, true},
        {"kinds above 8 check the return", {}, sint32, "()", "I", 9, true},
        {"one-character arguments", {}, nothing, "(", "V", kKvJavaCallStaticMethod, true},
        {"empty arguments with a parameter", {sint32}, nothing, "", "V", kKvJavaCallStaticMethod, false},
    };
    for (const SignatureCase &row : cases) {
        SCOPED_TRACE(row.label);
        std::vector<KvTypeInfoRef> parameters;
        for (KvTypeInfoRef *type : row.parameters)
            parameters.push_back(*type);
        KvTypeInfoRef handler = Handler(parameters, *row.returnType);
        KvStringRef arguments = nullptr;
        KvStringRef returnSignature = nullptr;
        ASSERT_TRUE(KvStringCreateWithCString(row.arguments, arguments));
        ASSERT_TRUE(KvStringCreateWithCString(row.returnSignature, returnSignature));
        Keep(arguments);
        Keep(returnSignature);
        // The result and the error state must agree: a match leaves nothing pending, and a
        // mismatch raises the binding error. CaughtMessage also has to clear that error, or the
        // next matching row would fail.
        EXPECT_EQ(row.matches, KvJavaCheckSignature(handler, arguments, returnSignature, row.kind));
        if (row.matches)
            EXPECT_FALSE(KvErrorIsPending());
        else
            EXPECT_EQ("Java binding string does not match foreign handler signature or signature not supported",
                      CaughtMessage());
    }
}

TEST_F(BridgeTest, VariadicHandlersNeverMatch) {
    // The table above shows that the interface proxy kind accepts even "(Z)" for a 32-bit integer.
    // Using that kind here leaves the variadic parameter as the only reason to refuse.
    KvTypeInfoRef handler = Handler({kKvSInt32TypeInfo}, kKvNullTypeInfo, true);
    EXPECT_FALSE(KvJavaCheckSignature(handler, KvSTR("(I)"), KvSTR("V"), kKvJavaCallInterfaceProxy));
    EXPECT_EQ("Java binding string does not match foreign handler signature or signature not supported",
              CaughtMessage());
}

TEST_F(BridgeTest, TypesBoundToTheJavaObjectTypeCountAsObjects) {
    // An alias is a separate type that leads to the Java object type. The check has to follow that
    // binding for both the parameter and the return; comparing type pointers alone would reject
    // it.
    KvTypeInfoRef alias = nullptr;
    ASSERT_TRUE(KvAliasTypeInfoCreate(KvNAME("JString"), kKvJavaObjectTypeInfo, alias));
    Keep(alias);
    KvTypeInfoRef handler = Handler({alias}, alias);
    EXPECT_TRUE(KvJavaCheckSignature(handler, KvSTR("(Ljava/lang/String;)"), KvSTR("Ljava/lang/String;"),
                                     kKvJavaCallStaticMethod));
}

// --- Java objects and the entry points before a start ---------------------------------

TEST_F(BridgeTest, JavaObjectsHoldTheirReference) {
    // Two locals supply two different addresses. Equality follows the wrapped reference, so
    // separate objects around the same address are equal.
    int first = 0;
    int second = 0;
    KvJavaObjectRef one = JavaObject(&first);
    KvJavaObjectRef same = JavaObject(&first);
    KvJavaObjectRef other = JavaObject(&second);
    EXPECT_EQ(&first, KvJavaObjectGetObject(one));
    EXPECT_EQ(nullptr, KvJavaObjectGetObject(JavaObject(nullptr)));
    EXPECT_EQ(kKvJavaObjectTypeInfo, KvValueGetTypeInfo(one));
    EXPECT_TRUE(KvValueIsEqualTo(one, same));
    EXPECT_FALSE(KvValueIsEqualTo(one, other));
    // The hash covers the bytes of the pointer itself, not what it points at, hence the address
    // and size of this variable. Equal objects therefore hash alike.
    void *reference = &first;
    EXPECT_EQ(KvHashBytes(&reference, sizeof reference), KvValueHash(one));
    EXPECT_EQ(KvValueHash(one), KvValueHash(same));
}

TEST_F(BridgeTest, JavaCallsBeforeAStartThrowNotSupported) {
    // Point the start at a Java home that holds no virtual machine.
    setenv("JAVA_HOME", "/nonexistent/java/home", 1);
    const std::string notSupported = "Java Runtime Environment no supported with current configuration";

    // A null reference has no description: the call returns false and raises nothing, unlike the
    // calls that follow.
    KvStringRef description = nullptr;
    EXPECT_FALSE(KvValueCopyDescription(JavaObject(nullptr), description));
    EXPECT_FALSE(KvErrorIsPending());

    // Without a virtual machine, each entry point from here to the explicit start must fail and
    // raise the not-supported error. Each error is caught before the next call so that it can't be
    // mistaken for a later one.
    EXPECT_EQ(nullptr, KvJavaGetMethodId(KvNAME("java.lang.String"), KvSTR("length"), KvSTR("()"), KvSTR("I"),
                                         kKvJavaCallInstanceMethod));
    EXPECT_EQ(notSupported, CaughtMessage());

    int32_t result = 0;
    KvTypeInfoRef handler = Handler({}, kKvSInt32TypeInfo);
    EXPECT_FALSE(KvJavaCallJNIMethod(KvNAME("java.lang.Math"), nullptr, kKvJavaCallStaticMethod, handler, &result,
                                     nullptr));
    EXPECT_EQ(notSupported, CaughtMessage());

    // These outputs are reused by several calls. All of the calls are expected to fail, so there
    // is nothing to keep or release.
    KvStringRef string = nullptr;
    KvDataRef data = nullptr;
    KvJavaObjectRef object = nullptr;
    // The address of result is just a non-null reference, so the failure comes from the absent
    // virtual machine and not from an empty object.
    EXPECT_FALSE(KvJavaGetJObjectClassName(JavaObject(&result), string));
    EXPECT_EQ(notSupported, CaughtMessage());
    EXPECT_FALSE(KvJavaConvertJStringToStringRef(JavaObject(&result), string));
    EXPECT_EQ(notSupported, CaughtMessage());
    EXPECT_FALSE(KvJavaConvertStringRefToJString(KvSTR("text"), object));
    EXPECT_EQ(notSupported, CaughtMessage());
    EXPECT_FALSE(KvJavaConvertJByteArrayToDataRef(JavaObject(&result), data));
    EXPECT_EQ(notSupported, CaughtMessage());
    EXPECT_FALSE(KvJavaConvertDataRefToJByteArray(kKvEmptyData, object));
    EXPECT_EQ(notSupported, CaughtMessage());

    // Starting explicitly reports a different error from using Java without a start. The failed
    // start must leave the bridge uninitialised, so the same lookup gives the not-supported error
    // again, and finalising afterwards must still be possible.
    EXPECT_FALSE(KvJavaVMInitialize());
    EXPECT_EQ("Could not initialise Java Runtime Environment", CaughtMessage());
    EXPECT_FALSE(KvJavaIsInitialised());
    EXPECT_EQ(nullptr, KvJavaGetMethodId(KvNAME("java.lang.String"), KvSTR("length"), KvSTR("()"), KvSTR("I"),
                                         kKvJavaCallInstanceMethod));
    EXPECT_EQ(notSupported, CaughtMessage());
    KvJavaVMFinalize();
}

// --- JNI operations over a fake environment -----------------------------------------------

class JniTest : public BridgeTest {
protected:
    // An operation that meets a Java exception has to clear it in the environment as well as raise
    // its own error. This check catches one that was left behind, then the base fixture releases
    // the values.
    void TearDown() override {
        EXPECT_FALSE(m_fake.exceptionPending);
        BridgeTest::TearDown();
    }

    // The KvJavaJni functions take the environment as an argument, which lets these tests run them
    // with no virtual machine started.
    JNIEnv *Env() { return &m_fake.env; }

    // gtest builds a new fixture for each test, so the log, strings and arrays never carry over
    // from one test to another.
    kv_test::FakeJava m_fake;
};

struct LookupCase {
    // One row of the lookup table. The last field is the whole log entry expected: the JNI
    // function, the member name and the signature passed to it.
    KvJavaCallKind kind;
    const char *arguments;
    const char *returnSignature;
    std::string lookup;
};

TEST_F(JniTest, MembersAreLookedUpByKind) {
    // Methods are looked up with arguments and return joined, as in "(I)" and "I" giving "(I)I". A
    // constructor is always looked up as <init> with return V, whatever name was passed. A field
    // has a bare type: a get takes it from the return signature, a set from the arguments without
    // their parentheses, so "(J)" becomes "J".
    const LookupCase cases[] = {
        {kKvJavaCallInstanceMethod, "(I)", "I", "GetMethodID size (I)I"},
        {kKvJavaCallNonVirtualMethod, "()", "V", "GetMethodID size ()V"},
        {kKvJavaCallStaticMethod, "(Ljava/lang/String;)", "J", "GetStaticMethodID size (Ljava/lang/String;)J"},
        {kKvJavaCallConstructor, "(I)", "", "GetMethodID <init> (I)V"},
        {kKvJavaCallGetField, "()", "I", "GetFieldID size I"},
        {kKvJavaCallSetField, "(I)", "V", "GetFieldID size I"},
        {kKvJavaCallGetStaticField, "()", "[B", "GetStaticFieldID size [B"},
        {kKvJavaCallSetStaticField, "(J)", "V", "GetStaticFieldID size J"},
    };
    for (const LookupCase &row : cases) {
        SCOPED_TRACE(row.lookup);
        // The log is emptied for each row so that entries 0 and 1 below belong to this lookup.
        m_fake.log.clear();
        KvStringRef arguments = nullptr;
        KvStringRef returnSignature = nullptr;
        ASSERT_TRUE(KvStringCreateWithCString(row.arguments, arguments));
        ASSERT_TRUE(KvStringCreateWithCString(row.returnSignature, returnSignature));
        Keep(arguments);
        Keep(returnSignature);
        EXPECT_NE(nullptr, KvJavaJniGetMethodId(Env(), KvNAME("com.example.Thing"), KvSTR("size"), arguments,
                                                returnSignature, row.kind));
        ASSERT_EQ(2u, m_fake.log.size());
        // JNI wants slashes in class names, so the dots of the given name must have been replaced.
        EXPECT_EQ("FindClass com/example/Thing", m_fake.log[0]);
        EXPECT_EQ(row.lookup, m_fake.log[1]);
    }
}

TEST_F(JniTest, FailedLookupsThrowTheMethodIdError) {
    const std::string error = "JNI exception thrown when getting native method id";
    // Three causes share one error: an unknown class, an unknown member, and a kind that has no
    // member lookup at all. The caller can't tell them apart by message.
    EXPECT_EQ(nullptr, KvJavaJniGetMethodId(Env(), KvNAME("missing.Thing"), KvSTR("size"), KvSTR("()"),
                                            KvSTR("I"), kKvJavaCallInstanceMethod));
    EXPECT_EQ(error, CaughtMessage());
    EXPECT_EQ(nullptr, KvJavaJniGetMethodId(Env(), KvNAME("com.example.Thing"), KvSTR("absent"), KvSTR("()"),
                                            KvSTR("I"), kKvJavaCallStaticMethod));
    EXPECT_EQ(error, CaughtMessage());
    EXPECT_EQ(nullptr, KvJavaJniGetMethodId(Env(), KvNAME("com.example.Thing"), KvSTR("run"), KvSTR("()"),
                                            KvSTR("V"), kKvJavaCallInterfaceProxy));
    EXPECT_EQ(error, CaughtMessage());
}

TEST_F(JniTest, MethodsAreCalledWithTheirArguments) {
    int target = 0;
    KvValueRef object = JavaObject(&target);
    int32_t value = 41;
    int32_t result = 0;
    // Each entry points to the slot that holds an argument, so the object goes in as the address
    // of its value pointer. For instance kinds the first entry is the target, and only the rest
    // are passed to Java.
    void *arguments[] = {&object, &value};
    KvTypeInfoRef handler = Handler({kKvJavaObjectTypeInfo, kKvSInt32TypeInfo}, kKvSInt32TypeInfo);

    // The method ID is an arbitrary pointer handed to the fake environment. The results show which
    // path ran: with the same argument 41, the virtual call gives 42, the non-virtual call 82 and
    // the field read 77.
    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), reinterpret_cast<void *>(0x20),
                                    kKvJavaCallInstanceMethod, handler, &result, arguments));
    EXPECT_EQ(42, result);
    EXPECT_EQ("CallIntMethodA " + Hex(&target), m_fake.log.back());

    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), reinterpret_cast<void *>(0x20),
                                    kKvJavaCallNonVirtualMethod, handler, &result, arguments));
    EXPECT_EQ(82, result);

    // Reading a field takes only the target, so this handler has one parameter and the second
    // entry of the array goes unused.
    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), reinterpret_cast<void *>(0x20),
                                    kKvJavaCallGetField, Handler({kKvJavaObjectTypeInfo}, kKvSInt32TypeInfo),
                                    &result, arguments));
    EXPECT_EQ(77, result);

    // Writing a field returns nothing, so the result pointer may be null. The value written comes
    // from the entry after the target.
    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), reinterpret_cast<void *>(0x20),
                                    kKvJavaCallSetField, Handler({kKvJavaObjectTypeInfo, kKvSInt32TypeInfo},
                                                                 kKvNullTypeInfo),
                                    nullptr, arguments));
    EXPECT_EQ("SetIntField 41", m_fake.log.back());
}

TEST_F(JniTest, StaticMembersAndScalarArgumentsTravelByType) {
    double d = 0.5;
    float f = 0.25f;
    int16_t s = 3;
    int8_t b = -1;
    uint8_t z = 1;
    // A static call has no target, so the first entry is already a real argument. Each slot has
    // the exact width of its type; reading one at another width would spoil the sum.
    void *arguments[] = {&d, &f, &s, &b, &z};
    double sum = 0;
    KvTypeInfoRef handler = Handler({kKvDoubleTypeInfo, kKvFloatTypeInfo, kKvSInt16TypeInfo, kKvSInt8TypeInfo,
                                     kKvBoolTypeInfo},
                                    kKvDoubleTypeInfo);
    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), nullptr, kKvJavaCallStaticMethod, handler,
                                    &sum, arguments));
    // 0.5 + 0.25 + 3 - 1 + 1 = 3.75. All these values are exact in binary, so plain equality
    // works.
    EXPECT_EQ(3.75, sum);

    // A boolean result fills one byte. It starts at 0, so reading 1 proves that the call stored
    // it.
    uint8_t flag = 0;
    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), nullptr, kKvJavaCallGetStaticField,
                                    Handler({}, kKvBoolTypeInfo), &flag, nullptr));
    EXPECT_EQ(1, flag);

    // 1 << 40 is 1099511627776, whose low 32 bits are all zero. A value cut to 32 bits on the way
    // would be logged as 0.
    int64_t wide = 1LL << 40;
    void *wideArguments[] = {&wide};
    ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), nullptr, kKvJavaCallSetStaticField,
                                    Handler({kKvSInt64TypeInfo}, kKvNullTypeInfo), nullptr, wideArguments));
    EXPECT_EQ("SetStaticLongField 1099511627776", m_fake.log.back());
}

TEST_F(JniTest, ObjectResultsBecomeJavaObjectValues) {
    int32_t size = 5;
    void *arguments[] = {&size};
    for (KvJavaCallKind kind : {kKvJavaCallConstructor, kKvJavaCallStaticMethod}) {
        // For an object result the slot receives a value pointer with a reference that the caller
        // owns, so it goes to Keep.
        KvValueRef made = nullptr;
        ASSERT_TRUE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), nullptr, kind,
                                        Handler({kKvSInt32TypeInfo}, kKvJavaObjectTypeInfo), &made, arguments));
        ASSERT_NE(nullptr, made);
        Keep(made);
        EXPECT_EQ(kKvJavaObjectTypeInfo, KvValueGetTypeInfo(made));
        EXPECT_NE(nullptr, KvJavaObjectGetObject(static_cast<KvJavaObjectRef>(made)));
    }
    // The constructor ran first in the loop, so its call is the second entry of the log, ahead of
    // those of the static call.
    EXPECT_EQ("NewObjectA 5", m_fake.log[1]);
}

TEST_F(JniTest, JavaExceptionsBecomeTheCallError) {
    int64_t negative = -1;
    void *arguments[] = {&negative};
    // The failing call and the missing class must both end in the call error, not in the method ID
    // error that KvJavaJniGetMethodId raises for a missing class.
    EXPECT_FALSE(KvJavaJniCallMethod(Env(), KvNAME("com.example.Thing"), nullptr, kKvJavaCallStaticMethod,
                                     Handler({kKvSInt64TypeInfo}, kKvNullTypeInfo), nullptr, arguments));
    EXPECT_EQ("JNI exception thrown when calling native method", CaughtMessage());
    EXPECT_FALSE(KvJavaJniCallMethod(Env(), KvNAME("missing.Thing"), nullptr, kKvJavaCallStaticMethod,
                                     Handler({kKvSInt64TypeInfo}, kKvNullTypeInfo), nullptr, arguments));
    EXPECT_EQ("JNI exception thrown when calling native method", CaughtMessage());
}

TEST_F(JniTest, ClassNamesAndStringsConvert) {
    int target = 0;
    KvStringRef name = nullptr;
    ASSERT_TRUE(KvJavaJniGetClassName(Env(), JavaObject(&target), name));
    Keep(name);
    EXPECT_EQ("java.lang.StringBuilder", Text(name));
    // The name has to come from a method called on the object at 0x30, not on the target. The
    // whole log is searched, so the test does not depend on where that call falls.
    EXPECT_NE(m_fake.log.end(), std::find(m_fake.log.begin(), m_fake.log.end(),
                                          "CallObjectMethodA " + Hex(reinterpret_cast<void *>(0x30))));

    KvStringRef text = nullptr;
    ASSERT_TRUE(KvStringCreateWithChars(u"h\u00e9llo", 5, text));
    Keep(text);
    KvJavaObjectRef jstring = nullptr;
    ASSERT_TRUE(KvJavaJniStringToJString(Env(), text, jstring));
    Keep(jstring);
    // The fake files its strings under the reference it handed out, so the wrapped pointer serves
    // as the key. If nothing is stored there, at() throws and the test fails.
    EXPECT_EQ(u"h\u00e9llo", m_fake.strings.at(reinterpret_cast<uintptr_t>(KvJavaObjectGetObject(jstring))));
    KvStringRef back = nullptr;
    ASSERT_TRUE(KvJavaJniStringFromJString(Env(), jstring, back));
    Keep(back);
    EXPECT_TRUE(KvValueIsEqualTo(text, back));
    // Characters borrowed from a Java string must be given back once they are copied, so the
    // release has to be the last operation logged.
    EXPECT_EQ("ReleaseStringChars", m_fake.log.back());

    // A null reference makes the conversion return false without raising an error, which TearDown
    // confirms. The earlier string stays owned by the fixture whatever happens to this variable.
    EXPECT_FALSE(KvJavaJniStringFromJString(Env(), JavaObject(nullptr), back));
}

TEST_F(JniTest, ByteArraysConvert) {
    // 0xFF is included because jbyte is signed: the same bits read as -1 on the Java side and must
    // come back as 0xFF.
    const uint8_t bytes[] = {1, 2, 0xFF};
    KvDataRef data = nullptr;
    ASSERT_TRUE(KvDataCreateWithBytes(bytes, 3, data));
    Keep(data);
    KvJavaObjectRef array = nullptr;
    ASSERT_TRUE(KvJavaJniDataToJByteArray(Env(), data, array));
    Keep(array);
    const std::vector<jbyte> &held = m_fake.arrays.at(reinterpret_cast<uintptr_t>(KvJavaObjectGetObject(array)));
    EXPECT_EQ((std::vector<jbyte>{1, 2, -1}), held);

    KvDataRef back = nullptr;
    ASSERT_TRUE(KvJavaJniDataFromJByteArray(Env(), array, back));
    Keep(back);
    // Compares contents, since the round trip builds a separate data value.
    EXPECT_TRUE(KvValueIsEqualTo(data, back));
}

} // namespace
