// An animated picture on a clock the test moves: the first draw starts the
// frame timer, each frame's duration later the next frame shows, the repeat
// count and the palindrome flag decide the passes, and closing or hiding
// the image stops its timer.
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/drawing/graphics_context.h"
#include "tests/media/media_test_support.h"
#include "tests/support/script_object_support.h"

using namespace media_test;

namespace {

class ImageAnimationTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        TestClock::now = 10.0;
        saved = g_screen;
        g_screen = &screen;
    }
    void TearDown() override {
        g_screen = saved;
        ObjectModelTest::TearDown();
    }
    // An open image of the frames, drawn once: that starts its timer.
    void start(KvImage &image, int32_t repeat, bool palindrome) {
        std::string gif = ThreeFrameGif();
        ASSERT_TRUE(image.setEncodedBytes(gif.data(), uint32_t(gif.size())));
        ASSERT_EQ(image.getFrameCount(), 3u);
        image.changeFlags(palindrome ? uint32_t(kKvImageFlagPalindrome) : 0u, kKvImageFlagPalindrome);
        image.setRepeatCount(repeat);
        image.applyRect(KvRectangle{0, 0, 2, 2});
        image.open();
        image.openImage();
        std::vector<uint32_t> pixels(4, 0xFFFFFFFF);
        KvGraphicsContext context(2, 2, 8, pixels.data(), true);
        image.draw(&context, image.getRect(), false, false);
    }
    // The frames shown (1-based, the first is the start) as the clock moves
    // on 100 ms at a time, up to the count of steps.
    std::vector<int> run(KvImage &image, int steps) {
        std::vector<int> shown{image.getCurrentFrame() + 1};
        for (int step = 0; step < steps; step++) {
            TestClock::now += 0.1;
            double now = TestClock::now;
            double wake = now + 3600;
            while (g_screen->handlePendingMessages(now, wake, true)) {
            }
            if (image.getCurrentFrame() + 1 != shown.back())
                shown.push_back(image.getCurrentFrame() + 1);
        }
        return shown;
    }
    bool timerPending() { return screen.getPendingMessages().count() > 0; }

    KvScreen screen{TestClock::Read};
    KvScreen *saved = nullptr;
};

TEST_F(ImageAnimationTest, PassesByRepeatCountAndPalindrome) {
    struct Case {
        int32_t repeat;
        bool palindrome;
        std::vector<int> shown;
        bool runsOn;
    } cases[] = {
        {2, false, {1, 2, 3, 1, 2, 3}, false},
        {2, true, {1, 2, 3, 2, 1}, false},
        {-1, false, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.repeat) + (c.palindrome ? " palindrome" : ""));
        KvImage image;
        start(image, c.repeat, c.palindrome);
        ASSERT_TRUE(timerPending()) << "the first draw starts the timer";
        EXPECT_EQ(run(image, 12), c.shown);
        EXPECT_EQ(timerPending(), c.runsOn);
        image.close();
    }
}

TEST_F(ImageAnimationTest, ClosingOrHidingStopsTheTimer) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "hidden" : "closed");
        KvImage image;
        start(image, -1, false);
        EXPECT_EQ(run(image, 1), (std::vector<int>{1, 2}));
        if (hide) {
            KvExecutionContext context{};
            KvExecutionContextInit(context, &image, nullptr, nullptr);
            image.setVisible(context, 0, false);
        } else {
            image.close();
        }
        EXPECT_FALSE(timerPending());
        EXPECT_FALSE(image.isFramePending());
        EXPECT_EQ(run(image, 5), (std::vector<int>{2})) << "no frame moves on";
        if (hide)
            image.close();
    }
}

} // namespace
