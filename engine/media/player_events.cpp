// The player's presses, releases and keys: the controller bar's clicks
// under the browse tool, the mouse messages, and play, pause and steps
// from the keyboard.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/player.h"
#include "engine/media/player_controller.h"
#include "engine/media/player_popup.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"

namespace {

// Turns mouse and key input on a player into changes of its time, selection, loudness and play
// state. mouseDown hit-tests the controller bar and hands the part to ClickController or, with
// Shift, to ShiftClickController; these act at once or store the part in controllerPart. While
// that field is set, mouseMove feeds DragController, and mouseUp ends the press through
// ReleaseController, which clears it. The pressed bit in m_state ties a press to its release. A
// script message may delete the player, so in the browse tool an object handle is tested after the
// message before the player is used again.
constexpr uint32_t kToolHelp = 10;
constexpr uint16_t kModifierShift = 0x1;
constexpr uint16_t kModifierControl = 0x2;
constexpr uint16_t kModifierAlt = 0x8;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyReturn = 65293;
constexpr uint32_t kKeyLeft = 65361;
constexpr uint32_t kKeyRight = 65363;

// Without a screen no modifier counts as held, so clicks take their plain meaning.
uint16_t Modifiers() { return g_screen != nullptr ? g_screen->queryModifiers() : 0; }

// The right and bottom edges lie outside: with x 10 and width 5, points 10 to 14 are inside and 15
// is not.
bool Inside(const KvRectangle &r, int32_t x, int32_t y) {
    return x >= r.x && y >= r.y && x < r.x + int32_t(r.width) && y < r.y + int32_t(r.height);
}

// The time under x in the well.
uint64_t TimeAt(KvPlayer *player, int32_t x) {
    KvRectangle well = KvPlayerControllerPartRect(player, kKvPlayerPartWell);
    if (well.width == 0)
        return 0;
    // Points left or right of the well count as its ends, so a drag past the bar gives time 0 or
    // the full duration.
    int32_t offset = std::clamp<int32_t>(x - well.x, 0, well.width);
    // The product is formed in double, so a long duration cannot overflow it. With duration 6000,
    // width 200 and offset 50 the result is 1500.
    return uint64_t(double(player->getDuration()) * offset / well.width);
}

// The loudness a point at y on the bar's volume track stands for.
uint16_t LoudnessAt(KvPlayer *player, int32_t y) {
    KvRectangle track = KvPlayerControllerPartRect(player, kKvPlayerPartVolumeTrack);
    if (track.height == 0)
        return player->loudness;
    // Measured up from the track's bottom: with top 10, height 50 and y 35, (60 - 35) * 100 / 50
    // gives 50. Points past either end go beyond 0 to 100 and are clamped below.
    int32_t value = (int32_t(track.y) + track.height - y) * 100 / track.height;
    return uint16_t(std::clamp(value, 0, 100));
}

// pushLoudness takes no value, so the field must hold the new loudness before the call.
void SetLoudness(KvPlayer *player, int32_t y) {
    player->loudness = LoudnessAt(player, y);
    player->pushLoudness();
    player->refresh();
}

// One unset end is enough to make the selection empty, as are two equal ends.
bool SelectionEmpty(KvPlayer *player) {
    return player->startTime == kKvPlayerTimeUnset || player->endTime == kKvPlayerTimeUnset ||
           player->startTime == player->endTime;
}

// Plays or pauses; the rate goes back to normal when play starts.
void TogglePlay(KvPlayer *player) {
    // The rate must be set before playback starts. A prepared player that is playing is about to
    // be paused and keeps its rate.
    if (!player->getStateFlag(kKvPlayerStatePrepared) || player->isPaused())
        player->playRate = 1.0;
    if (player->getStateFlag(kKvPlayerStatePrepared))
        player->setPaused(!player->isPaused());
    else
        player->playStart();
}

} // namespace

