// halvex-win's platform movie player: a DirectShow filter graph built for
// one file or URL, a child "VideoWindow" the graph's video window is owned
// by, and a message-only "EventWindow" that takes the graph's events
// (message 0x8001) and a 100 ms timer while it plays.
#pragma once

#include "engine/media/platform_player.h"

// Installs the factory that makes these players.
void KvWinInitializePlayer(void);
void KvWinFinalizePlayer(void);

// A new player; null when its event window cannot be made.
KvPlatformPlayer *KvWinCreateDirectShowPlayer(void);
