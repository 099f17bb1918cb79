// Native views of stand-in windows: a tree per window under its content
// view, drawn over the window's store where the window is shown.
#include "platform/macos/standin/window_view_standin.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/macos/standin/window_standin.h"

// Keeps one tree of reference-counted views for each window and reports the area of a view again
// when something visible about it changes. Changes travel upwards: ShowArea climbs the superview
// links to the content view, whose window number leads to the window layer. Drawing travels
// downwards: Draw starts from a root and walks the subviews back to front with an ever smaller
// clip. The table behind Windows() ties a window number to its content view and first responder,
// and an entry lasts from the first request for the content view until the window is destroyed. A
// superview owns a reference to each subview, while the links back up and the responder are plain
// pointers that must be cleared in time.
struct KvStandinNativeView {
    uint32_t references = 1;
    KvRectangle frame;
    bool hidden = false;
    bool acceptsFocus = false;
    uint32_t fill = 0;
    // The layer's contents, drawn over the fill.
    std::vector<uint32_t> contents;
    // Size of the contents in pixels. The rows are stored without padding, so row y starts at y *
    // contentsWidth; both are 0 while there are no contents.
    uint32_t contentsWidth = 0;
    uint32_t contentsHeight = 0;
    bool mirrored = false;
    uint32_t nativeViewId = 0;
    // Not counted. Whoever lets a subview go sets this to null, or it would outlive the superview.
    KvStandinNativeView *superview = nullptr;
    // Back to front, with one reference held for each entry.
    std::vector<KvStandinNativeView *> subviews;
    // Set on a window's content view only.
    uint32_t window = 0;
};

namespace {

// Views nest no deeper than this; deeper ones are not drawn or walked.
constexpr uint32_t kMaxDepth = 64;

// One window's entry. The content view holds the reference it was created with until the window is
// destroyed; the responder holds none, so it is cleared when it, or a view around it, is removed
// or hidden.
struct WindowViews {
    KvStandinNativeView *content = nullptr;
    KvStandinNativeView *responder = nullptr;
};

// Built on first use. A std::map leaves its other entries in place on insertion, so a reference to
// one entry stays good while windows are added.
std::map<uint32_t, WindowViews> &Windows() {
    static std::map<uint32_t, WindowViews> windows;
    return windows;
}

// Climbs to the view that carries a window number, starting with the view itself, so a content
// view finds itself. Null for a tree that is in no window.
KvStandinNativeView *ContentViewOf(KvStandinNativeView *view) {
    for (uint32_t depth = 0; view != nullptr && depth <= kMaxDepth; depth++, view = view->superview)
        if (view->window != 0)
            return view;
    return nullptr;
}

// A view counts as containing itself. AddSubview uses this to refuse cycles and
// ForgetResponderInside to test a whole subtree.
bool Contains(KvStandinNativeView *ancestor, KvStandinNativeView *view) {
    for (uint32_t depth = 0; view != nullptr && depth <= kMaxDepth; depth++, view = view->superview)
        if (view == ancestor)
            return true;
    return false;
}

// The view's rectangle in device pixels from its window's top-left corner.
bool DeviceRectOf(KvStandinNativeView *view, float scale, KvGIntegerRectangle &r_rect) {
    // Offsets add up unrounded and are rounded once at the end, so nested views gather no rounding
    // error.
    double x = 0, y = 0;
    double width = view->frame.width, height = view->frame.height;
    KvStandinNativeView *inner = view;
    for (uint32_t depth = 0; inner->superview != nullptr; depth++, inner = inner->superview) {
        if (depth > kMaxDepth)
            return false;
        KvStandinNativeView *outer = inner->superview;
        // From the superview's bottom-left to its top-left.
        x += inner->frame.x;
        // Frames count up from the bottom while pixels count down from the top: a view at y 10 and
        // 20 high in a superview 100 high lies 100 - (10 + 20) = 70 below its top.
        y += outer->frame.height - (inner->frame.y + inner->frame.height);
    }
    // The climb ended at a root that is no window's content view, so the offsets relate to no
    // window.
    if (inner->window == 0)
        return false;
    r_rect = KvGIntegerRectangle{int32_t(std::lround(x * scale)), int32_t(std::lround(y * scale)),
                                 uint32_t(std::lround(width * scale)), uint32_t(std::lround(height * scale))};
    return true;
}

// Source-over for premultiplied pixels, with the same sum for alpha and colours. Half-transparent
// red 0x80800000 over white 0xFFFFFFFF keeps 127 parts of the white and gives 0xFFFF7F7F.
uint32_t Over(uint32_t source, uint32_t destination) {
    uint32_t keep = 255 - (source >> 24);
    uint32_t result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint32_t d = (destination >> shift) & 0xFF;
        uint32_t s = (source >> shift) & 0xFF;
        uint32_t value = s + (d * keep + 127) / 255;
        // The cap matters when a colour byte exceeds its alpha: without it the sum could pass 255
        // and spill into the next channel.
        result |= std::min<uint32_t>(value, 255) << shift;
    }
    return result;
}

