// JavaScript object handles and the web-host module's foreign handlers on a
// desktop player: no page script, pointers that come back only from live
// handles.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/engine/kv_js_object.h"

namespace {

// The list is a function-local static, so the plain callback below and the test bodies share one
// vector. It outlives a single test, which is why SetUp empties it.
std::vector<uintptr_t> &Released() {
    static std::vector<uintptr_t> s_released;
    return s_released;
}

// Passed as a bare function with no context of its own, so what it sees has to go into the shared
// list.
void NoteRelease(uintptr_t id) {
    Released().push_back(id);
}

class WebHost : public ::testing::Test {
protected:
    void SetUp() override {
        Released().clear();
        ASSERT_TRUE(KvEmscriptenModuleInitialize());
    }
    void TearDown() override { KvErrorReset(); }

    // The caller owns the reference that comes back and must release it or put it into a
    // KvAutoValue. A failed create is noted by the EXPECT without ending the test.
    static KvValueRef Make(uintptr_t id, KvJSObjectRelease release = NoteRelease) {
        KvValueRef handle = nullptr;
        EXPECT_TRUE(KvJSObjectCreate(id, release, handle));
        return handle;
    }
};

TEST_F(WebHost, TheTypeIsMadeOnceAndKept) {
    KvTypeInfoRef type = KvJSObjectTypeInfo();
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(KvEmscriptenModuleInitialize());
    EXPECT_EQ(KvJSObjectTypeInfo(), type);
    EXPECT_EQ(kKvJSObjectTypeInfo, type);
}

TEST_F(WebHost, HandlesOfOneIdAreEqualHashAlikeAndDescribeTheirId) {
    // Three separate creations: equality and hash must come from the id, 7 against 7 and 7 against
    // 8, not from the handle's address.
    KvAutoValue first(Make(7)), second(Make(7)), other(Make(8));
    EXPECT_TRUE(KvValueIsEqualTo(first, second));
    EXPECT_EQ(KvValueHash(first), KvValueHash(second));
    EXPECT_FALSE(KvValueIsEqualTo(first, other));
    EXPECT_EQ(KvJSObjectGetID(other), 8u);
    KvAutoString description;
    ASSERT_TRUE(KvValueCopyDescription(first, description.OutRef()));
    EXPECT_EQ(KvStringToStdUtf8(description), "<javascript object 7>");
}

TEST_F(WebHost, ReleaseRunsOnceWithTheIdWhenTheLastReferenceGoes) {
    KvValueRef handle = Make(42);
    // Make gives one reference and this adds a second. The first release brings the count to one
    // and the list stays empty; the second brings it to zero and 42 is recorded.
    KvValueRetain(handle);
    KvValueRelease(handle);
    EXPECT_TRUE(Released().empty());
    KvValueRelease(handle);
    EXPECT_EQ(Released(), std::vector<uintptr_t>{42});
    // A handle without a callback must go quietly: the list still holds just the 42.
    KvValueRelease(Make(5, nullptr));
    EXPECT_EQ(Released().size(), 1u);
}

TEST_F(WebHost, APointerComesBackAsTheSameHandleOnlyWhileItLives) {
    KvValueRef handle = Make(3);
    void *pointer = nullptr;
    KvEmscriptenPointerFromJSObject(handle, pointer);
    EXPECT_EQ(pointer, static_cast<void *>(handle));
    KvValueRef back = nullptr;
    KvEmscriptenPointerToJSObject(pointer, back);
    ASSERT_FALSE(KvErrorIsPending());
    EXPECT_EQ(back, handle);
    // The way back hands out a reference of its own, so back and handle are released separately.
    // The raw pointer holds none, and after the second release it names no live handle.
    KvValueRelease(back);
    KvValueRelease(handle);

    // The same address after the handle went, and addresses of no handle.
    int local = 0;
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("not a handle", text.OutRef()));
    // The lookup has to decide by address alone, since the first pointer is to freed memory and
    // the next two are to live memory that is no handle. Null is refused in the same way.
    for (void *stray : {pointer, static_cast<void *>(&local), static_cast<void *>(text.Get()),
                        static_cast<void *>(nullptr)}) {
        KvValueRef none = nullptr;
        KvEmscriptenPointerToJSObject(stray, none);
        EXPECT_TRUE(KvErrorIsPending());
        EXPECT_EQ(none, nullptr);
        // Reset in the loop, or the next stray pointer would pass the check on this one's error.
        KvErrorReset();
    }
}

TEST_F(WebHost, ScriptEvaluationAndHandlerWrappingFailAndSetNothing) {
    KvAutoProperList arguments;
    ASSERT_TRUE(KvProperListCreateMutable(arguments.OutRef()));
    KvValueRef result = nullptr;
    EXPECT_FALSE(KvEmscriptenEvaluateJavaScriptWithArguments(KvSTR("1 + 1"), arguments, result));
    EXPECT_EQ(result, nullptr);
    void *reference = nullptr;
    EXPECT_FALSE(KvEmscriptenWrapJSEventHandler(nullptr, reference));
    EXPECT_EQ(reference, nullptr);
    // Both calls say no through their result alone; a caller that looks just at the pending error
    // would miss the failure.
    EXPECT_FALSE(KvErrorIsPending());
}

} // namespace
