// The look of a stack's window: its style and widgets from the stack's mode
// and decorations, and the opacity, modified mark and ignoring of the mouse
// that the stack's settings give its stand-in window.
#include <gtest/gtest.h>

#include "engine/objects/stacks/screen_redraw.h"
#include "platform/macos/engine/mac_window_look.h"
#include "tests/support/window_event_support.h"

namespace {

TEST(MacWindowLook, StyleAndWidgetsFollowTheModeAndTheDecorations) {
    struct Case {
        const char *what;
        // In order: the mode, whether decorations were set on the stack, the decoration bits,
        // whether it can be resized, whether it is shaped, and whether palettes hide. The rows
        // below fill it by position, so a reordered struct would silently change their meaning.
        KvMacWindowLookInput input;
        int32_t style;
        // title, close, minimise, zoom, resize
        bool widgets[5];
        // In these rows the shadow is lost only with bit 0x80, as in 0x09F, and live resizing
        // holds only with bit 0x200, as in 0x21F.
        bool shadow, liveResizing, hideWhenInactive;
    };
    const uint16_t kDefault = 0x21F;
    // Rows that pass false for the second field expect widgets chosen by the mode, whatever the
    // bits say: a palette and a modal dialog both carry 0x21F yet differ in their boxes. Rows that
    // pass true show the bits at work, within the limits of the mode: 0x01F on mode 5 still gives
    // no close or zoom box.
    const Case cases[] = {
        {"a document", {1, false, kDefault, true, false, false}, 1, {1, 1, 1, 1, 1}, true, true, false},
        {"a fixed-size document", {3, false, kDefault, false, false, false}, 1, {1, 1, 1, 1, 0}, true, true, false},
        {"a palette", {4, false, kDefault, true, false, false}, 2, {1, 1, 0, 0, 1}, true, true, false},
        {"a palette while palettes hide", {4, false, kDefault, true, false, true}, 2, {1, 1, 0, 0, 1}, true, true,
         true},
        {"a drawer is a palette", {13, false, kDefault, false, false, false}, 2, {1, 1, 0, 0, 0}, true, true, false},
        {"a modal dialog", {5, false, kDefault, true, false, false}, 3, {1, 0, 0, 0, 1}, true, true, false},
        {"a sheet", {6, false, kDefault, true, false, false}, 3, {1, 0, 0, 0, 1}, true, true, false},
        {"a pulldown menu", {7, false, kDefault, true, false, false}, 5, {0, 0, 0, 0, 0}, true, true, false},
        {"a combo box's list", {11, false, kDefault, true, false, false}, 5, {0, 0, 0, 0, 0}, true, true, false},
        {"a tooltip", {14, false, kDefault, true, false, false}, 6, {0, 0, 0, 0, 0}, true, true, false},
        {"the utility bit", {3, true, 0x11F, true, false, false}, 4, {1, 1, 0, 1, 1}, true, false, false},
        {"a title bar only", {1, true, 0x001, true, false, false}, 1, {1, 0, 0, 0, 1}, true, false, false},
        {"no decorations", {1, true, 0x000, true, false, false}, 1, {0, 0, 0, 0, 0}, true, false, false},
        {"no shadow", {1, true, 0x09F, false, false, false}, 1, {1, 1, 1, 1, 0}, false, false, false},
        {"a dialog never zooms or closes", {5, true, 0x01F, true, false, false}, 3, {1, 0, 0, 0, 1}, true, false,
         false},
        {"a shaped window has no widgets", {1, true, 0x21F, true, true, false}, 1, {0, 0, 0, 0, 0}, true, true,
         false},
    };
    for (const Case &c : cases) {
        // Names the failing row, as the expectations in the loop are shared by every case.
        SCOPED_TRACE(c.what);
        KvStandinWindowLook look = KvMacWindowLookFor(c.input);
        EXPECT_EQ(look.style, c.style);
        bool widgets[5] = {look.titleBar, look.closeBox, look.minimiseBox, look.zoomBox, look.resizeBox};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(widgets[i], c.widgets[i]) << "widget " << i;
        EXPECT_EQ(look.shadow, c.shadow);
        EXPECT_EQ(look.liveResizing, c.liveResizing);
        EXPECT_EQ(look.hideWhenInactive, c.hideWhenInactive);
    }
}

// The settings sit in their own handler, called from keyDown, so the test can read the window's
// untouched look first and the changed one after a key press.
const char kScript[] =
    "script \"Looks\"\n"
    "on setLook\n"
    "  show this stack\n"
    "  set the blendLevel of this stack to 40\n"
    "  set the modifiedMark of this stack to true\n"
    "  set the ignoreMouseEvents of this stack to true\n"
    "end setLook\n"
    "on keyDown\n  setLook\nend keyDown\n";

class MacWindowLookTest : public EngineWindowTest {};

TEST_F(MacWindowLookTest, TheStacksSettingsReachItsWindow) {
    ASSERT_TRUE(start(kScript));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    KvStandinWindowLook look;
    ASSERT_TRUE(KvStandinWindowGetLook(window, look));
    // The starting values matter: without them the later checks could pass on a window that had
    // these settings from the outset.
    EXPECT_EQ(look.style, 1);
    EXPECT_FLOAT_EQ(look.opacity, 1.0f);
    EXPECT_FALSE(look.modifiedMark);
    EXPECT_FALSE(look.ignoreMouse);

    postKeyPress(window, "a", kMacKeyA);
    pump();
    // The opacity follows at the next redraw.
    KvRedrawUpdateAllStacks();
    ASSERT_TRUE(KvStandinWindowGetLook(window, look));
    // 60 percent opaque, in the 8 bits a window's alpha has.
    EXPECT_FLOAT_EQ(look.opacity, 153.0f / 255);
    EXPECT_TRUE(look.modifiedMark);
    EXPECT_TRUE(look.ignoreMouse);
    EXPECT_EQ(look.style, 1);
    // The mouse goes through it.
    KvRectangle frame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(window, frame));
    // One pixel inside the content's top left corner, where the window would otherwise be hit. The
    // 0 stands for no window at that point.
    EXPECT_EQ(KvStandinWindowAtPoint(KvPoint{int16_t(frame.x + 1), int16_t(frame.y + 1)}), 0u);
}

} // namespace