// Edges in device pixels; right and bottom are the first ones outside.
struct Clip {
    int32_t left, top, right, bottom;
};

// Areas that do not meet give crossed edges, not a zero size: 0 to 10 with 20 to 30 gives left 20
// and right 10. Test with >=, as Draw does, not with ==.
Clip Intersect(const Clip &a, const Clip &b) {
    return Clip{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Does no bounds check of its own. The area has to lie within the target, which holds because both
// callers of Draw start from a clip limited to the target's size. The stride is in bytes, hence
// the step through uint8_t.
void FillArea(const KvGRaster &target, const Clip &area, uint32_t color) {
    for (int32_t y = area.top; y < area.bottom; y++) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(target.pixels) + size_t(y) * target.stride);
        for (int32_t x = area.left; x < area.right; x++)
            row[x] = Over(color, row[x]);
    }
}

// The contents stretched over the bounds, each device pixel from the
// contents pixel under its centre.
void DrawContents(const KvStandinNativeView *view, const KvGRaster &target, const Clip &bounds, const Clip &area) {
    // Scaling is measured over the full bounds, never the clipped area, so a partial redraw picks
    // the same contents pixels as a full one.
    double width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (view->contents.empty() || width <= 0 || height <= 0)
        return;
    for (int32_t y = area.top; y < area.bottom; y++) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(target.pixels) + size_t(y) * target.stride);
        // Two contents rows over four device rows sample at 0.25, 0.75, 1.25 and 1.75, giving rows
        // 0, 0, 1, 1. The minimum keeps a rounded-up result on the last row.
        uint32_t sy = std::min(uint32_t((y - bounds.top + 0.5) * view->contentsHeight / height), view->contentsHeight - 1);
        const uint32_t *source = view->contents.data() + size_t(sy) * view->contentsWidth;
        for (int32_t x = area.left; x < area.right; x++) {
            double across = x - bounds.left + 0.5;
            // Reflects the pixel's centre, so in a width of 4 the first pixel's 0.5 becomes 3.5
            // and samples the last quarter.
            if (view->mirrored)
                across = width - across;
            uint32_t sx = std::min(uint32_t(std::max(across, 0.0) * view->contentsWidth / width), view->contentsWidth - 1);
            row[x] = Over(source[sx], row[x]);
        }
    }
}

// The view at (left, top) in device pixels of the target, drawn within the
// clip; subviews are clipped to their superview.
void Draw(KvStandinNativeView *view, const KvGRaster &target, float scale, double left, double top, Clip clip,
          uint32_t depth, bool drawSelf) {
    // A hidden view takes its whole subtree with it, as the subviews are reached only from here.
    if (view->hidden || depth > kMaxDepth)
        return;
    // Each edge is rounded from its exact position, not built from a rounded width, so neighbours
    // meet: at scale 1.5 a view from 0 to 1 ends at pixel 2 and one from 1 to 2 starts there. The
    // unrounded left and top go on to the subviews.
    Clip bounds{int32_t(std::lround(left)), int32_t(std::lround(top)),
                int32_t(std::lround(left + view->frame.width * scale)),
                int32_t(std::lround(top + view->frame.height * scale))};
    // The clip is passed by value, so narrowing it here affects this view and its subviews but not
    // its siblings.
    clip = Intersect(clip, bounds);
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return;
    // Fill, then contents, then subviews: each is blended over what came before, so the order
    // decides what covers what.
    if (drawSelf && view->fill != 0)
        FillArea(target, clip, view->fill);
    if (drawSelf)
        DrawContents(view, target, bounds, clip);
    for (KvStandinNativeView *subview : view->subviews) {
        double subLeft = left + subview->frame.x * scale;
        double subTop = top + (view->frame.height - subview->frame.y - subview->frame.height) * scale;
        Draw(subview, target, scale, subLeft, subTop, clip, depth + 1, true);
    }
}

