// halvex-mac's sound recorder: the systems it runs on (the stand-in counts
// as one of them) have no recording framework, so no recorder is made and
// the engine's result says so.
#pragma once

void KvPlatformInitializeSoundRecorder(void);
void KvPlatformFinalizeSoundRecorder(void);
