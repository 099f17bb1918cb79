/*
 * Checks the engine's global event state: the current tool, the message and menu locks, and the
 * lists of front and back scripts. The fixture builds the predefined names, the script state and
 * an execution context, then resets the globals around each test so that none inherits another's
 * tool or locks. Test objects stand in for stacks, fields and buttons and log the messages they
 * receive, which is how most checks see what the engine did. Globals that are pointed at a test's
 * local objects have to be emptied before those objects go out of scope.
 */
#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "tests/support/object_double.h"

namespace {

class ToolStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The predefined names come up before the script state and TearDown takes them down in the
        // opposite order. The context is set up last and destroyed first of these three.
        ASSERT_TRUE(KvPredefinedNamesInitialize());
        ASSERT_TRUE(KvScriptStateInitialize());
        KvEngineResetGlobals();
        KvExecutionContextInit(ctxt, &stack, nullptr, nullptr);
    }
    void TearDown() override {
        KvEngineResetGlobals();
        // The context lives in raw bytes, so its destructor does not run by itself and has to be
        // called here, while the script state still exists.
        ctxt.~KvExecutionContext();
        KvScriptStateFinalize();
        KvPredefinedNamesFinalize();
    }
    // Switches tools the way a script would, by name, with index 0. The name is created here, so
    // the local reference is released once the call returns.
    void SetTool(const char *name) {
        KvNameRef toolName = nullptr;
        ASSERT_TRUE(KvNameCreateWithNativeChars(name, uint32_t(strlen(name)), toolName));
        KvEngineSetToolByIndex(ctxt, toolName, 0);
        KvValueRelease(toolName);
    }

    TestSystemInterface system;
    TestObject stack{"stack \"main\"", 1};
    // Zeroed bytes with the context's size and alignment let the fixture exist before the context
    // does: SetUp initialises it only after the names and script state are ready.
    alignas(KvExecutionContext) unsigned char storage[sizeof(KvExecutionContext)] = {};
    KvExecutionContext &ctxt = *reinterpret_cast<KvExecutionContext *>(storage);
};

struct ToolNameCase {
    const char *name;
    bool known;
    uint32_t code;
};

// Matching is on exactly the first three characters and is case sensitive: "browser" is cut to
// "bro" and gives 1, "br" is too short, and "Browse" fails on its capital. "und" is a known tool
// with code 0, so 0 must not be read as "not found".
TEST_F(ToolStateTest, ToolsSwitchByTheirFirstThreeCharacters) {
    const ToolNameCase cases[] = {
        {"brow", true, 1},     {"browser", true, 1}, {"pointer", true, 16}, {"regular polygon", true, 19},
        {"rou", true, 20},     {"und", true, 0},     {"br", false, 0},      {"Browse", false, 0},
        {"xyz tool", false, 0}, {"", false, 0},
    };
    for (const ToolNameCase &c : cases) {
        SCOPED_TRACE(c.name);
        KvEngineResetGlobals();
        // 26 is not the code of any tool in the table, so a refused name (26 stays) cannot be
        // mistaken for a switch.
        g_currentTool = 26;
        ctxt.status = kKvEngineStatusNormal;
        SetTool(c.name);
        if (c.known) {
            EXPECT_EQ(g_currentTool, c.code);
            EXPECT_EQ(ctxt.status, uint32_t(kKvEngineStatusNormal));
        } else {
            EXPECT_EQ(g_currentTool, 26u);
            EXPECT_EQ(ctxt.status, uint32_t(kKvEngineStatusError));
        }
        // This holds for refused names as well: the old tool is recorded as the previous one even
        // when the current tool does not change.
        EXPECT_EQ(g_previousTool, 26u);
    }
}

TEST_F(ToolStateTest, UnknownToolRecordsError61) {
    SetTool("br");
    KvStringRef text = nullptr;
    ASSERT_TRUE(g_executionErrors->copyText(text));
    // The error record begins with its number and a comma, so comparing three characters checks
    // the code and leaves the rest of the record free.
    EXPECT_EQ(TestStringText(text).substr(0, 3), "61,");
    KvValueRelease(text);
}

TEST_F(ToolStateTest, NewToolIsSentOnlyOnAChange) {
    SetTool("pointer");
    EXPECT_EQ(stack.log.back(), "message newTool pointer");
    // The log is emptied so that the second, identical request has to prove itself: choosing the
    // tool already in use sends no message.
    stack.log.clear();
    SetTool("pointer");
    EXPECT_TRUE(stack.log.empty());
}

// What counts is the focused object's own effective tool, not the global one. While the field
// still answers browse, even the switch to pointer leaves it focused. Once it answers pointer, the
// next switch sends focusOut.
TEST_F(ToolStateTest, FocusStaysOnlyWithTheBrowseTool) {
    TestObject field("field 1");
    KvObjectHandleAssign(g_focusedObject, &field);
    field.effectiveTool = kKvToolBrowse;
    SetTool("browse");
    SetTool("pointer");
    field.effectiveTool = kKvToolPointer;
    EXPECT_EQ(field.log, std::vector<std::string>{});
    SetTool("button");
    EXPECT_EQ(field.log, (std::vector<std::string>{"focusOut"}));
}