namespace {

// Does the plain click on a part. Play, the well and the volume parts act at once; the thumb, the
// selection markers and the volume knob only store controllerPart, and later moves do the work.
// The step buttons do both.
void ClickController(KvPlayer *player, uint32_t part, int32_t x, int32_t y) {
    switch (part) {
    case kKvPlayerPartPlay: TogglePlay(player); break;
    case kKvPlayerPartStepBack:
    case kKvPlayerPartStepForward: {
        bool forward = part == kKvPlayerPartStepForward;
        KvPlatformPlayerRef platform = player->getPlatformPlayer();
        // Zero is the value kept when there is no platform player to ask. ReleaseController writes
        // the saved rate back after a step.
        player->savedRate = 0;
        if (platform != nullptr)
            KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyPlayRate, kKvPlatformPlayerPropertyTypeDouble,
                                        &player->savedRate);
        // Control plays forwards or backwards at normal speed instead of stepping. Like the Alt
        // jump to the end or start below, it leaves controllerPart alone, so the release does not
        // handle it as a step.
        if ((Modifiers() & kModifierControl) != 0 && player->hasMovie()) {
            double rate = forward ? 1.0 : -1.0;
            KvPlatformSetPlayerProperty(platform, kKvPlatformPlayerPropertyPlayRate, kKvPlatformPlayerPropertyTypeDouble,
                                        &rate);
        } else if ((Modifiers() & kModifierAlt) != 0 && player->hasMovie()) {
            player->setCurrentTime(forward ? player->getDuration() : 0, true);
        } else {
            // Read before the step and the pause below, since the release needs the state from
            // before the press.
            bool paused = player->isPaused();
            player->controllerState |= forward ? kKvPlayerControllerStepForwardPressed
                                               : kKvPlayerControllerStepBackPressed;
            // The old bit is masked out first, as one left from an earlier step would otherwise
            // survive a press made while playing.
            player->controllerState = uint8_t((player->controllerState & ~kKvPlayerControllerPausedBeforeStep) |
                                              (paused ? kKvPlayerControllerPausedBeforeStep : 0));
            player->controllerState |= kKvPlayerControllerInsideStep;
            if (forward)
                player->stepForward();
            else
                player->stepBackward();
            // Playback is held for as long as the button is down; ReleaseController lifts the
            // pause if the player was playing.
            if (!paused)
                player->setPaused(true);
            player->controllerPart = part;
        }
        break;
    }
    case kKvPlayerPartWell: {
        // A plain click in the well drops the selection by folding its end onto its start, before
        // the time moves.
        player->endTime = player->startTime;
        player->syncSelection(true);
        uint64_t t = TimeAt(player, x);
        // While only the selection plays, the time may not go before its start: with start 2000, a
        // click at 500 goes to 2000. A paused player goes to 500.
        if (!player->isPaused() && player->getFlag(kKvPlayerFlagPlaySelection) &&
            player->startTime != kKvPlayerTimeUnset && t < player->startTime)
            t = player->startTime;
        player->setCurrentTime(t, true);
        player->refresh();
        break;
    }
    case kKvPlayerPartThumb:
    case kKvPlayerPartSelectionStart:
    case kKvPlayerPartSelectionEnd:
    case kKvPlayerPartVolumeKnob: player->controllerPart = part; break;
    case kKvPlayerPartVolume: {
        // Opening or closing the popup may end the player, so the handle is tested before the
        // refresh and the redraw at the end.
        KvAutoObjectHandle self(player);
        // The bit is flipped first and its new value decides between opening and closing. The one
        // volume popup is shared by the players, so it is closed only if it belongs to this one.
        player->controllerState ^= kKvPlayerControllerVolumeShown;
        if ((player->controllerState & kKvPlayerControllerVolumeShown) != 0)
            KvPlayerPopupOpen(player, kKvPlayerPopupVolume);
        else if (KvPlayerPopup *popup = KvPlayerPopupFind(kKvPlayerPopupVolume); popup && popup->getPlayer() == player)
            popup->close();
        if (!self.isValid())
            return;
        player->refresh();
        break;
    }
    case kKvPlayerPartVolumeArea:
    case kKvPlayerPartVolumeTrack:
        if ((player->controllerState & kKvPlayerControllerVolumeShown) != 0)
            SetLoudness(player, y);
        break;
    default: break;
    }
    player->redrawController();
}

// Shift-space or a shift-click on play: plays or pauses while the
// selection widens with the time.
void PlaySelection(KvPlayer *player) {
    KvAutoObjectHandle self(player);
    player->controllerState |= kKvPlayerControllerExtendingSelection;
    uint64_t t = player->getCurrentTime();
    // An empty selection is anchored at the current time, so that it grows from where play begins.
    if (SelectionEmpty(player))
        player->startTime = player->endTime = t;
    if (!player->hasMovie())
        return;
    TogglePlay(player);
    if (!self.isValid())
        return;
    player->redrawController();
    // Having just paused, the selection ends where play stopped.
    if (player->isPaused())
        player->endTime = player->getCurrentTime();
    player->syncSelection(true);
}

