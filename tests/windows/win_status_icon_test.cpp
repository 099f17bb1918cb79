// The notification-area icon of halvex-win: the picture of an image object
// at the system's icon size with the tool tip cut to 127 characters, and
// its removal when the icon is set to an id with no image.
#include "platform/windows/standin/win_posix.h"
#include "tests/support/win_engine_test_support.h"

namespace {

const char *const kTrayScript = R"(script "tray"
on keyDown pKey
  if pKey is "a" then setUp
  else takeDown
end keyDown

on setUp
  create image "Tray"
  set the rect of image "Tray" to 0,0,4,4
  put empty into tPixels
  repeat 16
    put numToByte(0) & numToByte(255) & numToByte(0) & numToByte(0) after tPixels
  end repeat
  set the imageData of image "Tray" to tPixels
  repeat 20
    put "0123456789" after tTip
  end repeat
  set the statusIconTooltip to "a" & tTip
  set the statusIcon to the id of image "Tray"
end setUp

on takeDown
  set the statusIcon to 99999
end takeDown
)";

class WinStatusIconTest : public WinEngineTest {};

TEST_F(WinStatusIconTest, AnImagesPictureWithItsTipThenNone) {
    ASSERT_TRUE(start(kTrayScript));
    postKey('A');
    postKey('A', true);
    pump();
    KvStandinTrayIcon tray = KvStandinGetTrayIcon();
    ASSERT_TRUE(tray.present);
    EXPECT_EQ(tray.window, screen().hiddenWindow());
    EXPECT_EQ(tray.callbackMessage, UINT(WM_USER + 1));
    EXPECT_EQ(tray.tip.size(), 127u);
    EXPECT_EQ(KvStandinUtf8FromWide(tray.tip.substr(0, 4)), "a012");
    ASSERT_EQ(tray.iconWidth, uint32_t(GetSystemMetrics(SM_CXICON)));
    ASSERT_EQ(tray.iconHeight, uint32_t(GetSystemMetrics(SM_CYICON)));
    EXPECT_EQ(tray.iconPixels[size_t(tray.iconWidth) * tray.iconHeight / 2], 0xFFFF0000u) << "red, scaled up";
    postKey('B');
    postKey('B', true);
    pump();
    EXPECT_FALSE(KvStandinGetTrayIcon().present) << "no image of that id";
}

} // namespace
