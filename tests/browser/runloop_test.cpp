// The run-loop actions and the host's wait functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browser/core/browser_runloop.h"
#include "tests/browser/counting_allocator.h"

namespace {

// The callbacks below write here and walk() empties it first, so the text walk() returns is the
// trace of one walk alone.
std::string s_log;

void Log(void *context) {
    s_log += static_cast<const char *>(context);
}

class RunloopActions : public ::testing::Test {
protected:
    void SetUp() override {
        s_log.clear();
        m_allocator.install();
    }
    // The leak check has to run while the counting allocator is still installed. It also means
    // each test must remove the actions it added, as often as it added them.
    void TearDown() override {
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << "an action was not freed";
        m_allocator.uninstall();
    }
    // One walk through the library's own callback, as the engine calls it.
    std::string walk() {
        KvBrowserRunloopActionCallback callback = nullptr;
        // The context starts as a non-null address so that the null check below proves the library
        // wrote it.
        void *context = &callback;
        EXPECT_TRUE(KvBrowserLibraryGetRunloopCallback(&callback, &context));
        EXPECT_EQ(context, nullptr);
        s_log.clear();
        callback(context);
        return s_log;
    }

    CountingAllocator m_allocator;
};

char kA[] = "a", kB[] = "b", kC[] = "c";

TEST_F(RunloopActions, AddedTwiceAndRemovedOnceStaysActive) {
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kA));
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kA));
    // The second add of the same callback and context allocates nothing: it raises a count on the
    // one action. That is why a walk logs a single "a", and why two removals are needed before the
    // block is freed.
    EXPECT_EQ(m_allocator.liveBlocks(), 1u);
    EXPECT_EQ(walk(), "a");
    KvBrowserRunloopRemoveAction(Log, kA);
    EXPECT_EQ(walk(), "a");
    KvBrowserRunloopRemoveAction(Log, kA);
    EXPECT_EQ(walk(), "");
    EXPECT_EQ(m_allocator.liveBlocks(), 0u);
    // Removing an action that is not there changes nothing.
    KvBrowserRunloopRemoveAction(Log, kA);
}

TEST_F(RunloopActions, EachContextIsAnActionOfItsOwnNewestFirst) {
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kA));
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kB));
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kC));
    // Callback and context together identify an action, so three adds of Log make three actions.
    // Added as a, b, c, they run as "cba".
    EXPECT_EQ(walk(), "cba");
    KvBrowserRunloopRemoveAction(Log, kB);
    EXPECT_EQ(walk(), "ca");
    KvBrowserRunloopRemoveAction(Log, kA);
    KvBrowserRunloopRemoveAction(Log, kC);
}

void RemoveSelf(void *context) {
    s_log += "s";
    // The context is handed back because a removal must name the same pair that was added.
    KvBrowserRunloopRemoveAction(RemoveSelf, context);
}

TEST_F(RunloopActions, AnActionRemovedInItsOwnCallbackIsFreedAfterTheWalk) {
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kA));
    ASSERT_TRUE(KvBrowserRunloopAddAction(RemoveSelf, nullptr));
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kB));
    // RemoveSelf sits in the middle, so the "a" after the "s" shows that the walk still finds its
    // way on from an action removed while it ran. One of the three blocks is gone once walk()
    // returns.
    EXPECT_EQ(walk(), "bsa");
    EXPECT_EQ(m_allocator.liveBlocks(), 2u);
    EXPECT_EQ(walk(), "ba");
    KvBrowserRunloopRemoveAction(Log, kA);
    KvBrowserRunloopRemoveAction(Log, kB);
}

// Removes "a", then walks again inside the walk.
void RemoveAndNest(void *) {
    s_log += "[";
    KvBrowserRunloopRemoveAction(Log, kA);
    KvBrowserRunloopRemoveAction(RemoveAndNest, nullptr);
    // Counted after both removals, so the comparison covers only what the nested walk does.
    size_t blocks_before = CountingAllocator::current()->liveBlocks();
    KvBrowserRunloopCallback(nullptr);
    // The nested walk passes over the removed actions and frees none.
    EXPECT_EQ(CountingAllocator::current()->liveBlocks(), blocks_before);
    s_log += "]";
}

TEST_F(RunloopActions, NestedWalksPassOverRemovedActionsAndTheOutermostFreesThem) {
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kA));
    ASSERT_TRUE(KvBrowserRunloopAddAction(RemoveAndNest, nullptr));
    ASSERT_TRUE(KvBrowserRunloopAddAction(Log, kB));
    // The outer walk logs "b", then "[". With "a" and RemoveAndNest removed, the nested walk runs
    // only "b", and "]" follows. The outer walk then passes over "a", giving "b[b]", and leaves
    // one live block.
    EXPECT_EQ(walk(), "b[b]");
    EXPECT_EQ(m_allocator.liveBlocks(), 1u);
    EXPECT_EQ(walk(), "b");
    KvBrowserRunloopRemoveAction(Log, kB);
}

void AddDuringWalk(void *) {
    s_log += "+";
    KvBrowserRunloopAddAction(Log, kC);
}

TEST_F(RunloopActions, AnActionAddedDuringAWalkRunsFromTheNextWalk) {
    ASSERT_TRUE(KvBrowserRunloopAddAction(AddDuringWalk, nullptr));
    EXPECT_EQ(walk(), "+");
    // AddDuringWalk has to go before the next walk, or it would add "c" a second time and the
    // single removal below would not free it.
    KvBrowserRunloopRemoveAction(AddDuringWalk, nullptr);
    EXPECT_EQ(walk(), "c");
    KvBrowserRunloopRemoveAction(Log, kC);
}

TEST_F(RunloopActions, AnActionThatCannotBeAllocatedOrHasNoCallbackIsNotAdded) {
    m_allocator.failCall(1);
    EXPECT_FALSE(KvBrowserRunloopAddAction(Log, kA));
    // Allocation works again from here, so the next refusal is due to the null callback alone.
    m_allocator.failNone();
    EXPECT_FALSE(KvBrowserRunloopAddAction(nullptr, kA));
    EXPECT_EQ(walk(), "");
}

int s_breaks = 0;
bool s_waitAnswer = false;

bool AnswerWait() {
    return s_waitAnswer;
}

void CountBreak() {
    ++s_breaks;
}

TEST(BrowserWait, TheHostsFunctionsAnswerAndNoneMeansNoWait) {
    struct Case {
        KvBrowserWaitFunction wait;
        bool answer;
        bool expected;
    } cases[] = {{nullptr, false, true}, {AnswerWait, false, false}, {AnswerWait, true, true}};
    for (const Case &c : cases) {
        KvBrowserLibrarySetWaitFunction(c.wait);
        s_waitAnswer = c.answer;
        EXPECT_EQ(KvBrowserWait(), c.expected);
    }
    // The wait function is library-wide state, so it is cleared for the tests that follow.
    KvBrowserLibrarySetWaitFunction(nullptr);

    KvBrowserBreakWait();
    EXPECT_EQ(s_breaks, 0);
    KvBrowserLibrarySetBreakWaitFunction(CountBreak);
    KvBrowserBreakWait();
    EXPECT_EQ(s_breaks, 1);
    KvBrowserLibrarySetBreakWaitFunction(nullptr);
    // The count stays at 1, which shows that clearing the function really detaches CountBreak.
    KvBrowserBreakWait();
    EXPECT_EQ(s_breaks, 1);
}

} // namespace
