// The player control: construction and the engine-wide list, opening and
// closing its movie, playing, pausing and stepping, the selection and the
// callbacks pushed to the platform, and the platform's events turned into
// messages.
#include "engine/media/player.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/media/player_popup.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Joins a player control to a platform player that does the actual playing. Opening the control,
// setting its file or starting it leads to prepare, which creates the platform player, hands it
// the file and sets the Prepared state; pushFlag and the marker push do nothing before that, and
// closeMovie undoes it. Platform events find their control through s_players and become redraws
// and messages, queued on the screen or delivered at once. A delivered message may end in the
// control's deletion, so several methods hold a KvAutoObjectHandle on themselves and test it
// before going on.
constexpr const char *kMovieReferenceError = "could not create movie reference";
// Tested against queryModifiers in currentTimeChanged to see whether the selection is still being
// extended.
constexpr uint16_t kModifierShift = 0x1;

// Newest first; the destructor unlinks, so every entry is alive.
std::vector<KvPlayer *> s_players;

bool IsUrl(KvStringRef name) {
    for (const char *scheme : {"https:", "http:", "ftp:", "file:", "rtsp:"})
        if (KvStringBeginsWithCString(name, scheme, kKvCompareCaseless))
            return true;
    return false;
}

bool IsEmpty(KvStringRef text) { return text == nullptr || KvStringIsEmpty(text); }

// The new value is retained before the old one is released, so assigning a slot its own value
// cannot drop the last reference in between. Null clears the slot.
void Assign(KvStringRef &x_slot, KvStringRef value) {
    KvStringRef old = x_slot;
    x_slot = value != nullptr ? static_cast<KvStringRef>(KvValueRetain(value)) : nullptr;
    KvValueRelease(old);
}

} // namespace

// --- construction and the list ---------------------------------------------------

KvPlayer::KvPlayer() : dontUseQT(g_dontUseQt) {
    m_flags |= kKvObjectFlagTraversalOn;
    m_rect.width = 128;
    m_rect.height = 128;
    s_players.insert(s_players.begin(), this);
}

// The copy takes the settings and its own references to the strings, but neither the platform
// player nor the parsed m_callbacks. When the copy is opened, prepare creates the first and parses
// callbacks again to fill the second.
KvPlayer::KvPlayer(const KvPlayer &source)
    : KvControl(source), playRate(source.playRate), startTime(source.startTime), endTime(source.endTime),
      loudness(source.loudness), lastTime(source.lastTime), dontUseQT(source.dontUseQT),
      leftBalance(source.leftBalance), rightBalance(source.rightBalance), audioPan(source.audioPan) {
    Assign(m_fileName, source.m_fileName);
    Assign(m_resolvedFileName, source.m_resolvedFileName);
    Assign(callbacks, source.callbacks);
    s_players.insert(s_players.begin(), this);
}

KvPlayer::~KvPlayer() {
    // Unlinked first, so that a platform event or a list search during the rest of the destructor
    // can no longer find this player.
    s_players.erase(std::remove(s_players.begin(), s_players.end(), this), s_players.end());
    // Queued messages name this object as their target, so they must go before it does.
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, nullptr, nullptr);
    releasePlatformPlayer();
    clearCallbacks();
    KvValueRelease(m_fileName);
    KvValueRelease(m_resolvedFileName);
    KvValueRelease(callbacks);
}

// Both tests are needed: prepare creates the platform player even when there is no file name, and
// a file name may be set while the control is closed.
bool KvPlayer::hasMovie() const { return m_platformPlayer != nullptr && !IsEmpty(m_fileName); }

// Null for a null object and for one of another type, so the result of a handle can be passed in
// directly.
KvPlayer *KvPlayerCast(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypePlayer ? static_cast<KvPlayer *>(object) : nullptr;
}

bool KvPlayer::visitSelf(KvObjectVisitor *visitor) { return visitor->onPlayer(this); }

// Returns null when memory runs out. Without place the copy is made but finishCreation is left to
// the caller.
KvControl *KvPlayer::clone(bool place, uint32_t placement, bool invisible) {
    KvPlayer *copy = new (std::nothrow) KvPlayer(*this);
    if (copy != nullptr && place)
        copy->finishCreation(placement, invisible);
    return copy;
}

void KvPlayer::releasePlatformPlayer() {
    if (m_platformPlayer == nullptr)
        return;
    // The member is cleared before the reference is given up, so whatever runs during the release
    // sees a control without a platform player.
    KvPlatformPlayerRef player = m_platformPlayer;
    m_platformPlayer = nullptr;
    KvPlatformReleasePlayer(player);
}

// The entries own a reference to both values, taken in ParseCallbackLine, so emptying the vector
// alone would leak them.
void KvPlayer::clearCallbacks() {
    for (KvPlayerCallback &entry : m_callbacks) {
        KvValueRelease(entry.message);
        KvValueRelease(entry.parameter);
    }
    m_callbacks.clear();
}

