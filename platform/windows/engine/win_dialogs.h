// halvex-win's answer and ask dialogs (the engine's platform dialog entry
// points) and the clean-up after each.
#pragma once

// Drops the mouse messages a dialog left: those of the click that closed it
// until its button is up (within a bound), then any left; the engine's
// modifier keys are read again.
void KvWinDialogEndMouse(void);
