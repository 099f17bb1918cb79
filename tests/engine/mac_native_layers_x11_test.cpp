// A native view shown on an X server: over an Xvfb of its own, the stack
// window's X window shows the view's pixels over the card where the control
// is, and the card again once the view is hidden. Skipped without Xvfb.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/native_layer.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card.h"
#include "platform/macos/standin/window_view_standin.h"
#include "tests/support/private_xvfb.h"
#include "tests/support/window_event_support.h"

namespace {

const char *const kScript =
    "script \"natives\"\n"
    "on openStack\n"
    "  global gLow\n"
    "  create button \"Low\"\n"
    "  set the rect of button \"Low\" to 10,20,60,50\n"
    "  put empty & the id of button \"Low\" into gLow\n"
    "end openStack\n";

class MacNativeLayersX11Test : public EngineWindowTest {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "no Xvfb";
        const char *failure = nullptr;
        ASSERT_TRUE(KvPrivateXvfbStart("640x480x24", m_server, failure)) << failure;
    }
    void TearDown() override {
        EngineWindowTest::TearDown();
        unsetenv("DISPLAY");
        KvPrivateXvfbStop(m_server);
    }
    // The pixel at the point of the shown window of the size, 0 when none.
    uint32_t shownPixel(Display *display, const KvRectangle &size, int x, int y) {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        uint32_t pixel = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
                attributes.width != int(size.width) || attributes.height != int(size.height))
                continue;
            XImage *image = XGetImage(display, children[i], x, y, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
                XDestroyImage(image);
            }
        }
        XFree(children);
        return pixel;
    }

    KvPrivateXvfb m_server;
};

TEST_F(MacNativeLayersX11Test, TheWindowShowsTheViewOverTheCard) {
    ASSERT_TRUE(start(kScript));
    pump();
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    // The fixture's stacks open without being shown.
    g_screen->openWindow(KvWindowId(window), false);
    pump();
    auto *current = static_cast<KvCard *>(mainStack()->getCurrentCard());
    KvControl *low = current->getChildById(uint32_t(std::stoul(global("gLow"))), kKvObjectTypeAnyControl, 0);
    ASSERT_NE(low, nullptr);
    KvRectangle frame;
    ASSERT_TRUE(KvStandinWindowGetContentFrame(window, frame));
    Display *display = XOpenDisplay(m_server.display.c_str());
    ASSERT_NE(display, nullptr);
    // The button, and the card beside it.
    uint32_t button = shownPixel(display, frame, 30, 30), beside = shownPixel(display, frame, 65, 30);
    EXPECT_NE(button, 0xFF0000u);

    KvStandinNativeView *view = KvStandinNativeViewCreate({0, 0, 0, 0});
    KvStandinNativeViewSetFillColor(view, 0xFFFF0000);
    ASSERT_TRUE(low->setNativeLayer(view));
    pump();
    EXPECT_EQ(shownPixel(display, frame, 30, 30), 0xFF0000u);
    EXPECT_EQ(shownPixel(display, frame, 65, 30), beside);
    low->getNativeLayer()->onVisibilityChanged(false);
    pump();
    EXPECT_EQ(shownPixel(display, frame, 30, 30), button);
    XCloseDisplay(display);
    ASSERT_TRUE(low->setNativeLayer(nullptr));
    KvStandinNativeViewRelease(view);
}

} // namespace
