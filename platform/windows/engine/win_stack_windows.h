// halvex-win's stack windows: a window of the stack class per stack, its
// styles from the stack's mode, decorations and look, opacity and shapes
// through layered windows and window regions (a shown window that must
// become layered is replaced by a new one in its place), and painting
// through a paint surface in WM_PAINT, or through the layered surface for
// content that is not opaque or an alpha shape.
#pragma once

#include "platform/windows/standin/win_user.h"

class KvStack;
class KvStackWindowPlatform;

// The one instance.
KvStackWindowPlatform *KvWinStackWindowsGet(void);
// WM_PAINT of a stack's window.
void KvWinStackWindowsPaint(KvStack *stack, HWND window);
// WM_GETMINMAXINFO: the stack's minimum and maximum sizes plus the frame
// as the tracking sizes and, for document and dialog modes, the maximised
// size and place inside the work area.
void KvWinStackWindowsSizeLimits(KvStack *stack, MINMAXINFO &x_info);
// The application was (de)activated: while a normal stack is open, the
// palettes' windows hide and show with it when hidePalettes is set, else
// their title bars follow the application's activation.
void KvWinStackWindowsHidePalettes(bool deactivated);
