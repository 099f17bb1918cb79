/*
 * Checks when a native layer passes changes on to its platform hooks and when it holds them back.
 * RecordingLayer logs each hook call, and the tests send the layer events and compare the log.
 * Geometry given to a hidden layer is kept, and reaches the hooks together with the viewport when
 * the layer is shown, is painted, or becomes able to render again. The tests set the tool on the
 * control double as well as telling the layer about it.
 */
#include "engine/core/native_layer.h"

#include <gtest/gtest.h>

#include "tests/support/wait_test_support.h"

namespace {

// Logs every platform call.
class RecordingLayer : public KvNativeLayer {
public:
    explicit RecordingLayer(KvObject *control) : KvNativeLayer(control) {}
    std::vector<std::string> calls;
    void *getNativeView() override { return nullptr; }

protected:
    void doAttach() override { calls.push_back("attach"); }
    void doDetach() override { calls.push_back("detach"); }
    bool doPaint(void *) override { return calls.push_back("paint"), true; }
    bool doSetVisible(bool visible) override { return calls.push_back(visible ? "show" : "hide"), true; }
    bool doSetGeometry(const KvRectangle &rect) override {
        return calls.push_back("geometry " + std::to_string(rect.x)), true;
    }
    bool doSetViewportGeometry(const KvRectangle &rect) override {
        return calls.push_back("viewport " + std::to_string(rect.x)), true;
    }
    bool doRelayer() override { return calls.push_back("relayer"), true; }
};

std::string Joined(const std::vector<std::string> &calls) {
    std::string text;
    for (const std::string &call : calls)
        text += call + ";";
    return text;
}

KvRectangle At(int16_t x) {
    return KvRectangle{x, 0, 10, 10};
}

TEST(NativeLayerTest, HiddenLayerAppliesOnlyTheLastGeometryWhenShown) {
    RecordingObject control;
    RecordingLayer layer(&control);
    // Choosing the tool logs nothing here, as the layer has not been made visible yet.
    layer.onToolChanged(1);
    layer.onGeometryChanged(At(1));
    layer.onGeometryChanged(At(2));
    layer.onGeometryChanged(At(3));
    EXPECT_EQ(Joined(layer.calls), "");
    layer.onVisibilityChanged(true);
    // Of the three positions only the last, 3, is applied, and it goes in before the layer is
    // shown so that it does not appear in an old place.
    EXPECT_EQ(Joined(layer.calls), "viewport 0;geometry 3;show;");
    layer.calls.clear();
    layer.onGeometryChanged(At(4));
    // A layer on show passes geometry straight on, without repeating the viewport.
    EXPECT_EQ(Joined(layer.calls), "geometry 4;");
}

TEST(NativeLayerTest, PointerToolHidesAndBrowseShowsAgain) {
    RecordingObject control;
    RecordingLayer layer(&control);
    layer.onToolChanged(1);
    layer.onVisibilityChanged(true);
    layer.onGeometryChanged(At(5));
    layer.calls.clear();
    control.tool = 16;
    layer.onToolChanged(16);
    control.tool = 1;
    layer.onToolChanged(1);
    EXPECT_EQ(Joined(layer.calls), "hide;show;");
    // The control's log is not cleared with the layer's, so these redraws count from the start of
    // the test.
    EXPECT_EQ(control.joined(), "redraw;redraw;redraw;");
    // Sends the last known geometry again although nothing has moved.
    layer.refreshGeometry();
    EXPECT_EQ(layer.calls.back(), "geometry 5");
}

TEST(NativeLayerTest, UnrenderableHiddenLayerDefersUntilPainted) {
    RecordingObject control;
    RecordingLayer layer(&control);
    layer.onToolChanged(1);
    layer.onVisibilityChanged(true);
    layer.setCanRenderToContext(false);
    layer.onVisibilityChanged(false);
    layer.calls.clear();
    layer.onGeometryChanged(At(7));
    EXPECT_EQ(Joined(layer.calls), "");
    // Painting while unable to render keeps holding it back.
    layer.onPaint(nullptr);
    EXPECT_EQ(Joined(layer.calls), "paint;");
    layer.setCanRenderToContext(true);
    // The paint is left over from before. Being able to render again releases the held geometry
    // first and then hides the layer.
    EXPECT_EQ(Joined(layer.calls), "paint;viewport 0;geometry 7;hide;");
}

TEST(NativeLayerTest, PaintingAHiddenRenderableLayerAppliesDeferredGeometry) {
    RecordingObject control;
    RecordingLayer layer(&control);
    // A new layer starts hidden and able to render, so this geometry is held until the paint.
    layer.onGeometryChanged(At(9));
    layer.onPaint(nullptr);
    // The deferred geometry comes before the paint, so the layer is drawn where it now belongs.
    EXPECT_EQ(Joined(layer.calls), "viewport 0;geometry 9;paint;");
    layer.onAttach();
    EXPECT_TRUE(layer.isAttached());
    layer.onLayerChanged();
    layer.onDetach();
    EXPECT_FALSE(layer.isAttached());
    EXPECT_EQ(layer.calls.back(), "detach");
}

} // namespace
