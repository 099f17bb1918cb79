// The interpreter's internals with no outside yet: the handler-value cache
// and its ownership, handler values of the foundation called by
// CallIndirect, re-entry, the current module, the widget hooks and a failure
// that leaves no error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/module_instance.h"
#include "tools/module/module_text.h"
#include "tests/support/module_test_support.h"

namespace {

// Calls handlers of t.x and t.w and looks at the state the interpreter keeps around them. SetUp
// reads and links this text and makes an instance of t.x; tests then call handlers by name or
// evaluate a definition to a handler value. A Native puts a C++ lambda behind a handler value,
// which callIt or callUntyped runs through CallIndirect, so a test can inspect arguments, replace
// them, call back in or fail. Tests release the values they hold, and TearDown checks that no
// module is still loaded.
const char *const kModules = R"(
module __builtin__
  export type number is foreign "KvNumberTypeInfo"
  export type string is foreign "KvStringTypeInfo"
  export type any is foreign "KvAnyTypeInfo"
  export type maybe is optional any
end module
module t.x
  use __builtin__
  import type number from __builtin__
  import type string from __builtin__
  import type any from __builtin__
  import type maybe from __builtin__
  export handler h() returns number
    LoadConstant r0, 1
    Return r0
  end handler
  export handler g(in x as number) returns number
    MakeList r1, x
    Return x
  end handler
  export handler f() returns number
    Return
  end handler
  export handler callIt(in k as any, inout s as maybe) returns maybe
    local n as number
    LoadConstant r3, 2
    CallIndirect k, n, r3, s
    MakeList r4, n, s
    Return r4
  end handler
  export handler callUntyped(in k as any) returns maybe
    CallIndirect k, r1
    Return r1
  end handler
  variable keep as maybe
  export handler remember() returns maybe
    LoadDefinition r0, remember
    StoreDefinition r0, keep
    Return r0
  end handler
end module
module t.w kind widget
  use __builtin__
  import type number from __builtin__
  handler inner() returns number
    LoadConstant r0, 3
    Return r0
  end handler
  export handler outer(in x as number) returns number
    Call inner, r1
    Return r1
  end handler
end module
)";

KvNameRef Name(const char *text) {
    return KvNAME(text);
}

// A handler value of the foundation's own kind, running a C++ function.
struct Native {
    // The handler keeps a pointer to the Native and not a copy. A test can therefore assign run
    // again and an existing handler follows it, but the Native must outlive calls to the handler.
    std::function<bool(KvValueRef *, uint32_t, KvValueRef &)> run;
};
// The context is the handler's own storage, which holds a Native pointer; hence the two levels of
// indirection.
bool NativeInvoke(void *context, KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
    return (*static_cast<Native **>(context))->run(arguments, count, r_result);
}
// The context is the size of one pointer. Nothing here frees the Native, which is a local of the
// test.
const KvHandlerCallbacks kNativeCallbacks = {sizeof(Native *), nullptr, NativeInvoke, nullptr};

class ModuleInterpreter : public ::testing::Test {
protected:
    // Both modules are linked, but only t.x gets an instance here; the widget test makes its own
    // from t.w.
    void SetUp() override {
        ASSERT_TRUE(KvScriptInitialize());
        ASSERT_TRUE(ReadModuleText(kModules, "case.hma", m_modules, m_count));
        ASSERT_TRUE(KvScriptLinkModule(Module("t.x"))) << PendingErrorMessage();
        ASSERT_TRUE(KvScriptLinkModule(Module("t.w"))) << PendingErrorMessage();
        ASSERT_TRUE(KvScriptCreateInstanceOfModule(Module("t.x"), m_instance));
    }
    // The instance goes before the modules, and the check comes after both: a module still loaded
    // at that point means that something kept a reference to it.
    void TearDown() override {
        KvScriptReleaseInstance(m_instance);
        KvScriptReleaseModuleArray(m_modules, m_count);
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
        KvScriptFinalize();
    }

    // Matches without regard to case and gives null when no module has the name.
    KvScriptModuleRef Module(const char *name) {
        for (uint32_t i = 0; i < m_count; ++i)
            if (KvNameIsEqualToCaseless(KvScriptGetNameOfModule(m_modules[i]), Name(name)))
                return m_modules[i];
        return nullptr;
    }
    // The result points into the module's stored definitions, so two lookups of one name give the
    // same address, which the tests compare. It must not be used after the module is released.
    const KvScriptDefinition *Handler(KvScriptModuleRef module, const char *name) {
        return KvScriptFindExportOfKind(module->stored, Name(name), kKvScriptDefinitionKindHandler);
    }
    // Borrows the type of an exported handler of t.x, so the native takes the parameters and modes
    // of that handler: "callIt" gives one in and one inout parameter, "h" gives none. The caller
    // releases the handler.
    KvHandlerRef MakeNative(Native &native, const char *signature) {
        KvTypeInfoRef type = nullptr;
        EXPECT_TRUE(KvScriptLookupHandlerInModule(Module("t.x"), Name(signature), type));
        // The address of this local is passed on, and the handler copies the pointer out of it, so
        // the local may go when the method returns.
        Native *pointer = &native;
        KvHandlerRef handler = nullptr;
        EXPECT_TRUE(KvHandlerCreate(type, &kNativeCallbacks, &pointer, handler));
        return handler;
    }