// The window's views in tree order, the window's own view (none) first.
void CollectTree(KvStandinNativeView *view, std::vector<KvStandinNativeView *> &r_views, uint32_t depth) {
    if (depth > kMaxDepth)
        return;
    // A view comes before its own subviews. Hidden views are collected too, so that the search can
    // start from one; IsValidKeyView filters them afterwards.
    for (KvStandinNativeView *subview : view->subviews) {
        r_views.push_back(subview);
        CollectTree(subview, r_views, depth + 1);
    }
}

bool IsShown(KvStandinNativeView *view) {
    for (uint32_t depth = 0; view != nullptr && depth <= kMaxDepth; depth++, view = view->superview)
        if (view->hidden)
            return false;
    return true;
}

bool IsValidKeyView(KvStandinNativeView *view) { return view == nullptr || (view->acceptsFocus && IsShown(view)); }

// Looks for the nearest valid entry in a ring of the window's own view (null) and its tree. Null
// is also a real answer, so only r_found tells it from failure: in a ring of null, A, B, going
// forward from B gives null with r_found true.
KvStandinNativeView *ValidKeyView(uint32_t window, KvStandinNativeView *view, bool forward, bool &r_found) {
    r_found = false;
    auto found = Windows().find(window);
    if (found == Windows().end() || (view != nullptr && ContentViewOf(view) != found->second.content))
        return nullptr;
    std::vector<KvStandinNativeView *> loop{nullptr};
    CollectTree(found->second.content, loop, 0);
    size_t count = loop.size();
    size_t at = size_t(std::find(loop.begin(), loop.end(), view) - loop.begin());
    // Stops one short of a full round, so the starting view is never offered as its own neighbour.
    for (size_t step = 1; step < count; step++) {
        // Adding count before subtracting keeps the unsigned index from wrapping: from 0 backwards
        // in a ring of 3 gives (0 + 3 - 1) % 3 = 2.
        KvStandinNativeView *candidate = loop[forward ? (at + step) % count : (at + count - step) % count];
        if (IsValidKeyView(candidate)) {
            r_found = true;
            return candidate;
        }
    }
    return nullptr;
}

// Reports the rectangle the view has at the time of the call, and nothing for a view in no window.
// It ignores the hidden flag, since hiding a view must also refresh what lay under it.
void ShowArea(KvStandinNativeView *view) {
    KvStandinNativeView *content = ContentViewOf(view);
    if (content == nullptr)
        return;
    float scale = KvStandinWindowGetBackingScale(content->window);
    KvGIntegerRectangle area;
    if (DeviceRectOf(view, scale, area))
        KvStandinWindowContentChanged(content->window, area);
}

// Call it while the view is still linked to its window; the window's entry is found through the
// superviews.
void ForgetResponderInside(KvStandinNativeView *view) {
    KvStandinNativeView *content = ContentViewOf(view);
    if (content == nullptr)
        return;
    WindowViews &views = Windows()[content->window];
    if (views.responder != nullptr && Contains(view, views.responder))
        views.responder = nullptr;
}

} // namespace

KvStandinNativeView *KvStandinNativeViewCreate(const KvRectangle &frame) {
    auto *view = new KvStandinNativeView();
    view->frame = frame;
    return view;
}

void KvStandinNativeViewRetain(KvStandinNativeView *view) {
    if (view != nullptr)
        view->references += 1;
}

void KvStandinNativeViewRelease(KvStandinNativeView *view) {
    // The decrement is part of the test, so every call on a view that is not null gives up one
    // reference, even when it returns here.
    if (view == nullptr || --view->references != 0)
        return;
    for (KvStandinNativeView *subview : view->subviews) {
        // Another owner may keep the subview alive after this, so its link to the dying superview
        // is cut first.
        subview->superview = nullptr;
        KvStandinNativeViewRelease(subview);
    }
    delete view;
}

KvStandinNativeView *KvStandinWindowGetContentView(uint32_t window) {
    KvRectangle frame;
    // Asked before the table is touched, so an unknown window number leaves no entry behind.
    if (!KvStandinWindowGetContentFrame(window, frame))
        return nullptr;
    WindowViews &views = Windows()[window];
    if (views.content == nullptr) {
        views.content = KvStandinNativeViewCreate(KvRectangle{0, 0, frame.width, frame.height});
        views.content->window = window;
    }
    return views.content;
}