// Shift turns clicks on the bar into selection work, or opens the rate popup from a step button.
// When the selection is not shown, play, thumb and well fall back to the plain click; parts not
// listed ignore the click.
void ShiftClickController(KvPlayer *player, uint32_t part, int32_t x, int32_t y) {
    bool showSelection = player->getFlag(kKvPlayerFlagShowSelection);
    switch (part) {
    case kKvPlayerPartPlay:
        if (showSelection)
            PlaySelection(player);
        else
            ClickController(player, part, x, y);
        return;
    case kKvPlayerPartStepBack:
    case kKvPlayerPartStepForward:
        KvPlayerPopupOpen(player, kKvPlayerPopupRate);
        player->redrawController();
        return;
    case kKvPlayerPartThumb:
    case kKvPlayerPartWell: {
        if (!showSelection) {
            ClickController(player, part, x, y);
            return;
        }
        uint64_t now = player->getCurrentTime();
        bool empty = SelectionEmpty(player);
        // Both ends start at the current time, so the click moves one of them and the other stays
        // there.
        if (empty)
            player->startTime = player->endTime = now;
        bool dragStart;
        if (part == kKvPlayerPartThumb) {
            KvRectangle thumb = KvPlayerControllerPartRect(player, kKvPlayerPartThumb);
            // The half of the thumb that was pressed picks the marker: with x 100 and width 16,
            // 107 takes the start and 108 the end. No time comes from the click itself.
            dragStart = x < thumb.x + int32_t(thumb.width) / 2;
        } else {
            uint64_t t = TimeAt(player, x);
            // The nearer end moves, judged by the midpoint. For a selection from 1000 to 3000 the
            // midpoint is 2000, so a click at 1500 moves the start and one at 2500 the end; the
            // midpoint itself moves the start.
            dragStart = (player->startTime + player->endTime) / 2 >= t;
            (dragStart ? player->startTime : player->endTime) = t;
        }
        if (empty)
            (dragStart ? player->endTime : player->startTime) = now;
        // Storing the marker lets the same press go on as a drag of that end.
        player->controllerPart = dragStart ? kKvPlayerPartSelectionStart : kKvPlayerPartSelectionEnd;
        if (player->hasMovie())
            player->syncSelection(true);
        player->redrawController();
        return;
    }
    default: return;
    }
}

// A move while the mouse is pressed, by the part it pressed.
void DragController(KvPlayer *player, int32_t x, int32_t y) {
    switch (player->controllerPart) {
    case kKvPlayerPartVolumeKnob: SetLoudness(player, y); break;
    case kKvPlayerPartStepBack:
    case kKvPlayerPartStepForward: {
        // Leaving the button clears only the inside bit. The part and the pressed bit stay, so
        // moving back in sets it again.
        bool inside = Inside(KvPlayerControllerPartRect(player, player->controllerPart), x, y);
        player->controllerState = uint8_t(inside ? player->controllerState | kKvPlayerControllerInsideStep
                                                 : player->controllerState & ~kKvPlayerControllerInsideStep);
        break;
    }
    case kKvPlayerPartThumb:
        player->setCurrentTime(TimeAt(player, x), true);
        player->refresh();
        break;
    case kKvPlayerPartSelectionStart: {
        uint64_t t = TimeAt(player, x);
        // The start cannot pass the end: with the end at 3000, a drag to 3500 leaves it at 3000.
        // The end marker is held the same way between the start and the duration.
        player->startTime = std::min({t, player->endTime, player->getDuration()});
        player->syncSelection(true);
        break;
    }
    case kKvPlayerPartSelectionEnd: {
        uint64_t t = TimeAt(player, x);
        player->endTime = std::min(std::max(t, player->startTime), player->getDuration());
        player->syncSelection(true);
        break;
    }
    default: return;
    }
    player->redrawController();
}

void ReleaseController(KvPlayer *player) {
    uint32_t part = player->controllerPart;
    // Cleared first, with the part kept in a local, so that the drag is over before the calls
    // below run.
    player->controllerPart = 0;
    if (part == kKvPlayerPartStepBack || part == kKvPlayerPartStepForward) {
        if (KvPlatformPlayerRef platform = player->getPlatformPlayer()) {
            double rate = player->savedRate;
            KvPlatformSetPlayerProperty(platform, kKvPlatformPlayerPropertyPlayRate, kKvPlatformPlayerPropertyTypeDouble,
                                        &rate);
        }
        player->controllerState &= uint8_t(~(kKvPlayerControllerStepBackPressed |
                                              kKvPlayerControllerStepForwardPressed | kKvPlayerControllerInsideStep));
        // A player that was playing at the press resumes here, and one that was paused stays
        // paused.
        player->setPaused((player->controllerState & kKvPlayerControllerPausedBeforeStep) != 0);
    } else if (part == kKvPlayerPartSelectionStart || part == kKvPlayerPartSelectionEnd) {
        player->syncSelection(true);
    }
    player->redrawController();
}

} // namespace

