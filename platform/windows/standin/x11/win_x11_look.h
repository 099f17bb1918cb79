// A stand-in window's styles as the X11 layer's hints (the README's table)
// and its cursor as an Xcursor name or a picture.
#pragma once

#include "platform/shared/x11/x11_cursors.h"
#include "platform/shared/x11/x11_window_hints.h"
#include "platform/windows/standin/win_gdi.h"

KvX11WindowHints KvWinX11HintsOfStyles(DWORD style, DWORD exStyle, BYTE alpha);
// Valid while the cursor is; null is the hidden pointer.
KvX11CursorSpec KvWinX11CursorSpec(HCURSOR cursor);
