/*
 * Runs the screen's move animations against a hand-set clock and checks where objects stand after
 * each step. Start hands a block of points to the screen. StepAt then sets the clock and steps the
 * moves at that same time. Positions are read from the test object's rectangle and messages from
 * its log. The clock starts at 10.0 for each test, so 10.5 means half a second in. The engine
 * globals are reset too, because the move speed and the message lock change the results.
 */
#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_memory.h"
#include "tests/support/object_double.h"

namespace {

class MoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvPredefinedNamesInitialize());
        KvEngineResetGlobals();
        TestClock::now = 10.0;
        screen = new KvScreen(TestClock::Read);
    }
    void TearDown() override {
        delete screen;
        KvPredefinedNamesFinalize();
    }

    // Centre points; the object is 20 x 10, so its top-left is 10, 5 less.
    KvPoint *Points(std::initializer_list<KvPoint> points) {
        // Start passes this block straight to addMove and keeps no pointer to it.
        KvPoint *block = nullptr;
        EXPECT_TRUE(KvMemoryNewArray(points.size(), block));
        std::copy(points.begin(), points.end(), block);
        return block;
    }
    void Start(TestObject &object, std::initializer_list<KvPoint> points, double duration, bool waited = false) {
        // addMove takes the duration through d and leaves in it the one it really uses, so a move
        // started with 0.0 puts the computed seconds in lastDuration.
        double d = duration;
        screen->addMove(&object, Points(points), uint16_t(points.size()), d, waited);
        lastDuration = d;
    }
    void StepAt(double time) {
        TestClock::now = time;
        double wake = 0.0;
        screen->stepMoves(time, wake);
    }
    static KvPoint TopLeft(const TestObject &object) { return {object.rect.x, object.rect.y}; }

    TestSystemInterface system;
    KvScreen *screen = nullptr;
    double lastDuration = 0.0;
};

#define EXPECT_AT(object, px, py)                                                                                 \
    do {                                                                                                          \
        EXPECT_EQ((object).rect.x, (px));                                                                         \
        EXPECT_EQ((object).rect.y, (py));                                                                         \
    } while (0)

TEST_F(MoveTest, ThreePointsReachTheMiddleAtHalfTime) {
    TestObject button("button 1");
    // Two segments of 100 pixels in one second make 200 pixels a second, so 0.25 s covers 50
    // pixels across and 0.75 s ends 50 pixels down the second segment.
    Start(button, {{10, 5}, {110, 5}, {110, 105}}, 1.0);
    EXPECT_AT(button, 0, 0);
    StepAt(10.25);
    EXPECT_AT(button, 50, 0);
    StepAt(10.5);
    EXPECT_AT(button, 100, 0);
    StepAt(10.75);
    EXPECT_AT(button, 100, 50);
    StepAt(11.0);
    EXPECT_AT(button, 100, 100);
    EXPECT_FALSE(screen->hasMoves());
    EXPECT_EQ(button.log, (std::vector<std::string>{"message moveStopped"}));
}

TEST_F(MoveTest, ALateStepSkipsShortSegments) {
    TestObject button("button 1");
    // Segments of 10, 10 and 100 pixels at 100 pixels a second.
    Start(button, {{10, 5}, {20, 5}, {30, 5}, {130, 5}}, 1.2);
    StepAt(10.0 + 0.3);
    // Segment 0 ended 0.2 seconds ago: that covers segment 1 (0.1 s) and
    // 0.1 s of segment 2, whose remaining 0.9 s start now.
    EXPECT_AT(button, 10, 0);
    // The last segment ends at 11.2, which is still 1.2 seconds after the start: the late step has
    // not lengthened the move.
    StepAt(10.3 + 0.9);
    EXPECT_AT(button, 120, 0);
}