    KvScriptModuleRef *m_modules = nullptr;
    uint32_t m_count = 0;
    KvScriptInstanceRef m_instance = nullptr;
};

TEST_F(ModuleInterpreter, HandlerValuesAreCachedSortedAndDescribed) {
    KvScriptModuleRef module = Module("t.x");
    // Evaluated in another order than the text declares them, so that the sorted order checked
    // below does not simply follow from the order in the text.
    const char *names[] = {"g", "callIt", "h", "f"};
    std::vector<KvValueRef> values;
    for (const char *name : names) {
        KvValueRef value = nullptr;
        ASSERT_TRUE(KvScriptEvaluateHandlerOfInstance(m_instance, Handler(module, name), value)) << PendingErrorMessage();
        values.push_back(value);
    }
    KvValueRef again = nullptr;
    ASSERT_TRUE(KvScriptEvaluateHandlerOfInstance(m_instance, Handler(module, "h"), again));
    // The second evaluation gives the same object with one more reference, which is released at
    // once; the one in values keeps it alive.
    EXPECT_EQ(again, values[2]);
    KvValueRelease(again);
    // Five evaluations of four definitions leave four entries: a repeat adds none.
    ASSERT_EQ(m_instance->handlerValueCount, 4u);
    EXPECT_TRUE(std::is_sorted(m_instance->handlerValues, m_instance->handlerValues + 4,
                               [](const KvScriptHandlerValueEntry &a, const KvScriptHandlerValueEntry &b) {
                                   // The order is that of the definitions' addresses. std::less is
                                   // used because plain < is not guaranteed to order unrelated
                                   // pointers.
                                   return std::less<const KvScriptDefinition *>()(a.definition, b.definition);
                               }));
    EXPECT_EQ(ValueDescription(values[2]), "t.x.h()");

    auto handler = static_cast<KvHandlerRef>(values[2]);
    KvScriptInstanceRef instance = nullptr;
    const KvScriptDefinition *definition = nullptr;
    EXPECT_TRUE(KvScriptHandlerIsInternal(handler));
    ASSERT_TRUE(KvScriptQueryInternalHandler(handler, instance, definition));
    EXPECT_EQ(instance, m_instance);
    EXPECT_EQ(definition, Handler(module, "h"));

    Native native{[](KvValueRef *, uint32_t, KvValueRef &) { return false; }};
    // Has the same type as h, so the two refusals below show that the type alone does not make a
    // handler internal.
    KvHandlerRef foreign = MakeNative(native, "h");
    EXPECT_FALSE(KvScriptHandlerIsInternal(foreign));
    EXPECT_FALSE(KvScriptQueryInternalHandler(foreign, instance, definition));
    KvValueRelease(foreign);

    // A dead value leaves the cache.
    for (KvValueRef value : values)
        KvValueRelease(value);
    // The instance is still alive here, so the entries left because the values died: the cache
    // does not keep them alive itself.
    EXPECT_EQ(m_instance->handlerValueCount, 0u);
}

// The value outlives its instance and module and then fails cleanly; one
// kept in its own instance's variable makes no cycle (the fixture checks
// every module is gone).
TEST_F(ModuleInterpreter, AHandlerValueOutlivingItsInstanceFailsCleanly) {
    KvValueRef kept = nullptr;
    // remember stores its own handler value in the variable keep, so the instance now holds a
    // value that refers back to it. If that value kept the instance alive, neither could ever be
    // freed.
    ASSERT_TRUE(KvScriptCallHandlerOfInstance(m_instance, Name("remember"), nullptr, 0, kept)) << PendingErrorMessage();
    KvValueRef value = nullptr;
    ASSERT_TRUE(KvScriptEvaluateHandlerOfInstance(m_instance, Handler(Module("t.x"), "h"), value));
    // Leaves the variable's reference as the one that the instance must drop when it goes.
    KvValueRelease(kept);
    KvScriptReleaseInstance(m_instance);
    // Cleared, like the module array below, so that TearDown does not release it a second time.
    m_instance = nullptr;
    KvScriptReleaseModuleArray(m_modules, m_count);
    m_modules = nullptr;
    m_count = 0;
    // The value of h is still held here, so it does not keep its module loaded.
    EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
    auto handler = static_cast<KvHandlerRef>(value);
    KvScriptInstanceRef instance = nullptr;
    const KvScriptDefinition *definition = nullptr;
    EXPECT_TRUE(KvScriptHandlerIsInternal(handler));
    // The value is still of the internal kind, but there is no instance or definition left to hand
    // out.
    EXPECT_FALSE(KvScriptQueryInternalHandler(handler, instance, definition));
    KvValueRef result = nullptr;
    EXPECT_FALSE(KvHandlerInvoke(handler, nullptr, 0, result));
    EXPECT_EQ(PendingErrorMessage(), "the module instance of the handler no longer exists");
    EXPECT_EQ(ValueDescription(value), "<handler of a gone instance>");
    KvValueRelease(value);
}

