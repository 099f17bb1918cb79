// Where the controller bar's parts lie and how the bar is drawn.
#include "engine/media/player_controller.h"

#include <algorithm>

#include "engine/core/engine_types.h"
#include "engine/media/player.h"
#include "engine/objects/model/object_colours.h"
#include "engine/drawing/drawing_context.h"

namespace {

// Lays out, hit-tests and paints the controller bar along the bottom of a player, inside its
// border. Rectangles are worked out afresh from the player's present size, times and loudness on
// every request, so nothing is cached and no call has to come first. The bar rectangle is the
// base, each part is placed relative to it, and both the hit test and the drawing ask for the same
// part rectangles, which keeps clicks and pixels in step. A part that has no room or no movie
// comes back as an empty rectangle, and callers take zero width to mean absent.
constexpr int32_t kButton = 26;
constexpr int32_t kThumb = 13;
// The step buttons need a bar wider than this: 155 has none, 156 has both.
constexpr int32_t kWithSteps = 155;
// Three button widths, the narrowest bar with a well: volume and play take 52, leaving 26 for the
// well.
constexpr int32_t kWithWell = 78;
constexpr KvColor kBarColour{0x2222, 0x2222, 0x2222};
constexpr KvColor kWellColour{0x3838, 0x3838, 0x3838};
constexpr KvColor kLoadedColour{0x3DC2, 0x3DC2, 0x3DC2};
constexpr KvColor kDefaultBack{0xFFFF, 0xFFFF, 0xFFFF};
constexpr KvColor kDefaultHilite{0, 0, 0x8080};

int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }
uint16_t ClampSize(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, 65535)); }

// Takes 64-bit values so that sums of 16-bit coordinates saturate instead of wrapping. A negative
// width or height becomes 0, which turns an impossible part into an empty one.
KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{Clamp16(x), Clamp16(y), ClampSize(width), ClampSize(height)};
}

// The right and bottom edges are outside, so neighbouring buttons never both claim a pixel; an
// empty rectangle contains nothing.
bool Contains(const KvRectangle &r, int32_t x, int32_t y) {
    return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + int32_t(r.width) &&
           y < r.y + int32_t(r.height);
}

// Where a time lies along the well's travel; at the start without a
// duration (the end marker then at the full travel).
int64_t Travel(const KvRectangle &well, uint64_t time, uint64_t duration, bool fullWhenEmpty) {
    // The travel is for a marker's left edge, so the thumb's width comes off. In a well 52 wide
    // the travel is 39, and time 50 of 200 gives 9.75, cut to 9.
    int64_t travel = std::max<int64_t>(int64_t(well.width) - kThumb, 0);
    if (duration == 0)
        return fullWhenEmpty ? travel : 0;
    // A time past the duration stops at the full travel. An unset time is a huge number, so once
    // there is a duration it normally lands there too.
    return int64_t(double(std::min(time, duration)) * double(travel) / double(duration));
}

KvColor ColourOf(KvPlayer *player, uint32_t slot, const KvColor &fallback) {
    KvColor colour{};
    KvStringRef name = nullptr;
    return player->getColor(slot, colour, name) ? colour : fallback;
}

// Both ends must be set and must differ. Their order is not checked, so users of the span have to
// cope with an end before the start.
bool HasSelection(KvPlayer *player) {
    return player->startTime != kKvPlayerTimeUnset && player->endTime != kKvPlayerTimeUnset &&
           player->startTime != player->endTime;
}

} // namespace

KvRectangle KvPlayerControllerBarRect(KvPlayer *player) {
    KvRectangle r = player->getRect();
    int32_t border = player->getFlag(kKvObjectFlagShowBorder) ? player->getBorderWidth() : 0;
    int64_t x = int64_t(r.x) + border, width = int64_t(r.width) - 2 * border;
    // Measured up from the bottom border: a player at y 100, 200 high with a border of 2 has its
    // bar from 272 to 298.
    int64_t bottom = int64_t(r.y) + int64_t(r.height) - border;
    return Rect(x, bottom - kButton, width, kButton);
}

