// Native layers over the stand-in's views.
#include "platform/macos/engine/mac_native_layer.h"

#include <algorithm>
#include <vector>

#include "engine/core/native_layer.h"
#include "engine/core/native_layer_platform.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_g_context.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/macos/standin/window_view_standin.h"

namespace {

// Checks the type before the cast, since the object that getStack returns is not taken for a
// KvStack on trust. Null means the control has no usable stack, and callers stop there.
KvStack *StackOf(KvObject *control) {
    KvObject *stack = control->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// Climbs the owners until it meets the card. The depth test admits kKvGroupMaxNesting + 1 owners,
// enough for the deepest nesting of groups plus the card above it, and ends the walk if the owner
// chain is longer.
KvObject *CardOf(KvObject *control) {
    KvObject *owner = control->getOwner();
    for (uint32_t depth = 0; owner != nullptr && depth <= kKvGroupMaxNesting; depth++, owner = owner->getOwner())
        if (owner->getType() == kKvObjectTypeCard)
            return owner;
    return nullptr;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast to 16 bits would give
// -25536 and throw the view to the other side.
int16_t Clamp16(int32_t value) { return int16_t(std::clamp<int32_t>(value, -32768, 32767)); }

// Ties one native view to one control. The layer holds its own reference to the view from
// construction to destruction, so detaching only takes the view out of its superview and a later
// attach can put the same view back.
class KvMacNativeLayer : public KvNativeLayer {
public:
    KvMacNativeLayer(KvObject *owner, KvStandinNativeView *view) : KvNativeLayer(owner), m_view(view) {
        KvStandinNativeViewRetain(view);
    }
    ~KvMacNativeLayer() override {
        // Leaves the superview while the layer's reference still keeps the view alive; after the
        // release the pointer may no longer be used.
        KvStandinNativeViewRemoveFromSuperview(m_view);
        KvStandinNativeViewRelease(m_view);
    }
    void *getNativeView() override { return m_view; }

protected:
    // Puts the view into its container first, then applies the remembered rectangle and the
    // visibility. The result of doRelayer is not looked at, so geometry and visibility are set
    // even when the view could not be placed.
    void doAttach() override {
        doRelayer();
        doSetGeometry(m_currentRect);
        doSetVisible(shouldShow());
    }
    void doDetach() override { KvStandinNativeViewRemoveFromSuperview(m_view); }
    bool doPaint(void *context) override;
    bool doSetVisible(bool visible) override {
        KvStandinNativeViewSetHidden(m_view, !visible);
        return true;
    }
    bool doSetGeometry(const KvRectangle &rect) override;
    // The given viewport rectangle is ignored: the frame depends on the stack's view transform, so
    // working it out again from the remembered rectangle is enough.
    bool doSetViewportGeometry(const KvRectangle &) override { return doSetGeometry(m_currentRect); }
    bool doRelayer() override;

private:
    KvStandinNativeView *containerView();

    KvStandinNativeView *m_view;
    // The rectangle last set, which attach and a viewport change apply again.
    KvRectangle m_currentRect{};
    // Pixel storage for doPaint. The image drawn there points into this memory, so it must not be
    // resized while that image lives.
    std::vector<uint32_t> m_cachedBitmap;
};

// The group's container when the control is in a group, else the window's
// content view; none without a window.
KvStandinNativeView *KvMacNativeLayer::containerView() {
    KvGroup *group = KvAsGroup(m_control->getOwner());
    if (group != nullptr) {
        // A group without a native container gives null, not the window's content view, so the
        // control's view is not placed outside its group.
        KvNativeLayer *container = group->getNativeContainer();
        return container != nullptr ? static_cast<KvStandinNativeView *>(container->getNativeView()) : nullptr;
    }
    KvStack *stack = StackOf(m_control);
    if (stack == nullptr || stack->getWindow() == 0)
        return nullptr;
    return KvStandinWindowGetContentView(uint32_t(stack->getWindow()));
}

bool KvMacNativeLayer::doSetGeometry(const KvRectangle &rect) {
    // Stored before the early return, so a rectangle set while the control has no stack or owner
    // is still there for the next attach.
    m_currentRect = rect;
    m_cachedBitmap.clear();
    KvStack *stack = StackOf(m_control);
    KvObject *parent = m_control->getOwner();
    if (stack == nullptr || parent == nullptr)
        return false;
    KvViewTransform transform = stack->getViewTransform();
    // Both rectangles go through the same transform, so their difference is in view units whatever
    // the scale or scroll.
    KvRectangle control = KvViewTransformRectEnclosing(transform, rect);
    KvRectangle outer = KvViewTransformRectEnclosing(transform, parent->getRect());
    // Unflipped: from the bottom of the parent.
    KvRectangle frame{Clamp16(control.x - outer.x),
                      Clamp16(int32_t(outer.height) - (control.y - outer.y) - int32_t(control.height)), control.width,
                      control.height};
    // Worked example: a parent at y 100 with height 400 and a control at y 150 with height 30 give
    // 400 - 50 - 30 = 320, the distance from the parent's bottom edge to the control's bottom
    // edge.
    KvStandinNativeViewSetFrame(m_view, frame);
    return true;
}

bool KvMacNativeLayer::doRelayer() {
    KvNativeLayer *above = static_cast<KvControl *>(m_control)->findNativeLayerAbove();
    KvStandinNativeView *container = containerView();
    if (container == nullptr || !isAttached())
        return false;
    KvStack *stack = StackOf(m_control);
    // Only controls of the card now shown are placed. On false the view stays where it was, as
    // nothing has been removed yet.
    if (stack == nullptr || CardOf(m_control) != stack->getCurrentCard())
        return false;
    // This reference spans the move between superviews and is given back after the view is added
    // again, leaving the count held by the constructor unchanged.
    KvStandinNativeViewRetain(m_view);
    KvStandinNativeViewRemoveFromSuperview(m_view);
    // The neighbour in the engine's order fixes the position among the subviews; null when no
    // native layer lies above this one.
    KvStandinNativeView *below = above != nullptr ? static_cast<KvStandinNativeView *>(above->getNativeView()) : nullptr;
    KvStandinNativeViewAddSubview(container, m_view, below);
    KvStandinNativeViewRelease(m_view);
    KvStandinNativeViewSetNeedsDisplay(container);
    return true;
}

bool KvMacNativeLayer::doPaint(void *context) {
    KvRectangle bounds = KvStandinNativeViewGetFrame(m_view);
    if (context == nullptr || bounds.width == 0 || bounds.height == 0)
        return false;
    size_t count = size_t(bounds.width) * bounds.height;
    // Every pixel starts as transparent, so parts the view does not draw let the context show
    // through. A 100 by 50 view needs 5000 pixels and a row stride of 400 bytes.
    m_cachedBitmap.assign(count, 0);
    KvGRaster raster{kKvGRasterFormatPremultipliedARGB, bounds.width, bounds.height, uint32_t(bounds.width) * 4,
                     m_cachedBitmap.data()};
    KvStandinNativeViewRender(m_view, raster, 1);
    KvGImageRef image = nullptr;
    if (!KvGImageCreateWithRasterNoCopy(raster, &image))
        return false;
    // Drawn at the context's origin with the frame's size; the frame's own x and y are not used.
    KvGContextDrawImage(static_cast<KvGContextRef>(context), image,
                        KvGRectangle{0, 0, float(bounds.width), float(bounds.height)}, 0);
    KvGImageRelease(image);
    return true;
}

class MacNativeLayers : public KvNativeLayerPlatform {
public:
    KvNativeLayer *createLayer(KvObject *object, void *view) override {
        return KvPlatformCreateNativeLayer(object, static_cast<KvStandinNativeView *>(view));
    }
    void *createContainerView(KvObject *) override {
        KvStandinNativeView *view = nullptr;
        return KvPlatformCreateContainerView(view) ? view : nullptr;
    }
    void releaseContainerView(void *view) override { KvPlatformReleaseView(static_cast<KvStandinNativeView *>(view)); }
};

// The view with the id at or below the view; none when none has it.
KvStandinNativeView *FindViewWithId(KvStandinNativeView *view, uint32_t id, uint32_t depth) {
    if (depth > kKvGroupMaxNesting)
        return nullptr;
    for (KvStandinNativeView *subview : KvStandinNativeViewGetSubviews(view)) {
        if (KvStandinNativeViewGetNativeViewId(subview) == id)
            return subview;
        if (KvStandinNativeView *found = FindViewWithId(subview, id, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

KvNativeLayer *KvPlatformCreateNativeLayer(KvObject *owner, KvStandinNativeView *view) {
    return view != nullptr ? new KvMacNativeLayer(owner, view) : nullptr;
}

bool KvPlatformCreateContainerView(KvStandinNativeView *&r_view) {
    // Starts with an empty frame; its size and place have to be set later.
    r_view = KvStandinNativeViewCreate(KvRectangle{0, 0, 0, 0});
    return r_view != nullptr;
}

void KvPlatformReleaseView(KvStandinNativeView *view) { KvStandinNativeViewRelease(view); }

void KvPlatformSwitchFocusToView(KvWindowId window, uint32_t id) {
    KvStandinNativeView *content = KvStandinWindowGetContentView(uint32_t(window));
    if (content == nullptr)
        return;
    // Id 0 and an id that no view has both give a null target, which hands the focus to the window
    // itself.
    KvStandinNativeView *target = id != 0 ? FindViewWithId(content, id, 0) : nullptr;
    // A native view that does not take the focus itself passes it to the
    // next view of the loop that does (its own inner view).
    bool found = false;
    if (target != nullptr && !KvStandinNativeViewAcceptsFocus(target)) {
        KvStandinNativeView *next = KvStandinNativeViewNextValidKeyView(uint32_t(window), target, found);
        if (found)
            target = next;
    }
    KvStandinWindowMakeFirstResponder(uint32_t(window), target, false);
}

KvNativeLayerPlatform *KvMacNativeLayersGet(void) {
    // Built on the first call and kept for the life of the process; callers must not delete it.
    static MacNativeLayers layers;
    return &layers;
}
