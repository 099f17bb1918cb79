// halvex-mac's platform movie player over the movie stand-in: one movie,
// its selection, looping, callback markers, balance and pan, mirroring,
// tracks, and frames handed to the engine offscreen. Its clock is the media
// clock; the display link ticks every player while one plays.
#pragma once

#include "engine/media/platform_player.h"

// Installs the factory: a player is made only while the "dontuseqt" flag
// asks for the newer framework, as it does by default.
void KvPlatformInitializePlayer(void);
void KvPlatformFinalizePlayer(void);

// One tick of every player: ends, markers, time changes and new frames.
// The display link calls it; tests under a manual clock call it by hand.
void KvMacPlayerTickAll(void);
