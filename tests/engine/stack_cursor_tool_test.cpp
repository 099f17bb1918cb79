// The tool in effect in a stack and the cursor chosen for it.
#include <memory>

#include "engine/core/tool_state.h"
#include "tests/support/stack_test_support.h"

namespace {

// Sets back the three globals the tests change, so that a tool, busy count or cursor from one case
// does not reach a later test.
class StackCursorToolTest : public StackFixture {
protected:
    void TearDown() override {
        g_currentTool = kKvToolBrowse;
        g_stackBusyCount = 0;
        g_scriptDefaultCursor = kKvCursorNone;
        StackFixture::TearDown();
    }
};

// In an open top-level stack tool 16 holds, but an object that cannot be selected turns it into 1.
// A modeless stack also turns 16 into 1, yet leaves 10 alone; a locked top-level stack turns 8
// into 1, and a closed one 16 into 1.
TEST_F(StackCursorToolTest, EffectiveToolByModeAndSelectability) {
    struct Case {
        uint32_t mode;
        uint32_t tool;
        bool cantSelect;
        uint32_t effective;
    } cases[] = {
        {kKvStackModeTopLevel, 16, false, 16},  {kKvStackModeTopLevel, 16, true, 1},
        {kKvStackModeModeless, 16, false, 1},   {kKvStackModeModeless, 10, false, 10},
        {kKvStackModeTopLevel, 8, false, 8},    {kKvStackModeTopLevelLocked, 8, false, 1},
        {kKvStackModeClosed, 16, false, 1},
    };
    for (const Case &c : cases) {
        std::unique_ptr<KvStack> stack(makeStack("Tools"));
        if (c.mode != kKvStackModeClosed) {
            ASSERT_EQ(stack->openInMode(stack->getStoredRect(), c.mode, nullptr, 0, 0), 1u);
        }
        // The group only names the card as its owner and is not added to it. Declared after the
        // stack, it is destroyed first, so its owner outlives it.
        KvGroup object;
        object.setOwner(stack->getCurrentCard());
        if (c.cantSelect)
            object.setExtendedFlags(kKvObjectExtraCantSelect, kKvObjectExtraCantSelect);
        g_currentTool = c.tool;
        EXPECT_EQ(stack->getEffectiveToolFor(&object), c.effective) << c.mode << " " << c.tool;
        stack->close();
    }
}

// For the browse tool the cursor is 8, a busy count of 1 makes it 9, and a script default of 3
// replaces it when nothing is busy. No row combines a busy count with a script default, so their
// precedence is not fixed here. Tool 23 falls back to 8, like browse.
TEST_F(StackCursorToolTest, DefaultCursorFollowsTheToolAndTheBusyCount) {
    std::unique_ptr<KvStack> stack(makeStack("Cursors"));
    ASSERT_EQ(stack->openInMode(stack->getStoredRect(), kKvStackModeTopLevel, nullptr, 0, 0), 1u);
    struct Case {
        uint32_t tool;
        uint32_t busy;
        uint32_t scriptDefault;
        uint32_t cursor;
    } cases[] = {
        {kKvToolBrowse, 0, kKvCursorNone, 8}, {kKvToolBrowse, 1, kKvCursorNone, 9}, {kKvToolBrowse, 0, 3, 3},
        {10, 0, kKvCursorNone, 15},           {2, 0, kKvCursorNone, 2},             {8, 0, kKvCursorNone, 13},
        {23, 0, kKvCursorNone, 8},
    };
    for (const Case &c : cases) {
        g_currentTool = c.tool;
        g_stackBusyCount = c.busy;
        g_scriptDefaultCursor = c.scriptDefault;
        EXPECT_EQ(stack->getDefaultCursor(), c.cursor) << c.tool << " " << c.busy;
    }
    stack->close();
}

} // namespace
