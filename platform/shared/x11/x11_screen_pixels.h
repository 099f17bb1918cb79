// What the screen shows: the root window's pixels (every mapped window
// over it as the server composed them), read on a connection of the
// layer whose visual takes 0xXXRRGGBB words.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "platform/shared/x11/x11_types.h"

// The area's pixels as opaque 0xFFRRGGBB words, row by row; the parts off
// the root are 0 (clear). False when no part of the area is on the root
// or the server cannot answer.
bool KvX11ReadScreen(Display *display, const KvX11Rect &area, std::vector<uint32_t> &r_pixels);
