// The java module's handlers: without a machine, with a start that fails,
// and over the bridge suites' fake environment.
#include <cstdlib>

#include "foundation/bridge_internal.h"
#include "foundation/kv_bridge.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_compare.h"
#include "modules/library/java_handlers.h"
#include "tests/module_library/handler_checks.h"
#include "tests/support/fake_java_environment.h"

namespace {

using namespace library_test;

// Tests the conversions between the library's values and wrapped Java objects in three settings:
// with no Java machine, with one that cannot start, and over a fake environment. The module's
// types are started once for the suite, while machine state is reset after each test. Conversions
// report through an out parameter or a pending error, which ExpectError and CaughtReason take and
// compare. The order of this table matters, since the failed-start test picks its entries by
// index.
const char *const kErrorTypes[] = {
    "com.ombrelix.java.ConvertFromStringError", "com.ombrelix.java.ConvertToStringError",
    "com.ombrelix.java.ConvertFromDataError",   "com.ombrelix.java.ConvertToDataError",
    "com.ombrelix.java.FetchJavaClassNameError", "com.ombrelix.java.CreateJObjectError",
};

class JavaHandlers : public HandlerTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvJavaBuiltinModuleStart()); }
    static void TearDownTestSuite() { KvJavaBuiltinModuleStop(); }

    // Runs after the test body has returned, when its local FakeJava is already destroyed, so the
    // registered environment must be dropped before another test can use it. The base check for a
    // pending error comes last and so also covers the shutdown.
    void TearDown() override {
        KvJavaVMFinalize();
        KvJavaStartOnEnvironmentForTesting(nullptr);
        HandlerTest::TearDown();
    }

    // A null pointer is accepted too: the result is a real object that holds null, which the
    // failure tests use as bad input.
    static KvAuto<KvJavaObjectRef> Wrapped(void *pointer) {
        KvAuto<KvJavaObjectRef> object;
        KvJavaWrapJObject(pointer, object.OutRef());
        EXPECT_TRUE(object);
        return object;
    }

    // Takes the pending error, so it can be called only once per expected failure.
    static void ExpectError(const char *type, const char *message) {
        CaughtError caught = Caught();
        EXPECT_EQ(type, caught.type);
        EXPECT_EQ(message, caught.message);
    }
};

TEST_F(JavaHandlers, StartMakesTheErrorTypesThenTheObjectType) {
    ASSERT_NE(nullptr, KvJavaObjectTypeInfo());
    EXPECT_EQ("com.ombrelix.java.JavaObject", TypeName(KvJavaObjectTypeInfo()));
    for (const char *name : kErrorTypes) {
        KvAutoTypeInfo type;
        // Creating a named type only gets hold of the name; whether the module has defined it is
        // what the bound check tells.
        ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(name), type.OutRef()));
        EXPECT_TRUE(KvNamedTypeInfoIsBound(type)) << name;
        EXPECT_EQ("java", AsciiOf(KvNameGetString(KvErrorTypeInfoGetDomain(type))));
    }

    KvJavaBuiltinModuleStop();
    for (const char *name : kErrorTypes) {
        KvAutoTypeInfo type;
        ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(name), type.OutRef()));
        EXPECT_FALSE(KvNamedTypeInfoIsBound(type)) << name;
    }
    // Starts the module again for the tests that follow and for the suite's teardown, which stops
    // it.
    ASSERT_TRUE(KvJavaBuiltinModuleStart());
}

TEST_F(JavaHandlers, AFailedStartReleasesTheTypesItMade) {
    KvJavaBuiltinModuleStop();
    KvAutoTypeInfo blocker;
    // Occupies the third name in the table so that the start fails there.
    ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(kErrorTypes[2]), blocker.OutRef()));
    ASSERT_TRUE(KvNamedTypeInfoBind(blocker, kKvStringTypeInfo));
    EXPECT_FALSE(KvJavaBuiltinModuleStart());
    EXPECT_NE("<nothing pending>", Caught().type);
    // Entries 0 and 1 stand before the blocked name and 3 after it, so the check covers both sides
    // of the failure.
    for (const char *name : {kErrorTypes[0], kErrorTypes[1], kErrorTypes[3]}) {
        KvAutoTypeInfo type;
        ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(name), type.OutRef()));
        EXPECT_FALSE(KvNamedTypeInfoIsBound(type)) << name;
    }
    // The name must be unbound before the restart, which would otherwise fail on it again.
    ASSERT_TRUE(KvNamedTypeInfoUnbind(blocker));
    blocker.Reset();
    ASSERT_TRUE(KvJavaBuiltinModuleStart());
}

TEST_F(JavaHandlers, WrappingNeedsNoMachine) {
    // Only the address matters; it is carried as an opaque pointer and no Java call is made on it.
    int target = 0;
    for (void *pointer : {static_cast<void *>(&target), static_cast<void *>(nullptr)}) {
        KvAuto<KvJavaObjectRef> object = Wrapped(pointer);
        EXPECT_EQ(KvJavaObjectTypeInfo(), KvValueGetTypeInfo(object));
        // Starts at a value that is not null, so in the second round the null must come from the
        // unwrap.
        void *unwrapped = reinterpret_cast<void *>(1);
        KvJavaUnwrapJObject(object, unwrapped);
        EXPECT_EQ(pointer, unwrapped);
    }
}

