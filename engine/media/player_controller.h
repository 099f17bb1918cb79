// The controller bar a player draws along its bottom: the volume and
// play buttons, the time well with its thumb, spans and selection
// markers, and the two step buttons; where each part lies and how the bar
// is drawn.
#pragma once

#include <cstdint>

#include "engine/core/geometry.h"

class KvPlayer;
class KvDrawingContext;

// Part codes of the bar.
enum : uint32_t {
    kKvPlayerPartNone = 0,
    kKvPlayerPartVolume = 1,
    kKvPlayerPartVolumeArea = 2,
    kKvPlayerPartVolumeTrack = 3,
    kKvPlayerPartVolumeKnob = 4,
    kKvPlayerPartPlay = 8,
    kKvPlayerPartStepBack = 9,
    kKvPlayerPartStepForward = 10,
    kKvPlayerPartThumb = 11,
    kKvPlayerPartWell = 12,
    kKvPlayerPartSelectionStart = 13,
    kKvPlayerPartSelectionEnd = 14,
    kKvPlayerPartSelectedSpan = 15,
    kKvPlayerPartVolumeLevel = 16,
    kKvPlayerPartPlayedSpan = 17,
    kKvPlayerPartLoadedSpan = 18,
};

// The bottom 26 pixels of the rectangle inside the border.
KvRectangle KvPlayerControllerBarRect(KvPlayer *player);
// A part's rectangle; width 0 when the part does not exist.
KvRectangle KvPlayerControllerPartRect(KvPlayer *player, uint32_t part);
// The part under the point, 0 for none.
uint32_t KvPlayerControllerHitTest(KvPlayer *player, int32_t x, int32_t y);
void KvPlayerControllerDraw(KvPlayer *player, KvDrawingContext *context);
