// The debugger's lists and core from the inside: breakpoints of objects that
// go away, engine close, the context stack's limit, the error hook's
// bookkeeping, and the external-call string pool.
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/external_string_pool.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/objects/model/script_settings.h"
#include "foundation/kv_memory.h"
#include "tests/support/emit_stack_support.h"

#include <cstring>

namespace {

// Each test runs against the stack the base fixture provides. The debugger's state lives in
// globals, so whatever a test sets must be undone in TearDown or the next test would start with
// it.
class DebuggerTest : public EmitStackTest {
protected:
    DebuggerTest() : EmitStackTest("runIt") {}

    // The debugger's lists are emptied first, while the base fixture's stack still exists, and the
    // base teardown comes last.
    void TearDown() override {
        KvDebuggerFinalize();
        g_traceEnabled = false;
        KvScriptSettingsReset();
        EmitStackTest::TearDown();
    }

    // Entries come back joined by newlines with none at the end, so one string comparison checks
    // count, order and content together.
    std::string breakpoints() {
        KvAutoString text;
        EXPECT_TRUE(KvDebuggerGetBreakpoints(text.OutRef()));
        return TextOf(text);
    }
    // Tests set breakpoints on "me", but the listings name objects by long id, so expected texts
    // are built from this.
    std::string longIdOf(KvObject *object) {
        KvAutoString id;
        EXPECT_TRUE(object->getLongId(id.OutRef()));
        return TextOf(id);
    }
};

// The caller owns the returned string, and the tests hand it straight to a KvAutoString, which
// releases it.
KvStringRef Text(const char *text) {
    KvStringRef string = nullptr;
    EXPECT_TRUE(KvStringCreateWithCString(text, string));
    return string;
}

TEST_F(DebuggerTest, BreakpointsKeepTheirConditionAndDropLinesAtOrBelowZero) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    KvAutoString text(Text("me,5\nme,0\nme,-2\nme,x\nme,7,a, b\n\nme"));
    // Of the seven lines only "me,5" and "me,7,a, b" give a breakpoint: 0, -2, "x", the blank line
    // and the bare "me" are dropped without failing the call. The condition is everything after
    // the second comma, so "a, b" keeps its own comma.
    ASSERT_TRUE(KvDebuggerSetBreakpoints(context, text));
    std::string id = longIdOf(stack);
    EXPECT_EQ(breakpoints(), id + ",5\n" + id + ",7,a, b");
    EXPECT_EQ(g_breakpointCount, 2u);
    // A null object clears the breakpoints of all objects, and unlike the deletion of an object
    // this brings the count down too.
    KvDebuggerClearBreakpoints(nullptr);
    EXPECT_EQ(g_breakpointCount, 0u);
    EXPECT_EQ(breakpoints(), "");
}

TEST_F(DebuggerTest, ADestroyedObjectTakesItsBreakpointsAlong) {
    ScriptObject *other = new ScriptObject(kKvObjectTypeStack, "T", &dispatcher);
    KvExecutionContext context{};
    // "me" is resolved through the context's object, so both breakpoints belong to the object
    // about to be deleted and none to the fixture's stack.
    KvExecutionContextInit(context, other, nullptr, nullptr);
    KvAutoString text(Text("me,3\nme,4"));
    ASSERT_TRUE(KvDebuggerSetBreakpoints(context, text));
    // A second context is needed because the first one still refers to the object deleted below.
    KvExecutionContext mine{};
    KvExecutionContextInit(mine, stack, nullptr, nullptr);
    EXPECT_EQ(g_breakpointCount, 2u);
    delete other;
    // The slots stay (the hooks still run), but nothing is listed or hit.
    EXPECT_EQ(g_breakpointCount, 2u);
    EXPECT_EQ(breakpoints(), "");
    EXPECT_TRUE(KvDebuggerSendBreakpointsAt(mine, stack, 3, 1));
}

TEST_F(DebuggerTest, EngineCloseEmptiesBothLists) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    KvAutoString points(Text("me,3"));
    // A watch is object, handler, variable and expression. The first one leaves object and handler
    // empty, the second fills all four parts.
    KvAutoString watches(Text(",,gValue,\nme,runIt,x,x > 1"));
    ASSERT_TRUE(KvDebuggerSetBreakpoints(context, points));
    ASSERT_TRUE(KvDebuggerSetWatches(context, watches));
    EXPECT_EQ(g_watchCount, 2u);
    // An index other than kKvNoDebugContext is put in first, so that the last check shows the
    // finalizer resetting it.
    g_debugContextIndex = 0;
    KvDebuggerFinalize();
    EXPECT_EQ(g_breakpointCount, 0u);
    EXPECT_EQ(g_watchCount, 0u);
    EXPECT_EQ(g_debugContextIndex, kKvNoDebugContext);
}

TEST_F(DebuggerTest, WatchesListObjectHandlerVariableAndExpression) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    // Without an object a watch needs an empty handler part too.
    KvAutoString text(Text(",,gValue,\nme,runIt,x,x > 1\n,runIt,y,\nbutton \"none\",,z,"));
    // Two of the four lines survive. ",runIt,y," has a handler but no object, and the button named
    // in the last line does not exist. Both are skipped and the call still succeeds.
    ASSERT_TRUE(KvDebuggerSetWatches(context, text));
    KvAutoString listed;
    ASSERT_TRUE(KvDebuggerGetWatches(listed.OutRef()));
    EXPECT_EQ(TextOf(listed), ",,gValue,\n" + longIdOf(stack) + ",runIt,x,x > 1");
}

