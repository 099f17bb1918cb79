/*
 * Sends a caller's 32-bit pixel buffer to a window with one XPutImage, wrapping it in an XImage
 * without copying it.
 */
#include "platform/shared/x11/x11_put_pixels.h"

#include <X11/Xutil.h>

void KvX11PutPixels(Display *display, Visual *visual, int depth, Window window, uint32_t *pixels, uint32_t width,
                    uint32_t height) {
    XImage *image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char *>(pixels), width,
                                 height, 32, int(width * 4));
    if (image == nullptr)
        return;
    // The words are in this machine's order; Xlib swaps for the server.
    image->byte_order = LSBFirst;
    XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image, 0, 0, 0, 0, width, height);
    // XDestroyImage would free the data as well, and the pixels belong to the caller.
    image->data = nullptr;
    XDestroyImage(image);
    XFlush(display);
}