void KvStandinNativeViewWindowResized(uint32_t window, int32_t oldHeight, int32_t newHeight) {
    auto found = Windows().find(window);
    if (found == Windows().end())
        return;
    KvStandinNativeView *content = found->second.content;
    KvRectangle frame;
    if (KvStandinWindowGetContentFrame(window, frame)) {
        content->frame.width = frame.width;
        content->frame.height = frame.height;
    }
    // Only direct subviews move, as deeper ones follow their superview. When the height goes from
    // 100 to 150, a view at y 70 and 20 high moves to y 120 and stays 10 below the top.
    for (KvStandinNativeView *subview : content->subviews)
        if (subview->nativeViewId != 0)
            subview->frame.y = int16_t(subview->frame.y + newHeight - oldHeight);
}

void KvStandinNativeViewWindowDestroyed(uint32_t window) {
    auto found = Windows().find(window);
    if (found == Windows().end())
        return;
    KvStandinNativeView *content = found->second.content;
    Windows().erase(found);
    // Others may still hold the content view. Without its number, ContentViewOf no longer leads
    // anyone to the destroyed window.
    content->window = 0;
    KvStandinNativeViewRelease(content);
}

void KvStandinNativeViewAddSubview(KvStandinNativeView *superview, KvStandinNativeView *view, KvStandinNativeView *below) {
    if (superview == nullptr || view == nullptr || view == superview || Contains(view, superview))
        return;
    // Retained before the removal, which drops the old superview's reference and could otherwise
    // free the view. This reference becomes the new superview's.
    KvStandinNativeViewRetain(view);
    KvStandinNativeViewRemoveFromSuperview(view);
    // Searched only after the removal, because moving a view within the same superview shifts the
    // list. A below that is not found there, or is the view itself, means the top.
    auto place = std::find(superview->subviews.begin(), superview->subviews.end(), below);
    if (below == nullptr)
        place = superview->subviews.end();
    superview->subviews.insert(place, view);
    view->superview = superview;
    ShowArea(view);
}

void KvStandinNativeViewRemoveFromSuperview(KvStandinNativeView *view) {
    KvStandinNativeView *superview = view != nullptr ? view->superview : nullptr;
    if (superview == nullptr)
        return;
    // Both calls need the path to the window, so they come before the link is cut.
    ShowArea(view);
    ForgetResponderInside(view);
    superview->subviews.erase(std::find(superview->subviews.begin(), superview->subviews.end(), view));
    view->superview = nullptr;
    // May free the view, so nothing may use it after this.
    KvStandinNativeViewRelease(view);
}

KvStandinNativeView *KvStandinNativeViewGetSuperview(KvStandinNativeView *view) { return view->superview; }

const std::vector<KvStandinNativeView *> &KvStandinNativeViewGetSubviews(KvStandinNativeView *view) { return view->subviews; }

uint32_t KvStandinNativeViewGetWindow(KvStandinNativeView *view) {
    KvStandinNativeView *content = ContentViewOf(view);
    return content != nullptr ? content->window : 0;
}

void KvStandinNativeViewSetFrame(KvStandinNativeView *view, const KvRectangle &frame) {
    // Once for the rectangle it leaves and once for the one it takes.
    ShowArea(view);
    view->frame = frame;
    ShowArea(view);
}

KvRectangle KvStandinNativeViewGetFrame(KvStandinNativeView *view) { return view->frame; }

void KvStandinNativeViewSetHidden(KvStandinNativeView *view, bool hidden) {
    if (view->hidden == hidden)
        return;
    view->hidden = hidden;
    // Showing the view again does not give the focus back.
    if (hidden)
        ForgetResponderInside(view);
    ShowArea(view);
}

bool KvStandinNativeViewIsHidden(KvStandinNativeView *view) { return view->hidden; }

void KvStandinNativeViewSetFillColor(KvStandinNativeView *view, uint32_t color) {
    view->fill = color;
    ShowArea(view);
}