KvPlayer *KvPlayerListFirst(void) { return s_players.empty() ? nullptr : s_players.front(); }

// Finds the position again on each call, so a walk survives insertions and removals of other
// players; it ends with null if the given player itself has left the list.
KvPlayer *KvPlayerListNext(KvPlayer *player) {
    auto at = std::find(s_players.begin(), s_players.end(), player);
    return at == s_players.end() || at + 1 == s_players.end() ? nullptr : *(at + 1);
}

// A player without a name and a null name do not match anything. Among players of the same name
// the newest wins, as it stands first in the list.
KvPlayer *KvPlayerFindByName(KvNameRef name) {
    for (KvPlayer *player : s_players)
        if (player->getName() != nullptr && name != nullptr && KvNameIsEqualToCaseless(player->getName(), name))
            return player;
    return nullptr;
}

KvPlayer *KvPlayerFindById(uint32_t id) {
    for (KvPlayer *player : s_players)
        if (player->getId() == id)
            return player;
    return nullptr;
}

KvPlayer *KvPlayerFindByPlatformPlayer(KvPlatformPlayerRef platformPlayer) {
    // Without this test, null would match the first player that has no platform player.
    if (platformPlayer == nullptr)
        return nullptr;
    for (KvPlayer *player : s_players)
        if (player->getPlatformPlayer() == platformPlayer)
            return player;
    return nullptr;
}

namespace {

// The stack's players, held, since closing may delete a temporary one.
std::deque<KvAutoObjectHandle> PlayersOf(KvObject *stack) {
    std::deque<KvAutoObjectHandle> held;
    // The handles are gathered before anything is done to the players, since an action that adds
    // or removes one would invalidate an iterator into s_players. A null stack takes in the
    // players of every stack.
    for (KvPlayer *player : s_players)
        if (stack == nullptr || player->getStack() == stack)
            held.emplace_back(player);
    return held;
}

} // namespace

void KvPlayerListCloseMoviesOfStack(KvObject *stack) {
    // An earlier closeMovie may have deleted a later player, so each handle is turned into a
    // pointer only when its turn comes; KvPlayerCast lets null through.
    for (KvAutoObjectHandle &handle : PlayersOf(stack))
        if (KvPlayer *player = KvPlayerCast(handle.get()))
            player->closeMovie();
}

void KvPlayerListCloseForStack(KvObject *stack) {
    for (KvAutoObjectHandle &handle : PlayersOf(stack))
        if (KvPlayer *player = KvPlayerCast(handle.get()))
            while (player->getOpenCount() > 0 && handle.isValid())
                player->close();
}

void KvPlayerListUpdateNativeLayers(KvObject *stack, KvDrawingContext *context) {
    for (KvAutoObjectHandle &handle : PlayersOf(stack))
        if (KvPlayer *player = KvPlayerCast(handle.get()))
            player->updateOffscreen(context);
}

void KvPlayerListDetachForStack(KvObject *stack) {
    // Closed players are passed over; KvPlayerListAttachForStack applies the same test, so the two
    // work on the same players as long as the open counts stay put.
    for (KvAutoObjectHandle &handle : PlayersOf(stack))
        if (KvPlayer *player = KvPlayerCast(handle.get()); player != nullptr && player->getOpenCount() > 0)
            player->layerDetach();
}

void KvPlayerListAttachForStack(KvObject *stack) {
    for (KvAutoObjectHandle &handle : PlayersOf(stack))
        if (KvPlayer *player = KvPlayerCast(handle.get()); player != nullptr && player->getOpenCount() > 0)
            player->layerAttach();
}

void KvPlayerListNotifyLoudness(void) {}

// --- open and close ----------------------------------------------------------------

uint32_t KvPlayer::open() {
    // The base class goes first, because prepare refuses to work while the open count is 0. The
    // result of prepare is not reported: a player whose movie fails to load is still open.
    uint32_t count = KvControl::open();
    prepare();
    attachNativeView();
    return count;
}

// May be called repeatedly, as open, setFileName and playStart do: once there is a native layer it
// returns at once. A player that is set to always buffer gets no native view.
void KvPlayer::attachNativeView() {
    if (m_platformPlayer == nullptr || getFlag(kKvPlayerFlagAlwaysBuffer) || getNativeLayer() != nullptr)
        return;
    if (void *view = KvPlatformGetPlayerNativeView(m_platformPlayer))
        setNativeLayer(view);
}

// An earlier close of a player opened more than once just lowers the count. The last one also
// closes the movie and lets go of the platform player.
uint32_t KvPlayer::close() {
    uint32_t count = KvControl::close();
    if (KvPlayerPopup *popup = KvPlayerPopupFind(kKvPlayerPopupVolume); popup != nullptr && popup->getOpenCount() > 0)
        popup->close();
    if (count == 0) {
        m_state |= kKvPlayerStateClosing;
        // closeMovie can schedule a temporary player for deletion, so the members are used again
        // only if the handle is still valid.
        KvAutoObjectHandle self(this);
        closeMovie();
        if (!self.isValid())
            return 0;
        m_state &= ~uint32_t(kKvPlayerStateClosing);
        // closeMovie takes the layer off only for a prepared player, so it is done here for the
        // others too. It comes before the release because the view was obtained from the platform
        // player.
        setNativeLayer(nullptr);
        releasePlatformPlayer();
    }
    return count;
}

