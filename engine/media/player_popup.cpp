// The controller bar's volume and rate popups: their parts, the values a
// press stands for, their mouse and key handling and their drawing.
#include "engine/media/player_popup.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/stack_file_format.h"
#include "engine/media/player.h"
#include "engine/media/player_controller.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_colours.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/drawing_context.h"

namespace {

// Shows a small slider over a player's controller bar for its loudness or its play rate.
// KvPlayerPopupOpen finds or builds the one popup of a kind, places it beside the bar and attaches
// the player by handle. The part functions turn a value into rectangles and the At functions turn
// a point back into a value; drawing and hit testing share those rectangles. mouseMove stores the
// point that mouseDown later uses, and m_dragMode carries a knob press through to the release.
// Changes are written straight into the player.
constexpr uint32_t kKeyEscape = 65307;
constexpr int32_t kDragNone = 0;
// The rate popup's mode from opening until the first knob press or release. A positive mode is the
// part code of the knob being dragged.
constexpr int32_t kDragUntouched = -1;
constexpr double kRateLimit = 3.0;
constexpr KvColor kBarColour{0x2222, 0x2222, 0x2222};
constexpr KvColor kTrackColour{0x3838, 0x3838, 0x3838};
constexpr KvColor kKnobColour{0xB7B7, 0xB7B7, 0xB7B7};
constexpr KvColor kDefaultHilite{0, 0, 0x8080};

// Indexed by popup kind. Find turns an entry back into an object, and Get builds a new popup when
// that gives null.
KvObjectHandle *s_popups[2] = {nullptr, nullptr};

// Values out of range stop at the limit instead of wrapping: 70000 becomes 32767, and a size of -4
// becomes 0.
int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }
uint16_t ClampSize(int64_t value) { return uint16_t(std::clamp<int64_t>(value, 0, 65535)); }

KvRectangle Rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return KvRectangle{Clamp16(x), Clamp16(y), ClampSize(width), ClampSize(height)};
}

bool Contains(const KvRectangle &r, int32_t x, int32_t y) {
    return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + int32_t(r.width) &&
           y < r.y + int32_t(r.height);
}

int64_t Bottom(const KvRectangle &r) { return int64_t(r.y) + r.height; }

const char *PopupName(KvPlayerPopupKind kind) {
    return kind == kKvPlayerPopupVolume ? "Player Volume" : "Player Rate";
}

} // namespace

// --- geometry ------------------------------------------------------------------------

KvRectangle KvPlayerVolumePopupPartRect(const KvRectangle &p, uint32_t part, uint16_t loudness) {
    // The inset centres a track 5 wide and also shortens it at both ends. For a popup of 26 by 80
    // it is 10, which gives a track 60 high.
    int64_t inset = (int64_t(p.width) - 5) / 2;
    KvRectangle track = Rect(p.x + inset, p.y + inset, 5, int64_t(p.height) - 2 * inset);
    int64_t knobSize = p.width / 2;
    int64_t level = std::min<uint16_t>(loudness, 100);
    // The knob travels the track's height less its own, so it stays within the track's ends. At 26
    // by 80 the knob is 13 high and the track's bottom is at 70: loudness 50 lifts it by 50 * 47 /
    // 100 = 23, putting its top at 34, and loudness 100 puts it at 10, the top of the track.
    KvRectangle knob = Rect(p.x + p.width / 4, Bottom(track) - level * (int64_t(track.height) - knobSize) / 100 - knobSize,
                            knobSize, knobSize);
    switch (part) {
    case kKvPlayerPopupPartVolumeArea: return p;
    case kKvPlayerPopupPartVolumeTrack: return track;
    case kKvPlayerPopupPartVolumeKnob: return knob;
    case kKvPlayerPopupPartVolumeLevel:
        return Rect(track.x, Bottom(knob), track.width, std::max<int64_t>(Bottom(track) - Bottom(knob), 0));
    default: return KvRectangle{0, 0, 0, 0};
    }
}

uint16_t KvPlayerVolumePopupLoudnessAt(const KvRectangle &p, int32_t y) {
    KvRectangle track = KvPlayerVolumePopupPartRect(p, kKvPlayerPopupPartVolumeTrack, 0);
    if (track.height == 0)
        return 0;
    // Uses the full track height, not the knob's travel. With the bottom at 70 and height 60, y 40
    // gives 30 * 100 / 60 = 50.
    int64_t value = (Bottom(track) - y) * 100 / track.height;
    return uint16_t(std::clamp<int64_t>(value, 0, 100));
}