// Some parts are derived from others by calling back into this function; those inner parts are
// computed directly, so the recursion stops after one level.
KvRectangle KvPlayerControllerPartRect(KvPlayer *player, uint32_t part) {
    KvRectangle b = KvPlayerControllerBarRect(player);
    int64_t width = b.width;
    KvRectangle none{0, 0, 0, 0};
    auto well = [&]() {
        if (width < kWithWell)
            return none;
        // Two buttons on the left always come off the width, and two more on the right once the
        // step buttons show. The well therefore shrinks from 103 to 52 as the bar grows from 155
        // to 156.
        return Rect(b.x + 2 * kButton, b.y, width - (width > kWithSteps ? 4 : 2) * kButton, kButton);
    };
    // The volume column stands on top of the volume button, three buttons high, outside the bar
    // itself.
    KvRectangle area = Rect(b.x, int64_t(b.y) - 3 * kButton, kButton, 3 * kButton);
    KvRectangle track = Rect(area.x + 10, area.y + 10, 6, int64_t(area.height) - 20);
    uint64_t duration = player->getDuration();
    switch (part) {
    case kKvPlayerPartVolume: return Rect(b.x, b.y, kButton, kButton);
    case kKvPlayerPartVolumeArea: return area;
    case kKvPlayerPartVolumeTrack: return track;
    case kKvPlayerPartVolumeKnob: {
        int64_t bottom = int64_t(track.y) + track.height;
        // The knob travels the track's height less its own: 58 - 13 = 45. Loudness 40 lifts it 18
        // from the bottom, and 100 brings its top to the top of the track.
        return Rect(b.x + 6, bottom - (int64_t(track.height) - kThumb) * player->loudness / 100 - kThumb, kThumb,
                    kThumb);
    }
    case kKvPlayerPartVolumeLevel: {
        KvRectangle knob = KvPlayerControllerPartRect(player, kKvPlayerPartVolumeKnob);
        int64_t bottom = int64_t(track.y) + track.height;
        // Fills from under the knob to the track's bottom, so it is 18 high at loudness 40 and
        // empty at 0.
        return Rect(track.x, int64_t(knob.y) + knob.height, track.width, bottom - (int64_t(knob.y) + knob.height));
    }
    case kKvPlayerPartPlay: return Rect(b.x + kButton, b.y, kButton, kButton);
    case kKvPlayerPartStepBack: return width > kWithSteps ? Rect(b.x + width - 2 * kButton, b.y, kButton, kButton) : none;
    case kKvPlayerPartStepForward: return width > kWithSteps ? Rect(b.x + width - kButton, b.y, kButton, kButton) : none;
    case kKvPlayerPartWell: return well();
    case kKvPlayerPartThumb: {
        KvRectangle w = well();
        if (w.width == 0 || player->getPlatformPlayer() == nullptr)
            return none;
        return Rect(w.x + 2 + Travel(w, player->getCurrentTime(), duration, false), w.y, kThumb, kButton);
    }
    case kKvPlayerPartSelectionStart:
    case kKvPlayerPartSelectionEnd: {
        KvRectangle w = well();
        if (w.width == 0)
            return none;
        // The end marker asks for the full travel when there is no duration, so the two markers
        // rest at opposite ends of the well.
        bool end = part == kKvPlayerPartSelectionEnd;
        uint64_t time = end ? player->endTime : player->startTime;
        return Rect(w.x + Travel(w, time, duration, end), b.y, kThumb, kButton);
    }
    case kKvPlayerPartSelectedSpan: {
        KvRectangle start = KvPlayerControllerPartRect(player, kKvPlayerPartSelectionStart);
        KvRectangle end = KvPlayerControllerPartRect(player, kKvPlayerPartSelectionEnd);
        if (start.width == 0)
            return none;
        // Runs from the middle of one marker to the middle of the other. An end before the start
        // gives a negative width, which becomes 0.
        return Rect(start.x + kThumb / 2, b.y, int64_t(end.x) - start.x, kButton);
    }
    case kKvPlayerPartPlayedSpan: {
        KvRectangle w = well();
        if (w.width == 0)
            return none;
        bool selection = player->getFlag(kKvPlayerFlagShowSelection) && HasSelection(player);
        uint64_t from = selection ? player->startTime : 0, to = selection ? player->endTime : duration;
        // std::clamp needs its upper bound not to be below the lower one; the max keeps that true
        // when the selection's end precedes its start.
        uint64_t now = std::clamp(player->getCurrentTime(), from, std::max(from, to));
        int64_t left = Travel(w, from, duration, false), right = Travel(w, now, duration, false);
        // The extra half thumb carries the span under the thumb. In a well 52 wide at time 100 of
        // 200, without a selection, it is 19 + 6 = 25 wide.
        return Rect(w.x + left, b.y, right - left + kThumb / 2, kButton);
    }
    case kKvPlayerPartLoadedSpan: {
        KvRectangle w = well();
        if (w.width == 0)
            return none;
        // Stays 0 without a platform player, which leaves the span empty.
        uint64_t loaded = 0;
        if (player->getPlatformPlayer() != nullptr)
            KvPlatformGetPlayerProperty(player->getPlatformPlayer(), kKvPlatformPlayerPropertyLoadedTime,
                                        kKvPlatformPlayerPropertyTypeTime, &loaded);
        return Rect(w.x, b.y, Travel(w, loaded, duration, false), kButton);
    }
    default: return none;
    }
}

