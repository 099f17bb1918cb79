// The runtime's start and stop and its sixteen named error types.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/runtime_errors.h"

namespace {

// The conversion hands back a buffer that must be released here, with its length in bytes. The
// text is copied by that count before the release, so a NUL byte inside it would not cut it short.
std::string Utf8(KvStringRef string) {
    char *utf8 = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvStringConvertToUTF8(string, utf8, count));
    std::string text(utf8, count);
    KvMemoryDeallocate(utf8);
    return text;
}

// One start and one stop of the runtime surround each test. A failed ASSERT in SetUp keeps the
// test body from running, but TearDown still runs.
class RuntimeErrors : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvScriptInitialize()); }
    void TearDown() override { KvScriptFinalize(); }
};

TEST_F(RuntimeErrors, SixteenTypesInOrderInTheRuntimeDomain) {
    // Position matters: entry i is compared with the type for KvScriptNamedError(i). Entry 6, for
    // example, expects "ombrelix.lang.WrongNumberOfArgumentsError", so reordering either this list
    // or the enumeration breaks the test.
    const char *const names[] = {
        "VariableUsedBeforeAssignedError", "ReturnValueTypeError",  "VariableValueTypeError",
        "ArgumentValueTypeError",          "NotABooleanValueError", "NotAStringValueError",
        "WrongNumberOfArgumentsError",     "ForeignHandlerBindingError", "PolymorphicHandlerBindingError",
        "NoMatchingHandlerError",          "CannotSetReadOnlyPropertyError", "PropertyUsedBeforeAssignedError",
        "PropertyValueTypeError",          "NotAHandlerValueError", "HandlerNotFoundError",
        "PropertyNotFoundError",
    };
    // Keeps the loop within the array: a new error type without a name here stops the build
    // instead of reading past the end.
    static_assert(sizeof names / sizeof names[0] == kKvScriptNamedErrorCount);
    for (uint32_t i = 0; i < kKvScriptNamedErrorCount; ++i) {
        KvTypeInfoRef type = KvScriptNamedErrorType(KvScriptNamedError(i));
        // These are ASSERTs because the calls after them need a named type to work on.
        ASSERT_NE(type, nullptr);
        ASSERT_TRUE(KvTypeInfoIsNamed(type));
        EXPECT_EQ(Utf8(KvNameGetString(KvNamedTypeInfoGetName(type))), std::string("ombrelix.lang.") + names[i]);
        // The name belongs to the named type and the domain to the error type bound beneath it, so
        // the domain can be read only after this step.
        KvTypeInfoRef bound = KvNamedTypeInfoGetBoundTypeInfo(type);
        ASSERT_TRUE(KvTypeInfoIsError(bound));
        EXPECT_EQ(Utf8(KvNameGetString(KvErrorTypeInfoGetDomain(bound))), "runtime");
    }
}