// Closes the movie of a player that is still open, under the same Closing state that close uses,
// before the base class drops its references.
void KvPlayer::removeReferences() {
    if (getOpenCount() > 0) {
        m_state |= kKvPlayerStateClosing;
        closeMovie();
        m_state &= ~uint32_t(kKvPlayerStateClosing);
    }
    KvControl::removeReferences();
}

// Returns false in one case: the name is the one already set, it is not empty and it no longer
// resolves; the player is then left as it was. A new name is accepted even if its file is missing,
// in which case prepare sets the error result and this still returns true. Setting the same good
// name again reloads the movie.
bool KvPlayer::setFileName(KvStringRef name) {
    KvStringRef next = name != nullptr ? name : kKvEmptyString;
    bool same = m_fileName != nullptr && KvStringIsEqualTo(m_fileName, next, kKvCompareExact);
    KvAutoString resolved;
    bool resolves = false;
    // Resolving is needed only for a repeated name, as the test below ignores it otherwise. URLs
    // and absolute paths pass without a look at the disk.
    if (same && !IsEmpty(next)) {
        KvStack *stack = static_cast<KvStack *>(getStack());
        resolves = IsUrl(next) || KvPathIsAbsolute(next) ||
                   (stack != nullptr && stack->resolvePathIfExists(next, resolved.OutRef()) &&
                    KvSysFileOrFolderExists(resolved, true));
    }
    if (m_fileName != nullptr && !IsEmpty(next) && same && !resolves) {
        KvEngineResultSetCString(kMovieReferenceError);
        return false;
    }
    // Must come before the new name is stored: closeMovie may delete the temporary file that
    // m_fileName names, and it clears Prepared, without which prepare would return at once and
    // keep the old movie.
    closeMovie();
    // The selection belonged to the old movie.
    startTime = endTime = kKvPlayerTimeUnset;
    Assign(m_fileName, IsEmpty(next) ? nullptr : next);
    prepare();
    attachNativeView();
    refresh();
    return true;
}

// Only records the file; opening is up to the caller. The two flags take effect in closeMovie,
// which deletes the file if asked to and schedules the temporary control itself for deletion.
void KvPlayer::setTemporaryFile(KvStringRef path, bool deleteWhenDone) {
    Assign(m_fileName, path);
    m_deleteFileWhenDone = deleteWhenDone;
    m_isTemporary = true;
}

// Clears the name and the flag after deleting, so a second call does nothing and a file set later
// is not deleted by mistake.
void KvPlayer::cleanUp() {
    if (!m_deleteFileWhenDone || IsEmpty(m_fileName))
        return;
    KvSysDeleteFile(m_fileName);
    Assign(m_fileName, nullptr);
    m_deleteFileWhenDone = false;
}

namespace {

// The path or URL handed to the platform; empty when the name does not
// name a file that is there.
void ResolveFileName(KvPlayer *player, KvStringRef name, KvStringRef &r_resolved) {
    r_resolved = nullptr;
    // Taken as they are, with no check that the file exists; prepare learns of a bad one from the
    // platform's Invalid property.
    if (IsUrl(name) || KvPathIsAbsolute(name)) {
        r_resolved = static_cast<KvStringRef>(KvValueRetain(name));
        return;
    }
    KvStack *stack = static_cast<KvStack *>(player->getStack());
    KvAutoString path;
    // The path relative to the stack is tried first, then the one the system resolves, so a file
    // beside the stack wins over one of the same name elsewhere.
    if (stack != nullptr && stack->resolveRelativePath(name, path.OutRef()) &&
        KvSysFileOrFolderExists(path, true)) {
        // The local holder gives up its reference on return, so the caller gets one of its own.
        r_resolved = static_cast<KvStringRef>(KvValueRetain(path.Get()));
        return;
    }
    KvAutoString full;
    if (KvSysResolvePathFully(name, full.OutRef()) && KvSysFileOrFolderExists(full, true))
        r_resolved = static_cast<KvStringRef>(KvValueRetain(full.Get()));
}

} // namespace

