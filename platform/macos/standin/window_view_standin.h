// Views of the application stand-in: the native views that players,
// widgets and the browser put into a stack window. Each window has a
// content view (the container of its native views, the size of its content
// frame); views nest, each with a frame in its superview's points from the
// bottom-left corner (views are not flipped), a hidden flag, an order among
// its siblings (the last on top) and a reference count. A view draws a fill
// colour over its bounds, under its subviews. A window's first responder is
// a view of it, or none for the window's own view. A layer-backed view
// also shows its layer's contents: an image stretched to its bounds (resize
// gravity), flipped left to right under a mirror transform. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_types.h"
#include "graphics/kv_g_image.h"

struct KvStandinNativeView;

// A new view with one reference and no superview.
KvStandinNativeView *KvStandinNativeViewCreate(const KvRectangle &frame);
void KvStandinNativeViewRetain(KvStandinNativeView *view);
// The last release takes its subviews out (releasing them) and frees it.
void KvStandinNativeViewRelease(KvStandinNativeView *view);

// The window's content view (null without the window); it lives as long as
// the window, whose destruction takes every subview out. A new content
// size moves the views that have a native-view id by the change of height,
// so they keep their distance from the top.
KvStandinNativeView *KvStandinWindowGetContentView(uint32_t window);
// Called by the window layer; nothing for windows without a content view.
void KvStandinNativeViewWindowResized(uint32_t window, int32_t oldHeight, int32_t newHeight);
void KvStandinNativeViewWindowDestroyed(uint32_t window);

// The view moves from its old superview (if any) to the top of the new one's
// subviews, which holds a reference. With a relative view that is one of
// the superview's subviews it goes directly below that view instead.
void KvStandinNativeViewAddSubview(KvStandinNativeView *superview, KvStandinNativeView *view,
                             KvStandinNativeView *below = nullptr);
// The superview's reference goes; the first responder inside it leaves it.
void KvStandinNativeViewRemoveFromSuperview(KvStandinNativeView *view);
KvStandinNativeView *KvStandinNativeViewGetSuperview(KvStandinNativeView *view);
const std::vector<KvStandinNativeView *> &KvStandinNativeViewGetSubviews(KvStandinNativeView *view);
// The window whose content view holds the view; 0 when none.
uint32_t KvStandinNativeViewGetWindow(KvStandinNativeView *view);

void KvStandinNativeViewSetFrame(KvStandinNativeView *view, const KvRectangle &frame);
KvRectangle KvStandinNativeViewGetFrame(KvStandinNativeView *view);
void KvStandinNativeViewSetHidden(KvStandinNativeView *view, bool hidden);
bool KvStandinNativeViewIsHidden(KvStandinNativeView *view);
// Premultiplied 0xAARRGGBB; 0 draws nothing.
void KvStandinNativeViewSetFillColor(KvStandinNativeView *view, uint32_t color);
// The layer's contents: premultiplied 0xAARRGGBB rows of the size (copied);
// no pixels clear them.
void KvStandinNativeViewSetContents(KvStandinNativeView *view, const uint32_t *pixels, uint32_t width, uint32_t height,
                                    uint32_t stride);
// The layer's sublayer transform: mirrored left to right, or the identity.
void KvStandinNativeViewSetMirrored(KvStandinNativeView *view, bool mirrored);
// The id a native view answers (a control's id); 0 answers none.
void KvStandinNativeViewSetNativeViewId(KvStandinNativeView *view, uint32_t id);
uint32_t KvStandinNativeViewGetNativeViewId(KvStandinNativeView *view);
// Whether the view takes the key focus (it is then in its window's key-view
// loop while shown).
void KvStandinNativeViewSetAcceptsFocus(KvStandinNativeView *view, bool accepts);
bool KvStandinNativeViewAcceptsFocus(KvStandinNativeView *view);
// The window shows the view's area again.
void KvStandinNativeViewSetNeedsDisplay(KvStandinNativeView *view);

// The view and its shown subviews into a buffer of premultiplied pixels
// with the view's top-left corner at (0, 0), at a scale of device pixels
// per point.
void KvStandinNativeViewRender(KvStandinNativeView *view, const KvGRaster &target, float scale);
// The window's shown native views over its store's pixels in the area
// (device pixels), which the target holds at the same place.
void KvStandinWindowComposeViews(uint32_t window, const KvGRaster &target, const KvGIntegerRectangle &area);
// Whether the window shows any native view.
bool KvStandinWindowHasShownViews(uint32_t window);

// The key-view loop of a window: its own view (none), then its shown views
// that take the focus in tree order; none when the view is in no window.
KvStandinNativeView *KvStandinNativeViewNextValidKeyView(uint32_t window, KvStandinNativeView *view, bool &r_found);
KvStandinNativeView *KvStandinNativeViewPreviousValidKeyView(uint32_t window, KvStandinNativeView *view, bool &r_found);
// The first responder of the window; none for the window's own view.
KvStandinNativeView *KvStandinWindowGetFirstResponder(uint32_t window);
// A view of the window (or none) becomes the first responder. With report,
// the window server tells the application which native view took the
// focus: a view-focus event with the id of the nearest view from the
// responder up that has one (0 when none).
bool KvStandinWindowMakeFirstResponder(uint32_t window, KvStandinNativeView *view, bool report);