// callIt passes 2 from r3 and its own s to the native, which puts "back" in s and returns 7 into
// n; the list of n and s is then [7, "back"].
TEST_F(ModuleInterpreter, AForeignHandlerValueGetsItsOutArgumentsAndResultConverted) {
    std::vector<std::string> seen;
    Native native{[&](KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
        for (uint32_t i = 0; i < count; ++i)
            seen.push_back(ValueDescription(arguments[i]));
        // The slot owns its reference, so the old value is released before the new one, retained
        // for the slot, takes its place.
        KvValueRelease(arguments[1]);
        arguments[1] = KvValueRetain(KvSTR("back"));
        KvNumberRef seven = nullptr;
        EXPECT_TRUE(KvNumberCreateWithInteger(7, seven));
        r_result = seven;
        return true;
    }};
    KvHandlerRef handler = MakeNative(native, "callIt");
    KvValueRef arguments[] = {KvValueRetain(handler), KvValueRetain(KvSTR("in"))};
    KvValueRef result = nullptr;
    ASSERT_TRUE(KvScriptCallHandlerOfInstance(m_instance, Name("callIt"), arguments, 2, result)) << PendingErrorMessage();
    EXPECT_EQ(ValueDescription(result), "[7, \"back\"]");
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "\"in\""}));
    // The replacement passes through both inout parameters, from the native to s and from s to the
    // caller's array.
    EXPECT_EQ(ValueDescription(arguments[1]), "\"back\"");
    KvValueRelease(result);

    // A result the typed result register refuses.
    native.run = [](KvValueRef *, uint32_t, KvValueRef &r_result) {
        r_result = KvValueRetain(KvSTR("not a number"));
        return true;
    };
    // The native's own type returns maybe, which takes a string; the refusal comes from n,
    // declared as number.
    EXPECT_FALSE(KvScriptCallHandlerOfInstance(m_instance, Name("callIt"), arguments, 2, result));
    EXPECT_EQ(PendingErrorMessage(), "Value is not of correct type for assignment to variable - expected type "
                         "<type: ombrelix.lang.number> for assigning to variable n in t.x.callIt");
    // Released through the array, since the second slot now holds another value than the one put
    // there.
    for (KvValueRef argument : arguments)
        KvValueRelease(argument);
    KvValueRelease(handler);
}

// callUntyped runs the native, which calls g on the same instance before callUntyped has finished.
// The 5 goes to g, back through the native's result and into r1 of callUntyped, which returns it.
TEST_F(ModuleInterpreter, AReenteringHandlerValueRunsInItsOwnExecution) {
    KvScriptModuleRef outside = KvScriptGetCurrentModule();
    KvScriptModuleRef during = nullptr;
    Native native{[&](KvValueRef *, uint32_t, KvValueRef &r_result) {
        // Read while the native runs, to see that the module that called it is still the current
        // one.
        during = KvScriptGetCurrentModule();
        KvNumberRef five = nullptr;
        EXPECT_TRUE(KvNumberCreateWithInteger(5, five));
        KvValueRef argument = five;
        bool called = KvScriptCallHandlerOfInstance(m_instance, Name("g"), &argument, 1, r_result);
        KvValueRelease(argument);
        return called;
    }};
    // Made with the type of h, which has no parameters, because callUntyped passes none.
    KvHandlerRef handler = MakeNative(native, "h");
    KvValueRef argument = KvValueRetain(handler);
    KvValueRef result = nullptr;
    ASSERT_TRUE(KvScriptCallHandlerOfInstance(m_instance, Name("callUntyped"), &argument, 1, result)) << PendingErrorMessage();
    EXPECT_EQ(ValueDescription(result), "5");
    EXPECT_EQ(during, Module("t.x"));
    EXPECT_EQ(KvScriptGetCurrentModule(), outside);
    KvValueRelease(result);

    // Restored after an error too; a failure with no error pending gets one.
    native.run = [&](KvValueRef *, uint32_t, KvValueRef &) { return false; };
    EXPECT_FALSE(KvScriptCallHandlerOfInstance(m_instance, Name("callUntyped"), &argument, 1, result));
    EXPECT_EQ(PendingErrorMessage(), "error propagated without error object");
    EXPECT_EQ(KvScriptGetCurrentModule(), outside);
    KvValueRelease(argument);
    KvValueRelease(handler);
}