// Brings the movie to the point where it can play, and does nothing if it is there already. True
// does not quite mean prepared: with an empty file name the platform player exists and true is
// returned, but the Prepared state stays off, so setPaused still refuses to play.
bool KvPlayer::prepare() {
    if (getStateFlag(kKvPlayerStatePrepared))
        return true;
    if (getOpenCount() == 0)
        return false;
    // A platform player left from an earlier movie is used again, which is why attaching has to
    // tolerate being repeated for the same window.
    if (m_platformPlayer == nullptr && !KvPlatformCreatePlayer(dontUseQT, m_platformPlayer))
        return false;
    KvStack *stack = static_cast<KvStack *>(getStack());
    void *window = stack != nullptr ? reinterpret_cast<void *>(stack->getWindow()) : nullptr;
    if (!KvPlatformAttachPlayer(m_platformPlayer, window))
        return false;
    KvStringRef resolved = nullptr;
    if (!IsEmpty(m_fileName))
        ResolveFileName(this, m_fileName, resolved);
    // ResolveFileName already returned an owned reference, so it is moved into the member; going
    // through Assign would retain it once more.
    KvValueRelease(m_resolvedFileName);
    m_resolvedFileName = resolved;
    KvStringRef handed = resolved != nullptr ? resolved : kKvEmptyString;
    // Sent even when there is no file or it was not found, so that the platform player is not left
    // with the name of the previous movie.
    KvPlatformSetPlayerProperty(m_platformPlayer,
                                IsUrl(handed) ? kKvPlatformPlayerPropertyURL : kKvPlatformPlayerPropertyFilename,
                                kKvPlatformPlayerPropertyTypeFilename, handed);
    if (IsEmpty(m_fileName))
        return true;
    KvRectangle movie{0, 0, 0, 0};
    KvPlatformGetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyMovieRect,
                                kKvPlatformPlayerPropertyTypeRectangle, &movie);
    // Starts at 0, so a platform that does not know the property, and leaves the storage
    // untouched, counts as having a valid movie.
    uint8_t invalid = 0;
    KvPlatformGetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyInvalid, kKvPlatformPlayerPropertyTypeBool,
                                &invalid);
    // An unresolved name fails here even if the platform raised no objection. The movie size has
    // not been stored yet and Prepared is still off, so the next call tries again from the start.
    if (invalid != 0 || resolved == nullptr) {
        KvEngineResultSetCString(kMovieReferenceError);
        return false;
    }
    movieWidth = movie.width;
    movieHeight = movie.height;
    applyMovieSize();
    // closeMovie sets lastTime to 0, so a reopened movie begins at the start, while a copied
    // player begins at the time taken from its source.
    uint64_t time = lastTime;
    KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyCurrentTime,
                                kKvPlatformPlayerPropertyTypeTime, &time);
    // Prepared from here on, so that the pushes below reach the platform.
    m_state |= kKvPlayerStatePrepared;
    pushFlag(kKvPlatformPlayerPropertyLoop, kKvPlayerFlagLooping);
    pushFlag(kKvPlatformPlayerPropertyShowSelection, kKvPlayerFlagShowSelection);
    pushFlag(kKvPlatformPlayerPropertyMirrored, kKvPlayerFlagMirrored);
    // A freshly prepared movie stands still, which agrees with the Paused state set at the end.
    playRate = 0;
    // No selectionChanged message here, as the selection is merely being handed to a new movie.
    syncSelection(false);
    pushFlag(kKvPlatformPlayerPropertyPlaySelection, kKvPlayerFlagPlaySelection);
    // Passing the player's own text leaves the text alone but parses it again and, now that
    // Prepared is set, sends the marker times.
    setCallbacks(callbacks);
    uint8_t offscreen = getFlag(kKvPlayerFlagAlwaysBuffer) ? 1 : 0;
    KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyOffscreen, kKvPlatformPlayerPropertyTypeBool,
                                &offscreen);
    refresh();
    pushLoudness();
    // Wipes the error that an earlier failed attempt may have left in the result.
    KvEngineResultClear();
    m_state |= kKvPlayerStatePaused;
    return true;
}

// Returns false when no movie was prepared, after resetting the size. The platform player itself
// is kept for the next movie; close and the destructor release it.
bool KvPlayer::closeMovie() {
    movieWidth = movieHeight = 0;
    if (!getStateFlag(kKvPlayerStatePrepared))
        return false;
    controllerState &= uint8_t(~kKvPlayerControllerExtendingSelection);
    // Cleared before the platform is told to stop, so that an event raised by the stop meets a
    // player that is no longer prepared.
    m_state &= ~uint32_t(kKvPlayerStatePrepared | kKvPlayerStatePaused);
    lastTime = 0;
    if (m_platformPlayer != nullptr) {
        KvPlatformStopPlayer(m_platformPlayer);
        setNativeLayer(nullptr);
    }
    redrawController();
    // Comes after the stop, so the file is not deleted while it is still playing.
    cleanUp();
    // The control may go away from here on, so callers that continue need a handle.
    if (m_isTemporary)
        scheduleDeletion();
    return true;
}

// --- playing ---------------------------------------------------------------------

bool KvPlayer::playStart() {
    if (!prepare())
        return false;
    // The view may be missing if the platform had none when the control was opened, so it is asked
    // for again.
    attachNativeView();
    return setPaused(false);
}

