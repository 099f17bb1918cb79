// Window stores and painting: the update region, WM_PAINT through
// UpdateWindow, window regions, frames, layered windows, composition and
// the metafile calls, which fail (there is no interpreter).
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_presenter.h"

namespace {

// Each store sits behind its own pointer, so its address stays the same while other windows come
// and go.
struct Surfaces {
    std::map<HWND, std::unique_ptr<KvStandinWindowSurface>> byWindow;
};

Surfaces &TheSurfaces() {
    static Surfaces surfaces;
    return surfaces;
}

// Has to run before the store's map entry is erased. The shape is deleted here because
// SetWindowRgn hands its ownership to the store.
void FreeSurface(KvStandinWindowSurface &surface) {
    pixman_region32_fini(&surface.update);
    if (surface.shape != nullptr)
        DeleteObject(surface.shape);
}

} // namespace

// The pointer is borrowed and holds until KvStandinSurfaceDrop removes the window. Null means that
// the window has no store, which callers treat as failure.
KvStandinWindowSurface *KvStandinSurfaceOf(HWND window) {
    auto found = TheSurfaces().byWindow.find(window);
    return found != TheSurfaces().byWindow.end() ? found->second.get() : nullptr;
}

// Creates the store on a window's first call, and this is the one place that does so. A call with
// the size unchanged keeps the pixels and adds nothing to the update region; any other size marks
// the whole new area for painting, kept pixels included.
void KvStandinSurfaceResize(HWND window, uint32_t width, uint32_t height) {
    std::unique_ptr<KvStandinWindowSurface> &slot = TheSurfaces().byWindow[window];
    if (slot == nullptr) {
        slot.reset(new KvStandinWindowSurface());
        pixman_region32_init(&slot->update);
    }
    KvStandinWindowSurface &surface = *slot;
    if (surface.width == width && surface.height == height)
        return;
    // What the store showed stays at its top-left; the rest is black.
    std::vector<uint32_t> pixels(size_t(width) * height, 0xFF000000u);
    // Rows are copied one at a time because the row length changes with the width. Going from
    // 100x50 to 200x40 keeps 40 rows of 100 pixels, and columns 100 to 199 stay black.
    for (uint32_t y = 0; y < std::min(height, surface.height); y++)
        std::memcpy(pixels.data() + size_t(y) * width, surface.pixels.data() + size_t(y) * surface.width,
                    size_t(std::min(width, surface.width)) * 4);
    surface.pixels.swap(pixels);
    surface.width = width;
    surface.height = height;
    // The new parts need painting.
    pixman_region32_union_rect(&surface.update, &surface.update, 0, 0, width, height);
}

// A null window drops every store. Pointers obtained earlier from KvStandinSurfaceOf or
// KvStandinWindowStore are dead afterwards.
void KvStandinSurfaceDrop(HWND window) {
    Surfaces &surfaces = TheSurfaces();
    if (window == nullptr) {
        for (auto &entry : surfaces.byWindow)
            FreeSurface(*entry.second);
        surfaces.byWindow.clear();
        return;
    }
    auto found = surfaces.byWindow.find(window);
    if (found == surfaces.byWindow.end())
        return;
    FreeSurface(*found->second);
    surfaces.byWindow.erase(found);
}

// Reports changed pixels to the presenter; with no presenter the change stays in the store alone.
void KvStandinSurfaceChanged(HWND window, const RECT &area) {
    if (KvStandinWinPresenter *presenter = KvStandinGetWinPresenter())
        presenter->contentChanged(window, area);
}

namespace {

// Reports a change in how the window is shown, such as its shape or alpha, as opposed to its
// pixels.
void Reshaped(HWND window) {
    if (KvStandinWinPresenter *presenter = KvStandinGetWinPresenter())
        presenter->windowChanged(window);
}

} // namespace

// A null window asks for any window. The first match in the map's handle order is returned, and it
// stays the answer until its update region is emptied, as BeginPaint does, or it is hidden. Hidden
// windows keep their update region but are passed over.
HWND KvStandinWindowNeedingPaint(HWND window) {
    for (auto &entry : TheSurfaces().byWindow) {
        if ((window != nullptr && entry.first != window) || !pixman_region32_not_empty(&entry.second->update) ||
            !IsWindowVisible(entry.first))
            continue;
        return entry.first;
    }
    return nullptr;
}

BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase) {
    if (window == nullptr)
        return TRUE;
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return FALSE;
    // A null rectangle means the whole store. The area is then cut to the store: in one of 100x80,
    // a rectangle from -10,70 to 50,200 becomes 0,70 to 50,80.
    RECT area = rect != nullptr ? *rect : RECT{0, 0, LONG(surface->width), LONG(surface->height)};
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, LONG(surface->width));
    area.bottom = std::min<LONG>(area.bottom, LONG(surface->height));
    if (area.right > area.left && area.bottom > area.top) {
        pixman_region32_union_rect(&surface->update, &surface->update, area.left, area.top,
                                   unsigned(area.right - area.left), unsigned(area.bottom - area.top));
        // The erase wish adds up over calls: a later call without erase does not cancel an earlier
        // one. It is recorded only when some of the area lies inside the store.
        surface->erase = surface->erase || erase != FALSE;
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return FALSE;
    if (region == nullptr)
        return InvalidateRect(window, nullptr, erase);
    pixman_region32_t *given = KvStandinRegionOf(region);
    if (given == nullptr)
        return FALSE;
    // The cut to the store is made in a temporary, so the caller's region is not changed.
    pixman_region32_t clipped;
    pixman_region32_init_rect(&clipped, 0, 0, surface->width, surface->height);
    pixman_region32_intersect(&clipped, &clipped, given);
    if (pixman_region32_not_empty(&clipped))
        surface->erase = surface->erase || erase != FALSE;
    pixman_region32_union(&surface->update, &surface->update, &clipped);
    pixman_region32_fini(&clipped);
    return TRUE;
}

// Copies the update region out and leaves it pending, so asking does not count as painting.
int GetUpdateRgn(HWND window, HRGN region, BOOL) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    pixman_region32_t *target = KvStandinRegionOf(region);
    if (surface == nullptr || target == nullptr)
        return ERROR_REGION;
    pixman_region32_copy(target, &surface->update);
    return KvStandinRegionKind(*target);
}

// A null rectangle clears the whole update region; otherwise only the given part is taken out. The
// erase flag stays as it was.
BOOL ValidateRect(HWND window, const RECT *rect) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return FALSE;
    if (rect == nullptr) {
        pixman_region32_clear(&surface->update);
        return TRUE;
    }
    pixman_region32_t area;
    // An inverted rectangle is given a size of 0, since a negative difference cast to unsigned
    // would become a huge one.
    pixman_region32_init_rect(&area, rect->left, rect->top, unsigned(std::max<LONG>(rect->right - rect->left, 0)),
                              unsigned(std::max<LONG>(rect->bottom - rect->top, 0)));
    pixman_region32_subtract(&surface->update, &surface->update, &area);
    pixman_region32_fini(&area);
    return TRUE;
}

namespace {

// The caller owns the returned region and must release it with pixman_region32_fini.
pixman_region32_t RectRegion(const RECT &rect) {
    pixman_region32_t region;
    pixman_region32_init_rect(&region, rect.left, rect.top, unsigned(std::max<LONG>(rect.right - rect.left, 0)),
                              unsigned(std::max<LONG>(rect.bottom - rect.top, 0)));
    return region;
}

// Rectangles that do not meet give an empty result rather than an inverted one. For 0 to 10 and 20
// to 30 the left is 20 and the right is raised from 10 to 20, so loops over the result run zero
// times.
RECT Intersect(const RECT &a, const RECT &b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

} // namespace

// Moves pixels inside the store and returns the kind of the uncovered region, the part of the
// source that the moved pixels no longer cover. Scrolling a whole 100x100 store by dy -10 moves
// rows 10 to 99 up to 0 to 89 and uncovers rows 90 to 99. Both the source and the target are held
// within the clip rectangle and the store.
int ScrollWindowEx(HWND window, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN update, RECT *r_update,
                   UINT flags) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr || (update != nullptr && KvStandinRegionOf(update) == nullptr))
        return ERROR_REGION;
    RECT client{0, 0, LONG(surface->width), LONG(surface->height)};
    RECT limit = clip != nullptr ? Intersect(*clip, client) : client;
    RECT source = Intersect(scroll != nullptr ? *scroll : client, limit);
    // The sum is made in 64 bits and clamped, so that a huge offset cannot overflow a LONG.
    auto shift = [](LONG value, int by) { return LONG(std::clamp<int64_t>(int64_t(value) + by, -(1 << 30), 1 << 30)); };
    RECT moved{shift(source.left, dx), shift(source.top, dy), shift(source.right, dx), shift(source.bottom, dy)};
    RECT target = Intersect(moved, limit);
    // Read from a copy: source and target overlap.
    std::vector<uint32_t> before(surface->pixels);
    // Each target pixel is read back at x - dx, y - dy. That position lies in the source, because
    // the target is a part of the moved source.
    for (LONG y = target.top; y < target.bottom; y++)
        for (LONG x = target.left; x < target.right; x++)
            surface->pixels[size_t(y) * surface->width + size_t(x)] =
                before[size_t(y - dy) * surface->width + size_t(x - dx)];
    pixman_region32_t uncovered = RectRegion(source), covered = RectRegion(target);
    pixman_region32_subtract(&uncovered, &uncovered, &covered);
    // What was waiting to be painted in the scrolled area moves with it.
    pixman_region32_t waiting = RectRegion(source);
    // The pending part is taken out of the update region before it is shifted, then cut to the
    // target and put back. With dy -10, pending rows 50 to 59 become 40 to 49, while of rows 5 to
    // 14 only those that land on 0 to 4 remain.
    pixman_region32_intersect(&waiting, &waiting, &surface->update);
    pixman_region32_subtract(&surface->update, &surface->update, &waiting);
    pixman_region32_translate(&waiting, dx, dy);
    pixman_region32_intersect(&waiting, &waiting, &covered);
    pixman_region32_union(&surface->update, &surface->update, &waiting);
    int kind = KvStandinRegionKind(uncovered);
    // The uncovered region and its box are reported whether or not the caller asked for
    // invalidation.
    if (update != nullptr)
        pixman_region32_copy(KvStandinRegionOf(update), &uncovered);
    if (r_update != nullptr) {
        const pixman_box32_t *box = pixman_region32_extents(&uncovered);
        *r_update = kind == NULLREGION ? RECT{0, 0, 0, 0} : RECT{box->x1, box->y1, box->x2, box->y2};
    }
    // Without SW_INVALIDATE the caller has to repaint the uncovered part itself. SW_ERASE has an
    // effect only together with SW_INVALIDATE.
    if ((flags & SW_INVALIDATE) != 0 && kind != NULLREGION) {
        pixman_region32_union(&surface->update, &surface->update, &uncovered);
        surface->erase = surface->erase || (flags & SW_ERASE) != 0;
    }
    pixman_region32_fini(&uncovered);
    pixman_region32_fini(&covered);
    pixman_region32_fini(&waiting);
    // When everything moved out of view no pixel was written, so the presenter is not told.
    if (target.right > target.left && target.bottom > target.top) {
        surface->painted = true;
        KvStandinSurfaceChanged(window, target);
    }
    return kind;
}