KvRectangle KvPlayerRatePopupPartRect(const KvRectangle &p, uint32_t part, double rate) {
    KvRectangle track = Rect(p.x + 5, p.y + 10, int64_t(p.width) - 10, int64_t(p.height) - 20);
    // NaN would pass through the clamp and reach lround, so it is drawn as rate 0.
    double clamped = std::isnan(rate) ? 0.0 : std::clamp(rate, -kRateLimit, kRateLimit);
    int64_t knobSize = p.height / 2;
    // Rate 0 sits in the middle of the track. For a popup 52 by 26 at x 0 the middle is 26 and the
    // travel each way 21 - 3.25 = 17.75, so rate 3 centres the knob at 43.75 and its left edge
    // rounds to 37.
    double centre = double(track.x) + double(track.width) / 2 +
                    (double(track.width) / 2 - double(p.height) / 8) * clamped / kRateLimit;
    KvRectangle knob = Rect(std::lround(centre - double(knobSize) / 2), p.y + p.height / 4, knobSize, knobSize);
    switch (part) {
    case kKvPlayerPopupPartRateArea: return p;
    case kKvPlayerPopupPartRateTrack: return track;
    case kKvPlayerPopupPartRateKnob: return knob;
    default: return KvRectangle{0, 0, 0, 0};
    }
}

double KvPlayerRatePopupRateAt(const KvRectangle &p, int32_t x) {
    // Half the track's width. A popup 10 wide or less has no track, and the test below avoids
    // dividing by zero.
    double span = double(p.width) / 2 - 5;
    if (span <= 0)
        return 0;
    double centre = double(p.x) + 5 + (double(p.width) - 10) / 2;
    // At 52 wide, x 33 is 7 right of the centre 26, and 7 * 3 / 21 gives rate 1.
    return std::clamp((double(x) - centre) * kRateLimit / span, -kRateLimit, kRateLimit);
}

uint32_t KvPlayerPopupHitTest(KvPlayerPopupKind kind, const KvRectangle &p, int32_t x, int32_t y, uint16_t loudness,
                              double rate) {
    // The knob comes first and the area last, because the area covers the whole popup and would
    // hide the others. Both orders need the same length, as the loop picks one array or the other
    // by a conditional.
    static const uint32_t kVolumeOrder[] = {kKvPlayerPopupPartVolumeKnob, kKvPlayerPopupPartVolumeTrack,
                                            kKvPlayerPopupPartVolumeArea};
    static const uint32_t kRateOrder[] = {kKvPlayerPopupPartRateKnob, kKvPlayerPopupPartRateTrack,
                                          kKvPlayerPopupPartRateArea};
    for (uint32_t part : kind == kKvPlayerPopupVolume ? kVolumeOrder : kRateOrder) {
        KvRectangle r = kind == kKvPlayerPopupVolume ? KvPlayerVolumePopupPartRect(p, part, loudness)
                                                     : KvPlayerRatePopupPartRect(p, part, rate);
        if (Contains(r, x, y))
            return part;
    }
    return kKvPlayerPopupPartNone;
}

// --- the popup stack -------------------------------------------------------------------

KvPlayerPopup::KvPlayerPopup(KvPlayerPopupKind kind)
    : m_kind(kind), m_dragMode(kind == kKvPlayerPopupRate ? kDragUntouched : kDragNone) {
    setNameFromCString(PopupName(kind));
    m_state |= kKvObjectStateMessagesBlocked;
    // The card is a copy of the template card. Without a template or memory the popup simply has
    // no card.
    if (g_templates.card != nullptr) {
        KvCard *card = new (std::nothrow) KvCard(*static_cast<KvCard *>(g_templates.card));
        if (card != nullptr) {
            card->changeState(kKvObjectStateMessagesBlocked, kKvObjectStateMessagesBlocked);
            appendCard(card);
        }
    }
}

// Only the handle to the player is released; the popup does not own the player.
KvPlayerPopup::~KvPlayerPopup() { KvObjectHandleClear(m_player); }

// Null before the popup is opened, after it is closed and once the player is gone, so the methods
// here test it.
KvPlayer *KvPlayerPopup::getPlayer() const { return KvPlayerCast(KvObjectHandleGet(m_player)); }

void KvPlayerPopup::openFor(KvPlayer *player, const KvRectangle &onScreen) {
    KvObjectHandleAssign(m_player, player);
    if (g_dispatcher != nullptr)
        setOwner(g_dispatcher);
    m_rect = onScreen;
    // The popup is used again for later openings, so the mode left by the last one is reset.
    if (m_kind == kKvPlayerPopupRate)
        m_dragMode = kDragUntouched;
    openInMode(onScreen, kKvStackModePopup, nullptr, 1, 0);
    // Only the size is put back to what was asked for; the position stays as the opening left it.
    m_rect.width = onScreen.width;
    m_rect.height = onScreen.height;
    if (g_dispatcher != nullptr)
        g_dispatcher->setActivePopup(this);
    dirtyAll();
}

