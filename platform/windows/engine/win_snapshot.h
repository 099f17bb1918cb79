// Snapshots of the screen (through the composed screen DC) and the
// interactive selection: a window over the desktop in which a drag
// chooses the area; Escape cancels, a click of 3 x 3 or less chooses
// nothing. While the button is down the spanned rectangle is outlined by
// inverting pixels on the selection's DC, and inverted back when it moves,
// the button goes up or Escape is pressed.
#pragma once

#include "platform/windows/standin/win_gdi.h"

struct KvWinSnapshotSelection {
    bool dragging = false, done = false, cancelled = false;
    // Added to client coordinates: the desktop origin when the screen DC
    // is drawn on.
    POINT origin{0, 0};
    POINT start{0, 0};
    RECT selected{0, 0, 0, 0};
    // The DC the outline is inverted on (line mode R2_NOT, null brush);
    // none draws nothing. The outline shown, in the DC's coordinates.
    HDC dc = nullptr;
    bool outlined = false;
    POINT anchor{0, 0};
    RECT outline{0, 0, 0, 0};
};

// The one selection in progress.
KvWinSnapshotSelection &KvWinSnapshotState(void);
// The selection window's procedure ("KvSnapshotWinClass").
LRESULT KvWinSnapshotWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