TEST_F(MoveTest, NoDurationUsesMoveSpeedAndZeroMeansOnePixelASecond) {
    TestObject button("button 1");
    // 400 pixels in 2 seconds shows that the reset move speed is 200 pixels a second.
    Start(button, {{10, 5}, {410, 5}}, 0.0);
    EXPECT_DOUBLE_EQ(lastDuration, 2.0);
    g_moveSpeed = 0;
    // 3 across and 4 down is a distance of 5 pixels, so 5 seconds at one pixel a second.
    Start(button, {{10, 5}, {13, 9}}, 0.0);
    EXPECT_DOUBLE_EQ(lastDuration, 5.0);
}

TEST_F(MoveTest, ReplacingAMoveSendsNoMoveStopped) {
    TestObject button("button 1");
    Start(button, {{10, 5}, {110, 5}}, 1.0);
    // Starts while the first move is still running and takes its place. The single message logged
    // is the one for the end of this second move.
    Start(button, {{10, 5}, {10, 105}}, 1.0);
    StepAt(11.0);
    EXPECT_AT(button, 0, 100);
    EXPECT_EQ(button.log, (std::vector<std::string>{"message moveStopped"}));
}

TEST_F(MoveTest, LockedMovesResumeWithoutAJump) {
    TestObject button("button 1");
    Start(button, {{10, 5}, {110, 5}}, 1.0);
    StepAt(10.5);
    EXPECT_AT(button, 50, 0);
    screen->setMovesLocked(true);
    StepAt(12.0);
    EXPECT_AT(button, 50, 0);
    // Unlocking is given no time, so the clock has to be set first. Half the move is left at 12.5,
    // which puts its end at 13.0 and the 75 pixel mark at 12.75.
    TestClock::now = 12.5;
    screen->setMovesLocked(false);
    StepAt(12.75);
    EXPECT_AT(button, 75, 0);
    StepAt(13.0);
    EXPECT_FALSE(screen->hasMoves());
}

TEST_F(MoveTest, DeletedObjectsLeaveWithoutAMessage) {
    // On the heap so that it can be deleted in the middle of its move.
    auto *button = new TestObject("button 1");
    TestObject other("button 2");
    Start(*button, {{10, 5}, {110, 5}}, 1.0);
    Start(other, {{10, 5}, {110, 5}}, 1.0);
    delete button;
    StepAt(10.5);
    KvStringRef list = nullptr;
    ASSERT_TRUE(screen->listMovingObjects(list));
    EXPECT_EQ(TestStringText(list), "button 2");
    KvValueRelease(list);
}

TEST_F(MoveTest, WaitedMovesAndLockedMessages) {
    TestObject waited("button 1");
    Start(waited, {{10, 5}, {110, 5}}, 1.0, true);
    StepAt(11.0);
    EXPECT_TRUE(waited.log.empty());

    TestObject queued("button 2");
    Start(queued, {{10, 5}, {110, 5}}, 1.0);
    // With messages locked, the end of a move puts moveStopped in the screen's pending messages
    // instead of sending it to the object.
    g_lockMessages = true;
    StepAt(12.0);
    EXPECT_TRUE(queued.log.empty());
    ASSERT_EQ(screen->getPendingMessages().count(), 1u);
    EXPECT_EQ(TestNameText(screen->getPendingMessages().at(0).message), "moveStopped");
    g_lockMessages = false;
}

TEST_F(MoveTest, StopMoveCanJumpToTheEnd) {
    TestObject stack("stack 1", 1);
    Start(stack, {{10, 5}, {110, 5}, {110, 205}}, 1.0);
    // Jumps to the last point and passes over the middle one: (110, 205) less (10, 5) is (100,
    // 200). The stack is moved as a window, not as a control, and no moveStopped is sent.
    screen->stopMove(&stack, true);
    EXPECT_AT(stack, 100, 200);
    EXPECT_GT(stack.windowMoves, 0);
    EXPECT_EQ(stack.controlMoves, 0);
    EXPECT_FALSE(screen->hasMoves());
    EXPECT_TRUE(stack.log.empty());
}

} // namespace
