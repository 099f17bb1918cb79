// Native layers of objects: a layer made for a view and brought in step
// with its control, the layer a view goes below, and a group's container.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/native_layer.h"
#include "engine/core/native_layer_platform.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "tests/support/stack_test_support.h"

namespace {

// One log shared by the platform and the layers it makes, so a test can check the order of calls
// across both. It outlives the tests, so SetUp empties it once the stack is built.
std::vector<std::string> &Calls() {
    static std::vector<std::string> calls;
    return calls;
}

std::string Joined() {
    std::string text;
    for (const std::string &call : Calls())
        text += call + ";";
    return text;
}

// Logs the platform calls of the layer made for a view.
class ViewLayer : public KvNativeLayer {
public:
    ViewLayer(KvObject *control, void *view) : KvNativeLayer(control), m_view(view) {}
    ~ViewLayer() override { Calls().push_back("destroy"); }
    void *getNativeView() override { return m_view; }

protected:
    void doAttach() override { Calls().push_back("attach"); }
    void doDetach() override { Calls().push_back("detach"); }
    bool doPaint(void *) override { return true; }
    // push_back returns nothing, so the comma operator supplies the true that reports success. The
    // two geometry hooks do the same.
    bool doSetVisible(bool visible) override { return Calls().push_back(visible ? "show" : "hide"), true; }
    bool doSetGeometry(const KvRectangle &rect) override {
        return Calls().push_back("geometry " + std::to_string(rect.x) + "," + std::to_string(rect.width)), true;
    }
    bool doSetViewportGeometry(const KvRectangle &rect) override {
        return Calls().push_back("viewport " + std::to_string(rect.x) + "," + std::to_string(rect.width)), true;
    }
    bool doRelayer() override { return true; }

private:
    void *m_view;
};

class FakePlatform : public KvNativeLayerPlatform {
public:
    KvNativeLayer *createLayer(KvObject *object, void *view) override {
        // A null answer plays a platform that cannot make a layer.
        return refuseLayers ? nullptr : new ViewLayer(object, view);
    }
    void *createContainerView(KvObject *) override {
        Calls().push_back("container");
        // Only the address of containerView matters. It serves as the view handle, and
        // releaseContainerView compares against it to tell this view from others.
        return refuseContainers ? nullptr : &containerView;
    }
    void releaseContainerView(void *view) override {
        Calls().push_back(view == &containerView ? "release container" : "release other");
    }
    bool refuseLayers = false;
    bool refuseContainers = false;
    int containerView = 0;
};

class NativeContainersTest : public StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        stack.reset(makeStack("Native"));
        card = static_cast<KvCard *>(stack->getCurrentCard());
        g_nativeLayerPlatform = &platform;
        Calls().clear();
    }
    void TearDown() override {
        // The stack goes first, while the platform is still installed and the base fixture is
        // still up, because its controls hold layers that came from that platform.
        stack.reset();
        g_nativeLayerPlatform = nullptr;
        StackFixture::TearDown();
    }
    // Gives the control a fresh id and adds it on top of those placed before, so the order of
    // calls in a test is the layer order. A control for the card is added to the stack as well as
    // the card; one for a group is added to the group alone.
    template <typename T> T *place(T *control, KvGroup *into = nullptr) {
        control->setId(stack->newObjectId());
        if (into != nullptr) {
            into->appendControl(control);
        } else {
            stack->appendControl(control);
            card->appendControl(control);
        }
        return control;
    }
    // A layer over a view of its own.
    void giveLayer(KvControl *control) {
        // Each view is its own heap allocation, so its address is distinct and stays put when the
        // vector grows. The views last until the fixture is destroyed, after TearDown has dropped
        // the stack.
        views.push_back(std::make_unique<int>(0));
        ASSERT_TRUE(control->setNativeLayer(views.back().get()));
    }

    FakePlatform platform;
    std::unique_ptr<KvStack> stack;
    // Belongs to the stack, so it must not be used once the stack is reset.
    KvCard *card = nullptr;
    std::vector<std::unique_ptr<int>> views;
};

TEST_F(NativeContainersTest, ANewLayerTakesTheControlsClipGeometryAndVisibility) {
    KvGroup *group = place(NewGroup(false));
    FillControl *inside = place(new FillControl(), group);
    FillControl *onCard = place(new FillControl());
    group->setRect({10, 10, 50, 50});
    inside->setRect({20, 20, 100, 30});
    onCard->setRect({5, 5, 40, 40});
    // The first argument holds the new bits and the second the mask of bits to change, so (0,
    // kKvObjectFlagVisible) further down hides the group.
    inside->changeFlags(kKvObjectFlagVisible, kKvObjectFlagVisible);
    onCard->changeFlags(kKvObjectFlagVisible, kKvObjectFlagVisible);
    group->changeFlags(kKvObjectFlagVisible, kKvObjectFlagVisible);
    int view = 0;

    ASSERT_TRUE(inside->setNativeLayer(&view));
    // The viewport is the group's rectangle, x 10 and width 50, while the geometry is the
    // control's own and is not cut to it: x 20 and width 100.
    EXPECT_EQ(Joined(), "viewport 10,50;geometry 20,100;show;");
    EXPECT_EQ(inside->getNativeView(), &view);

    Calls().clear();
    ASSERT_TRUE(onCard->setNativeLayer(&view));
    // With no group around it the control has no clip, so the viewport spans the whole 16-bit
    // range, from -32768 with a width of 65535.
    EXPECT_EQ(Joined(), "viewport -32768,65535;geometry 5,40;show;");

    // Inside a hidden group the new layer stays hidden and holds its
    // geometry back.
    Calls().clear();
    group->changeFlags(0, kKvObjectFlagVisible);
    ASSERT_TRUE(inside->setNativeLayer(&view));
    // The one call is the old layer being destroyed. Hiding the group sent that layer nothing, and
    // the new one has logged nothing so far.
    EXPECT_EQ(Joined(), "destroy;");
}

