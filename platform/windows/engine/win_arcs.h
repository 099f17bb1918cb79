// Arcs, pies and ellipses of the engine's angles (degrees, 0 at three
// o'clock, counter-clockwise) through GDI's radial points.
#pragma once

#include "platform/windows/standin/win_gdi.h"

// Nothing for equal angles, an ellipse when the end is a whole turn past
// the start; a pie's box grows by 1 to the right and bottom. Drawn on the
// second DC too when one is given.
void KvWinDrawArc(HDC dc, HDC second, bool pie, const RECT &box, int start, int end);
