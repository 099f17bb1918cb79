// halvex-win's backdrop: a window over the first display's work area in
// the backdrop colour, whose clicks reach the default stack's card, hidden
// again when the backdrop is set to none.
#include "tests/support/win_engine_test_support.h"

namespace {

// Key a sets the colour and any other key sets none. The two mouse handlers append lines such as
// "down 1" to gLog, which the test compares through log().
const char *const kBackdropScript = R"(script "backdrop"
on keyDown pKey
  if pKey is "a" then set the backdrop to "40,80,120"
  else set the backdrop to none
end keyDown

on mouseDownInBackdrop pButton
  global gLog
  put "down" && pButton & return after gLog
end mouseDownInBackdrop

on mouseUpInBackdrop pButton
  global gLog
  put "up" && pButton & return after gLog
end mouseUpInBackdrop
)";

class WinBackdropTest : public WinEngineTest {
  protected:
    // Pumps after posting, so the script has handled the key by the time this returns and the
    // caller can look at the window straight away.
    void type(WPARAM key) {
        postKey(key);
        postKey(key, true);
        pump();
    }
};

TEST_F(WinBackdropTest, AColouredWindowOverTheWorkAreaTakingClicks) {
    ASSERT_TRUE(start(kBackdropScript));
    type('A');
    HWND backdrop = screen().backdropWindow();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_TRUE(IsWindowVisible(backdrop));
    RECT work{}, placed{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    GetWindowRect(backdrop, &placed);
    EXPECT_EQ(placed.left, work.left);
    EXPECT_EQ(placed.right, work.right);
    EXPECT_LE(placed.bottom, work.bottom);
    // Forces a pending paint to happen now, as the pixels are read directly afterwards.
    UpdateWindow(backdrop);
    const uint32_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(KvStandinWindowStore(backdrop, pixels, width, height));
    ASSERT_GT(width * height, 0u);
    // Reads the middle pixel: 40, 80 and 120 are 0x28, 0x50 and 0x78, under an alpha of 0xFF.
    EXPECT_EQ(pixels[size_t(height / 2) * width + width / 2], 0xFF285078u) << "40,80,120";
    PostMessageW(backdrop, WM_LBUTTONDOWN, 0, 0);
    PostMessageW(backdrop, WM_LBUTTONUP, 0, 0);
    PostMessageW(backdrop, WM_RBUTTONDOWN, 0, 0);
    pump();
    // The left button logs as 1 and the right as 2, which has no "up" line because only its press
    // was posted.
    EXPECT_EQ(log(), "down 1\nup 1\ndown 2\n");
    type('B');
    EXPECT_FALSE(IsWindowVisible(backdrop)) << "none hides it";
}

} // namespace
