// The stand-in's native views: ordering among siblings, the content view
// keeping native views at their distance from the top when the window's
// height changes, the window taking its views out when it goes, and
// drawing with subviews clipped to their superview.
#include <gtest/gtest.h>

#include <vector>

#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/window_view_standin.h"

namespace {

using Views = std::vector<KvStandinNativeView *>;

TEST(MacWindowViews, SubviewsGoOnTopOrBelowASiblingOnly) {
    KvStandinNativeView *parent = KvStandinNativeViewCreate({0, 0, 50, 50});
    KvStandinNativeView *a = KvStandinNativeViewCreate({0, 0, 5, 5});
    KvStandinNativeView *b = KvStandinNativeViewCreate({0, 0, 5, 5});
    KvStandinNativeView *c = KvStandinNativeViewCreate({0, 0, 5, 5});
    KvStandinNativeView *stranger = KvStandinNativeViewCreate({0, 0, 5, 5});
    KvStandinNativeViewAddSubview(parent, a);
    KvStandinNativeViewAddSubview(parent, b, a);
    EXPECT_EQ(KvStandinNativeViewGetSubviews(parent), (Views{b, a}));
    // Relative to a view that is not a sibling: on top.
    KvStandinNativeViewAddSubview(parent, c, stranger);
    EXPECT_EQ(KvStandinNativeViewGetSubviews(parent), (Views{b, a, c}));
    // Moving within the same superview keeps one entry.
    KvStandinNativeViewAddSubview(parent, b);
    EXPECT_EQ(KvStandinNativeViewGetSubviews(parent), (Views{a, c, b}));
    // A view never goes inside itself.
    KvStandinNativeViewAddSubview(a, parent);
    EXPECT_EQ(KvStandinNativeViewGetSuperview(parent), nullptr);
    for (KvStandinNativeView *view : {a, b, c, stranger})
        KvStandinNativeViewRelease(view);
    // The superview still holds a, b and c; its release frees them.
    EXPECT_EQ(KvStandinNativeViewGetSubviews(parent).size(), 3u);
    KvStandinNativeViewRelease(parent);
}

TEST(MacWindowViews, TheContentViewFollowsTheWindow) {
    uint32_t window = KvStandinWindowCreate({0, 0, 100, 80});
    KvStandinNativeView *content = KvStandinWindowGetContentView(window);
    ASSERT_NE(content, nullptr);
    KvStandinNativeView *native = KvStandinNativeViewCreate({10, 50, 20, 20});
    KvStandinNativeView *plain = KvStandinNativeViewCreate({10, 50, 20, 20});
    KvStandinNativeViewSetNativeViewId(native, 1004);
    KvStandinNativeViewAddSubview(content, native);
    KvStandinNativeViewAddSubview(content, plain);

    ASSERT_TRUE(KvStandinWindowSetContentFrame(window, {0, 0, 120, 100}));
    EXPECT_EQ(KvStandinNativeViewGetFrame(content).height, 100);
    EXPECT_EQ(KvStandinNativeViewGetFrame(native).y, 70);
    EXPECT_EQ(KvStandinNativeViewGetFrame(plain).y, 50);

    KvStandinWindowDestroy(window);
    EXPECT_EQ(KvStandinNativeViewGetSuperview(native), nullptr);
    EXPECT_EQ(KvStandinNativeViewGetWindow(native), 0u);
    EXPECT_EQ(KvStandinWindowGetContentView(window), nullptr);
    KvStandinNativeViewRelease(native);
    KvStandinNativeViewRelease(plain);
}

TEST(MacWindowViews, SubviewsDrawInsideTheirSuperview) {
    KvStandinNativeView *outer = KvStandinNativeViewCreate({0, 0, 4, 4});
    KvStandinNativeView *inner = KvStandinNativeViewCreate({2, 0, 4, 4});
    KvStandinNativeViewSetFillColor(outer, 0xFF0000FF);
    // Half transparent red over the blue.
    KvStandinNativeViewSetFillColor(inner, 0x80800000);
    KvStandinNativeViewAddSubview(outer, inner);
    std::vector<uint32_t> pixels(6 * 4, 0);
    KvGRaster raster{kKvGRasterFormatPremultipliedARGB, 6, 4, 24, pixels.data()};
    KvStandinNativeViewRender(outer, raster, 1);
    EXPECT_EQ(pixels[0], 0xFF0000FFu);
    EXPECT_EQ(pixels[3], 0xFF80007Fu);
    // Cut at the outer view's right edge.
    EXPECT_EQ(pixels[4], 0u);
    KvStandinNativeViewSetHidden(inner, true);
    KvStandinNativeViewRender(outer, raster, 1);
    EXPECT_EQ(pixels[3], 0xFF0000FFu);
    KvStandinNativeViewRelease(inner);
    KvStandinNativeViewRelease(outer);
}

} // namespace