bool KvPlayer::isPlaying() { return m_platformPlayer != nullptr && KvPlatformPlayerIsPlaying(m_platformPlayer); }

// Asks the platform instead of the Paused state, so a movie that has run to its end counts as
// paused before its playStopped message is delivered.
bool KvPlayer::isPaused() { return !getStateFlag(kKvPlayerStatePrepared) || !isPlaying(); }

// Starts or stops the platform player and tells the script about it. False means there was nothing
// to play; true is also returned when the message led to the player's deletion.
bool KvPlayer::setPaused(bool paused) {
    if (!getStateFlag(kKvPlayerStatePrepared))
        return false;
    if (paused)
        controllerState &= uint8_t(~kKvPlayerControllerExtendingSelection);
    if (m_platformPlayer == nullptr)
        return false;
    // Kept from before the change, so that a message goes out only on a real change: starting a
    // player that is already running sends nothing.
    bool wasPaused = getStateFlag(kKvPlayerStatePaused);
    if (!paused) {
        // While the selection is being extended, playing must be able to run past its end, so the
        // platform is told not to keep to it.
        uint8_t selection = getFlag(kKvPlayerFlagPlaySelection) &&
                                    (controllerState & kKvPlayerControllerExtendingSelection) == 0
                                ? 1
                                : 0;
        KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyPlaySelection,
                                    kKvPlatformPlayerPropertyTypeBool, &selection);
        // Preset with the current rate, which survives if the platform does not know the property.
        double rate = playRate;
        KvPlatformGetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyPlayRate,
                                    kKvPlatformPlayerPropertyTypeDouble, &rate);
        playRate = rate;
        KvPlatformStartPlayer(m_platformPlayer, playRate);
    } else {
        KvPlatformStopPlayer(m_platformPlayer);
        playRate = 0;
    }
    // The messages below are delivered at once, and their handlers may delete this player.
    KvAutoObjectHandle self(this);
    if (wasPaused && !paused)
        deliverNow(g_playStartedName);
    else if (!wasPaused && paused)
        deliverNow(g_playPausedName);
    if (!self.isValid())
        return true;
    m_state = paused ? m_state | kKvPlayerStatePaused : m_state & ~uint32_t(kKvPlayerStatePaused);
    redrawController();
    return true;
}

// Carries out a playRate that has already been set: 0 stops, while another value, negative ones
// included, is sent and started. The messages depend on the Paused state, so going from 1 to 2
// sends none, and going from 0 to 2 sends playStarted if the player was marked as paused.
void KvPlayer::applyPlayRate() {
    if (hasMovie() && getStateFlag(kKvPlayerStatePrepared)) {
        if (playRate != 0) {
            double rate = playRate;
            KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyPlayRate,
                                        kKvPlatformPlayerPropertyTypeDouble, &rate);
            KvPlatformStartPlayer(m_platformPlayer, rate);
        } else {
            KvPlatformStopPlayer(m_platformPlayer);
        }
    }
    KvAutoObjectHandle self(this);
    if (playRate != 0) {
        if (getStateFlag(kKvPlayerStatePaused)) {
            deliverNow(g_playStartedName);
            if (self.isValid())
                m_state &= ~uint32_t(kKvPlayerStatePaused);
        }
    } else if (!getStateFlag(kKvPlayerStatePaused)) {
        deliverNow(g_playPausedName);
        if (self.isValid())
            m_state |= kKvPlayerStatePaused;
    }
    if (self.isValid())
        redrawController();
}

void KvPlayer::stepForward() {
    if (getStateFlag(kKvPlayerStatePrepared) && m_platformPlayer != nullptr)
        KvPlatformStepPlayer(m_platformPlayer, 1);
}

void KvPlayer::stepBackward() {
    if (getStateFlag(kKvPlayerStatePrepared) && m_platformPlayer != nullptr)
        KvPlatformStepPlayer(m_platformPlayer, -1);
}

// --- times and the selection ----------------------------------------------------

namespace {

// Gives 0 without a platform player or when the property is unknown to it, since the storage is
// preset.
uint64_t ReadTime(KvPlatformPlayerRef player, uint32_t property) {
    uint64_t value = 0;
    if (player != nullptr)
        KvPlatformGetPlayerProperty(player, property, kKvPlatformPlayerPropertyTypeTime, &value);
    return value;
}

} // namespace

uint64_t KvPlayer::getDuration() { return ReadTime(m_platformPlayer, kKvPlatformPlayerPropertyDuration); }
uint64_t KvPlayer::getTimeScale() { return ReadTime(m_platformPlayer, kKvPlatformPlayerPropertyTimeScale); }
uint64_t KvPlayer::getCurrentTime() { return ReadTime(m_platformPlayer, kKvPlatformPlayerPropertyCurrentTime); }

