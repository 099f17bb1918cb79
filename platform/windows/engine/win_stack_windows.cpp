/*
 * Creates, restyles, draws and destroys the native windows behind stacks. An opaque stack is drawn
 * by invalidating an area and forcing WM_PAINT, which comes back through KvWinStackWindowsPaint; a
 * see-through one is rendered into a bitmap kept per window and pushed with UpdateLayeredWindow.
 * Styles are worked out from the stack's current state on each use, so that state must be set
 * before a method here is called. One static instance holds the bitmaps, the drop targets and the
 * renderer of the redraw in progress.
 */
#include "platform/windows/engine/win_stack_windows.h"

#include <algorithm>
#include <map>
#include <new>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/media/image.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "graphics/kv_g_region.h"
#include "platform/windows/engine/win_drop_target.h"
#include "platform/windows/engine/win_paint_surface.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/engine/win_regions.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/engine/win_window_styles.h"
#include "platform/windows/standin/win_gdi.h"

namespace {

HWND HandleOf(KvWindowId window) { return reinterpret_cast<HWND>(window); }

// Bit 0 of the flags tells the two kinds of shape apart: clear with alpha data is an alpha shape,
// set with a handle is a region shape (see RegionOfShape). A record is thus never treated as both.
bool HasAlphaShape(const KvStack &stack) {
    const KvImageWindowShape *shape = stack.getWindowShapeRecord();
    return shape != nullptr && (shape->flags & 1) == 0 && shape->alpha != nullptr;
}

// Content that is not opaque or an alpha shape: the window is layered from
// the start and drawn by updating it, never through WM_PAINT.
bool SeeThrough(const KvStack &stack) { return !stack.isOpaque() || HasAlphaShape(stack); }

KvWinWindowStyles StylesOf(const KvStack &stack) {
    KvWinWindowStyleInput input{stack.getStoredMode(),
                                stack.getFlag(kKvStackFlagDecorationsGiven),
                                stack.getDecorations(),
                                stack.getFlag(kKvStackFlagResizable),
                                stack.isOpaque(),
                                HasAlphaShape(stack),
                                stack.getOpacity(),
                                (stack.getState2() & kKvStackState2IgnoreMouse) != 0};
    return KvWinWindowStylesFor(input);
}

// r_mask is written only when true is returned; on false, callers hand the surface a null mask
// instead.
bool MaskOf(const KvStack &stack, KvWinAlphaMask &r_mask) {
    if (!HasAlphaShape(stack))
        return false;
    const KvImageWindowShape &shape = *stack.getWindowShapeRecord();
    r_mask = KvWinAlphaMask{shape.width, shape.height, shape.stride, shape.alpha};
    return true;
}

float Scale() {
    KvWinScreen *screen = KvWinGetScreen();
    return screen != nullptr ? screen->uiScale() : 1.0f;
}

// Turns position and size into edges, with right and bottom exclusive: without a screen, x 10, y
// 20, width 100, height 50 becomes 10, 20, 110, 70.
RECT ScreenRectOf(const KvRectangle &logical) {
    KvRectangle rect = g_screen != nullptr ? g_screen->logicalToScreenRect(logical) : logical;
    return RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

// A copy of the shape's region that the window can own.
HRGN RegionOfShape(const KvImageWindowShape *shape) {
    if (shape == nullptr || (shape->flags & 1) == 0 || shape->handle == nullptr)
        return nullptr;
    // CombineRgn needs an existing destination region, so an empty one is made first. On failure
    // it is deleted here, because no window has taken it over yet.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    if (copy != nullptr && CombineRgn(copy, static_cast<HRGN>(shape->handle), nullptr, RGN_COPY) == ERROR_REGION) {
        DeleteObject(copy);
        return nullptr;
    }
    return copy;
}

// The whole client area (device pixels) as an engine region.
KvGRegionRef ClientRegion(HWND window) {
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    RECT client{0, 0, 0, 0};
    GetClientRect(window, &client);
    KvGRegionRef region = nullptr;
    if (!KvGRegionCreate(&region))
        return nullptr;
    KvGRegionSetRect(region, KvGIntegerRectangleMake(0, 0, uint32_t(client.right), uint32_t(client.bottom)));
    return region;
}

// The renderer of one redraw: the stack's own or a caller's.
struct Renderer {
    // A null callback selects the stack's own rendering, so a default Renderer is the ordinary
    // one.
    KvStackSurfaceCallback callback = nullptr;
    void *state = nullptr;
    void render(KvStack &stack, KvStackSurface &surface, KvGRegionRef region) const {
        if (callback != nullptr) {
            callback(surface, region, state);
            return;
        }
        // The pixel scale is set right before each render, so a changed screen scale is picked up
        // by the next drawing. A caller's callback does not get this step.
        stack.setPixelScale(Scale());
        stack.renderToSurface(&surface, region);
    }
};

// The title the stack's window shows now: it has it from the start, even
// when no title change is left to set it.
std::u16string TitleOf(KvStack &stack) {
    // When composing or converting the title fails the window gets an empty title; creation goes
    // on.
    KvAutoString title;
    std::u16string text;
    if (!stack.composeWindowTitle(title.OutRef()) || !KvWinWideOf(title, text))
        text.clear();
    return text;
}

// A window of the stack class at the stack's rectangle grown by the
// styles' frame, titled, holding the mode and the stack's region shape.
HWND CreateStackWindow(KvStack &stack, DWORD style, DWORD exStyle) {
    RECT rect = ScreenRectOf(stack.getRect());
    // The stack's rectangle describes the content, so the outer rectangle is widened by the frame
    // that these styles bring.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    HWND window = CreateWindowExW(exStyle, u"KvWinClassW", TitleOf(stack).c_str(), style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, intptr_t(stack.getStoredMode()));
    // The shape is relative to the client area but a window region is relative to the window's
    // corner. With the window at 100, 100 and its client origin at 108, 131, the region moves by
    // 8, 31. After SetWindowRgn succeeds the system owns the region, so it must not be deleted or
    // used here.
    if (HRGN region = RegionOfShape(stack.getWindowShapeRecord())) {
        RECT placed{0, 0, 0, 0};
        GetWindowRect(window, &placed);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        OffsetRgn(region, origin.x - placed.left, origin.y - placed.top);
        SetWindowRgn(window, region, TRUE);
    }
    return window;
}

// The window handle is the key that ties a stack to its entries in the maps, so replacing or
// destroying a window has to move or remove those entries too.
class KvWinStackWindows final : public KvStackWindowPlatform {
public:
    // Returns 0 when no window can be made. A drop target that cannot be made or registered is not
    // fatal: the window is still returned and just takes no drops.
    KvWindowId realizeWindow(KvStack *stack) override {
        KvWinWindowStyles styles = StylesOf(*stack);
        HWND window = CreateStackWindow(*stack, styles.style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, styles.exStyle);
        if (window == nullptr)
            return 0;
        // An alpha shape gets its opacity from the blend in updateLayered instead. The percentage
        // is scaled to a byte with truncation: 50 gives 12750 / 100 = 127, and 100 gives 255.
        if (!HasAlphaShape(*stack) && stack->getOpacity() != 100)
            applyWindowAlpha(stack, KvWindowId(window), uint8_t(uint32_t(stack->getOpacity()) * 255 / 100));
        // Every stack window takes drops from other programs.
        KvWinDropTarget *target = new (std::nothrow) KvWinDropTarget();
        // The map holds the reference the target was created with, until destroyWindow releases
        // it. RegisterDragDrop takes a reference of its own, which RevokeDragDrop gives back.
        if (target != nullptr) {
            if (registerDropTarget(window, target))
                m_dropTargets[KvWindowId(window)] = target;
            else
                target->Release();
        }
        return KvWindowId(window);
    }

