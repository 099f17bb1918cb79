// The web-host module's own handlers, run by the module runtime over the
// desktop players' foreign handlers: a handle goes to a pointer and back,
// only a live handle's pointer comes back, and page script gives nothing.
#include <gtest/gtest.h>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/engine/kv_js_object.h"
#include "modules/kv_script.h"

namespace {

// Calls handlers of the module by name on an instance made afresh for each test. Every test goes
// through call(), whose null result means failure, while a handler that succeeds without a value
// gives the kKvNull object. Start, lookup and instance creation must happen in that order, and
// TearDown undoes them from the instance outward.
class EmscriptenModule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptInitialize());
        KvScriptModuleRef module = nullptr;
        ASSERT_TRUE(KvScriptLookupModule(KvNAME("com.ombrelix.emscripten"), module));
        ASSERT_TRUE(KvScriptCreateInstanceOfModule(module, instance));
    }
    void TearDown() override {
        KvScriptReleaseInstance(instance);
        // A test may end with an error still pending, as the one about a dead handle does; it is
        // cleared so that it can't reach the next test.
        KvErrorReset();
        KvScriptFinalize();
    }
    // The handler's result (retained), or null when it failed.
    KvValueRef call(const char *name, std::initializer_list<KvValueRef> arguments) {
        std::vector<KvValueRef> values(arguments);
        KvValueRef result = nullptr;
        if (!KvScriptCallHandlerOfInstance(instance, KvNAME(name), values.data(), uint32_t(values.size()), result))
            return nullptr;
        return result;
    }
    KvScriptInstanceRef instance = nullptr;
};

TEST_F(EmscriptenModule, AHandleGoesToAPointerAndBack) {
    KvAutoValue handle;
    ASSERT_TRUE(KvJSObjectCreate(11, nullptr, handle.OutRef()));
    KvAutoValue pointer(call("PointerFromJSObject", {handle}));
    ASSERT_NE(pointer.Get(), nullptr);
    ASSERT_EQ(KvValueGetTypeInfo(pointer), kKvPointerTypeInfo);
    // The pointer value holds one address, and that address is the handle object itself.
    EXPECT_EQ(*static_cast<void **>(KvForeignValueGetContentsPtr(reinterpret_cast<KvForeignValueRef>(pointer.Get()))),
              static_cast<void *>(handle.Get()));
    KvAutoValue back(call("PointerToJSObject", {pointer}));
    // The same object comes back, not a new handle for the same id.
    EXPECT_EQ(back.Get(), handle.Get());
}

TEST_F(EmscriptenModule, APointerOfNoLiveHandleIsAnError) {
    KvAutoValue handle;
    ASSERT_TRUE(KvJSObjectCreate(12, nullptr, handle.OutRef()));
    KvAutoValue pointer(call("PointerFromJSObject", {handle}));
    ASSERT_NE(pointer.Get(), nullptr);
    // The pointer value keeps no reference to the handle, so this drops the last one and leaves a
    // stale address. The handler has to recognise that without reading through it.
    handle.Reset();
    KvAutoValue back(call("PointerToJSObject", {pointer}));
    EXPECT_EQ(back.Get(), nullptr);
    EXPECT_TRUE(KvErrorIsPending());
}

TEST_F(EmscriptenModule, PageScriptGivesNothing) {
    KvAutoValue script;
    script.Retain(KvSTR("1 + 1"));
    KvAutoValue alone(call("EvalJavaScript", {script}));
    // A null from call() would fail here, so this also shows that the handler ran to its end.
    EXPECT_EQ(alone.Get(), kKvNull);
    KvAutoProperList arguments;
    ASSERT_TRUE(KvProperListCreateMutable(arguments.OutRef()));
    KvAutoValue withArguments(call("EvalJavaScriptWithArguments", {script, arguments}));
    EXPECT_EQ(withArguments.Get(), kKvNull);
    EXPECT_FALSE(KvErrorIsPending());
}

} // namespace