// Each type raised with the info keys its raisers give, and the message
// they read.
TEST_F(RuntimeErrors, EachTypeFillsItsMessage) {
    using E = KvScriptNamedError;
    // Short values keep the expected messages readable, and some serve two keys: P is both
    // parameter and property, T both type and types, H both handler and handlers. The dot in
    // "com.x.H" comes from the message, between module and handler.
    KvStringRef m = KvSTR("com.x"), h = KvSTR("H"), v = KvSTR("V"), t = KvSTR("T"), p = KvSTR("P");
    struct Case {
        E error;
        const char *message;
    };
    // Each row shows which keys a message reads. ArgumentValueType uses type, parameter, module
    // and handler to give "expected type T for passing to parameter P of com.x.H", while
    // NotABooleanValue uses none.
    const Case cases[] = {
        {E::VariableUsedBeforeAssigned, "Variables must be assigned before being used - variable V in com.x.H"},
        {E::ReturnValueType, "Value is not of correct type for return - expected type T when returning from com.x.H"},
        {E::VariableValueType, "Value is not of correct type for assignment to variable - expected type T for "
                               "assigning to variable V in com.x.H"},
        {E::ArgumentValueType, "Value is not of correct type for passing as argument - expected type T for passing "
                               "to parameter P of com.x.H"},
        {E::NotABooleanValue, "Value is not a boolean"},
        {E::NotAStringValue, "Value is not a string"},
        {E::WrongNumberOfArguments, "Wrong number of arguments passed to handler com.x.H"},
        {E::ForeignHandlerBinding, "Unable to bind foreign handler com.x.H"},
        {E::PolymorphicHandlerBinding, "Unable to bind appropriate handler"},
        {E::NoMatchingHandler, "No matching handler for arguments with types (T) - possible handlers (H)"},
        {E::CannotSetReadOnlyProperty, "Cannot set read-only property com.x.P"},
        {E::PropertyUsedBeforeAssigned, "Properties must be set before begin used - property com.x.P"},
        {E::PropertyValueType,
         "Value is not of correct type for setting property - expected type T for setting property com.x.P"},
        {E::NotAHandlerValue, "Value is not a handler"},
        {E::HandlerNotFound, "No handler H in module com.x"},
        {E::PropertyNotFound, "No property P in module com.x"},
    };
    for (const Case &c : cases) {
        // Every error gets the full set of keys, so keys its message does not use must leave the
        // text unchanged. The null ends the key and value list, and the throw itself returns
        // false.
        EXPECT_FALSE(KvScriptThrowNamedError(c.error, "module", m, "handler", h, "variable", v, "type", t,
                                             "parameter", p, "property", p, "value", kKvTrue, "types", t,
                                             "handlers", h, nullptr));
        KvAutoError error;
        ASSERT_TRUE(KvErrorCatch(error.OutRef()));
        // The raised error must carry the named type itself, not the error type bound beneath it.
        EXPECT_EQ(KvValueGetTypeInfo(error), KvScriptNamedErrorType(c.error));
        EXPECT_EQ(Utf8(KvErrorGetMessage(error)), c.message);
        KvValueRef module = nullptr;
        // The info keeps keys the message never mentions: module must be found even for "Value is
        // not a boolean".
        EXPECT_TRUE(KvArrayFetchValue(KvErrorGetInfo(error), false, KvNAME("module"), module));
    }
}

TEST_F(RuntimeErrors, GenericErrorsCarryTheirReasonOrTemplate) {
    // This reason is fixed text, so it takes neither keys nor a closing null.
    EXPECT_FALSE(KvScriptThrowGenericError(KvScriptGenericError::CyclicDependency));
    KvAutoError error;
    ASSERT_TRUE(KvErrorCatch(error.OutRef()));
    EXPECT_EQ(KvValueGetTypeInfo(error), kKvGenericErrorTypeInfo);
    EXPECT_EQ(Utf8(KvErrorGetMessage(error)), "cyclic module dependency");

    // Here the message is filled from five keys: name gives "a", dependency and definition give
    // "b.c", and expected and actual give the two kinds at the end.
    EXPECT_FALSE(KvScriptThrowGenericError(KvScriptGenericError::ImportKindMismatch, "name", KvSTR("a"),
                                           "dependency", KvSTR("b"), "definition", KvSTR("c"), "expected",
                                           KvSTR("variable"), "actual", KvSTR("constant"), nullptr));
    ASSERT_TRUE(KvErrorCatch(error.OutRef()));
    EXPECT_EQ(Utf8(KvErrorGetMessage(error)), "a not usable - b.c expected to be variable, but is constant");
}

TEST(RuntimeStart, StartsAgainAfterStopping) {
    // The second and third rounds start from what a stop left behind, so anything KvScriptFinalize
    // fails to reset shows up there.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(KvScriptInitialize()) << round;
        EXPECT_NE(KvScriptGetEngineLibrary(), nullptr);
        // Looking up a known function shows that the handle is usable, not merely non-null.
        EXPECT_NE(KvSLibraryLookupSymbol(KvScriptGetEngineLibrary(), KvSTR("KvScriptInitialize")), nullptr);
        KvScriptFinalize();
        // A stop must clear the handle, so that no caller can pick up one from the round before.
        EXPECT_EQ(KvScriptGetEngineLibrary(), nullptr);
    }
}

} // namespace