TEST_F(ToolStateTest, ResetClearsTheLocksOfTheEvent) {
    KvScreen screen;
    g_screen = &screen;
    g_lockMessages = true;
    g_lockRecent = true;
    g_lockErrorDialogs = true;
    g_errorSuppressCount = 3;
    g_dragSpeed = 20;
    g_abortRequested = true;
    screen.setMovesLocked(true);
    KvObjectHandleAssign(g_dynamicCard, &stack);
    // With false the reset covers the locks, counters and drag settings checked below. The next
    // test passes true, which adds the cursor and the menus.
    KvLockStateReset(false);
    EXPECT_FALSE(g_lockMessages);
    EXPECT_FALSE(g_lockRecent);
    EXPECT_FALSE(g_lockErrorDialogs);
    EXPECT_EQ(g_errorSuppressCount, 0u);
    EXPECT_EQ(g_dragSpeed, 0);
    EXPECT_FALSE(g_abortRequested);
    EXPECT_FALSE(screen.getMovesLocked());
    EXPECT_EQ(g_dynamicCard, nullptr);
    // The screen is a local, so the global must let go of it before the test returns.
    g_screen = nullptr;
}

TEST_F(ToolStateTest, EndOfEventAlsoResetsCursorAndMenus) {
    KvScreen screen;
    g_screen = &screen;
    TestObject menubar("group \"menu\"");
    KvObjectHandleAssign(g_defaultStack, &stack);
    KvObjectHandleAssign(g_currentMenubar, &menubar);
    g_cursorChanged = true;
    g_lockMenus = true;
    KvLockStateReset(true);
    EXPECT_FALSE(g_cursorChanged);
    EXPECT_FALSE(g_lockMenus);
    // The cursor is reset through the default stack, while unlocking the menus makes the current
    // menu bar resolve its button menus, so each object sees exactly one message.
    EXPECT_EQ(stack.log, (std::vector<std::string>{"resetCursor"}));
    EXPECT_EQ(menubar.log, (std::vector<std::string>{"resolveButtonMenus"}));
    g_screen = nullptr;
}

TEST_F(ToolStateTest, SaveAndRestoreKeepAnOuterHandlersLocks) {
    g_lockMessages = true;
    g_cursorChanged = true;
    KvObjectHandleAssign(g_errorObject, &stack);
    KvLockState state;
    // Saving does more than copy: it also clears g_cursorChanged, so an inner handler starts with
    // a clean flag. The restore below brings back the outer handler's true.
    KvLockStateSave(state);
    EXPECT_FALSE(g_cursorChanged);
    KvLockStateReset(false);
    // The handle is emptied by hand so that finding the stack in it later can only be the work of
    // restore.
    KvObjectHandleClear(g_errorObject);
    state.restore();
    EXPECT_TRUE(g_lockMessages);
    EXPECT_TRUE(g_cursorChanged);
    EXPECT_EQ(KvObjectHandleGet(g_errorObject), &stack);
}

// The answers belong to the two scripts in list order. The count asked is the number of log
// entries of both together, which tells how far the walk got.
struct FrontCase {
    std::vector<KvEngineStatus> answers;
    KvEngineStatus result;
    size_t asked;
};

TEST_F(ToolStateTest, FrontScriptsPassHandleOrIgnore) {
    KvNameRef name = nullptr;
    ASSERT_TRUE(KvNameCreateWithNativeChars("mouseUp", 7, name));
    // With no front scripts in the list the answer is "not handled", so the message can go on its
    // normal way.
    EXPECT_EQ(KvFrontScriptsHandle(1, name, nullptr), kKvEngineStatusNotHandled);
    // A pass does not end the walk but is remembered: pass followed by not handled still gives
    // pass after asking 2 scripts. A normal answer ends it at once, so the second script's pass is
    // not asked for and the count is 1.
    const FrontCase cases[] = {
        {{kKvEngineStatusPass, kKvEngineStatusNotHandled}, kKvEngineStatusPass, 2},
        {{kKvEngineStatusNotHandled, kKvEngineStatusNotHandled}, kKvEngineStatusNotHandled, 2},
        {{kKvEngineStatusNormal, kKvEngineStatusPass}, kKvEngineStatusNormal, 1},
    };
    for (const FrontCase &c : cases) {
        TestObject first("button 1");
        TestObject second("button 2");
        first.handleStatus = c.answers[0];
        second.handleStatus = c.answers[1];
        KvDLListAppend(new KvScriptListEntry(&first), g_frontScripts);
        KvDLListAppend(new KvScriptListEntry(&second), g_frontScripts);
        EXPECT_EQ(KvFrontScriptsHandle(1, name, nullptr), c.result);
        EXPECT_EQ(first.log.size() + second.log.size(), c.asked);
        // The entries refer to this iteration's local objects, so the list has to be emptied
        // before they go. Removing the head moves the global on to the next entry, and the loop
        // ends when it is null.
        while (g_frontScripts != nullptr)
            delete KvDLListRemove(g_frontScripts, g_frontScripts);
    }
    KvValueRelease(name);
}

TEST_F(ToolStateTest, RemovedScriptsStayMarkedUntilThePurge) {
    TestObject a("button 1");
    TestObject b("button 2");
    auto *first = new KvScriptListEntry(&a);
    KvDLListAppend(first, g_backScripts);
    KvDLListAppend(new KvScriptListEntry(&b), g_backScripts);
    // Marking does not unlink: the entry is still the head on the next line, and only the purge
    // takes it out of the list.
    first->m_removed = true;
    EXPECT_EQ(g_backScripts, first);
    KvScriptListsPurgeRemoved();
    ASSERT_NE(g_backScripts, nullptr);
    EXPECT_EQ(KvObjectHandleGet(g_backScripts->m_object), &b);
    // With one unmarked entry left there is nothing to purge, and the call reports that with
    // false.
    EXPECT_FALSE(KvScriptListPurgeOne(g_backScripts));
    delete KvDLListRemove(g_backScripts, g_backScripts);
}

} // namespace
