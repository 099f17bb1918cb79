// WM_GETMINMAXINFO of a stack window: the stack's minimum and maximum sizes
// plus the frame as the tracking sizes, and a maximised size that the
// maximum width and height bound inside the work area.
#include "platform/windows/engine/win_stack_windows.h"
#include "tests/support/win_engine_test_support.h"

namespace {

// The size, 300 by 200, and the minimum, 120 by 90, are the same for every key; only the maximum
// differs. Key a sets 450 by 350 and any other key sets 65535 both ways. The test subtracts and
// adds these same numbers, so they must change together.
const char *const kLimitsScript = R"(script "limits"
on keyDown pKey
  set the rect of this stack to 100,100,400,300
  set the minWidth of this stack to 120
  set the minHeight of this stack to 90
  if pKey is "a" then
    set the maxWidth of this stack to 450
    set the maxHeight of this stack to 350
  else
    set the maxWidth of this stack to 65535
    set the maxHeight of this stack to 65535
  end if
end keyDown
)";

class WinSizeLimitsTest : public WinEngineTest {
  protected:
    // The pump lets the key handler set the limits before the window is asked for them.
    // SendMessageW returns after the window has answered, and a field it leaves alone reads 0.
    MINMAXINFO limits(WPARAM key) {
        postKey(key);
        postKey(key, true);
        pump();
        MINMAXINFO info{};
        SendMessageW(window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        return info;
    }
};

TEST_F(WinSizeLimitsTest, TrackingSizesAndTheMaximisedSizeAddTheFrame) {
    ASSERT_TRUE(start(kLimitsScript));
    MINMAXINFO bounded = limits('A');
    // The frame's share is worked out from the minimum rather than written down: a tracking width
    // of 136 would mean 16 pixels of frame. The checks below reuse it.
    LONG extraWidth = bounded.ptMinTrackSize.x - 120, extraHeight = bounded.ptMinTrackSize.y - 90;
    EXPECT_GT(extraWidth, 0) << "a document window has a frame";
    EXPECT_GT(extraHeight, extraWidth) << "and a title bar";
    EXPECT_EQ(bounded.ptMaxTrackSize.x, 450 + extraWidth);
    EXPECT_EQ(bounded.ptMaxTrackSize.y, 350 + extraHeight);
    EXPECT_EQ(bounded.ptMaxSize.x, 450 + extraWidth) << "no wider than the maximum width and the frame";
    EXPECT_EQ(bounded.ptMaxSize.y, 350 + extraHeight);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // B takes the script's else branch, and 65535 plus the frame is far beyond the work area, so
    // the work area decides.
    MINMAXINFO open = limits('B');
    EXPECT_EQ(open.ptMaxSize.x, work.right - work.left) << "the work area bounds a large maximum";
    EXPECT_EQ(open.ptMaxSize.y, work.bottom - work.top);
    EXPECT_EQ(open.ptMaxPosition.x, 0);
    EXPECT_EQ(open.ptMaxTrackSize.x, 65535 + extraWidth);
}

} // namespace