TEST_F(JavaHandlers, AFailedStartThrowsTheModulesOwnError) {
    // Points the search for Java at a folder that does not exist, so the machine cannot start. The
    // setting lasts for the rest of the process; the tests that need Java install the fake
    // environment instead.
    setenv("JAVA_HOME", "/nonexistent/java/home", 1);
    int target = 0;
    KvAuto<KvJavaObjectRef> object = Wrapped(&target);
    const char *reason = "could not initialize java";

    KvStringRef string = nullptr;
    KvJavaStringFromJString(object, string);
    // Each check takes the error, so every handler has to report the failed start anew and not
    // only the first one to try.
    EXPECT_EQ(reason, CaughtReason());
    KvJavaGetClassName(object, string);
    EXPECT_EQ(reason, CaughtReason());
    EXPECT_EQ(nullptr, string);

    KvJavaObjectRef made = nullptr;
    KvJavaStringToJString(Text("text"), made);
    EXPECT_EQ(reason, CaughtReason());
    // Even empty data, with nothing to convert, has to fail when there is no machine.
    KvJavaDataToJByteArray(kKvEmptyData, made);
    EXPECT_EQ(reason, CaughtReason());
    EXPECT_EQ(nullptr, made);

    KvDataRef data = nullptr;
    KvJavaDataFromJByteArray(object, data);
    EXPECT_EQ(reason, CaughtReason());
    EXPECT_EQ(nullptr, data);
}

TEST_F(JavaHandlers, ConversionsRunOverTheBridge) {
    // Declared first so that it is destroyed last, after the wrapped objects made through it.
    kv_test::FakeJava fake;
    KvJavaStartOnEnvironmentForTesting(&fake.env);

    KvAutoString text = UnicodeText(u"h\u00e9llo");
    KvAuto<KvJavaObjectRef> jstring;
    KvJavaStringToJString(text, jstring.OutRef());
    ASSERT_TRUE(jstring);
    KvAutoString back;
    KvJavaStringFromJString(jstring, back.OutRef());
    ASSERT_TRUE(back);
    EXPECT_TRUE(KvStringIsEqualTo(text, back, kKvCompareExact));

    // Java bytes are signed, so 255 is -1 on that side and must come back as 255.
    KvAutoData bytes = Bytes({1, 2, 255});
    KvAuto<KvJavaObjectRef> array;
    KvJavaDataToJByteArray(bytes, array.OutRef());
    ASSERT_TRUE(array);
    KvAutoData bytesBack;
    KvJavaDataFromJByteArray(array, bytesBack.OutRef());
    ASSERT_TRUE(bytesBack);
    EXPECT_EQ(BytesOf(bytes), BytesOf(bytesBack));

    KvAutoString name;
    KvJavaGetClassName(jstring, name.OutRef());
    ASSERT_TRUE(name);
    // The name is the fake environment's answer; a real Java string would give java.lang.String.
    EXPECT_EQ("java.lang.StringBuilder", AsciiOf(name));
}

TEST_F(JavaHandlers, FailedConversionsThrowTheirOwnTypes) {
    kv_test::FakeJava fake;
    KvJavaStartOnEnvironmentForTesting(&fake.env);
    // With the fake installed the machine is available, so the null inside this object is what
    // makes the conversions fail.
    KvAuto<KvJavaObjectRef> none = Wrapped(nullptr);

    KvStringRef string = nullptr;
    KvJavaStringFromJString(none, string);
    // Error names take the library's side: Java to String raises ConvertToString, and String to
    // Java raises ConvertFromString.
    ExpectError("com.ombrelix.java.ConvertToStringError", "Could not convert Java string to String");
    KvJavaGetClassName(none, string);
    ExpectError("com.ombrelix.java.FetchJavaClassNameError", "Could not get Java object class name");
    EXPECT_EQ(nullptr, string);

    KvDataRef data = nullptr;
    KvJavaDataFromJByteArray(none, data);
    ExpectError("com.ombrelix.java.ConvertToDataError", "Could not convert Java byte array to Data");
    EXPECT_EQ(nullptr, data);

    // The inputs below are valid, so the fake has to refuse new objects for the conversions into
    // Java to fail.
    fake.refuseNewObjects = true;
    KvJavaObjectRef made = nullptr;
    KvJavaStringToJString(Text("text"), made);
    ExpectError("com.ombrelix.java.ConvertFromStringError", "Could not convert String to Java string");
    KvJavaDataToJByteArray(Bytes({1}), made);
    ExpectError("com.ombrelix.java.ConvertFromDataError", "Could not convert Data to Java byte array");
    // Checked once for both calls, since neither may store an object when it fails.
    EXPECT_EQ(nullptr, made);
}

} // namespace