uint32_t KvPlayerControllerHitTest(KvPlayer *player, int32_t x, int32_t y) {
    KvRectangle thumb = KvPlayerControllerPartRect(player, kKvPlayerPartThumb);
    if (Contains(thumb, x, y)) {
        // Thumb and markers can overlap, so a press on both is settled here, before the general
        // search. The start marker is tried first and wins where both markers lie under the point.
        for (uint32_t marker : {kKvPlayerPartSelectionStart, kKvPlayerPartSelectionEnd}) {
            if (!Contains(KvPlayerControllerPartRect(player, marker), x, y))
                continue;
            // Only this small patch of the thumb keeps the press; the rest goes to the marker,
            // which could otherwise not be grabbed from beneath the thumb. With the thumb at x 100
            // and y 0, that is x 100 to 107 and y 7 to 17.
            KvRectangle grip = Rect(thumb.x, int64_t(thumb.y) + 7, 8, 11);
            return Contains(grip, x, y) ? kKvPlayerPartThumb : marker;
        }
    }
    // The first match wins, so the order matters: thumb and markers come before the well they lie
    // on, and the knob before the track before the area. Putting the well or the area earlier
    // would hide the parts within it.
    for (uint32_t part : {kKvPlayerPartPlay, kKvPlayerPartVolume, kKvPlayerPartStepBack, kKvPlayerPartStepForward,
                          kKvPlayerPartThumb, kKvPlayerPartSelectionStart, kKvPlayerPartSelectionEnd,
                          kKvPlayerPartWell, kKvPlayerPartVolumeKnob, kKvPlayerPartVolumeTrack,
                          kKvPlayerPartVolumeArea}) {
        bool volumePart = part == kKvPlayerPartVolumeKnob || part == kKvPlayerPartVolumeTrack ||
                          part == kKvPlayerPartVolumeArea;
        // While the volume column is not shown, a point above the bar must not hit its parts.
        if (volumePart && (player->controllerState & kKvPlayerControllerVolumeShown) == 0)
            continue;
        if (Contains(KvPlayerControllerPartRect(player, part), x, y))
            return part;
    }
    return kKvPlayerPartNone;
}