void KvPlayer::setCurrentTime(uint64_t time, bool notify) {
    // With a duration of 5000 a time of 9000 becomes 5000. Without a platform player the duration
    // reads as 0, and so the time becomes 0 as well.
    time = std::min(time, getDuration());
    lastTime = time;
    if (m_platformPlayer != nullptr)
        KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyCurrentTime,
                                    kKvPlatformPlayerPropertyTypeTime, &time);
    // The notification takes the same path as a time change reported by the platform, including
    // the single pending message.
    if (notify)
        currentTimeChanged();
}

// Limited to the duration like the current time. No selectionChanged message is sent; that is left
// to syncSelection.
void KvPlayer::setStartTime(uint64_t time) {
    startTime = std::min(time, getDuration());
    if (m_platformPlayer != nullptr) {
        uint64_t value = startTime;
        KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyStartTime,
                                    kKvPlatformPlayerPropertyTypeTime, &value);
    }
    redrawController();
}

// Sends endTime as it stands, so a limit has to be applied by whoever sets it.
void KvPlayer::pushEndTime() {
    if (m_platformPlayer != nullptr) {
        uint64_t value = endTime;
        KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyFinishTime,
                                    kKvPlatformPlayerPropertyTypeTime, &value);
    }
    redrawController();
}

// Makes the platform's selection match startTime and endTime, which are the leading copy. With
// notify, the script is told when something was sent.
void KvPlayer::syncSelection(bool notify) {
    if (hasMovie() && getStateFlag(kKvPlayerStatePrepared)) {
        uint64_t start = ReadTime(m_platformPlayer, kKvPlatformPlayerPropertyStartTime);
        uint64_t finish = ReadTime(m_platformPlayer, kKvPlatformPlayerPropertyFinishTime);
        if (start != startTime || finish != endTime) {
            // An unset end is never sent: both go as 0.
            bool unset = startTime == kKvPlayerTimeUnset || endTime == kKvPlayerTimeUnset;
            // One unset end is enough to drop both: a start of 200 with an unset end goes out as 0
            // and 0.
            uint64_t newFinish = unset ? 0 : endTime, newStart = unset ? 0 : startTime;
            KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyFinishTime,
                                        kKvPlatformPlayerPropertyTypeTime, &newFinish);
            KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyStartTime,
                                        kKvPlatformPlayerPropertyTypeTime, &newStart);
            KvAutoObjectHandle self(this);
            if (notify)
                deliverNow(g_selectionChangedName);
            if (!self.isValid())
                return;
            redrawController();
        }
    }
    // Left alone during extension, when setPaused has switched the property off for the platform.
    if ((controllerState & kKvPlayerControllerExtendingSelection) == 0)
        pushFlag(kKvPlatformPlayerPropertyPlaySelection, kKvPlayerFlagPlaySelection);
}

// Calls before the movie is prepared are dropped without harm, because the flag stays in the
// object and prepare pushes it later.
void KvPlayer::pushFlag(uint32_t property, uint32_t flag) {
    if (!hasMovie() || !getStateFlag(kKvPlayerStatePrepared))
        return;
    uint8_t value = getFlag(flag) ? 1 : 0;
    KvPlatformSetPlayerProperty(m_platformPlayer, property, kKvPlatformPlayerPropertyTypeBool, &value);
}

// Needs a platform player but not a prepared movie, unlike pushFlag; prepare sends the volume
// again in any case.
void KvPlayer::pushLoudness() {
    if (m_platformPlayer == nullptr)
        return;
    uint16_t value = loudness;
    KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyVolume, kKvPlatformPlayerPropertyTypeUInt16,
                                &value);
}

// --- callbacks -------------------------------------------------------------------

namespace {

// Line breaks need no mention, as setCallbacks has already split the text at them.
bool IsSpace(uint16_t c) { return c == ' ' || c == '\t'; }

// One "time,message [parameter]" line; false without a comma.
bool ParseCallbackLine(KvStringRef text, uint32_t begin, uint32_t end, KvPlayerCallback &r_entry) {
    // For 1000,markerHit the entry gets time 1000, the name markerHit and, lacking a parameter of
    // its own, the text 1000. On success the entry owns its name and parameter; on failure it is
    // unchanged except perhaps for the time, so there is nothing to release.
    uint32_t comma = begin;
    while (comma < end && KvStringGetCharAtIndex(text, comma) != ',')
        comma++;
    if (comma >= end)
        return false;
    KvAutoString timeText, name, parameter;
    if (!KvStringCopySubstring(text, KvIndexRange{begin, comma - begin}, timeText.OutRef()))
        return false;
    double time = 0;
    // Written as a negated comparison so that NaN ends up as 0 too, along with negative numbers
    // and text that is not a number.
    if (!KvStringToReal(timeText, time) || !(time > 0))
        time = 0;
    // The constant rounds to 2 to the power of 64 as a double, and converting a value that large
    // to uint64_t is undefined, so it is capped instead.
    r_entry.time = time >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(time);
    uint32_t at = comma + 1;
    while (at < end && IsSpace(KvStringGetCharAtIndex(text, at)))
        at++;
    uint32_t nameEnd = at;
    while (nameEnd < end && !IsSpace(KvStringGetCharAtIndex(text, nameEnd)))
        nameEnd++;
    if (!KvStringCopySubstring(text, KvIndexRange{at, nameEnd - at}, name.OutRef()))
        return false;
    if (nameEnd >= end)
        parameter.Retain(timeText.Get());
    else if (!KvStringCopySubstring(text, KvIndexRange{nameEnd, end - nameEnd}, parameter.OutRef()))
        return false;
    // Created after the other steps that can fail, so no error path has to release it.
    KvNameRef message = nullptr;
    if (!KvNameCreate(name, message))
        return false;
    r_entry.message = message;
    r_entry.parameter = static_cast<KvStringRef>(KvValueRetain(parameter.Get()));
    return true;
}

} // namespace