uint32_t KvPlayerPopup::close() {
    if (g_dispatcher != nullptr && g_dispatcher->getActivePopup() == this)
        g_dispatcher->clearActivePopup();
    // A popup that is not open skips the base close and returns 0, but the player is still let go
    // below.
    uint32_t count = m_openCount > 0 ? KvStack::close() : 0;
    if (m_dragMode > 0)
        m_dragMode = kDragNone;
    // Fetched before the handle is cleared, as the player's state still has to be changed.
    KvPlayer *player = getPlayer();
    KvObjectHandleClear(m_player);
    if (player != nullptr && m_kind == kKvPlayerPopupVolume) {
        // Without this the volume button would take its next click as a wish to close a popup that
        // is already closed.
        player->controllerState &= uint8_t(~kKvPlayerControllerVolumeShown);
        player->refresh();
    }
    return count;
}

// The point is in the popup's own coordinates. The player's field is written before the call that
// applies it, since that call takes no value.
void KvPlayerPopup::setValueAt(int32_t x, int32_t y) {
    KvPlayer *player = getPlayer();
    if (player == nullptr)
        return;
    if (m_kind == kKvPlayerPopupVolume) {
        player->loudness = KvPlayerVolumePopupLoudnessAt(localRect(), y);
        player->pushLoudness();
        player->redrawController();
    } else {
        player->playRate = KvPlayerRatePopupRateAt(localRect(), x);
        player->applyPlayRate();
    }
    dirtyAll();
}

void KvPlayerPopup::press(int32_t x, int32_t y) {
    KvPlayer *player = getPlayer();
    // A press outside the popup, or one after its player has gone, closes it.
    if (player == nullptr || !Contains(localRect(), x, y)) {
        close();
        return;
    }
    uint32_t part = KvPlayerPopupHitTest(m_kind, localRect(), x, y, player->loudness, player->playRate);
    // Pressing the knob only starts a drag, so the value does not jump to the pointer; a press
    // elsewhere in the popup sets the value at once.
    if (part == kKvPlayerPopupPartVolumeKnob || part == kKvPlayerPopupPartRateKnob)
        m_dragMode = int32_t(part);
    else
        setValueAt(x, y);
}

void KvPlayerPopup::drag(int32_t x, int32_t y) {
    if (m_dragMode == kKvPlayerPopupPartVolumeKnob || m_dragMode == kKvPlayerPopupPartRateKnob)
        setValueAt(x, y);
}

void KvPlayerPopup::release() {
    // A release that finds the mode still untouched sends no message. It sets the mode to none
    // below, so later releases of this opening do send it.
    if (m_kind == kKvPlayerPopupRate && m_dragMode != kDragUntouched) {
        if (KvPlayer *player = getPlayer()) {
            KvAutoObjectHandle held(player);
            KvObject::message(player, g_playRateChangedName, nullptr, true, false, false);
        }
    }
    m_dragMode = kDragNone;
}

bool KvPlayerPopup::mouseMove(int32_t x, int32_t y) {
    // The dispatcher gives the point in the coordinates of the stack the
    // mouse is over.
    KvStack *over = dynamic_cast<KvStack *>(KvObjectHandleGet(g_mouseStack));
    // A point given in another stack's coordinates is mapped into this one; otherwise it is only
    // narrowed to 16 bits.
    KvPoint local = over != nullptr && over != this ? KvStackMapPoint(over, this, KvPoint{Clamp16(x), Clamp16(y)})
                                                     : KvPoint{Clamp16(x), Clamp16(y)};
    // mouseDown is given no point, so press works from the one stored here.
    m_mouseX = local.x;
    m_mouseY = local.y;
    drag(m_mouseX, m_mouseY);
    return true;
}

bool KvPlayerPopup::mouseDown(uint32_t) {
    press(m_mouseX, m_mouseY);
    return true;
}

bool KvPlayerPopup::mouseUp(uint32_t, bool) {
    release();
    return true;
}

// Only Escape is taken, and it closes the popup; other keys are reported as unhandled.
bool KvPlayerPopup::keyDown(KvStringRef, uint32_t keyCode) {
    if (keyCode != kKeyEscape)
        return false;
    close();
    return true;
}

bool KvPlayerPopup::keyUp(KvStringRef, uint32_t) { return false; }

