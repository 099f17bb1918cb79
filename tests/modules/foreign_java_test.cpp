// Foreign handlers bound to Java methods, over the stand-in Java virtual
// machine: a static method binds and is called; a missing method fails a
// strict bind with the binding error, while signature and start errors
// pass through; a probe drops them all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/bridge_internal.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/module_definitions.h"
#include "tests/support/fake_java_environment.h"
#include "tools/module/module_text.h"
#include "tests/support/module_test_support.h"

namespace {

// Calls three foreign handlers bound to java.lang.Math, each through an exported handler that
// passes on its argument and result. SetUp reads and links this text and makes an instance of t.j.
// A test then installs a fake Java environment before it first touches a foreign handler, because
// binding is what starts Java; the last test installs none to see that start fail. Call runs a
// strict bind and reports the error as text, while Probe asks whether a definition binds and
// expects no pending error.
const char *const kModules = R"(
module __builtin__
  export type any is foreign "KvAnyTypeInfo"
  export type maybe is optional any
end module
module t.j
  use __builtin__
  import type any from __builtin__
  import type maybe from __builtin__
  type jint is foreign "KvForeignSInt32TypeInfo"
  foreign handler jabs(in x as jint) returns jint binds to "java:java.lang.Math>abs(I)I!static"
  foreign handler absent(in x as jint) returns jint binds to "java:java.lang.Math>absent(I)I!static"
  foreign handler badSignature(in x as jint) returns jint binds to "java:java.lang.Math>abs(Ljava/lang/String;)I!static"
  export handler callAbs(in x as any) returns any
    Call jabs, r1, x
    Return r1
  end handler
  export handler callAbsent(in x as any) returns any
    Call absent, r1, x
    Return r1
  end handler
  export handler callBadSignature(in x as any) returns any
    Call badSignature, r1, x
    Return r1
  end handler
end module
)";

class ForeignJava : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptInitialize());
        ASSERT_TRUE(ReadModuleText(kModules, "java.hma", m_modules, m_count));
        // t.j is the last module of the text. Probe searches this module's own definitions, so a
        // module added after t.j would be picked here instead.
        m_module = m_modules[m_count - 1];
        ASSERT_TRUE(KvScriptLinkModule(m_module)) << PendingErrorMessage();
        ASSERT_TRUE(KvScriptCreateInstanceOfModule(m_module, m_instance));
    }
    // The fake environment is a local of the test body and is already gone here, so the pointer to
    // it is dropped before another test can start Java on it.
    void TearDown() override {
        KvScriptReleaseInstance(m_instance);
        KvScriptReleaseModuleArray(m_modules, m_count);
        KvJavaVMFinalize();
        KvJavaStartOnEnvironmentForTesting(nullptr);
        KvScriptFinalize();
    }

    // Gives back either the described result or "error: " and the pending message, so one string
    // comparison covers both outcomes: -12 through callAbs gives "12".
    std::string Call(const char *name, int32_t argument) {
        KvNumberRef number = nullptr;
        EXPECT_TRUE(KvNumberCreateWithInteger(argument, number));
        KvValueRef arguments[1] = {number}, result = nullptr;
        bool called = KvScriptCallHandlerOfInstance(m_instance, KvNAME(name), arguments, 1, result);
        KvValueRelease(arguments[0]);
        if (!called)
            return "error: " + PendingErrorMessage();
        KvAutoString text;
        EXPECT_TRUE(KvValueCopyDescription(result, text.OutRef()));
        KvValueRelease(result);
        return KvStringToStdUtf8(text);
    }

    // Goes through the definitions by index because the foreign handlers are not exported. The
    // bind itself must succeed even when the handler can't be bound; the answer comes back in
    // bound.
    bool Probe(const char *name) {
        const KvScriptModuleRecord &stored = m_module->stored;
        for (uint32_t i = 0; i < stored.definitionCount; ++i)
            if (KvNameIsEqualToCaseless(KvScriptDefinitionNameOf(stored, i), KvNAME(name))) {
                // Starts as true so that a false answer must have been written by the bind.
                bool bound = true;
                EXPECT_TRUE(KvScriptTryToBindForeignHandler(
                    m_instance, reinterpret_cast<const KvScriptForeignHandlerDefinition *>(stored.definitions[i]),
                    bound));
                EXPECT_FALSE(KvErrorIsPending());
                return bound;
            }
        // Without this failure a misspelt name would pass as a handler that does not bind.
        ADD_FAILURE() << "no definition " << name;
        return false;
    }

    KvScriptModuleRef *m_modules = nullptr;
    uint32_t m_count = 0;
    KvScriptModuleRef m_module = nullptr;
    KvScriptInstanceRef m_instance = nullptr;
};

TEST_F(ForeignJava, AStaticMethodBindsAndIsCalled) {
    kv_test::FakeJava fake;
    KvJavaStartOnEnvironmentForTesting(&fake.env);
    EXPECT_EQ(Call("callAbs", -12), "12");
    ASSERT_FALSE(fake.log.empty());
    // The last logged call shows that the number reached Java as a plain int through the static
    // int call.
    EXPECT_EQ(fake.log.back(), "CallStaticIntMethodA -12");
    EXPECT_EQ(Call("callAbs", 5), "5");
    EXPECT_FALSE(fake.exceptionPending);
}

TEST_F(ForeignJava, StrictBindsReportAMissingMethodAndPassOtherErrorsThrough) {
    kv_test::FakeJava fake;
    KvJavaStartOnEnvironmentForTesting(&fake.env);
    EXPECT_EQ(Call("callAbsent", 1), "error: Unable to bind foreign handler t.j.absent");
    std::string signature = Call("callBadSignature", 1);
    EXPECT_NE(signature.find("error: "), std::string::npos);
    // The exact text is left open: it only has to differ from the message for a missing method.
    EXPECT_EQ(signature.find("Unable to bind foreign handler"), std::string::npos) << signature;
    // In JNI a failed method lookup raises a Java exception, which must not stay pending after the
    // bind.
    EXPECT_FALSE(fake.exceptionPending);
}

TEST_F(ForeignJava, ProbesDropTheErrors) {
    kv_test::FakeJava fake;
    KvJavaStartOnEnvironmentForTesting(&fake.env);
    EXPECT_FALSE(Probe("absent"));
    EXPECT_FALSE(Probe("badSignature"));
    // Probed last, to show that the two failures before it do not spoil a good binding.
    EXPECT_TRUE(Probe("jabs"));
    // A failed probe leaves the handler unbound, for a strict bind to report.
    EXPECT_EQ(Call("callAbsent", 1), "error: Unable to bind foreign handler t.j.absent");
}

// With no virtual machine to start, the start's error reaches the caller.
TEST_F(ForeignJava, WithoutAVirtualMachineTheStartErrorPassesThrough) {
    std::string started = Call("callAbs", 1);
    // Finding the prefix at position 0 means that the text starts with it.
    EXPECT_EQ(started.rfind("error: ", 0), 0u) << started;
    EXPECT_EQ(started.find("Unable to bind foreign handler"), std::string::npos) << started;
    EXPECT_FALSE(Probe("jabs"));
}

} // namespace