TEST_F(ModuleInterpreter, CallingIfFoundAnswersNullForAnUnknownName) {
    KvValueRef result = nullptr;
    ASSERT_TRUE(KvScriptCallHandlerOfInstanceIfFound(m_instance, Name("missing"), nullptr, 0, result));
    // An unknown name counts as success with the null value, which is released like other results.
    EXPECT_EQ(result, kKvNull);
    KvValueRelease(result);
    // The capital H still finds h, as names match without regard to case.
    ASSERT_TRUE(KvScriptCallHandlerOfInstanceIfFound(m_instance, Name("H"), nullptr, 0, result)) << PendingErrorMessage();
    EXPECT_EQ(ValueDescription(result), "1");
    KvValueRelease(result);
    // A handler that is found can still fail: f returns without a value although it declares a
    // number, and that error is not turned into null.
    EXPECT_FALSE(KvScriptCallHandlerOfInstanceIfFound(m_instance, Name("f"), nullptr, 0, result));
    EXPECT_EQ(PendingErrorMessage(), "Value is not of correct type for return - expected type <type: ombrelix.lang.number> "
                         "when returning from t.x.f");
}

struct HookLog {
    std::vector<std::string> lines;
};
// The hooks write here and not through the host pointer they are given, so a wrong host is logged
// as "other" and is not followed.
HookLog *g_hookLog = nullptr;
// Only its address is used, as a token that the entry hook hands out and the exit hook expects
// back.
int g_token = 0;

// Logs the module name, whether the host is the expected one, and the argument count, as in "enter
// t.w host 1".
void *EntryHook(KvScriptInstanceRef instance, void *host, KvValueRef *, uint32_t count) {
    g_hookLog->lines.push_back("enter " + KvStringToStdUtf8(KvNameGetString(KvScriptGetNameOfModule(
                                              KvScriptGetModuleOfInstance(instance)))) +
                               (host == g_hookLog ? " host" : " other") + " " + std::to_string(count));
    return &g_token;
}
void ExitHook(KvScriptInstanceRef, void *host, void *token) {
    g_hookLog->lines.push_back(std::string("exit") + (host == g_hookLog ? " host" : " other") +
                               (token == &g_token ? " token" : " other"));
}

TEST_F(ModuleInterpreter, WidgetHooksRunOnceAroundEachEntryOfAWidgetHandler) {
    HookLog log;
    g_hookLog = &log;
    KvScriptSetWidgetHooks(EntryHook, ExitHook);
    KvScriptInstanceRef widget = nullptr;
    ASSERT_TRUE(KvScriptCreateInstanceOfModule(Module("t.w"), widget));
    KvScriptSetInstanceHostPtr(widget, &log);
    EXPECT_EQ(KvScriptGetInstanceHostPtr(widget), &log);
    KvValueRef argument = KvValueRetain(kKvNull);
    KvValueRef result = nullptr;
    ASSERT_TRUE(KvScriptCallHandlerOfInstance(m_instance, Name("h"), nullptr, 0, result));
    KvValueRelease(result);
    // The module t.x is not of kind widget, so calling h leaves the log empty even with hooks set.
    EXPECT_TRUE(log.lines.empty());
    KvNumberRef one = nullptr;
    ASSERT_TRUE(KvNumberCreateWithInteger(1, one));
    KvValueRelease(argument);
    argument = one;
    // outer calls inner within t.w, yet the log below has one enter and one exit for it: the hooks
    // surround the entry from outside and not the inner call.
    ASSERT_TRUE(KvScriptCallHandlerOfInstance(widget, Name("outer"), &argument, 1, result)) << PendingErrorMessage();
    KvValueRelease(result);
    // A failing entry is still closed by the exit hook.
    EXPECT_FALSE(KvScriptCallHandlerOfInstance(widget, Name("outer"), nullptr, 0, result));
    KvErrorReset();
    // The second pair has count 0 and comes from the call without the argument x, so the entry
    // hook runs even for a call that is refused.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"enter t.w host 1", "exit host token", "enter t.w host 0",
                                                   "exit host token"}));
    // The hooks are not tied to this test's instance, and the log they write to is a local, so
    // both are cleared before the test ends.
    KvScriptSetWidgetHooks(nullptr, nullptr);
    g_hookLog = nullptr;
    KvValueRelease(argument);
    // Released here because TearDown knows nothing of this instance and expects t.w to be gone.
    KvScriptReleaseInstance(widget);
}

} // namespace
