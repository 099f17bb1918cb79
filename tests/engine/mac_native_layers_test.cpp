// halvex-mac's native layers: controls' views in the stack window's content
// view (or their group's container), at the control's place from the
// bottom, in layer order, hidden with the control, drawn over the window's
// store and into a context; and the key focus moving between native views.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/native_layer.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "graphics/kv_g_context.h"
#include "platform/macos/engine/mac_native_layer.h"
#include "platform/macos/standin/window_view_standin.h"
#include "tests/support/window_event_support.h"

namespace {

const char *const kScript =
    "script \"natives\"\n"
    "on openStack\n"
    "  global gLow, gTop, gInside\n"
    "  set the rect of this stack to 100,100,300,250\n"
    "  create button \"Low\"\n"
    "  set the rect of button \"Low\" to 10,20,60,50\n"
    "  put empty & the id of button \"Low\" into gLow\n"
    "  create button \"Top\"\n"
    "  set the rect of button \"Top\" to 30,30,90,70\n"
    "  put empty & the id of button \"Top\" into gTop\n"
    "  create button \"Inside\"\n"
    "  set the rect of button \"Inside\" to 20,80,70,120\n"
    "  put empty & the id of button \"Inside\" into gInside\n"
    "  group button \"Inside\"\n"
    "end openStack\n"
    "on keyDown\n"
    "  hide button \"Low\"\n"
    "  set the rect of button \"Top\" to 40,30,100,70\n"
    "end keyDown\n";

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

struct ViewRelease {
    void operator()(KvStandinNativeView *view) const { KvStandinNativeViewRelease(view); }
};
using ViewHolder = std::unique_ptr<KvStandinNativeView, ViewRelease>;

class MacNativeLayersTest : public EngineWindowTest {
protected:
    KvControl *control(const char *global) {
        auto *card = static_cast<KvCard *>(mainStack()->getCurrentCard());
        return card->getChildById(uint32_t(std::stoul(this->global(global))), kKvObjectTypeAnyControl, 0);
    }
    static ViewHolder view(uint32_t fill) {
        ViewHolder made(KvStandinNativeViewCreate(KvRectangle{0, 0, 0, 0}));
        KvStandinNativeViewSetFillColor(made.get(), fill);
        return made;
    }
    static void expectFrame(KvStandinNativeView *view, KvRectangle expected) {
        KvRectangle frame = KvStandinNativeViewGetFrame(view);
        EXPECT_EQ(frame.x, expected.x);
        EXPECT_EQ(frame.y, expected.y);
        EXPECT_EQ(frame.width, expected.width);
        EXPECT_EQ(frame.height, expected.height);
    }
    // The window's views over a white store, at a point of the card.
    static uint32_t shownAt(uint32_t window, int32_t x, int32_t y) {
        std::vector<uint32_t> pixels(200 * 150, 0xFFFFFFFF);
        KvGRaster raster{kKvGRasterFormatPremultipliedARGB, 200, 150, 800, pixels.data()};
        KvStandinWindowComposeViews(window, raster, KvGIntegerRectangle{0, 0, 200, 150});
        return pixels[size_t(y) * 200 + x];
    }
};

TEST_F(MacNativeLayersTest, ViewsSitAtTheirControlsInLayerOrderAndFollowThem) {
    ASSERT_TRUE(start(kScript));
    pump();
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    KvStandinNativeView *content = KvStandinWindowGetContentView(window);
    ASSERT_NE(content, nullptr);
    KvControl *low = control("gLow"), *top = control("gTop"), *inside = control("gInside");
    ASSERT_TRUE(low != nullptr && top != nullptr && inside != nullptr);
    KvGroup *group = KvAsGroup(inside->getOwner());
    ASSERT_NE(group, nullptr);

    ViewHolder lowView = view(kRed), topView = view(kGreen), insideView = view(kBlue);
    // The upper control's view first: the lower one still goes below it.
    ASSERT_TRUE(top->setNativeLayer(topView.get()));
    ASSERT_TRUE(low->setNativeLayer(lowView.get()));
    EXPECT_EQ(KvStandinNativeViewGetSubviews(content),
              (std::vector<KvStandinNativeView *>{lowView.get(), topView.get()}));
    // From the bottom of the 150-point card.
    expectFrame(lowView.get(), {10, 100, 50, 30});
    expectFrame(topView.get(), {30, 80, 60, 40});

    // A control in a group goes into the group's container, which sits at
    // the group's place, above the others (the group is the top layer).
    ASSERT_TRUE(inside->setNativeLayer(insideView.get()));
    ASSERT_NE(group->getNativeLayer(), nullptr);
    auto *container = static_cast<KvStandinNativeView *>(group->getNativeView());
    EXPECT_EQ(KvStandinNativeViewGetSubviews(content),
              (std::vector<KvStandinNativeView *>{lowView.get(), topView.get(), container}));
    EXPECT_EQ(KvStandinNativeViewGetSubviews(container), std::vector<KvStandinNativeView *>{insideView.get()});
    KvRectangle box = group->getRect();
    expectFrame(container, {box.x, int16_t(150 - box.y - box.height), box.width, box.height});
    expectFrame(insideView.get(), {int16_t(20 - box.x), int16_t(box.height - (80 - box.y) - 40), 50, 40});

    EXPECT_EQ(shownAt(window, 12, 22), kRed);
    EXPECT_EQ(shownAt(window, 35, 35), kGreen);
    EXPECT_EQ(shownAt(window, 25, 85), kBlue);
    EXPECT_EQ(shownAt(window, 150, 140), 0xFFFFFFFFu);

    postKeyPress(window, "a", kMacKeyA);
    pump();
    EXPECT_TRUE(KvStandinNativeViewIsHidden(lowView.get()));
    expectFrame(topView.get(), {40, 80, 60, 40});
    EXPECT_EQ(shownAt(window, 12, 22), 0xFFFFFFFFu);
    EXPECT_EQ(shownAt(window, 35, 35), 0xFFFFFFFFu);
    EXPECT_EQ(shownAt(window, 45, 35), kGreen);

    // The control's layer going takes its view out of the window.
    ASSERT_TRUE(top->setNativeLayer(nullptr));
    EXPECT_EQ(KvStandinNativeViewGetSuperview(topView.get()), nullptr);
}

TEST_F(MacNativeLayersTest, PaintingRendersTheViewAtItsCurrentSize) {
    ASSERT_TRUE(start(kScript));
    pump();
    KvControl *top = control("gTop");
    ASSERT_NE(top, nullptr);
    ViewHolder topView = view(kGreen), inner = view(kBlue);
    KvStandinNativeViewAddSubview(topView.get(), inner.get());
    KvStandinNativeViewSetFrame(inner.get(), {0, 0, 10, 10});
    ASSERT_TRUE(top->setNativeLayer(topView.get()));

    auto painted = [&](uint32_t x, uint32_t y) {
        KvGContextRef context = nullptr;
        EXPECT_TRUE(KvGContextCreate(120, 80, true, &context));
        top->getNativeLayer()->onPaint(context);
        auto *pixels = static_cast<uint32_t *>(KvGContextGetPixelPointer(context));
        uint32_t pixel = pixels[size_t(y) * (KvGContextGetRowBytes(context) / 4) + x];
        KvGContextRelease(context);
        return pixel;
    };
    // 60 x 40 green, its subview blue in the bottom-left corner.
    EXPECT_EQ(painted(5, 5), kGreen);
    EXPECT_EQ(painted(5, 35), kBlue);
    EXPECT_EQ(painted(65, 5), 0u);
    // A bigger control paints at its new size.
    top->setRect(KvRectangle{30, 30, 100, 60});
    top->layerGeometryChanged();
    EXPECT_EQ(painted(95, 5), kGreen);
    EXPECT_EQ(painted(5, 55), kBlue);
}

TEST_F(MacNativeLayersTest, TheFocusMovesBetweenNativeViewsByTheirIds) {
    ASSERT_TRUE(start(kScript));
    pump();
    uint32_t window = windowOf(mainStack());
    KvControl *low = control("gLow"), *top = control("gTop");
    ASSERT_TRUE(low != nullptr && top != nullptr);
    ViewHolder lowView = view(kRed), topWrapper = view(kGreen), topInner = view(kBlue);
    KvStandinNativeViewAddSubview(topWrapper.get(), topInner.get());
    KvStandinNativeViewSetAcceptsFocus(lowView.get(), true);
    KvStandinNativeViewSetAcceptsFocus(topInner.get(), true);
    KvStandinNativeViewSetNativeViewId(lowView.get(), low->getId());
    KvStandinNativeViewSetNativeViewId(topWrapper.get(), top->getId());
    ASSERT_TRUE(low->setNativeLayer(lowView.get()));
    ASSERT_TRUE(top->setNativeLayer(topWrapper.get()));

    // A click into a native view reports the nearest id up from the view.
    ASSERT_TRUE(KvStandinWindowMakeFirstResponder(window, topInner.get(), true));
    pump();
    EXPECT_TRUE(top->getStateFlag(kKvObjectStateFocused));
    ASSERT_TRUE(KvStandinWindowMakeFirstResponder(window, lowView.get(), true));
    pump();
    EXPECT_TRUE(low->getStateFlag(kKvObjectStateFocused));
    EXPECT_FALSE(top->getStateFlag(kKvObjectStateFocused));

    // The engine's switch reports nothing back; a wrapper that takes no
    // focus hands it to its inner view.
    KvPlatformSwitchFocusToView(KvWindowId(window), top->getId());
    EXPECT_EQ(KvStandinWindowGetFirstResponder(window), topInner.get());
    EXPECT_EQ(KvStandinWindowPendingEventCount(), 0u);
    KvPlatformSwitchFocusToView(KvWindowId(window), low->getId());
    EXPECT_EQ(KvStandinWindowGetFirstResponder(window), lowView.get());
    KvPlatformSwitchFocusToView(KvWindowId(window), 0);
    EXPECT_EQ(KvStandinWindowGetFirstResponder(window), nullptr);
    // A view leaving the window gives the focus back to the window.
    KvPlatformSwitchFocusToView(KvWindowId(window), low->getId());
    ASSERT_TRUE(low->setNativeLayer(nullptr));
    EXPECT_EQ(KvStandinWindowGetFirstResponder(window), nullptr);
}

} // namespace