void KvPlayerPopup::render(KvDrawingContext *context, const KvRectangle &) {
    KvPlayer *player = getPlayer();
    // A closed popup or one without a player draws nothing, not even its background.
    if (m_openCount == 0 || player == nullptr)
        return;
    KvRectangle p = localRect();
    KvColor hilite{};
    KvStringRef name = nullptr;
    if (!player->getColor(kKvColorSlotHilite, hilite, name))
        hilite = kDefaultHilite;
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    context->setForeground(kBarColour);
    context->fillRect(p, false);
    // Switched on after the background, which has straight edges, and set back to 0 at the end for
    // whatever draws next.
    context->setQuality(kKvQualityAntialiased);
    KvRectangle track, knob, level{0, 0, 0, 0};
    if (m_kind == kKvPlayerPopupVolume) {
        track = KvPlayerVolumePopupPartRect(p, kKvPlayerPopupPartVolumeTrack, player->loudness);
        knob = KvPlayerVolumePopupPartRect(p, kKvPlayerPopupPartVolumeKnob, player->loudness);
        level = KvPlayerVolumePopupPartRect(p, kKvPlayerPopupPartVolumeLevel, player->loudness);
    } else {
        track = KvPlayerRatePopupPartRect(p, kKvPlayerPopupPartRateTrack, player->playRate);
        knob = KvPlayerRatePopupPartRect(p, kKvPlayerPopupPartRateKnob, player->playRate);
    }
    context->setForeground(kTrackColour);
    // The shorter side sets the rounding: 5 for a volume track of 5 by 60, 6 for a rate track of
    // 42 by 6.
    context->fillRoundRect(track, std::min<uint16_t>(track.width, track.height), false);
    // The level keeps its zero width for the rate popup, which has no filled part.
    if (level.width > 0) {
        context->setForeground(hilite);
        context->fillRect(level, false);
    }
    context->setForeground(kKnobColour);
    context->fillArc(knob, 0, 360, false);
    context->setQuality(0);
}

// --- the two popups ----------------------------------------------------------------------

KvPlayerPopup *KvPlayerPopupFind(KvPlayerPopupKind kind) {
    // Gives null rather than building a popup, which suits callers that only want to close one.
    return dynamic_cast<KvPlayerPopup *>(KvObjectHandleGet(s_popups[kind]));
}

KvPlayerPopup *KvPlayerPopupGet(KvPlayerPopupKind kind) {
    if (KvPlayerPopup *popup = KvPlayerPopupFind(kind))
        return popup;
    KvPlayerPopup *popup = new (std::nothrow) KvPlayerPopup(kind);
    if (popup == nullptr)
        return nullptr;
    KvObjectHandleAssign(s_popups[kind], popup);
    // Makes the dispatcher list the popup; KvPlayerPopupsFinalize takes it out again.
    if (g_dispatcher != nullptr)
        g_dispatcher->appendInternalStack(popup);
    return popup;
}

void KvPlayerPopupOpen(KvPlayer *player, KvPlayerPopupKind kind) {
    KvPlayerPopup *popup = KvPlayerPopupGet(kind);
    KvStack *stack = dynamic_cast<KvStack *>(player->getStack());
    // A player outside a stack opens nothing, as its rectangle could not be mapped to the screen.
    if (popup == nullptr || stack == nullptr)
        return;
    KvRectangle bar = KvPlayerControllerBarRect(player);
    KvRectangle where;
    if (kind == kKvPlayerPopupVolume) {
        // Ends 27 pixels above the player's bottom edge, clear of the bar 26 high: with the bottom
        // at 300 it spans 193 to 273. The rate popup instead covers the last 52 pixels of the bar.
        KvRectangle r = player->getRect();
        where = Rect(bar.x, Bottom(r) - 107, 26, 80);
    } else {
        where = Rect(int64_t(bar.x) + bar.width - 52, bar.y, 52, 26);
    }
    popup->openFor(player, KvStackRectOnScreen(stack, where));
}

void KvPlayerPopupsFinalize(void) {
    for (KvObjectHandle *&handle : s_popups) {
        KvObject *popup = KvObjectHandleGet(handle);
        // Cleared before the close, so KvPlayerPopupFind no longer returns a popup that is being
        // taken down.
        KvObjectHandleClear(handle);
        if (popup == nullptr)
            continue;
        popup->close();
        // The popup leaves the dispatcher's list before it is destroyed, so the list never holds a
        // dead stack.
        if (g_dispatcher != nullptr)
            g_dispatcher->removeInternalStack(popup);
        if (g_stackFileStacks != nullptr)
            g_stackFileStacks->destroyStack(popup);
        else
            delete popup;
    }
}
