// A stand-in window's look and cursor in the X11 layer's terms: its style
// to the window type and state (2 floating above others, 3 modal, 4 a
// utility, 5 a popup menu and 6 a status window bypassing the window
// manager; the backdrop the desktop's window), its widgets, its shape from
// the mask's pixels above 0 (and, for a window that is not opaque, from its
// store's pixels that are mostly covered), and the cursor font's arrow,
// crosshair and I-beam.
#pragma once

#include <vector>

#include "platform/macos/standin/cg_standin.h"
#include "platform/macos/standin/window_cursor_standin.h"
#include "platform/macos/standin/window_standin.h"
#include "platform/shared/x11/x11_cursors.h"
#include "platform/shared/x11/x11_types.h"
#include "platform/shared/x11/x11_window_hints.h"

KvX11WindowHints KvX11MacHintsOfLook(const KvStandinWindowLook &look);
// The runs the mask covers.
std::vector<XRectangle> KvX11MacShapeOfMask(CGImageRef mask);
// The runs of the store's pixels at least half covered, within the mask
// when there is one: X blends no window with what lies below, so a window
// that is not opaque leaves out what it mostly shows through, and shows
// the rest as the pixels' own colours (KvX11MacUncovered of each
// premultiplied pixel).
std::vector<XRectangle> KvX11MacShapeOfStore(const KvX11Pixels &store, CGImageRef mask);
uint32_t KvX11MacUncovered(uint32_t premultiplied);
// Valid while the cursor is; none is the arrow.
KvX11CursorSpec KvX11MacCursorSpec(const KvStandinCursor *cursor);