    // The drop target is revoked while the handle is still valid, and the window is destroyed
    // last.
    void destroyWindow(KvStack *, KvWindowId window) override {
        releaseLayeredBitmap(window);
        auto target = m_dropTargets.find(window);
        if (target != m_dropTargets.end()) {
            RevokeDragDrop(HandleOf(window));
            target->second->Release();
            m_dropTargets.erase(target);
        }
        DestroyWindow(HandleOf(window));
    }

    void setWindowRect(KvStack *, KvWindowId window, const KvRectangle &contentRect) override {
        HWND handle = HandleOf(window);
        // The frame is measured from the styles the window has now, not from those the stack would
        // ask for, so the client area comes out at contentRect.
        RECT rect = ScreenRectOf(contentRect);
        AdjustWindowRectEx(&rect, DWORD(GetWindowLongA(handle, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongA(handle, GWL_EXSTYLE)));
        MoveWindow(handle, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }

    void applyWindowOwner(KvStack *stack, KvWindowId window) override {
        HWND handle = HandleOf(window);
        // The owner's handle is kept in the window's extra bytes at offset 0. Once it is set,
        // later calls leave it alone.
        if (GetWindowLongA(handle, 0) != 0)
            return;
        // The default stack gives the owner. That stack itself gets none, and while it has no
        // window nothing is stored, so a later call can still set it.
        KvObject *owner = KvObjectHandleGet(g_defaultStack);
        if (owner == nullptr || owner == stack || owner->getType() != kKvObjectTypeStack)
            return;
        KvWindowId ownerWindow = static_cast<KvStack *>(owner)->getWindow();
        if (ownerWindow != 0)
            SetWindowLongA(handle, 0, LONG(uintptr_t(ownerWindow)));
    }

    // A see-through stack ignores the alpha argument: updateLayered reads the opacity from the
    // stack. For other stacks 255 takes the layered style off and lower values put it on.
    void applyWindowAlpha(KvStack *stack, KvWindowId window, uint8_t alpha) override {
        HWND handle = HandleOf(window);
        if (SeeThrough(*stack)) {
            updateLayered(*stack, handle);
            return;
        }
        DWORD ex = DWORD(GetWindowLongA(handle, GWL_EXSTYLE));
        DWORD wanted = alpha == 255 ? ex & ~DWORD(WS_EX_LAYERED) : ex | WS_EX_LAYERED;
        HWND replaced = nullptr;
        if (wanted != ex && (wanted & WS_EX_LAYERED) != 0 && IsWindowVisible(handle)) {
            // A shown window becomes layered as a new window in its place.
            if (HWND made = replaceWindow(*stack, handle, wanted)) {
                replaced = handle;
                handle = made;
            }
        }
        // Reached for a hidden window, for removing the style, and when a replacement could not be
        // made; the style is then changed in place.
        if (replaced == nullptr && wanted != ex)
            SetWindowLongA(handle, GWL_EXSTYLE, LONG(wanted));
        if (alpha != 255)
            SetLayeredWindowAttributes(handle, 0, alpha, LWA_ALPHA);
        // RDW_UPDATENOW paints the new window before the call returns. The old one is in front
        // until then, so destroying it last avoids showing an unpainted window.
        if (replaced != nullptr) {
            RedrawWindow(handle, nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_INVALIDATE);
            DestroyWindow(replaced);
        }
    }

    void applyWindowShape(KvStack *stack, KvWindowId window, const KvImageWindowShape *shape) override {
        HWND handle = HandleOf(window);
        KvWinWindowStyles styles = StylesOf(*stack);
        SetWindowLongA(handle, GWL_STYLE, LONG(styles.style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
        SetWindowLongA(handle, GWL_EXSTYLE, LONG(styles.exStyle));
        // A null or alpha shape yields a null region, and SetWindowRgn with null takes away any
        // region set before.
        HRGN region = RegionOfShape(shape);
        SetWindowRgn(handle, region, TRUE);
        // A see-through stack keeps its bitmap; ensureLayeredBitmap replaces it at the next
        // drawing if the size no longer fits.
        if (!SeeThrough(*stack))
            releaseLayeredBitmap(window);
    }

    void applyWindowFlags(KvStack *stack, KvWindowId window) override {
        SetWindowLongA(HandleOf(window), GWL_EXSTYLE, LONG(StylesOf(*stack).exStyle));
    }

    // A null region asks for the whole client area. The region stays the caller's.
    void updateWindow(KvStack *stack, KvWindowId window, KvGRegionRef region) override {
        if (stack->getOpenCount() == 0)
            return;
        redraw(*stack, HandleOf(window), region, Renderer());
    }

    void updateWindowWithCallback(KvStack *stack, KvWindowId window, KvGRegionRef region,
                                  KvStackSurfaceCallback callback, void *state) override {
        if (callback == nullptr)
            return;
        redraw(*stack, HandleOf(window), region, Renderer{callback, state});
    }

    // Runs for system repaints and, nested inside UpdateWindow, for redraw's own requests;
    // m_renderer tells which content to draw.
    void paint(KvStack &stack, HWND window) {
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        KvGRegionRef region = nullptr;
        // The update region must be read before BeginPaint, which clears it. If it cannot be read
        // or converted, the window is validated all the same, since WM_PAINT would otherwise keep
        // coming back.
        if (update == nullptr || GetUpdateRgn(window, update, FALSE) == ERROR_REGION ||
            !KvWinRegionFromGdiRegion(update, region)) {
            DeleteObject(update);
            ValidateRect(window, nullptr);
            return;
        }
        DeleteObject(update);
        if (SeeThrough(stack)) {
            // Drawn by updating the layered window, never by painting it.
            ValidateRect(window, nullptr);
            renderLayered(stack, window, region, m_renderer);
            KvGRegionDestroy(region);
            return;
        }
        PAINTSTRUCT paint;
        // BeginPaint and EndPaint run as a pair even when nothing can be drawn, so the update
        // region is cleared in that case too.
        HDC dc = BeginPaint(window, &paint);
        KvWinScreen *screen = KvWinGetScreen();
        KvWinAlphaMask mask{};
        bool masked = MaskOf(stack, mask);
        if (dc != nullptr && screen != nullptr) {
            KvWinPaintSurface surface(dc, screen->blitDc1(), region, masked ? &mask : nullptr, stack.isOpaque());
            if (surface.lock()) {
                m_renderer.render(stack, surface, region);
                surface.unlock();
            }
        }
        EndPaint(window, &paint);
        KvGRegionDestroy(region);
    }

private:
    // The target learns its window before it is registered, so it is already set when the first
    // drag arrives.
    bool registerDropTarget(HWND window, KvWinDropTarget *target) {
        target->setWindow(KvWindowId(window));
        return RegisterDragDrop(window, target) == S_OK;
    }

    // The new window, made as the old one was but with the extended style,
    // takes over the stack, its drop target and its native layers, and
    // shows directly behind the old one; null when it cannot be made.
    HWND replaceWindow(KvStack &stack, HWND old, DWORD exStyle) {
        // The position, title and region come afresh from the stack; the style and the owner in
        // the extra bytes are copied from the old window.
        HWND made = CreateStackWindow(stack, DWORD(GetWindowLongA(old, GWL_STYLE)), exStyle);
        if (made == nullptr)
            return nullptr;
        SetWindowLongA(made, 0, GetWindowLongA(old, 0));
        auto target = m_dropTargets.find(KvWindowId(old));
        if (target != m_dropTargets.end()) {
            KvWinDropTarget *moved = target->second;
            m_dropTargets.erase(target);
            // The same target object moves over, so the old registration is revoked first. If the
            // new one fails, the reference is released and the window lives on without drops.
            RevokeDragDrop(old);
            if (registerDropTarget(made, moved))
                m_dropTargets[KvWindowId(made)] = moved;
            else
                moved->Release();
        }
        releaseLayeredBitmap(KvWindowId(old));
        // Passing the old window as the insert-after handle puts the new one directly beneath it.
        // Activation and redrawing are suppressed here; applyWindowAlpha paints it once the alpha
        // is set.
        SetWindowPos(made, old, 0, 0, 0, 0,
                     SWP_NOSENDCHANGING | SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
        // From here the stack names the new window. The old one still exists and is the caller's
        // to destroy.
        stack.replaceWindow(KvWindowId(made));
        return made;
    }

    // Only a region made here for a null argument is destroyed at the end; a region passed in is
    // left to its caller.
    void redraw(KvStack &stack, HWND window, KvGRegionRef region, const Renderer &renderer) {
        KvGRegionRef whole = region == nullptr ? ClientRegion(window) : nullptr;
        KvGRegionRef area = region != nullptr ? region : whole;
        if (area == nullptr)
            return;
        if (SeeThrough(stack)) {
            renderLayered(stack, window, area, renderer);
        } else {
            HRGN invalid = nullptr;
            if (KvWinGdiRegionFromRegion(area, invalid)) {
                InvalidateRgn(window, invalid, FALSE);
                DeleteObject(invalid);
                // UpdateWindow sends WM_PAINT straight to the window procedure, so paint runs
                // before it returns and finds this renderer. It is reset afterwards, or later
                // system repaints would call a callback whose state may be gone.
                m_renderer = renderer;
                UpdateWindow(window);
                m_renderer = Renderer();
            }
        }
        KvGRegionDestroy(whole);
    }

    // pixels points into the bitmap's own memory and is valid only until the bitmap is deleted.
    struct Layered {
        HBITMAP bitmap = nullptr;
        uint32_t *pixels = nullptr;
        uint32_t width = 0, height = 0;
    };

    // The bitmap takes the alpha shape's size if there is one, else the stack's size on screen,
    // with negative extents raised to 0. It is reused while that size stays the same, so earlier
    // content survives a partial redraw.
    Layered *ensureLayeredBitmap(KvStack &stack, HWND window) {
        uint32_t width = 0, height = 0;
        if (HasAlphaShape(stack)) {
            width = stack.getWindowShapeRecord()->width;
            height = stack.getWindowShapeRecord()->height;
        } else {
            RECT place = ScreenRectOf(stack.getRect());
            width = uint32_t(std::max<LONG>(place.right - place.left, 0));
            height = uint32_t(std::max<LONG>(place.bottom - place.top, 0));
        }
        // The lookup inserts an empty entry for a new window. It is erased again if no bitmap can
        // be made, so that updateLayered finds only entries with a bitmap.
        Layered &layered = m_layered[window];
        if (layered.bitmap != nullptr && layered.width == width && layered.height == height)
            return &layered;
        DeleteObject(layered.bitmap);
        layered = Layered();
        KvWinScreen *screen = KvWinGetScreen();
        if (screen == nullptr ||
            !KvWinCreateDibSection(screen->blitDc2(), width, height, layered.bitmap, layered.pixels)) {
            m_layered.erase(window);
            return nullptr;
        }
        layered.width = width;
        layered.height = height;
        return &layered;
    }

    void releaseLayeredBitmap(KvWindowId window) {
        auto found = m_layered.find(HandleOf(window));
        if (found == m_layered.end())
            return;
        DeleteObject(found->second.bitmap);
        m_layered.erase(found);
    }

    // Renders the area into the bitmap and then hands the whole bitmap to the window. If the
    // surface cannot be locked, the previous pixels are pushed again.
    void renderLayered(KvStack &stack, HWND window, KvGRegionRef region, const Renderer &renderer) {
        Layered *layered = ensureLayeredBitmap(stack, window);
        if (layered == nullptr)
            return;
        KvWinAlphaMask mask{};
        bool masked = MaskOf(stack, mask);
        KvWinLayeredSurface surface(layered->pixels, layered->width, layered->height, masked ? &mask : nullptr);
        if (surface.lock()) {
            renderer.render(stack, surface, region);
            surface.unlock();
        }
        updateLayered(stack, window);
    }

    // Also used alone when only the opacity changes, without rendering. Before the first rendering
    // there is no bitmap and nothing happens.
    void updateLayered(KvStack &stack, HWND window) {
        auto found = m_layered.find(window);
        KvWinScreen *screen = KvWinGetScreen();
        if (found == m_layered.end() || screen == nullptr)
            return;
        HDC dc = screen->blitDc2();
        // The DC is shared, so its former bitmap is selected back at the end; a bitmap still
        // selected into a DC cannot be deleted.
        HGDIOBJ old = SelectObject(dc, found->second.bitmap);
        RECT place = ScreenRectOf(stack.getRect());
        POINT position{place.left, place.top};
        SIZE size{LONG(found->second.width), LONG(found->second.height)};
        POINT origin{0, 0};
        // The stack's opacity multiplies the alpha of each pixel, and AC_SRC_ALPHA expects colours
        // already multiplied by that alpha. The call also places and sizes the window.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, BYTE(uint32_t(stack.getOpacity()) * 255 / 100), AC_SRC_ALPHA};
        UpdateLayeredWindow(window, dc, &position, &size, dc, &origin, 0, &blend, ULW_ALPHA);
        SelectObject(dc, old);
    }

    // Holds a caller's callback only during the UpdateWindow call in redraw; at other times it is
    // the default.
    Renderer m_renderer;
    std::map<HWND, Layered> m_layered;
    // Each window's drop target, registered while the window lives.
    std::map<KvWindowId, KvWinDropTarget *> m_dropTargets;
};

KvWinStackWindows s_stackWindows;

} // namespace

KvStackWindowPlatform *KvWinStackWindowsGet(void) { return &s_stackWindows; }

void KvWinStackWindowsPaint(KvStack *stack, HWND window) { s_stackWindows.paint(*stack, window); }

// The frame's share is the difference between the adjusted and the plain content rectangle. It is
// added to the sizes after scaling, as it is already in screen pixels.
void KvWinStackWindowsSizeLimits(KvStack *stack, MINMAXINFO &x_info) {
    KvWinWindowStyles styles = StylesOf(*stack);
    const KvRectangle &content = stack->getRect();
    RECT screenContent = ScreenRectOf(content);
    RECT frame = screenContent;
    AdjustWindowRectEx(&frame, styles.style, FALSE, styles.exStyle);
    LONG extraWidth = (frame.right - frame.left) - (screenContent.right - screenContent.left);
    LONG extraHeight = (frame.bottom - frame.top) - (screenContent.bottom - screenContent.top);
    const KvDisplayInfo *display = g_screen != nullptr ? g_screen->getNearestDisplay(content) : nullptr;
    float scale = display != nullptr ? display->pixelScale : 1.0f;
    // Other modes, or no display, leave the maximised size and place as the system filled them in.
    if (display != nullptr && stack->getStoredMode() < 5) {
        KvRectangle work = display->workarea;
        const KvRectangle &bounding = g_windowBoundingRect;
        // The bounding rectangle counts only if its top left corner lies in this display's work
        // area, so one meant for another display has no effect.
        if (KvRectangleContainsPoint(work, bounding.x, bounding.y))
            work = KvRectangleIntersect(work, bounding);
        const KvRectangle &own = display->workarea;
        // Only a work area narrowed by the bounding rectangle is widened by the frame. With
        // extraWidth 16, grow is 8: x 100 and width 800 become 92 and 816.
        if (work.x != own.x || work.y != own.y || work.width != own.width || work.height != own.height) {
            int32_t grow = extraWidth / 2;
            work = KvRectangle{int16_t(work.x - grow), int16_t(work.y - grow), uint16_t(work.width + 2 * grow),
                               uint16_t(work.height + 2 * grow)};
        }
        RECT screenWork = ScreenRectOf(work);
        RECT viewport = ScreenRectOf(display->viewport);
        x_info.ptMaxSize = POINT{std::min<LONG>(screenWork.right - screenWork.left, extraWidth + stack->getMaxWidth()),
                                 std::min<LONG>(screenWork.bottom - screenWork.top,
                                                extraHeight + stack->getMaxHeight())};
        // The place is relative to the display's own corner, not to the desktop's.
        x_info.ptMaxPosition = POINT{screenWork.left - viewport.left, screenWork.top - viewport.top};
    }
    // With a minimum width of 200, a scale of 1.5 and 16 pixels of frame, the smallest window is
    // 316 wide.
    x_info.ptMinTrackSize = POINT{LONG(stack->getMinWidth() * scale) + extraWidth,
                                  LONG(stack->getMinHeight() * scale) + extraHeight};
    x_info.ptMaxTrackSize = POINT{LONG(stack->getMaxWidth() * scale) + extraWidth,
                                  LONG(stack->getMaxHeight() * scale) + extraHeight};
}

void KvWinStackWindowsHidePalettes(bool deactivated) {
    if (g_dispatcher == nullptr || g_dispatcher->getStacks() == nullptr)
        return;
    std::vector<KvStack *> stacks;
    // The stacks form a ring, so the walk ends on coming back to the first. They are gathered
    // before any window is touched, as both passes below need them.
    for (KvObject *object = g_dispatcher->getStacks();;) {
        stacks.push_back(static_cast<KvStack *>(object));
        object = static_cast<KvObject *>(object->Next());
        if (object == g_dispatcher->getStacks())
            break;
    }
    // Mode 0 and modes beyond modeless do not count, so palettes alone leave everything as it is.
    bool normal = std::any_of(stacks.begin(), stacks.end(), [](KvStack *stack) {
        uint32_t mode = stack->getWindowMode();
        return mode != 0 && mode <= kKvStackModeModeless;
    });
    if (!normal)
        return;
    for (KvStack *stack : stacks) {
        HWND window = HandleOf(stack->getWindow());
        if (stack->getWindowMode() != kKvStackModePalette || window == nullptr)
            continue;
        if (g_hidePalettes) {
            // SW_SHOWNA brings a palette back without activating it, so the focus stays where the
            // user put it.
            ShowWindow(window, deactivated ? int(SW_HIDE) : int(SW_SHOWNA));
            PostMessageA(window, WM_NCACTIVATE, 1, 0);
        } else {
            PostMessageA(window, WM_NCACTIVATE, deactivated ? 0 : 1, 0);
        }
    }
}
