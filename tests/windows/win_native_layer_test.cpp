// halvex-win's native layers: a control's view inside an "OXCONTAINER"
// child of the stack window that shows only the visible part of the
// control, the containers in layer order, visibility and detaching, the
// container going with the layer while the view stays, and the view drawn
// into a context through WM_PRINT.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/native_layer.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/engine/win_native_layer.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "tests/support/win_engine_test_support.h"

namespace {

// Puts plain popup windows into engine buttons as native views and checks the container windows
// made around them. The script creates two overlapping buttons and leaves their ids in globals,
// through which control() finds the objects again. A test then hands a view to setNativeLayer,
// reaches the container as the view's parent, and calls the layer's notifications directly. The
// views stay the test's own: each is taken out with setNativeLayer(nullptr) before it is
// destroyed.
const char *const kScript =
    "script \"natives\"\n"
    "on openStack\n"
    "  global gLow, gTop\n"
    "  create button \"Low\"\n"
    "  set the rect of button \"Low\" to 10,20,60,50\n"
    "  put empty & the id of button \"Low\" into gLow\n"
    "  create button \"Top\"\n"
    "  set the rect of button \"Top\" to 30,30,90,70\n"
    "  put empty & the id of button \"Top\" into gTop\n"
    "end openStack\n";

// Views draw white for WM_PRINT.
LRESULT ViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_PRINT brings the target context in wParam, so the white goes there and not to the view's
    // own window.
    if (message == WM_PRINT) {
        RECT client{};
        GetClientRect(window, &client);
        BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, client.right, client.bottom, nullptr, 0, 0, WHITENESS);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WinNativeLayerTest : public WinEngineTest {
protected:
    void SetUp() override {
        WNDCLASSA view{0, ViewProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "TestView"};
        RegisterClassA(&view);
    }
    // stoul throws when the global holds no number, so openStack must have run first; the tests
    // pump before they call this.
    KvControl *control(const char *name) {
        auto *card = static_cast<KvCard *>(mainStack()->getCurrentCard());
        return card->getChildById(uint32_t(std::stoul(ScriptGlobalText(name))), kKvObjectTypeAnyControl, 0);
    }
    static HWND newView() {
        return CreateWindowExA(0, "TestView", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
    static HWND containerOf(KvControl *control) { return GetParent(static_cast<HWND>(control->getNativeView())); }
    static RECT rectOf(HWND window) {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }
    // A larger depth lies further down. A window that is not listed gets the list's size.
    static size_t depthOf(HWND window) {
        std::vector<HWND> order = KvStandinWindowsInZOrder();
        return size_t(std::find(order.begin(), order.end(), window) - order.begin());
    }
};

void ExpectRect(const RECT &rect, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

TEST_F(WinNativeLayerTest, TheContainerShowsTheVisiblePartOfAFullSizeView) {
    ASSERT_TRUE(start(kScript));
    pump();
    KvControl *low = control("gLow");
    ASSERT_NE(low, nullptr);
    HWND view = newView();
    ASSERT_TRUE(low->setNativeLayer(view));
    HWND container = containerOf(low);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(GetParent(container), window());
    EXPECT_TRUE(IsWindowVisible(view));
    EXPECT_TRUE(IsWindowVisible(container));
    // The container takes the button's rect, 50 by 30. The view's rect counts from its container,
    // so it starts at 0,0.
    ExpectRect(rectOf(container), 10, 20, 60, 50);
    ExpectRect(rectOf(view), 0, 0, 50, 30);

    // Half scrolled out at the top and the left of a group's visible area.
    low->getNativeLayer()->onViewportGeometryChanged(KvRectangle{35, 35, 100, 100});
    // The container now begins at 35,35 and still ends at the button's 60,50. The view keeps its
    // 50 by 30 size and shifts by what was cut off: 10 - 35 = -25 and 20 - 35 = -15.
    ExpectRect(rectOf(container), 35, 35, 60, 50);
    ExpectRect(rectOf(view), -25, -15, 25, 15);

    low->getNativeLayer()->onVisibilityChanged(false);
    EXPECT_FALSE(IsWindowVisible(view));
    EXPECT_FALSE(IsWindowVisible(container));

    low->getNativeLayer()->onDetach();
    EXPECT_EQ(GetParent(view), nullptr);
    EXPECT_EQ(GetParent(container), nullptr);

    // The container goes with the layer; the view is the control's maker's.
    ASSERT_TRUE(low->setNativeLayer(nullptr));
    EXPECT_FALSE(IsWindow(container));
    EXPECT_TRUE(IsWindow(view));
    DestroyWindow(view);
}

TEST_F(WinNativeLayerTest, ContainersKeepTheLayerOrder) {
    ASSERT_TRUE(start(kScript));
    pump();
    KvControl *low = control("gLow"), *top = control("gTop");
    ASSERT_TRUE(low != nullptr && top != nullptr);
    HWND lowView = newView(), topView = newView();
    // The upper control first: the lower one still goes below it.
    ASSERT_TRUE(top->setNativeLayer(topView));
    ASSERT_TRUE(low->setNativeLayer(lowView));
    // One deeper means directly below, with no other window between the two.
    EXPECT_EQ(depthOf(containerOf(low)), depthOf(containerOf(top)) + 1);
    // The upper one restacked with none above stays on top.
    top->layerRelayered();
    EXPECT_LT(depthOf(containerOf(top)), depthOf(containerOf(low)));
    low->layerRelayered();
    EXPECT_EQ(depthOf(containerOf(low)), depthOf(containerOf(top)) + 1);
    ASSERT_TRUE(low->setNativeLayer(nullptr));
    ASSERT_TRUE(top->setNativeLayer(nullptr));
    DestroyWindow(lowView);
    DestroyWindow(topView);
}

TEST_F(WinNativeLayerTest, PaintingDrawsWhatTheViewPrintsOpaque) {
    ASSERT_TRUE(start(kScript));
    pump();
    KvControl *top = control("gTop");
    ASSERT_NE(top, nullptr);
    HWND view = newView();
    ASSERT_TRUE(top->setNativeLayer(view));
    KvGContextRef context = nullptr;
    ASSERT_TRUE(KvGContextCreate(80, 50, true, &context));
    top->getNativeLayer()->onPaint(context);
    auto *pixels = static_cast<uint32_t *>(KvGContextGetPixelPointer(context));
    // The row length comes from the context, as rows may be longer than 80 pixels.
    size_t row = KvGContextGetRowBytes(context) / 4;
    // The button's rect 30,30,90,70 makes the view 60 by 40, so its last pixel is column 59 of row
    // 39. Column 60 and row 40 lie outside and must still be 0, which shows that the white does
    // not spill over.
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[39 * row + 59], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[39 * row + 60], 0u);
    EXPECT_EQ(pixels[40 * row], 0u);
    KvGContextRelease(context);
    ASSERT_TRUE(top->setNativeLayer(nullptr));
    DestroyWindow(view);
}

} // namespace