// Keeps the text as given, even if part of it cannot be parsed, and rebuilds m_callbacks from it.
// The times reach the platform only when every line was good and a movie is prepared; prepare
// calls this again for a text set earlier.
void KvPlayer::setCallbacks(KvStringRef text) {
    // An empty text is stored as null. The test spares prepare, which passes the member itself, a
    // needless reassignment.
    if (text != callbacks)
        Assign(callbacks, IsEmpty(text) ? nullptr : text);
    clearCallbacks();
    KvStringRef source = callbacks != nullptr ? callbacks : kKvEmptyString;
    uint32_t length = KvStringGetLength(source);
    bool complete = true;
    // For 10,a and 20,b on two lines, begin is 0 and then 5. A final newline is harmless, but an
    // empty line in between has no comma and ends the parsing.
    for (uint32_t begin = 0; begin < length;) {
        uint32_t end = begin;
        while (end < length && KvStringGetCharAtIndex(source, end) != '\n')
            end++;
        KvPlayerCallback entry{nullptr, nullptr, 0};
        if (!ParseCallbackLine(source, begin, end, entry)) {
            complete = false;
            break;
        }
        m_callbacks.push_back(entry);
        begin = end + 1;
    }
    // The entries before a bad line stay in m_callbacks, but no markers are sent for them.
    if (!complete || !hasMovie() || !getStateFlag(kKvPlayerStatePrepared))
        return;
    // Must outlive the call below, since the list only points into it.
    std::vector<uint64_t> times;
    for (const KvPlayerCallback &entry : m_callbacks)
        times.push_back(entry.time);
    KvPlatformPlayerMarkerList list{times.data(), uint32_t(times.size())};
    KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyMarkers,
                                kKvPlatformPlayerPropertyTypeMarkerList, &list);
}

// Compares for exact equality, and several entries with the same time are queued in the order of
// the text. Because they are queued and not delivered here, a handler cannot change m_callbacks
// during the loop.
void KvPlayer::fireCallbacksAt(uint64_t time) {
    for (const KvPlayerCallback &entry : m_callbacks) {
        if (entry.time != time || g_screen == nullptr)
            continue;
        // A message name is also a string.
        queueMessage(entry.message, entry.parameter);
    }
}

// --- messages --------------------------------------------------------------------

void KvPlayer::queueMessage(KvNameRef name, KvValueRef parameter) {
    // Without a screen there is no queue, and the message is dropped; the same happens when its
    // parameter cannot be created. The ping at the end wakes a waiting engine so the message is
    // not left lying.
    if (g_screen == nullptr)
        return;
    KvMessageParameter *parameters = nullptr;
    if (parameter != nullptr && (parameters = KvMessageParameterCreate(parameter)) == nullptr)
        return;
    g_screen->addMessage(this, name, g_screen->currentTime(), parameters);
    g_screen->pingWait();
}

// Delivers through the same method as queued messages, so the Paused state and the controller are
// brought up to date before the script hears of it.
void KvPlayer::deliverNow(KvNameRef name) { deliverTimerMessage(name, nullptr); }