void KvPlayerControllerDraw(KvPlayer *player, KvDrawingContext *context) {
    KvRectangle b = KvPlayerControllerBarRect(player);
    KvColor back = ColourOf(player, kKvColorSlotBackground, kDefaultBack);
    KvColor hilite = ColourOf(player, kKvColorSlotHilite, kDefaultHilite);
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    context->setForeground(kBarColour);
    // Starts one pixel above and to the left of the bar, and still ends at the bar's right and
    // bottom edges.
    context->fillRect(Rect(int64_t(b.x) - 1, int64_t(b.y) - 1, int64_t(b.width) + 1, 27), false);
    context->setQuality(kKvQualityAntialiased);

    // The loudspeaker and its waves.
    KvRectangle volume = KvPlayerControllerPartRect(player, kKvPlayerPartVolume);
    if ((player->controllerState & kKvPlayerControllerVolumeShown) != 0) {
        context->setForeground(hilite);
        context->fillRect(volume, false);
    }
    // The icons use the player's background colour. It has to be set after the highlight fill, or
    // the loudspeaker would vanish into it.
    context->setForeground(back);
    KvPoint speaker[6] = {{Clamp16(volume.x + 6), Clamp16(volume.y + 10)},  {Clamp16(volume.x + 9), Clamp16(volume.y + 10)},
                          {Clamp16(volume.x + 13), Clamp16(volume.y + 6)},  {Clamp16(volume.x + 13), Clamp16(volume.y + 20)},
                          {Clamp16(volume.x + 9), Clamp16(volume.y + 16)},  {Clamp16(volume.x + 6), Clamp16(volume.y + 16)}};
    context->fillPolygon(speaker, 6);
    // Loudness 30 or less draws no wave, 31 to 60 one, 61 to 95 two, and 96 upwards three.
    uint32_t waves = player->loudness >= 96 ? 3 : player->loudness > 60 ? 2 : player->loudness > 30 ? 1 : 0;
    context->setLineAttributes(1, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
    for (uint32_t i = 0; i < waves; i++) {
        // The radii are 3, 6 and 9 around the same centre, the middle of the button.
        int64_t r = 3 + 3 * i;
        context->drawArc(Rect(volume.x + 13 - r, volume.y + 13 - r, 2 * r, 2 * r), 315, 90, false);
    }

    // Play while paused, pause while playing.
    KvRectangle play = KvPlayerControllerPartRect(player, kKvPlayerPartPlay);
    if (player->isPaused()) {
        KvPoint triangle[3] = {{Clamp16(play.x + 9), Clamp16(play.y + 7)},
                               {Clamp16(play.x + 19), Clamp16(play.y + 13)},
                               {Clamp16(play.x + 9), Clamp16(play.y + 19)}};
        context->fillPolygon(triangle, 3);
    } else {
        context->fillRect(Rect(play.x + 8, play.y + 7, 4, 12), false);
        context->fillRect(Rect(play.x + 15, play.y + 7, 4, 12), false);
    }

    // Painted from back to front: well, loaded span, played span, markers, thumb. Each may cover
    // the one before, so the order decides what stays visible.
    KvRectangle well = KvPlayerControllerPartRect(player, kKvPlayerPartWell);
    if (well.width > 0) {
        context->setForeground(kWellColour);
        context->fillRoundRect(Rect(well.x, well.y + 8, well.width, 10), 10, false);
        context->setForeground(kLoadedColour);
        KvRectangle loaded = KvPlayerControllerPartRect(player, kKvPlayerPartLoadedSpan);
        context->fillRect(Rect(loaded.x, well.y + 11, loaded.width, 4), false);
        bool selection = player->getFlag(kKvPlayerFlagShowSelection) && HasSelection(player);
        KvRectangle played = KvPlayerControllerPartRect(player, kKvPlayerPartPlayedSpan);
        context->setForeground(hilite);
        context->fillRect(Rect(played.x, well.y + 11, played.width, 4), false);
        if (selection) {
            context->setForeground(back);
            for (uint32_t marker : {kKvPlayerPartSelectionStart, kKvPlayerPartSelectionEnd}) {
                KvRectangle m = KvPlayerControllerPartRect(player, marker);
                // A bar 3 wide in the middle of the marker's 13, so the area that takes a press is
                // wider than what is seen.
                context->fillRect(Rect(m.x + 5, m.y + 4, 3, 18), false);
            }
        }
        KvRectangle thumb = KvPlayerControllerPartRect(player, kKvPlayerPartThumb);
        // Without a platform player the thumb is empty and no disc is drawn.
        if (thumb.width > 0) {
            context->setForeground(KvColor{0xB7B7, 0xB7B7, 0xB7B7});
            context->fillArc(Rect(thumb.x, thumb.y + 7, kThumb, kThumb), 0, 360, false);
        }
    }

    for (uint32_t part : {kKvPlayerPartStepBack, kKvPlayerPartStepForward}) {
        KvRectangle r = KvPlayerControllerPartRect(player, part);
        if (r.width == 0)
            continue;
        bool back_ = part == kKvPlayerPartStepBack;
        uint8_t pressed = back_ ? kKvPlayerControllerStepBackPressed : kKvPlayerControllerStepForwardPressed;
        if ((player->controllerState & pressed) != 0) {
            context->setForeground(hilite);
            context->fillRect(r, false);
        }
        // Set again for each button, because the thumb or a pressed button's highlight leaves
        // another colour behind.
        context->setForeground(back);
        // The two icons mirror each other in the 26-wide button: the tip at 8 becomes 18, and the
        // base at 16 becomes 10.
        int64_t tip = back_ ? r.x + 8 : r.x + 18, base = back_ ? r.x + 16 : r.x + 10;
        KvPoint triangle[3] = {{Clamp16(base), Clamp16(r.y + 8)}, {Clamp16(tip), Clamp16(r.y + 13)},
                               {Clamp16(base), Clamp16(r.y + 18)}};
        context->fillPolygon(triangle, 3);
        context->fillRect(Rect(back_ ? r.x + 6 : r.x + 18, r.y + 8, 2, 10), false);
    }
    // Puts the quality back to 0 for later drawing in this context. The foreground, fill style and
    // line attributes stay as last set here.
    context->setQuality(0);
}
