// The stack view's rectangles and transforms.
#include <memory>

#include "tests/support/stack_test_support.h"

namespace {

class StackViewTest : public StackFixture {};

TEST_F(StackViewTest, ContentScaleDoublesTheWindowButNotTheVisibleStack) {
    std::unique_ptr<KvStack> stack(makeStack("Scaled"));
    stack->setContentScale(2.0f);
    // The scale applies to the origin as well as the size: 10, 20 becomes 20, 40 and 400 x 300
    // becomes 800 x 600 in the window.
    stack->setRequestedStackRect(KvRectangle{10, 20, 400, 300});
    KvRectangle window = stack->getViewRect();
    EXPECT_EQ(window.x, 20);
    EXPECT_EQ(window.y, 40);
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    // The visible and adjusted rectangles are in stack coordinates, so they keep the requested 400
    // x 300 whatever the scale.
    KvRectangle visible = stack->getVisibleStackRect();
    EXPECT_EQ(visible.width, 400);
    EXPECT_EQ(visible.height, 300);
    KvRectangle adjusted = stack->getAdjustedStackRect();
    EXPECT_EQ(adjusted.width, 400);
    EXPECT_EQ(adjusted.x, 10);
}

TEST_F(StackViewTest, FitTransformsOfTheFullscreenModes) {
    KvRectangle stack = {0, 0, 400, 300};
    KvRectangle display = {0, 0, 1920, 1080};
    // The axis ratios are 1920 / 400 = 4.8 and 1080 / 300 = 3.6. Exact fit uses both. Letterbox
    // and show all take the smaller and centre the rest: 400 * 3.6 = 1440, leaving 480, so tx is
    // 240. No border takes the larger, so the height grows to 1440 and ty is (1080 - 1440) / 2 =
    // -180. No scale only centres, at 760 and 390.
    struct Case {
        int32_t mode;
        double sx, sy, tx, ty;
    } cases[] = {
        {kKvFullscreenModeExactFit, 4.8, 3.6, 0, 0},
        {kKvFullscreenModeLetterbox, 3.6, 3.6, 240, 0},
        {kKvFullscreenModeShowAll, 3.6, 3.6, 240, 0},
        {kKvFullscreenModeNoBorder, 4.8, 4.8, 0, -180},
        {kKvFullscreenModeNoScale, 1, 1, 760, 390},
        {kKvFullscreenModeNone, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        KvViewTransform t = KvStackViewFitTransform(c.mode, stack, display);
        EXPECT_NEAR(t.sx, c.sx, 1e-9) << c.mode;
        EXPECT_NEAR(t.sy, c.sy, 1e-9) << c.mode;
        EXPECT_NEAR(t.tx, c.tx, 1e-9) << c.mode;
        EXPECT_NEAR(t.ty, c.ty, 1e-9) << c.mode;
    }
}

TEST_F(StackViewTest, PointsMapThroughTheViewAndClampToSixteenBits) {
    std::unique_ptr<KvStack> stack(makeStack("Mapped"));
    stack->setContentScale(4.0f);
    stack->setRequestedStackRect(KvRectangle{0, 0, 400, 300});
    KvPoint inside = stack->stackToWindowLoc(KvPoint{10, 20});
    EXPECT_EQ(inside.x, 40);
    EXPECT_EQ(inside.y, 80);
    // At scale 4 the result would be 80000 and -80000, outside sixteen bits. The coordinates have
    // to stop at the limits, since plain truncation would turn 80000 into 14464.
    KvPoint beyond = stack->stackToWindowLoc(KvPoint{20000, -20000});
    EXPECT_EQ(beyond.x, 32767);
    EXPECT_EQ(beyond.y, -32768);
    KvPoint back = stack->windowToStackLoc(KvPoint{40, 80});
    EXPECT_EQ(back.x, 10);
    EXPECT_EQ(back.y, 20);
}

TEST_F(StackViewTest, DirtyingAClosedStackAddsNothing) {
    std::unique_ptr<KvStack> stack(makeStack("Dirty"));
    stack->setRequestedStackRect(KvRectangle{0, 0, 100, 100});
    // A stack that is not open gathers no update region, even for a rectangle inside its bounds.
    stack->dirtyRect(KvRectangle{0, 0, 10, 10});
    EXPECT_FALSE(stack->getView().regionPending);
    ASSERT_EQ(stack->openInOwnMode(), 1u);
    // Anything that opening the stack marked dirty is dropped, so the flag below reflects only the
    // dirtyRect calls.
    stack->clearUpdateRegion();
    // This rectangle lies wholly outside the 100 x 100 stack, so nothing remains after clipping
    // and no update becomes pending.
    stack->dirtyRect(KvRectangle{500, 500, 10, 10});
    EXPECT_FALSE(stack->getView().regionPending);
    stack->dirtyRect(KvRectangle{5, 5, 10, 10});
    EXPECT_TRUE(stack->getView().regionPending);
    stack->close();
}

} // namespace