// Updates the player's own state for the messages it knows and then passes them to the base class.
// It owns the parameters: each path frees them or hands them on.
void KvPlayer::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    // The tick of a held step button. It sets its own timer again, so the ticks go on at
    // g_blinkRate, and the script does not see them.
    if (name == g_internalName) {
        KvMessageParameterListFree(parameters);
        holdStep();
        if (g_screen != nullptr)
            g_screen->addTimer(this, g_internalName, g_blinkRate);
        return;
    }
    if (name == g_playStartedName) {
        m_state &= ~uint32_t(kKvPlayerStatePaused);
        redrawController();
    } else if (name == g_playStoppedName) {
        m_state |= kKvPlayerStatePaused;
        controllerState &= uint8_t(~kKvPlayerControllerExtendingSelection);
        redrawController();
        // A temporary player closes instead of passing playStopped on. closeMovie schedules its
        // deletion, so nothing may follow.
        if (m_isTemporary) {
            KvMessageParameterListFree(parameters);
            closeMovie();
            return;
        }
    } else if (name == g_playPausedName) {
        m_state |= kKvPlayerStatePaused;
        controllerState &= uint8_t(~kKvPlayerControllerExtendingSelection);
        redrawController();
    } else if (name == g_currentTimeChangedName) {
        // Cleared before the handler runs, so a time change made during the handler can queue a
        // new message.
        m_state &= ~uint32_t(kKvPlayerStateTimeChangePending);
        // The queued time may be out of date by now, because later changes were not queued
        // separately; the parameter is replaced by the present time.
        KvMessageParameterListFree(parameters);
        parameters = nullptr;
        KvAutoValue now;
        if (KvNumberCreateWithReal(double(getCurrentTime()), reinterpret_cast<KvNumberRef &>(now.OutRef())))
            parameters = KvMessageParameterCreate(now.Get());
    }
    KvControl::deliverTimerMessage(name, parameters);
}

void KvPlayer::holdStep() {
    bool back = controllerPart == kKvPlayerControllerStepBack;
    if (m_platformPlayer == nullptr || (!back && controllerPart != kKvPlayerControllerStepForward))
        return;
    // While a step button is held the movie runs at double speed, backwards for the back button,
    // and halts at rate 0 when the pointer is outside it. playRate is not touched.
    double rate = (controllerState & kKvPlayerControllerInsideStep) == 0 ? 0.0 : back ? -2.0 : 2.0;
    KvPlatformSetPlayerProperty(m_platformPlayer, kKvPlatformPlayerPropertyPlayRate,
                                kKvPlatformPlayerPropertyTypeDouble, &rate);
}

// --- the platform's events -------------------------------------------------------

void KvPlayer::frameChanged() { redrawAll(); }

void KvPlayer::currentTimeChanged() {
    if ((controllerState & kKvPlayerControllerExtendingSelection) != 0) {
        // Releasing shift ends the extension: setPaused stops the movie and clears the extending
        // state.
        if (g_screen != nullptr && (g_screen->queryModifiers() & kModifierShift) == 0)
            setPaused(true);
        uint64_t t = getCurrentTime();
        // With a selection from 100 to 500, a time of 300 moves the start to 300, 600 moves the
        // end to 600, and 50 changes nothing.
        if (startTime < t && t < endTime)
            startTime = t;
        else if (endTime < t)
            endTime = t;
        syncSelection(true);
    }
    redrawController();
    // At most one such message waits at a time, so a fast run of changes cannot flood the queue;
    // deliverTimerMessage lowers the flag again.
    if (getStateFlag(kKvPlayerStateTimeChangePending) || g_screen == nullptr)
        return;
    m_state |= kKvPlayerStateTimeChangePending;
    KvAutoValue now;
    if (!KvNumberCreateWithReal(double(getCurrentTime()), reinterpret_cast<KvNumberRef &>(now.OutRef())))
        return;
    queueMessage(g_currentTimeChangedName, now.Get());
}

// The Paused state is not set here but when the queued playStopped is delivered, which is also
// when a temporary player is closed.
void KvPlayer::finished() {
    redrawAll();
    playRate = 0;
    queueMessage(g_playStoppedName, nullptr);
}

void KvPlayer::bufferUpdated() {
    redrawController();
    redrawAll();
}

void KvEngineOnPlayerFrameChanged(KvPlatformPlayerRef reporter) {
    KvPlayer *player = KvPlayerFindByPlatformPlayer(reporter);
    // An event may still arrive for a platform player that its control has already released.
    if (player == nullptr)
        return;
    player->frameChanged();
    if (g_screen != nullptr)
        g_screen->pingWait();
}

// No ping is needed here, since queueMessage does it for each callback that matches.
void KvEngineOnPlayerMarkerChanged(KvPlatformPlayerRef reporter, uint64_t time) {
    if (KvPlayer *player = KvPlayerFindByPlatformPlayer(reporter))
        player->fireCallbacksAt(time);
}

void KvEngineOnPlayerCurrentTimeChanged(KvPlatformPlayerRef reporter) {
    if (KvPlayer *player = KvPlayerFindByPlatformPlayer(reporter))
        player->currentTimeChanged();
}

void KvEngineOnPlayerFinished(KvPlatformPlayerRef reporter) {
    KvPlayer *player = KvPlayerFindByPlatformPlayer(reporter);
    if (player == nullptr)
        return;
    // Wakes a waiting engine even before playStopped is queued; queueMessage pings once more.
    if (g_screen != nullptr)
        g_screen->pingWait();
    player->finished();
}

void KvEngineOnPlayerBufferUpdated(KvPlatformPlayerRef reporter) {
    KvPlayer *player = KvPlayerFindByPlatformPlayer(reporter);
    if (player == nullptr)
        return;
    if (g_screen != nullptr)
        g_screen->pingWait();
    player->bufferUpdated();
}
