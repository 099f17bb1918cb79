// A web-view browser's view as a control's native layer: it sits at the
// control's place in the stack window, follows its rectangle and
// visibility, and shows white over the card.
#include <vector>

#include "browser/core/browser.h"
#include "engine/core/native_layer.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card.h"
#include "platform/macos/entry/mac_browser_factories.h"
#include "platform/macos/standin/window_view_standin.h"
#include "tests/support/window_event_support.h"

namespace {

// Builds a real browser through the "WebView" factory, hands its native view to a button and
// checks where that view ends up and what it paints. The script makes the button on openStack and
// leaves its id in gHost, which is how the test finds the control. A posted key press then moves
// and hides the button from keyDown, so the second round of checks sees changes made by script
// rather than by direct calls. The fixture owns the browser and takes it down before the library
// and the window test base.
const char *const kScript =
    "script \"browser layer\"\n"
    "on openStack\n"
    "  global gHost\n"
    "  set the rect of this stack to 100,100,300,250\n"
    "  set the backgroundColor of this stack to 0,0,255\n"
    "  create button \"Host\"\n"
    "  set the rect of button \"Host\" to 10,20,110,70\n"
    "  put empty & the id of button \"Host\" into gHost\n"
    "end openStack\n"
    "on keyDown\n"
    "  set the rect of button \"Host\" to 20,30,120,80\n"
    "  hide button \"Host\"\n"
    "end keyDown\n";

class MacWebViewLayerTest : public EngineWindowTest {
protected:
    // Runs even when an assertion ends the test early, so the browser may still be null here. The
    // order matters: the browser goes while its library is still up, and the factory table is
    // emptied only after the library is finalized.
    void TearDown() override {
        if (m_browser != nullptr)
            KvBrowserRelease(m_browser);
        KvBrowserLibraryFinalize();
        KvBrowserFactoryTableInstall(nullptr);
        EngineWindowTest::TearDown();
    }
    static void expectFrame(KvStandinNativeView *view, KvRectangle expected) {
        KvRectangle frame = KvStandinNativeViewGetFrame(view);
        EXPECT_EQ(frame.x, expected.x);
        EXPECT_EQ(frame.y, expected.y);
        EXPECT_EQ(frame.width, expected.width);
        EXPECT_EQ(frame.height, expected.height);
    }
    // The window's views over a black store, at a point of the card.
    static uint32_t shownAt(uint32_t window, int32_t x, int32_t y) {
        std::vector<uint32_t> pixels(200 * 150, 0xFF000000);
        // The raster borrows the vector's memory. A row is 200 pixels of 4 bytes, hence 800, and
        // the size matches the stack's rect of 100,100,300,250.
        KvGRaster raster{kKvGRasterFormatPremultipliedARGB, 200, 150, 800, pixels.data()};
        KvStandinWindowComposeViews(window, raster, KvGIntegerRectangle{0, 0, 200, 150});
        // Rows run from the top, so (15, 25) is index 25 * 200 + 15 = 5015. Black means that no
        // view painted there, since the card's own blue is never drawn into this store.
        return pixels[size_t(y) * 200 + x];
    }

    KvBrowserRef m_browser = nullptr;
};

TEST_F(MacWebViewLayerTest, TheWebViewFollowsItsControlAndShowsWhite) {
    ASSERT_TRUE(start(kScript));
    pump();
    KvMacBrowserFactoriesInstall();
    KvBrowserFactoryRef factory = nullptr;
    ASSERT_TRUE(KvBrowserFactoryGet("WebView", &factory));
    ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, nullptr, &m_browser));
    auto *view = static_cast<KvStandinNativeView *>(KvBrowserGetNativeLayer(m_browser));
    ASSERT_NE(view, nullptr);

    uint32_t window = windowOf(mainStack());
    auto *card = static_cast<KvCard *>(mainStack()->getCurrentCard());
    KvControl *host = card->getChildById(uint32_t(std::stoul(global("gHost"))), kKvObjectTypeAnyControl, 0);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->setNativeLayer(view));
    EXPECT_EQ(KvStandinNativeViewGetSuperview(view), KvStandinWindowGetContentView(window));
    EXPECT_FALSE(KvStandinNativeViewIsHidden(view));
    // From the bottom of the 150-point card.
    expectFrame(view, {10, 80, 100, 50});
    EXPECT_EQ(shownAt(window, 15, 25), 0xFFFFFFFFu);
    EXPECT_EQ(shownAt(window, 150, 140), 0xFF000000u);

    postKeyPress(window, "a", kMacKeyA);
    pump();
    // The new rect ends at 80 from the top, so the view's y is 150 - 80 = 70. The frame is updated
    // even though the same handler also hides the button.
    expectFrame(view, {20, 70, 100, 50});
    EXPECT_TRUE(KvStandinNativeViewIsHidden(view));
    EXPECT_EQ(shownAt(window, 25, 35), 0xFF000000u);
    // Detaches the view while the browser still exists, because TearDown releases the browser
    // afterwards.
    ASSERT_TRUE(host->setNativeLayer(nullptr));
}

} // namespace
