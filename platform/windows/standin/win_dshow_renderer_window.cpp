// The video renderer's window: frames of the graph's movie drawn into the
// store of a child window of the video window's owner.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/windows/standin/win_dshow_internal.h"
#include "platform/windows/standin/win_gdi_internal.h"

namespace {

// Draws movie frames into the pixel store of a child window and keeps that window matched to the
// state it is told to follow. A map from window handle to renderer lets the plain window procedure
// turn a timer message into a call of the tick callback. follow creates, moves, shows or destroys
// the window; until it has made one, show draws nothing and setTicking only remembers the wish.
// show remembers what it last drew, so repeated ticks within one frame cost no drawing.
constexpr char kRendererClass[] = "KvStandinVideoRenderer";
constexpr uintptr_t kTickTimer = 1;
constexpr UINT kTickMilliseconds = 30;

std::map<HWND, KvDsRendererWindow *> &Renderers() {
    static std::map<HWND, KvDsRendererWindow *> renderers;
    return renderers;
}

LRESULT RendererProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kTickTimer) {
        auto found = Renderers().find(window);
        if (found != Renderers().end())
            found->second->tick();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterRendererClass() {
    WNDCLASSEXA renderer{};
    renderer.cbSize = sizeof(WNDCLASSEXA);
    renderer.lpfnWndProc = RendererProcedure;
    renderer.lpszClassName = kRendererClass;
    // The class outlives a renderer's window, so a later window may find it registered already,
    // which counts as success.
    return RegisterClassExA(&renderer) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

KvDsRendererWindow::~KvDsRendererWindow() { destroy(); }

void KvDsRendererWindow::destroy() {
    if (m_window == nullptr)
        return;
    // Erased before the window goes, so that a timer message handled during the destruction no
    // longer reaches this object.
    Renderers().erase(m_window);
    // Hidden first, so that the screen shows what lies beneath.
    ShowWindow(m_window, SW_HIDE);
    DestroyWindow(m_window);
    m_window = nullptr;
    m_owner = nullptr;
    // Forgets the drawn frame, so that the next window is painted even if the movie stands at the
    // same frame.
    m_shownFrame = UINT64_MAX;
}

void KvDsRendererWindow::follow(const KvStandinVideoWindowState &state) {
    HWND owner = reinterpret_cast<HWND>(state.owner);
    // A new owner or a dead one drops the window; the code below builds another if the new owner
    // is a live window.
    if (owner != m_owner || !IsWindow(owner))
        destroy();
    if (owner == nullptr || !IsWindow(owner))
        return;
    if (m_window == nullptr) {
        if (!RegisterRendererClass())
            return;
        m_window = CreateWindowExA(0, kRendererClass, "VideoRenderer", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 1, 1, owner,
                                   nullptr, nullptr, nullptr);
        if (m_window == nullptr)
            return;
        m_owner = owner;
        Renderers()[m_window] = this;
        if (m_ticking)
            SetTimer(m_window, kTickTimer, kTickMilliseconds, nullptr);
    }
    const RECT &place = state.position;
    // At least one pixel each way: a place from 10 to 10 gives width 1, and the test below hides
    // the window.
    MoveWindow(m_window, place.left, place.top, std::max<LONG>(place.right - place.left, 1),
               std::max<LONG>(place.bottom - place.top, 1), FALSE);
    bool shown = state.visible && place.right > place.left && place.bottom > place.top;
    ShowWindow(m_window, shown ? int(SW_SHOWNOACTIVATE) : int(SW_HIDE));
}

void KvDsRendererWindow::setTicking(bool ticking) {
    m_ticking = ticking;
    if (m_window == nullptr)
        return;
    if (ticking)
        SetTimer(m_window, kTickTimer, kTickMilliseconds, nullptr);
    else
        KillTimer(m_window, kTickTimer);
}

void KvDsRendererWindow::show(KvStandinMovie &movie, uint64_t time, const VMR9NormalizedRect &output, bool force) {
    KvStandinWindowSurface *surface = m_window != nullptr ? KvStandinSurfaceOf(m_window) : nullptr;
    if (surface == nullptr || surface->width == 0 || surface->height == 0 || !movie.hasVideo())
        return;
    // With a frame duration of 400000, time 900000 is frame 2, and the copy below asks for time
    // 800000, the start of that frame.
    uint64_t frame = time / movie.frameDuration();
    bool same = frame == m_shownFrame && surface->width == m_shownWidth && surface->height == m_shownHeight &&
                output.left == m_shownOutput.left && output.right == m_shownOutput.right &&
                output.top == m_shownOutput.top && output.bottom == m_shownOutput.bottom;
    if (same && !force)
        return;
    KvStandinPixelBuffer pixels;
    if (!movie.copyFrameAt(frame * movie.frameDuration(), pixels))
        return;
    std::vector<uint32_t> scaled(size_t(surface->width) * surface->height);
    if (!KvStandinScalePixelBuffer(pixels, surface->width, surface->height, scaled.data(), surface->width * 4))
        return;
    // The output rectangle: which part of the window each frame pixel lands in.
    for (uint32_t y = 0; y < surface->height; y++)
        for (uint32_t x = 0; x < surface->width; x++) {
            double u = (x + 0.5) / surface->width, v = (y + 0.5) / surface->height;
            // Undoes the output rectangle: with left 0.25, right 1.25 and width 100, column 50 has
            // u 0.505 and reads column 25, while column 10 falls below 0 and turns black.
            double fromU = (u - output.left) / (output.right - output.left);
            double fromV = (v - output.top) / (output.bottom - output.top);
            uint32_t &target = surface->pixels[size_t(y) * surface->width + x];
            // An empty rectangle divides by zero, which gives an infinity or NaN; such pixels turn
            // opaque black like those outside the rectangle.
            if (!std::isfinite(fromU) || !std::isfinite(fromV) || fromU < 0 || fromU >= 1 || fromV < 0 || fromV >= 1) {
                target = 0xFF000000u;
                continue;
            }
            uint32_t sx = std::min(uint32_t(fromU * surface->width), surface->width - 1);
            uint32_t sy = std::min(uint32_t(fromV * surface->height), surface->height - 1);
            target = scaled[size_t(sy) * surface->width + sx];
        }
    surface->painted = true;
    // Recorded only after a drawn frame, so an early return above leaves the next call free to try
    // again.
    m_shownFrame = frame;
    m_shownOutput = output;
    m_shownWidth = surface->width;
    m_shownHeight = surface->height;
    KvStandinSurfaceChanged(m_window, RECT{0, 0, LONG(surface->width), LONG(surface->height)});
}