// The position goes into the context and the context onto the stack only
// while fewer than 100 are recorded.
TEST_F(DebuggerTest, TraceMessagesRecordTheContextBelowTheLimit) {
    loadHandler("emit \"handled\"", "on trace p1, p2, p3\nemit p1, p2, p3\nset the traceReturn to true\nend trace\n");
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, stack->getHandlers(), nullptr);
    TestLog().clear();
    EXPECT_EQ(KvDebuggerSendTraceMessage(context, g_traceName, 12, 3, 0, nullptr), kKvEngineStatusNormal);
    // The first parameter is empty here, then come the line and the position as passed.
    EXPECT_EQ(JoinedLog(), ",12,3");
    // The context is on the stack only while the message is sent, so the depth is back at 0
    // afterwards.
    EXPECT_EQ(g_executionContextStackDepth, 0);
    EXPECT_EQ(context.line, 12);

    KvExecutionContext filler{};
    KvExecutionContextInit(filler, stack, nullptr, nullptr);
    uint16_t saved = g_executionContextStackDepth;
    // Each slot up to the limit gets a valid context, so code that walks the full stack never
    // meets an unset pointer.
    for (uint16_t i = saved; i < kKvExecutionContextStackLimit; i++)
        g_executionContextStack[i] = &filler;
    g_executionContextStackDepth = kKvExecutionContextStackLimit;
    context.line = 1;
    TestLog().clear();
    // The message itself still goes out at the limit; only the recording is left out.
    EXPECT_EQ(KvDebuggerSendTraceMessage(context, g_traceName, 40, 2, 0, nullptr), kKvEngineStatusNormal);
    EXPECT_EQ(context.line, 1);
    EXPECT_EQ(g_executionContextStackDepth, kKvExecutionContextStackLimit);
    // The depth must drop before the test returns, since the upper slots point at a local
    // variable.
    g_executionContextStackDepth = saved;
}

// Retried only when handled; the suppression count is as it was either
// way, so an unhandled error is still reported.
TEST_F(DebuggerTest, TheErrorHookLeavesTheSuppressionCountAlone) {
    // The three scripts cover a handler that takes the error, one that passes it on, and no
    // handler at all. Only the first asks for a retry.
    struct Case {
        const char *title;
        const char *more;
        bool retry;
    } cases[] = {
        {"handled", "on traceError\nset the traceReturn to true\nend traceError\n", true},
        {"passed", "on traceError\npass traceError\nend traceError\n", false},
        {"none", "", false},
    };
    for (const Case &c : cases) {
        loadHandler("emit 1", c.more);
        KvExecutionContext context{};
        KvExecutionContextInit(context, stack, stack->getHandlers(), nullptr);
        g_executionErrors->clear();
        // One recorded error gives the hook something to report, and each case starts again from
        // exactly this one.
        g_executionErrors->add(376, 4, 2);
        g_errorSuppressCount = 0;
        EXPECT_EQ(context.debugError(4, 2, 241), c.retry) << c.title;
        EXPECT_EQ(g_errorSuppressCount, 0u) << c.title;
    }
}

TEST_F(DebuggerTest, TheDebuggersHandlersAreNotTraced) {
    // The trace handler runs with tracing off and the message depth up.
    loadHandler("emit 1", "on trace\nemit the traceReturn\nset the traceReturn to true\nend trace\n");
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, stack->getHandlers(), nullptr);
    g_traceEnabled = true;
    TestLog().clear();
    // The handler emits the traceReturn before setting it, so the log shows the value it starts
    // with. A single "false" also shows that the handler's own statements did not set off further
    // traces.
    context.debugTrace(3, 1);
    EXPECT_EQ(JoinedLog(), "false");
    EXPECT_EQ(g_debuggerMessageDepth, 0u);
    EXPECT_EQ(g_traceUntil, 65535);
}

TEST(ExternalStringPool, StringsLiveUntilTheirCallReturns) {
    EXPECT_EQ(KvExternalStringPoolCurrent(), nullptr);
    char *outside = nullptr;
    // The length of 2 counts the terminating zero.
    ASSERT_TRUE(KvMemoryAllocateCopy("x", 2, reinterpret_cast<void **>(&outside)));
    // Outside any call nothing takes the string.
    EXPECT_EQ(KvExternalStringPoolHandOut(outside), outside);
    // With no pool current the caller keeps ownership and has to free the string itself.
    KvMemoryDeallocate(outside);
    {
        KvExternalStringPoolScope outer;
        KvExternalStringPool *outerPool = KvExternalStringPoolCurrent();
        ASSERT_NE(outerPool, nullptr);
        const char *texts[] = {"one", "two", "three"};
        for (const char *text : texts) {
            char *copy = nullptr;
            ASSERT_TRUE(KvMemoryAllocateCopy(text, strlen(text) + 1, reinterpret_cast<void **>(&copy)));
            // The same pointer comes back, but the outer pool now owns it, so the test must not
            // free it.
            EXPECT_EQ(KvExternalStringPoolHandOut(copy), copy);
        }
        {
            // A call inside the call has its own pool, freed first.
            KvExternalStringPoolScope inner;
            EXPECT_NE(KvExternalStringPoolCurrent(), outerPool);
            EXPECT_EQ(KvExternalStringPoolCurrent()->getCount(), 0u);
        }
        // The end of the inner scope makes the outer pool current again, with its three strings
        // untouched.
        EXPECT_EQ(KvExternalStringPoolCurrent(), outerPool);
        ASSERT_EQ(outerPool->getCount(), 3u);
        EXPECT_STREQ(outerPool->getString(0), "one");
        EXPECT_STREQ(outerPool->getString(2), "three");
        // Valid indexes run from 0 to 2. One past the end gives null and does not read beyond the
        // list.
        EXPECT_EQ(outerPool->getString(3), nullptr);
    }
    EXPECT_EQ(KvExternalStringPoolCurrent(), nullptr);
}

} // namespace