void KvStandinNativeViewSetContents(KvStandinNativeView *view, const uint32_t *pixels, uint32_t width, uint32_t height,
                                    uint32_t stride) {
    view->contents.clear();
    view->contentsWidth = view->contentsHeight = 0;
    if (pixels != nullptr && width != 0 && height != 0) {
        // Sized in size_t, as the product of two 32-bit sizes can exceed 32 bits. The source
        // stride is in bytes and may include padding, which the row copies drop.
        view->contents.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; y++) {
            const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * stride);
            std::copy(row, row + width, view->contents.begin() + ptrdiff_t(size_t(y) * width));
        }
        view->contentsWidth = width;
        view->contentsHeight = height;
    }
    ShowArea(view);
}

void KvStandinNativeViewSetMirrored(KvStandinNativeView *view, bool mirrored) {
    if (view->mirrored == mirrored)
        return;
    view->mirrored = mirrored;
    ShowArea(view);
}

void KvStandinNativeViewSetNativeViewId(KvStandinNativeView *view, uint32_t id) { view->nativeViewId = id; }

uint32_t KvStandinNativeViewGetNativeViewId(KvStandinNativeView *view) { return view->nativeViewId; }

// Affects the key-view loop only; a view that is already first responder stays so.
void KvStandinNativeViewSetAcceptsFocus(KvStandinNativeView *view, bool accepts) { view->acceptsFocus = accepts; }

bool KvStandinNativeViewAcceptsFocus(KvStandinNativeView *view) { return view->acceptsFocus; }

void KvStandinNativeViewSetNeedsDisplay(KvStandinNativeView *view) { ShowArea(view); }

void KvStandinNativeViewRender(KvStandinNativeView *view, const KvGRaster &target, float scale) {
    Clip whole{0, 0, int32_t(target.width), int32_t(target.height)};
    // Draw returns at once for a hidden view, so the flag is lifted for the call and put back
    // afterwards.
    bool hidden = view->hidden;
    // The view itself is drawn even when hidden in its window.
    view->hidden = false;
    Draw(view, target, scale, 0, 0, whole, 0, true);
    view->hidden = hidden;
}

void KvStandinWindowComposeViews(uint32_t window, const KvGRaster &target, const KvGIntegerRectangle &area) {
    auto found = Windows().find(window);
    if (found == Windows().end())
        return;
    Clip clip = Intersect(Clip{area.x, area.y, area.x + int32_t(area.width), area.y + int32_t(area.height)},
                          Clip{0, 0, int32_t(target.width), int32_t(target.height)});
    // Without drawSelf the content view's own fill and contents are left out: its place is taken
    // by the store's pixels already in the target.
    Draw(found->second.content, target, KvStandinWindowGetBackingScale(window), 0, 0, clip, 0, false);
}

bool KvStandinWindowHasShownViews(uint32_t window) {
    auto found = Windows().find(window);
    if (found == Windows().end())
        return false;
    // Direct subviews are enough, since anything deeper is drawn only if its outermost view is.
    const std::vector<KvStandinNativeView *> &subviews = found->second.content->subviews;
    return std::any_of(subviews.begin(), subviews.end(), [](KvStandinNativeView *view) { return !view->hidden; });
}

KvStandinNativeView *KvStandinNativeViewNextValidKeyView(uint32_t window, KvStandinNativeView *view, bool &r_found) {
    return ValidKeyView(window, view, true, r_found);
}

KvStandinNativeView *KvStandinNativeViewPreviousValidKeyView(uint32_t window, KvStandinNativeView *view, bool &r_found) {
    return ValidKeyView(window, view, false, r_found);
}

KvStandinNativeView *KvStandinWindowGetFirstResponder(uint32_t window) {
    auto found = Windows().find(window);
    return found != Windows().end() ? found->second.responder : nullptr;
}

bool KvStandinWindowMakeFirstResponder(uint32_t window, KvStandinNativeView *view, bool report) {
    // Also creates the content view where needed, so the entry used below never lacks one.
    KvStandinNativeView *content = KvStandinWindowGetContentView(window);
    // The content view itself is refused; null stands for the window's own view. Whether the view
    // accepts the focus is not tested here.
    if (content == nullptr || (view != nullptr && (view == content || ContentViewOf(view) != content)))
        return false;
    Windows()[window].responder = view;
    if (!report)
        return true;
    KvStandinWindowEvent event;
    event.kind = kKvStandinWindowViewFocusSwitched;
    event.window = window;
    for (KvStandinNativeView *inner = view; inner != nullptr && inner != content; inner = inner->superview)
        if (inner->nativeViewId != 0) {
            event.viewId = inner->nativeViewId;
            break;
        }
    KvStandinWindowPostEvent(event);
    return true;
}