// Turns the pending update region into the DC's clip and the paint rectangle, then empties it so
// that the window stops asking for paint. The DC must be given back through EndPaint.
HDC BeginPaint(HWND window, PAINTSTRUCT *r_paint) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr || r_paint == nullptr)
        return nullptr;
    HDC dc = GetDC(window);
    // The update region is taken into a handle and its box read before the clearing below;
    // afterwards there would be nothing left to clip to.
    HRGN update = KvStandinRegionFrom(surface->update);
    SelectClipRgn(dc, update);
    RECT box{0, 0, 0, 0};
    GetRgnBox(update, &box);
    DeleteObject(update);
    std::memset(r_paint, 0, sizeof *r_paint);
    r_paint->hdc = dc;
    r_paint->rcPaint = box;
    pixman_region32_clear(&surface->update);
    if (surface->erase) {
        // Cleared before the message is sent, so an erase wish that the handler itself raises is
        // kept for the next paint.
        surface->erase = false;
        // A result of 0 means that the handler did not erase the background, so fErase tells the
        // painter to do it.
        r_paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    }
    return dc;
}

// Only the DC is left to release, as BeginPaint has already emptied the update region.
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint) {
    if (paint == nullptr)
        return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// WM_PAINT is sent directly, so the handler has run by the time this returns. The update region is
// not emptied here; that is left to the handler, through BeginPaint or ValidateRect. With nothing
// pending no message is sent and the result is still TRUE.
BOOL UpdateWindow(HWND window) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return FALSE;
    if (pixman_region32_not_empty(&surface->update))
        SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}

// Invalidation comes first, so that RDW_UPDATENOW paints the newly marked area as well. A region
// takes precedence over the rectangle, and RDW_ERASE counts only together with RDW_INVALIDATE.
BOOL RedrawWindow(HWND window, const RECT *rect, HRGN region, UINT flags) {
    if (KvStandinSurfaceOf(window) == nullptr)
        return FALSE;
    if ((flags & RDW_INVALIDATE) != 0) {
        BOOL erase = (flags & RDW_ERASE) != 0 ? TRUE : FALSE;
        if (!(region != nullptr ? InvalidateRgn(window, region, erase) : InvalidateRect(window, rect, erase)))
            return FALSE;
    }
    return (flags & RDW_UPDATENOW) != 0 ? UpdateWindow(window) : TRUE;
}

// On success the store takes over the region handle and the caller must no longer use or delete
// it; on a return of 0 it still belongs to the caller. A null region removes the shape.
int SetWindowRgn(HWND window, HRGN region, BOOL) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr || (region != nullptr && KvStandinRegionOf(region) == nullptr))
        return 0;
    if (surface->shape != nullptr)
        DeleteObject(surface->shape);
    surface->shape = region;
    Reshaped(window);
    return 1;
}