TEST_F(NativeContainersTest, AFailedLayerKeepsTheOldOneAndNoneDropsIt) {
    FillControl *control = place(new FillControl());
    int first = 0, second = 0;
    ASSERT_TRUE(control->setNativeLayer(&first));
    platform.refuseLayers = true;
    // The new layer is made before the old one is given up, so a refusal leaves the control with
    // its first view.
    EXPECT_FALSE(control->setNativeLayer(&second));
    EXPECT_EQ(control->getNativeView(), &first);

    Calls().clear();
    EXPECT_TRUE(control->setNativeLayer(nullptr));
    // The layer was not attached, so it is destroyed without a detach.
    EXPECT_EQ(Joined(), "destroy;");
    EXPECT_EQ(control->getNativeView(), nullptr);

    g_nativeLayerPlatform = nullptr;
    // Without a platform there is nothing to make a layer with, and the call fails.
    EXPECT_FALSE(control->setNativeLayer(&first));
}

TEST_F(NativeContainersTest, AViewGoesBelowTheNearestLayeredControlAbove) {
    // bottom, group { first, inner { deep }, last }, top
    FillControl *bottom = place(new FillControl());
    KvGroup *group = place(NewGroup(false));
    FillControl *first = place(new FillControl(), group);
    KvGroup *inner = place(NewGroup(false), group);
    FillControl *deep = place(new FillControl(), inner);
    FillControl *last = place(new FillControl(), group);
    FillControl *top = place(new FillControl());
    giveLayer(deep);
    giveLayer(top);

    // The group above bottom has no layer of its own, so the search goes down into it, through
    // inner, and finds deep.
    EXPECT_EQ(bottom->findNativeLayerAbove(), deep->getNativeLayer());
    EXPECT_EQ(first->findNativeLayerAbove(), deep->getNativeLayer());
    // Nothing lies above deep inside inner, so the search climbs out. It passes last, which has no
    // layer yet, and ends at top on the card.
    EXPECT_EQ(deep->findNativeLayerAbove(), top->getNativeLayer());
    // A group's own descendants lie inside its view, not above it.
    EXPECT_EQ(group->findNativeLayerAbove(), top->getNativeLayer());
    EXPECT_EQ(top->findNativeLayerAbove(), nullptr);

    // Once inner has a layer, the search from first stops there and no longer goes down to deep,
    // which now lies inside inner's view.
    giveLayer(inner);
    giveLayer(last);
    EXPECT_EQ(first->findNativeLayerAbove(), inner->getNativeLayer());
    EXPECT_EQ(inner->findNativeLayerAbove(), last->getNativeLayer());
    // Climbing out of inner does not count inner itself, although it has a layer: it holds deep
    // and so is not above it.
    EXPECT_EQ(deep->findNativeLayerAbove(), last->getNativeLayer());
}

TEST_F(NativeContainersTest, AGroupMakesItsContainerOnceAndDropsOneThatCannotBeHeld) {
    KvGroup *group = place(NewGroup(false));
    KvNativeLayer *container = group->getNativeContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->getNativeView(), &platform.containerView);
    EXPECT_EQ(group->getNativeContainer(), container);
    // Searching backwards from position 0 can match only at the start, so this checks that the log
    // begins with the container call.
    EXPECT_EQ(Joined().rfind("container;", 0), 0u);
    // The release is logged on success as well, while the container layer still answers with the
    // view.
    EXPECT_NE(Joined().find("release container;"), std::string::npos);
    // The second getNativeContainer call returned the stored layer and asked the platform for
    // nothing.
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "container"), 1);

    KvGroup *refused = place(NewGroup(false));
    platform.refuseLayers = true;
    Calls().clear();
    EXPECT_EQ(refused->getNativeContainer(), nullptr);
    // The view was made but no layer could hold it, so it is released at once and the group is
    // left without a container.
    EXPECT_EQ(Joined(), "container;release container;");

    platform.refuseContainers = true;
    Calls().clear();
    EXPECT_EQ(refused->getNativeContainer(), nullptr);
    // No view was made this time, so there is nothing to release.
    EXPECT_EQ(Joined(), "container;");

    g_nativeLayerPlatform = nullptr;
    EXPECT_EQ(refused->getNativeContainer(), nullptr);
}

} // namespace
