// Palettes follow the application's activation: with hidePalettes set
// their windows hide when it is deactivated and come back when it is
// activated; without it they stay.
#include "tests/support/win_engine_test_support.h"

namespace {

// Drives the engine with key presses and activation messages and watches the palette's window. Key
// A turns hidePalettes on and key B turns it off. Whichever comes first also creates the palette,
// so the second press changes just the property and must find the same window. The helpers pump
// the message queue before they look or return, so the checks see the finished state.
const char *const kPaletteScript = R"(script "palettes"
on keyDown pKey
  if pKey is "a" then set the hidePalettes to true
  else set the hidePalettes to false
  if there is not a stack "Tools" then
    create stack "Tools"
    palette stack "Tools"
  end if
end keyDown
)";

class WinHidePalettesTest : public WinEngineTest {
  protected:
    HWND paletteAfterKey(WPARAM key) {
        postKey(key);
        postKey(key, true);
        pump();
        // The stacks are walked as a ring: the head is looked at first, and meeting it again means
        // that no stack is a palette.
        for (KvObject *stack = g_dispatcher->getStacks();;) {
            if (static_cast<KvStack *>(stack)->getWindowMode() == kKvStackModePalette)
                return reinterpret_cast<HWND>(static_cast<KvStack *>(stack)->getWindow());
            stack = static_cast<KvObject *>(stack->Next());
            if (stack == g_dispatcher->getStacks())
                return nullptr;
        }
    }
    void activate(bool active) {
        post(WM_ACTIVATEAPP, active ? 1 : 0);
        pump();
    }
};

TEST_F(WinHidePalettesTest, PalettesHideWithTheApplicationOnlyWhenAsked) {
    ASSERT_TRUE(start(kPaletteScript));
    screen().input().applicationActive = true;
    HWND palette = paletteAfterKey('A');
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(IsWindowVisible(palette));
    activate(false);
    EXPECT_FALSE(IsWindowVisible(palette)) << "hidden with the application";
    activate(true);
    EXPECT_TRUE(IsWindowVisible(palette)) << "back with it";
    EXPECT_EQ(paletteAfterKey('B'), palette);
    activate(false);
    EXPECT_TRUE(IsWindowVisible(palette)) << "hidePalettes off: it stays";
}

} // namespace
