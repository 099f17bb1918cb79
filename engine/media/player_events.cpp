// The player's presses, releases and keys: the controller bar's clicks
// under the browse tool, the mouse messages, and play, pause and steps
// from the keyboard.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/media/player.h"
#include "engine/media/player_controller.h"
#include "engine/objects/object_handle.h"
#include "engine/script/predefined_names.h"

namespace {

constexpr uint32_t kToolHelp = 10;
constexpr uint16_t kModifierShift = 0x1;
constexpr uint16_t kModifierControl = 0x2;
constexpr uint16_t kModifierAlt = 0x8;
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyReturn = 65293;
constexpr uint32_t kKeyLeft = 65361;
constexpr uint32_t kKeyRight = 65363;

uint16_t Modifiers() { return g_screen != nullptr ? g_screen->queryModifiers() : 0; }

bool Inside(const KvRectangle &r, int32_t x, int32_t y) {
    return x >= r.x && y >= r.y && x < r.x + int32_t(r.width) && y < r.y + int32_t(r.height);
}

// The time under x in the well.
uint64_t TimeAt(KvPlayer *player, int32_t x) {
    KvRectangle well = KvPlayerControllerPartRect(player, kKvPlayerPartWell);
    if (well.width == 0)
        return 0;
    int32_t offset = std::clamp<int32_t>(x - well.x, 0, well.width);
    return uint64_t(double(player->getDuration()) * offset / well.width);
}

} // namespace

namespace {

void ClickController(KvPlayer *player, uint32_t part, int32_t x) {
    switch (part) {
    case kKvPlayerPartPlay:
        if (!player->getStateFlag(kKvPlayerStatePrepared) || player->isPaused())
            player->playRate = 1.0;
        if (player->getStateFlag(kKvPlayerStatePrepared))
            player->setPaused(!player->isPaused());
        else
            player->playStart();
        break;
    case kKvPlayerPartStepBack:
    case kKvPlayerPartStepForward: {
        bool forward = part == kKvPlayerPartStepForward;
        KvPlatformPlayerRef platform = player->getPlatformPlayer();
        player->savedRate = 0;
        if (platform != nullptr)
            KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyPlayRate, kKvPlatformPlayerPropertyTypeDouble,
                                        &player->savedRate);
        if ((Modifiers() & kModifierControl) != 0 && player->hasMovie()) {
            double rate = forward ? 1.0 : -1.0;
            KvPlatformSetPlayerProperty(platform, kKvPlatformPlayerPropertyPlayRate, kKvPlatformPlayerPropertyTypeDouble,
                                        &rate);
        } else if ((Modifiers() & kModifierAlt) != 0 && player->hasMovie()) {
            player->setCurrentTime(forward ? player->getDuration() : 0, true);
        } else {
            bool paused = player->isPaused();
            player->controllerState |= forward ? kKvPlayerControllerStepForwardPressed
                                               : kKvPlayerControllerStepBackPressed;
            player->controllerState = uint8_t((player->controllerState & ~kKvPlayerControllerPausedBeforeStep) |
                                              (paused ? kKvPlayerControllerPausedBeforeStep : 0));
            player->controllerState |= kKvPlayerControllerInsideStep;
            if (forward)
                player->stepForward();
            else
                player->stepBackward();
            if (!paused)
                player->setPaused(true);
            player->controllerPart = part;
        }
        break;
    }
    case kKvPlayerPartWell: {
        player->endTime = player->startTime;
        player->syncSelection(true);
        uint64_t t = TimeAt(player, x);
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
    case kKvPlayerPartVolume:
        player->controllerState ^= kKvPlayerControllerVolumeShown;
        player->refresh();
        break;
    default: break;
    }
    player->redrawController();
}

void ReleaseController(KvPlayer *player) {
    uint32_t part = player->controllerPart;
    player->controllerPart = 0;
    if (part == kKvPlayerPartStepBack || part == kKvPlayerPartStepForward) {
        if (KvPlatformPlayerRef platform = player->getPlatformPlayer()) {
            double rate = player->savedRate;
            KvPlatformSetPlayerProperty(platform, kKvPlatformPlayerPropertyPlayRate, kKvPlatformPlayerPropertyTypeDouble,
                                        &rate);
        }
        player->controllerState &= uint8_t(~(kKvPlayerControllerStepBackPressed |
                                              kKvPlayerControllerStepForwardPressed | kKvPlayerControllerInsideStep));
        player->setPaused((player->controllerState & kKvPlayerControllerPausedBeforeStep) != 0);
    } else if (part == kKvPlayerPartSelectionStart || part == kKvPlayerPartSelectionEnd) {
        player->syncSelection(true);
    }
    player->redrawController();
}

} // namespace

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
            if (part != kKvPlayerPartNone)
                ClickController(this, part, getLastMouseX());
        }
        if (!self.isValid())
            return true;
        KvObject::messageWithInteger(this, g_mouseDownName, 1);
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
    bool outside = releasedElsewhere || !Inside(m_rect, getLastMouseX(), getLastMouseY());
    KvNameRef message = outside ? g_mouseReleaseName : g_mouseUpName;
    if (button != 1) {
        KvObject::messageWithInteger(this, message, int32_t(button));
        return true;
    }
    uint32_t tool = getEffectiveTool();
    if (tool == kKvToolBrowse) {
        KvAutoObjectHandle self(this);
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

bool KvPlayer::keyDown(KvStringRef text, uint32_t keyCode) {
    bool shift = (Modifiers() & kModifierShift) != 0;
    if (getStateFlag(kKvPlayerStatePrepared)) {
        KvAutoObjectHandle self(this);
        switch (keyCode) {
        case kKeySpace:
        case kKeyReturn:
            if (shift && keyCode == kKeySpace) {
                controllerState |= kKvPlayerControllerExtendingSelection;
                uint64_t t = getCurrentTime();
                if (startTime == endTime || startTime == kKvPlayerTimeUnset || endTime == kKvPlayerTimeUnset)
                    startTime = endTime = t;
                setPaused(!isPaused());
                if (self.isValid() && isPaused())
                    endTime = getCurrentTime();
                if (self.isValid())
                    syncSelection(true);
            } else {
                setPaused(!isPaused());
            }
            break;
        case kKeyLeft:
        case kKeyRight:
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
