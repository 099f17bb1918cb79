// halvex-win's stack window painted on an X server (an Xvfb of the
// benchmark's own): a 40 x 20 dirty area of an 800 x 600 window through
// WM_PAINT, the paint surface (a DIB section filled through the graphics
// library, blitted to the paint DC) and the X put, against the whole window.
// The area should cost at most a tenth of the whole ("share"). The whole
// card's paint is measured against halvex-mac's update of the same card
// (bench/x11/run_window_updates.py). Without Xvfb each one is skipped.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/support/update_card.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/engine/win_paint_surface.h"
#include "platform/windows/engine/win_regions.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"
#include "platform/windows/standin/x11/win_x11_bridge.h"
#include "tests/support/private_xvfb.h"

namespace {

constexpr RECT kWhole = {0, 0, 800, 600};
constexpr RECT kDirtyArea = {380, 290, 420, 310};

// Each paint fills what it is asked in another shade, as a card redraw
// would change it; or draws the benchmarks' card.
uint32_t s_shade = 0;
bool s_drawCard = false;

LRESULT PaintProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    KvGRegionRef region = nullptr;
    bool read = update != nullptr && GetUpdateRgn(window, update, FALSE) != ERROR_REGION &&
                KvWinRegionFromGdiRegion(update, region);
    DeleteObject(update);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HDC blit = CreateCompatibleDC(nullptr);
    if (read && dc != nullptr && blit != nullptr) {
        KvWinPaintSurface surface(dc, blit, region, nullptr, true);
        KvGIntegerRectangle box = KvGRegionGetBounds(region);
        KvGContextRef context = nullptr;
        if (surface.lock()) {
            if (s_drawCard) {
                KvBenchDrawUpdateCard(surface, box, s_shade++);
            } else if (surface.lockGraphics(box, context)) {
                float shade = float(s_shade++ % 256) / 255;
                KvGContextSetFillRGBAColor(context, shade, 0.5f, 1 - shade, 1);
                KvGContextAddRectangle(context, KvGRectangle{float(box.x), float(box.y), float(box.width), float(box.height)});
                KvGContextFill(context);
                surface.unlockGraphics(box, context);
            }
            surface.unlock();
        }
    }
    DeleteDC(blit);
    EndPaint(window, &paint);
    KvGRegionDestroy(region);
    return 0;
}

struct Server {
    KvPrivateXvfb xvfb;
    HWND window = nullptr;
    const char *failure = nullptr;
};

void StopServer();

Server &TheServer() {
    static Server server = [] {
        Server started;
        if (!KvPrivateXvfbStart("1024x768x24", started.xvfb, started.failure))
            return started;
        if (!KvWinX11BridgeStart()) {
            started.failure = "the bridge did not start";
            return started;
        }
        WNDCLASSW painted = {};
        painted.lpfnWndProc = PaintProcedure;
        painted.lpszClassName = u"KvBenchPainted";
        RECT frame = kWhole;
        AdjustWindowRectEx(&frame, WS_POPUP, FALSE, 0);
        if (RegisterClassW(&painted) != 0)
            started.window = CreateWindowExW(0, u"KvBenchPainted", u"", WS_POPUP, 10, 10, frame.right - frame.left,
                                             frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
        if (started.window == nullptr) {
            started.failure = "no window";
            return started;
        }
        ShowWindow(started.window, SW_SHOWNA);
        InvalidateRect(started.window, &kWhole, FALSE);
        UpdateWindow(started.window);
        std::atexit(StopServer);
        return started;
    }();
    return server;
}

void StopServer() {
    Server &server = TheServer();
    DestroyWindow(server.window);
    KvWinX11BridgeStop();
    KvPrivateXvfbStop(server.xvfb);
}

bool Ready(benchmark::State &state) {
    Server &server = TheServer();
    if (server.failure == nullptr)
        return true;
    state.SkipWithError(server.failure);
    return false;
}

void Paint(const RECT &area) {
    HWND window = TheServer().window;
    InvalidateRect(window, &area, FALSE);
    UpdateWindow(window);
}

void BM_WinX11PaintWholeWindow(benchmark::State &state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        Paint(kWhole);
}
BENCHMARK(BM_WinX11PaintWholeWindow);

void BM_WinX11PaintDirtyArea(benchmark::State &state) {
    if (!Ready(state))
        return;
    for (auto _ : state)
        Paint(kDirtyArea);
}
BENCHMARK(BM_WinX11PaintDirtyArea);

void BM_WinX11PaintWholeCard(benchmark::State &state) {
    if (!Ready(state))
        return;
    s_drawCard = true;
    for (auto _ : state)
        Paint(kWhole);
    s_drawCard = false;
}
BENCHMARK(BM_WinX11PaintWholeCard);

template <typename F> double SecondsFor(F run, int count) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++)
        run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each pair in turns, so the machine's load weighs on both alike.
void BM_WinX11DirtyAreaShare(benchmark::State &state) {
    if (!Ready(state))
        return;
    double whole = 0, area = 0;
    for (auto _ : state) {
        whole += SecondsFor([] { Paint(kWhole); }, 5);
        area += SecondsFor([] { Paint(kDirtyArea); }, 5);
    }
    double share = whole > 0 ? area / whole : 1;
    state.counters["share"] = share;
    if (share > 0.1)
        state.SkipWithError("the dirty area costs more than a tenth of the whole window");
}
BENCHMARK(BM_WinX11DirtyAreaShare)->Unit(benchmark::kMillisecond);

} // namespace
