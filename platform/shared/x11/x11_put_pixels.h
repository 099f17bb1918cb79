// Puts 0xXXRRGGBB words (the layer's visual takes them as they are) on an
// X window of the main connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

void KvX11PutPixels(Display *display, Visual *visual, int depth, Window window, uint32_t *pixels, uint32_t width,
                    uint32_t height);
