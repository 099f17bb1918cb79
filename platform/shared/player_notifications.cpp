// The players' marker, time and end reports, forwarded to the engine's
// handlers on the engine thread; both players link this one copy.
#include "engine/media/platform_player.h"

void KvPlatformCallbackSendPlayerMarkerChanged(KvPlatformPlayerRef player, uint64_t time) {
    KvEngineOnPlayerMarkerChanged(player, time);
}

void KvPlatformCallbackSendPlayerCurrentTimeChanged(KvPlatformPlayerRef player) {
    KvEngineOnPlayerCurrentTimeChanged(player);
}

void KvPlatformCallbackSendPlayerFinished(KvPlatformPlayerRef player) {
    KvEngineOnPlayerFinished(player);
}
