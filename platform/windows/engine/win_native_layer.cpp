// Native layers over child windows of the stack window.
#include "platform/windows/engine/win_native_layer.h"

#include <map>
#include <new>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/native_layer.h"
#include "engine/core/native_layer_platform.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

constexpr char kContainerClass[] = "OXCONTAINER";

// Checks the type before the cast, so callers get null and not a wrongly typed object.
KvStack *StackOf(KvObject *owner) {
    KvObject *stack = owner->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

HWND StackWindowOf(KvObject *owner) {
    KvStack *stack = StackOf(owner);
    return stack != nullptr ? reinterpret_cast<HWND>(uintptr_t(stack->getWindow())) : nullptr;
}

// Climbs through the enclosing groups to the card. The depth limit ends the walk even if the owner
// chain is longer than nesting allows; null means no card was met.
KvObject *CardOf(KvObject *control) {
    KvObject *owner = control->getOwner();
    for (uint32_t depth = 0; owner != nullptr && depth <= kKvGroupMaxNesting; depth++, owner = owner->getOwner())
        if (owner->getType() == kKvObjectTypeCard)
            return owner;
    return nullptr;
}

// Once per process; a class already there (made before) will do.
bool RegisterContainerClass() {
    WNDCLASSEXA container{};
    container.cbSize = sizeof(WNDCLASSEXA);
    container.lpfnWndProc = DefWindowProcA;
    container.lpszClassName = kContainerClass;
    return RegisterClassExA(&container) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

class KvWinNativeLayer;

// The live layers by view, so that a container view handed over by its
// maker goes with the layer that holds it.
std::map<HWND, KvWinNativeLayer *> &LayersByView() {
    static std::map<HWND, KvWinNativeLayer *> layers;
    return layers;
}

// Holds a native view inside a container window of its own. The container is placed on the visible
// part and clips the view, which keeps its full size; showing, moving and ordering act on this
// pair. The container is made on first attach and kept across detaches, and the view is destroyed
// with the layer only after takeView.
class KvWinNativeLayer : public KvNativeLayer {
public:
    // A second layer over the same view takes over the map entry, which the destructor allows for.
    KvWinNativeLayer(KvObject *owner, HWND view) : KvNativeLayer(owner), m_view(view) { LayersByView()[view] = this; }
    ~KvWinNativeLayer() override;
    void *getNativeView() override { return m_view; }
    HWND container() const { return m_container; }
    void takeView() { m_ownsView = true; }

protected:
    void doAttach() override;
    void doDetach() override;
    bool doPaint(void *context) override;
    bool doSetVisible(bool visible) override;
    bool doSetGeometry(const KvRectangle &rect) override {
        m_geometry = rect;
        return reposition();
    }
    // Geometry and viewport are stored separately and may arrive in either order; each change
    // places both windows again from the two latest values.
    bool doSetViewportGeometry(const KvRectangle &rect) override {
        m_viewport = rect;
        return reposition();
    }
    bool doRelayer() override;

private:
    bool reposition();
    void dropCachedBitmap();

    HWND m_view;
    // Made at the first paint and reused by later ones, until reposition drops it because the size
    // may have changed.
    HBITMAP m_cachedBitmap = nullptr;
    HWND m_container = nullptr;
    KvRectangle m_geometry{};
    KvRectangle m_viewport{};
    bool m_ownsView = false;
};

KvWinNativeLayer::~KvWinNativeLayer() {
    // A newer layer over the same view keeps its entry.
    auto found = LayersByView().find(m_view);
    if (found != LayersByView().end() && found->second == this)
        LayersByView().erase(found);
    if (m_container != nullptr) {
        // Destroying a window destroys its children, so the view is moved out first to survive its
        // container. Both are hidden before that, since a window with a null parent belongs to the
        // desktop and would show up there.
        if (m_view != nullptr) {
            ShowWindow(m_view, SW_HIDE);
            ShowWindow(m_container, SW_HIDE);
            SetParent(m_view, nullptr);
            SetParent(m_container, nullptr);
        }
        DestroyWindow(m_container);
    }
    dropCachedBitmap();
    // Comes last, when the view is out of the container and no longer in use by the layer.
    if (m_ownsView)
        DestroyWindow(m_view);
}

void KvWinNativeLayer::dropCachedBitmap() {
    if (m_cachedBitmap != nullptr)
        DeleteObject(m_cachedBitmap);
    m_cachedBitmap = nullptr;
}

void KvWinNativeLayer::doAttach() {
    HWND window = StackWindowOf(m_control);
    // A container from an earlier attach is used again and only given its new parent.
    if (m_container == nullptr)
        m_container = KvWinCreateNativeContainer(m_control);
    SetParent(m_container, window);
    SetParent(m_view, m_container);
    // Places the windows before showing them, so they do not appear at an old position first.
    doSetViewportGeometry(m_viewport);
    doSetGeometry(m_geometry);
    doSetVisible(shouldShow());
    // A new container comes on top of its siblings, whatever the layers say.
    doRelayer();
}

void KvWinNativeLayer::doDetach() {
    // Hidden while still inside the stack window, because a null parent hands the windows to the
    // desktop.
    doSetVisible(false);
    SetParent(m_view, nullptr);
    SetParent(m_container, nullptr);
}

bool KvWinNativeLayer::doSetVisible(bool visible) {
    // Showing without activation leaves the keyboard focus where it is.
    int command = visible ? int(SW_SHOWNOACTIVATE) : int(SW_HIDE);
    ShowWindow(m_view, command);
    ShowWindow(m_container, command);
    return true;
}

bool KvWinNativeLayer::reposition() {
    KvStack *stack = StackOf(m_control);
    if (stack == nullptr)
        return false;
    KvViewTransform transform = stack->getViewTransform();
    // The container gets the part inside the viewport, and the view is shifted by the difference.
    // Without scaling, geometry (10, 10, 100, 100) and viewport (30, 0, 200, 200) put the
    // container at (30, 10, 80, 100) and the view at (-20, 0) with its full 100 by 100.
    KvRectangle clipped = KvViewTransformRectEnclosing(transform, KvRectangleIntersect(m_viewport, m_geometry));
    KvRectangle geometry = KvViewTransformRectEnclosing(transform, m_geometry);
    BOOL repaint = shouldShow();
    MoveWindow(m_container, clipped.x, clipped.y, clipped.width, clipped.height, repaint);
    MoveWindow(m_view, geometry.x - clipped.x, geometry.y - clipped.y, geometry.width, geometry.height, repaint);
    dropCachedBitmap();
    return true;
}

// The views lie each in a container of its own, so the containers are what
// is ordered among the stack window's children.
bool KvWinNativeLayer::doRelayer() {
    KvStack *stack = StackOf(m_control);
    // Layers of other cards are not ordered, as only those of the current card share the window on
    // screen.
    if (!isAttached() || stack == nullptr || CardOf(m_control) != stack->getCurrentCard())
        return false;
    // Null both when there is no layer above and when it is of another class; either way this one
    // goes on top.
    auto *above = dynamic_cast<KvWinNativeLayer *>(static_cast<KvControl *>(m_control)->findNativeLayerAbove());
    HWND placed = m_container != nullptr ? m_container : m_view;
    // With no layer above, it goes over every other: at the bottom the
    // upper of two overlapping views would be hidden by the lower.
    HWND after = HWND_TOP;
    // SetWindowPos puts a window directly beneath the one it is given, so naming the upper layer's
    // container places this one just under it.
    if (above != nullptr)
        after = above->container() != nullptr ? above->container() : static_cast<HWND>(above->getNativeView());
    return SetWindowPos(placed, after, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE) != FALSE;
}

// Has the view print itself into the cached bitmap, reads the pixels back and draws them as an
// image at the context's origin. The size is that of the unclipped geometry, before the stack's
// view transform.
bool KvWinNativeLayer::doPaint(void *context) {
    int32_t width = m_geometry.width, height = m_geometry.height;
    HDC viewDC = GetDC(m_view);
    if (context == nullptr || viewDC == nullptr)
        return false;
    HDC memory = CreateCompatibleDC(viewDC);
    // Made from the view's DC, since a new memory DC holds a monochrome bitmap and would give a
    // monochrome one.
    if (m_cachedBitmap == nullptr)
        m_cachedBitmap = CreateCompatibleBitmap(viewDC, width, height);
    bool drawn = false;
    if (memory != nullptr && m_cachedBitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, m_cachedBitmap);
        SendMessageA(m_view, WM_PRINT, WPARAM(memory), PRF_CLIENT | PRF_CHILDREN);
        // GetDIBits requires that the bitmap is not selected into a DC, so it is taken out before
        // the pixels are read.
        SelectObject(memory, old);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height asks for rows from the top down, the order the raster is built on.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        // The call returns the number of rows read; anything short of the full height counts as
        // not drawn.
        if (GetDIBits(memory, m_cachedBitmap, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS) == height) {
            // GDI drawing does not set a dependable alpha byte, so each pixel is made opaque; at
            // full alpha, premultiplied and plain colours are the same.
            for (uint32_t &pixel : pixels)
                pixel |= 0xFF000000;
            KvGRaster raster{kKvGRasterFormatPremultipliedARGB, uint32_t(width), uint32_t(height),
                             uint32_t(width) * 4, pixels.data()};
            KvGImageRef image = nullptr;
            if (KvGImageCreateWithRaster(raster, &image)) {
                KvGContextDrawImage(static_cast<KvGContextRef>(context), image,
                                    KvGRectangle{0, 0, float(width), float(height)}, 0);
                KvGImageRelease(image);
                drawn = true;
            }
        }
    }
    if (memory != nullptr)
        DeleteDC(memory);
    ReleaseDC(m_view, viewDC);
    return drawn;
}

class WinNativeLayers : public KvNativeLayerPlatform {
public:
    KvNativeLayer *createLayer(KvObject *object, void *view) override {
        return KvWinNativeLayerCreate(object, static_cast<HWND>(view));
    }
    void *createContainerView(KvObject *owner) override { return KvWinCreateNativeContainer(owner); }
    // A view held by a live layer is not destroyed at once: the layer takes ownership and destroys
    // it in its own destructor. A view without a layer has no other holder and goes immediately.
    void releaseContainerView(void *view) override {
        auto found = LayersByView().find(static_cast<HWND>(view));
        if (found != LayersByView().end())
            found->second->takeView();
        else
            DestroyWindow(static_cast<HWND>(view));
    }
};

} // namespace

// Null for a null view, and also when memory runs out, since the nothrow form reports that without
// an exception.
KvNativeLayer *KvWinNativeLayerCreate(KvObject *owner, HWND view) {
    return view != nullptr ? new (std::nothrow) KvWinNativeLayer(owner, view) : nullptr;
}

HWND KvWinCreateNativeContainer(KvObject *owner) {
    if (!RegisterContainerClass())
        return nullptr;
    // Starts hidden and 1 by 1; a layer gives it its real place and visibility on attach. The clip
    // styles keep overlapping containers from painting over each other and over their own child
    // views.
    return CreateWindowExA(0, kContainerClass, "Container", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 1,
                           1, StackWindowOf(owner), nullptr, nullptr, nullptr);
}

KvNativeLayerPlatform *KvWinNativeLayersGet(void) {
    static WinNativeLayers layers;
    return &layers;
}