BOOL AdjustWindowRectEx(RECT *x_rect, DWORD style, BOOL, DWORD exStyle) {
    if (x_rect == nullptr)
        return FALSE;
    // The frame holds a thickness for each side, not a position. A thickness of 8 on the left and
    // 30 at the top moves a corner at 100,100 to 92,70.
    RECT frame = KvStandinFrameOf(style, exStyle);
    x_rect->left -= frame.left;
    x_rect->top -= frame.top;
    x_rect->right += frame.right;
    x_rect->bottom += frame.bottom;
    return TRUE;
}

BOOL UpdateLayeredWindow(HWND window, HDC, const POINT *position, const SIZE *size, HDC source,
                         const POINT *sourcePoint, COLORREF, const BLENDFUNCTION *blend, DWORD flags) {
    DWORD style = 0, exStyle = 0;
    RECT rect;
    bool visible = false;
    HWND parent = nullptr;
    // The window's present place is needed below, to fill in whichever of position and size the
    // caller leaves out.
    if (!KvStandinWindowPlace(window, style, exStyle, rect, visible, parent) || (exStyle & WS_EX_LAYERED) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (position != nullptr || size != nullptr) {
        LONG width = size != nullptr ? size->cx : rect.right - rect.left;
        LONG height = size != nullptr ? size->cy : rect.bottom - rect.top;
        POINT place = position != nullptr ? *position : POINT{rect.left, rect.top};
        SetWindowPos(window, nullptr, place.x, place.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Looked up only after the move, so the copy uses the size that the store has by then.
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return FALSE;
    // Without a source DC the pixels stay as they are and only the alpha and the shown state are
    // updated.
    if (source != nullptr) {
        POINT from = sourcePoint != nullptr ? *sourcePoint : POINT{0, 0};
        HDC target = GetDC(window);
        BitBlt(target, 0, 0, LONG(surface->width), LONG(surface->height), source, from.x, from.y, SRCCOPY);
        ReleaseDC(window, target);
    }
    surface->alpha = blend != nullptr ? blend->SourceConstantAlpha : 255;
    // Alpha from the pixels needs all three: a blend function, ULW_ALPHA in the flags and
    // AC_SRC_ALPHA as its format. Otherwise only the constant alpha applies, which is 255 when no
    // blend is given.
    surface->perPixelAlpha = blend != nullptr && (flags & ULW_ALPHA) != 0 && blend->AlphaFormat == AC_SRC_ALPHA;
    surface->layeredShown = true;
    Reshaped(window);
    KvStandinSurfaceChanged(window, RECT{0, 0, LONG(surface->width), LONG(surface->height)});
    return TRUE;
}

// Uses one alpha for the whole window and turns per-pixel alpha off, undoing that choice of an
// earlier UpdateLayeredWindow. Without LWA_ALPHA the window becomes fully opaque, whatever alpha
// was passed.
BOOL SetLayeredWindowAttributes(HWND window, COLORREF, BYTE alpha, DWORD flags) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr || (GetWindowLongA(window, GWL_EXSTYLE) & LONG(WS_EX_LAYERED)) == 0)
        return FALSE;
    surface->alpha = (flags & LWA_ALPHA) != 0 ? alpha : 255;
    surface->perPixelAlpha = false;
    surface->layeredShown = true;
    Reshaped(window);
    KvStandinSurfaceChanged(window, RECT{0, 0, LONG(surface->width), LONG(surface->height)});
    return TRUE;
}

HRESULT DwmIsCompositionEnabled(BOOL *r_enabled) {
    if (r_enabled == nullptr)
        return HRESULT(0x80070057);
    *r_enabled = TRUE;
    return 0;
}

HMETAFILE SetWinMetaFileBits(UINT, const BYTE *, HDC, const void *) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

HENHMETAFILE SetEnhMetaFileBits(UINT, const BYTE *) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

// Lends the store's own pixels, in rows of r_width words with no padding. The pointer holds only
// until the window is resized or dropped, because a resize swaps in a new buffer.
bool KvStandinWindowStore(HWND window, const uint32_t *&r_pixels, uint32_t &r_width, uint32_t &r_height) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return false;
    r_pixels = surface->pixels.data();
    r_width = surface->width;
    r_height = surface->height;
    return true;
}

// The alpha is written whenever the window has a store, even if the result is false because it has
// not been shown as layered yet.
bool KvStandinWindowLayeredShown(HWND window, BYTE &r_alpha) {
    KvStandinWindowSurface *surface = KvStandinSurfaceOf(window);
    if (surface == nullptr)
        return false;
    r_alpha = surface->alpha;
    return surface->layeredShown;
}
