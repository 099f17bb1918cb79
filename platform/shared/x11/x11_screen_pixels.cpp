/*
 * Clips the area to the root, fetches just that part in one request and copies it into a zeroed
 * buffer of the area's full size, so what lies off the root stays clear. On every false return
 * r_pixels keeps what it held.
 */
#include "platform/shared/x11/x11_screen_pixels.h"

#include <X11/Xutil.h>

#include <algorithm>

bool KvX11ReadScreen(Display *display, const KvX11Rect &area, std::vector<uint32_t> &r_pixels) {
    Window root = DefaultRootWindow(display);
    int screen = DefaultScreen(display);
    int64_t left = std::max<int64_t>(area.x, 0), top = std::max<int64_t>(area.y, 0);
    // Summed in 64 bits, as x plus width can pass the range of int32_t.
    int64_t right = std::min<int64_t>(int64_t(area.x) + area.width, DisplayWidth(display, screen));
    int64_t bottom = std::min<int64_t>(int64_t(area.y) + area.height, DisplayHeight(display, screen));
    if (left >= right || top >= bottom)
        return false;
    // The server's answer follows every request made before on this
    // connection, the puts of our own windows among them.
    XImage *image = XGetImage(display, root, int(left), int(top), unsigned(right - left), unsigned(bottom - top),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    r_pixels.assign(size_t(area.width) * area.height, 0);
    // With area.x -10, left is 0 and the first pixel read lands in column 10.
    for (int64_t y = top; y < bottom; y++) {
        uint32_t *row = r_pixels.data() + size_t(y - area.y) * area.width;
        for (int64_t x = left; x < right; x++)
            row[x - area.x] = 0xFF000000u | (uint32_t(XGetPixel(image, int(x - left), int(y - top))) & 0xFFFFFFu);
    }
    XDestroyImage(image);
    return true;
}
