// What a screen shows of a top-level window: its store with the stores of
// its shown child windows over it, each clipped to its parent. A child
// that never drew on its store shows what lies beneath.
#include <algorithm>

#include "platform/windows/standin/win_gdi_internal.h"

namespace {

// Children nest no deeper than this; deeper ones are not shown.
constexpr int kMaxDepth = 64;

// Where the window's client area lies in its parent's client area.
bool ClientInParent(HWND window, RECT &r_client, bool &r_visible, HWND &r_parent) {
    DWORD style = 0, exStyle = 0;
    RECT rect{};
    if (!KvStandinWindowPlace(window, style, exStyle, rect, r_visible, r_parent))
        return false;
    RECT frame = KvStandinFrameOf(style, exStyle);
    r_client = RECT{rect.left + frame.left, rect.top + frame.top, std::max(rect.left + frame.left, rect.right - frame.right),
                    std::max(rect.top + frame.top, rect.bottom - frame.bottom)};
    return true;
}

// The shown children of the window, bottom first.
std::vector<HWND> ShownChildren(HWND window) {
    std::vector<HWND> children;
    std::vector<HWND> order = KvStandinWindowsInZOrder();
    for (auto at = order.rbegin(); at != order.rend(); ++at) {
        RECT client;
        bool visible = false;
        HWND parent = nullptr;
        if (ClientInParent(*at, client, visible, parent) && parent == window && visible)
            children.push_back(*at);
    }
    return children;
}

RECT Intersect(const RECT &a, const RECT &b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The window's children over the pixels, its client area at the origin.
void Compose(HWND window, uint32_t *pixels, uint32_t width, LONG originX, LONG originY, const RECT &clip, int depth) {
    if (depth > kMaxDepth)
        return;
    for (HWND child : ShownChildren(window)) {
        RECT client;
        bool visible = false;
        HWND parent = nullptr;
        if (!ClientInParent(child, client, visible, parent))
            continue;
        LONG left = originX + client.left, top = originY + client.top;
        RECT area = Intersect(clip, RECT{left, top, left + (client.right - client.left), top + (client.bottom - client.top)});
        if (area.left >= area.right || area.top >= area.bottom)
            continue;
        const KvStandinWindowSurface *surface = KvStandinSurfaceOf(child);
        if (surface != nullptr && surface->painted)
            for (LONG y = area.top; y < area.bottom && uint32_t(y - top) < surface->height; y++) {
                const uint32_t *row = surface->pixels.data() + size_t(y - top) * surface->width;
                LONG right = std::min<LONG>(area.right, left + LONG(surface->width));
                for (LONG x = area.left; x < right; x++)
                    pixels[size_t(y) * width + size_t(x)] = row[x - left] | 0xFF000000u;
            }
        Compose(child, pixels, width, left, top, area, depth + 1);
    }
}

} // namespace

bool KvStandinWindowHasShownChildren(HWND window) { return !ShownChildren(window).empty(); }

void KvStandinComposeChildWindows(HWND window, uint32_t *pixels, uint32_t width, uint32_t height, const RECT &area) {
    RECT clip = Intersect(area, RECT{0, 0, LONG(width), LONG(height)});
    if (clip.left < clip.right && clip.top < clip.bottom)
        Compose(window, pixels, width, 0, 0, clip, 0);
}

bool KvStandinTopLevelPlace(HWND window, HWND &r_top, POINT &r_origin) {
    r_origin = POINT{0, 0};
    for (int depth = 0; depth <= kMaxDepth; depth++) {
        RECT client;
        bool visible = false;
        HWND parent = nullptr;
        if (!ClientInParent(window, client, visible, parent))
            return false;
        if (parent == nullptr) {
            r_top = window;
            return true;
        }
        r_origin.x += client.left;
        r_origin.y += client.top;
        window = parent;
    }
    return false;
}