// A second button pressed while one is down is refused. Buttons other than 1 only send the
// message; button 1 goes by the tool, and tools other than browse and help also pause the player.
bool KvPlayer::mouseDown(uint32_t button) {
    if (getStateFlag(kKvControlStatePressed) || isDisabled())
        return false;
    m_state |= kKvControlStatePressed;
    if (getFlag(kKvObjectFlagTraversalOn) && !getStateFlag(kKvObjectStateFocused))
        focusIn();
    if (button != 1) {
        KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse) {
        KvAutoObjectHandle self(this);
        if (getFlag(kKvPlayerFlagShowController)) {
            uint32_t part = KvPlayerControllerHitTest(this, getLastMouseX(), getLastMouseY());
            if (part != kKvPlayerPartNone && (Modifiers() & kModifierShift) != 0)
                ShiftClickController(this, part, getLastMouseX(), getLastMouseY());
            else if (part != kKvPlayerPartNone)
                ClickController(this, part, getLastMouseX(), getLastMouseY());
        }
        if (!self.isValid())
            return true;
        KvObject::messageWithInteger(this, g_mouseDownName, 1);
        // The timer runs while the button is held and is cancelled by mouseUp under the same name.
        if (self.isValid() && g_screen != nullptr)
            g_screen->addTimer(this, g_internalName, g_blinkRate);
        return true;
    }
    if (tool == kToolHelp)
        return true;
    sendMouseDown(true);
    setPaused(true);
    return true;
}

bool KvPlayer::mouseUp(uint32_t button, bool releasedElsewhere) {
    if (!getStateFlag(kKvControlStatePressed))
        return false;
    m_state &= ~uint32_t(kKvControlStatePressed);
    // A release counts as outside if the caller says so or the last mouse point has left the
    // player; this picks which of the two messages is sent.
    bool outside = releasedElsewhere || !Inside(m_rect, getLastMouseX(), getLastMouseY());
    KvNameRef message = outside ? g_mouseReleaseName : g_mouseUpName;
    if (button != 1) {
        KvObject::messageWithInteger(this, message, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse) {
        KvAutoObjectHandle self(this);
        // The message goes out before ReleaseController, so its handler runs while the part is
        // still held and a stepped player still paused.
        KvObject::messageWithInteger(this, message, 1);
        if (!self.isValid())
            return true;
        if (g_screen != nullptr)
            g_screen->cancelMessage(this, g_internalName, nullptr);
        ReleaseController(this);
        return true;
    }
    if (tool == kToolHelp) {
        KvObject::message(this, g_helpName, nullptr, true, false, false);
        return true;
    }
    endDrag(true, releasedElsewhere);
    return true;
}

// Keys act only on a prepared player. With Shift held the key is reported as handled and not
// passed on to KvControl; without it, a player with blocked messages reports it as unhandled.
bool KvPlayer::keyDown(KvStringRef text, uint32_t keyCode) {
    bool shift = (Modifiers() & kModifierShift) != 0;
    if (getStateFlag(kKvPlayerStatePrepared)) {
        KvAutoObjectHandle self(this);
        switch (keyCode) {
        case kKeySpace:
        case kKeyReturn:
            if (shift && keyCode == kKeySpace) {
                PlaySelection(this);
            } else {
                // Unlike TogglePlay, this leaves playRate as it is.
                setPaused(!isPaused());
            }
            break;
        case kKeyLeft:
        case kKeyRight:
            // Stepping starts from a paused player, and unlike the step buttons the keys do not
            // resume play afterwards.
            if (!isPaused())
                setPaused(true);
            if (self.isValid())
                keyCode == kKeyLeft ? stepBackward() : stepForward();
            break;
        default: break;
        }
        if (!self.isValid())
            return true;
        redrawController();
    }
    if (shift || getStateFlag(kKvObjectStateMessagesBlocked))
        return shift;
    return KvControl::keyDown(text, keyCode);
}

bool KvPlayer::keyUp(KvStringRef, uint32_t) { return false; }

bool KvPlayer::mouseMove(int32_t x, int32_t y) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    // A disabled player ignores moves only in the browse tool, so other tools can still work on
    // it.
    if (isDisabled() && getEffectiveTool() == kKvToolBrowse)
        return false;
    KvAutoObjectHandle self(this);
    bool handled = KvControl::mouseMove(x, y);
    // The base class runs first and may end the player, hence the handle test before its fields
    // are read.
    if (handled && self.isValid() && getStateFlag(kKvControlStatePressed) && controllerPart != kKvPlayerPartNone &&
        getFlag(kKvPlayerFlagShowController) && getEffectiveTool() == kKvToolBrowse)
        DragController(this, x, y);
    return handled;
}

bool KvPlayer::mouseDoubleDown(uint32_t button) {
    // A second quick press on the bar does the plain click again, without looking at Shift.
    if (button == 1 && getEffectiveTool() == kKvToolBrowse && getFlag(kKvPlayerFlagShowController)) {
        uint32_t part = KvPlayerControllerHitTest(this, getLastMouseX(), getLastMouseY());
        if (part != kKvPlayerPartNone) {
            ClickController(this, part, getLastMouseX(), getLastMouseY());
            return true;
        }
    }
    return KvControl::mouseDoubleDown(button);
}
