// The player's property table, chained to the control table: the movie's
// file, times, selection, rate, loudness and balances, its flags, tracks
// and callbacks. Times are unsigned: a negative or NaN value gives 0, one
// beyond the range the largest.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/media/player.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Connects script properties to a player through rows that pair a property id and value type with
// a getter and, where it can be set, a setter. A handler gets the target object and an untyped
// storage pointer, casts the first to the player and reads or writes the second as the row's type.
// Some values live in the player's own fields and flags, others only in its platform player, which
// may be null and is tested before use. Setters that keep a value on the player store it first,
// then push it to the platform player or redraw.
const KvPropertyEnumElement kStatusElements[] = {
    {"", 0, false},
    {"loading", 1, false},
    {"playing", 2, false},
    {"paused", 3, false},
};
// The 4 is the element count written by hand, so it has to change together with kStatusElements.
// GetStatus() yields only the values 1 to 3 of that table.
const KvPropertyEnumInfo kStatusEnumInfo = {"Interface.PlayerStatus", 4, kStatusElements};

const KvPropertyEnumElement kMediaTypeElements[] = {
    {"video", 0, false}, {"audio", 1, false},  {"text", 2, false},
    {"qtvr", 3, false},  {"sprite", 4, false}, {"flash", 4, false},
};
// The 6 is likewise a hand-kept count and must match the rows of kMediaTypeElements.
const KvPropertySetInfo kMediaTypesSetInfo = {"Interface.MediaTypes", 6, kMediaTypeElements};

// The cast is unchecked, so these handlers may run only on targets whose object really is a
// player.
KvPlayer *PlayerOf(const KvPropertyTarget &target) { return static_cast<KvPlayer *>(target.object); }

// These four helpers give the untyped storage its type. Nothing checks the choice at run time: a
// handler must use the one that fits its row, or it reads or writes the wrong number of bytes.
bool &Boolean(void *storage) { return *static_cast<bool *>(storage); }
uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }
double &Real(void *storage) { return *static_cast<double *>(storage); }
KvStringRef &Text(void *storage) { return *static_cast<KvStringRef *>(storage); }

void Fail(KvExecutionContext &context) {
    // A failure already recorded is kept, so the first status is not overwritten by this general
    // one.
    if (!context.isFailed())
        context.status = kKvEngineStatusError;
}

// A script number as a time: no negative or NaN value, none past 64 bits.
uint64_t ToTime(double value) {
    // Written as a negated comparison because every comparison with NaN is false: NaN lands here
    // along with zero and the negative numbers.
    if (!(value > 0))
        return 0;
    // As a double this literal rounds to 2 to the power 64, one more than the largest uint64_t.
    // Converting a double that large to the integer type is undefined, so it has to be caught
    // before the cast.
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    // The cast drops the fraction: 1500.7 becomes 1500.
    return uint64_t(value);
}

void StoreText(KvExecutionContext &context, void *storage, const char *text) {
    KvStringRef string = nullptr;
    // On failure the storage is left as it was and only the context tells the caller, so the
    // status has to be looked at before the value is used.
    if (!KvStringCreateWithCString(text, string))
        return Fail(context);
    Text(storage) = string;
}

void StoreString(KvExecutionContext &context, void *storage, KvStringRef text) {
    KvStringRef copy = nullptr;
    // A null text is replaced by the empty string constant, which lets getters pass a file name or
    // callbacks field that was never set.
    if (!KvStringCopy(text != nullptr ? text : kKvEmptyString, copy))
        return Fail(context);
    Text(storage) = copy;
}

// Reads a platform double, 0 without a platform player.
double PlatformReal(KvPlayer *player, uint32_t property, double fallback) {
    // The fallback is the result when there is no platform player. GetPanorama() passes 0 for it,
    // GetBalance() the value kept in the player's field.
    double value = fallback;
    if (player->getPlatformPlayer() != nullptr)
        KvPlatformGetPlayerProperty(player->getPlatformPlayer(), property, kKvPlatformPlayerPropertyTypeDouble, &value);
    return value;
}

void PushReal(KvPlayer *player, uint32_t property, double value) {
    // Without a platform player the value goes nowhere. A caller that wants it to last must also
    // store it on the player, as SetBalance() does and SetPanorama() does not.
    if (player->getPlatformPlayer() != nullptr)
        KvPlatformSetPlayerProperty(player->getPlatformPlayer(), property, kKvPlatformPlayerPropertyTypeDouble, &value);
}

// --- the file and the flags ---------------------------------------------------------

void GetFileName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreString(context, storage, PlayerOf(target)->getFileName());
}

void SetFileName(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    PlayerOf(target)->setFileName(Text(storage));
}

template <uint32_t kFlag> void GetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = PlayerOf(target)->getFlag(kFlag);
}

// Stores the flag; true when it changed.
bool StoreFlag(KvPlayer *player, uint32_t flag, bool on) {
    // The old state has to be read before changeFlags() overwrites it, or the result would always
    // say that nothing changed.
    bool was = player->getFlag(flag);
    // The first argument holds the new bits and the second the mask of bits to touch, so passing 0
    // with the flag as mask clears it and leaves the others alone.
    player->changeFlags(on ? flag : 0u, flag);
    return was != on;
}

void SetDontRefresh(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Setting the value the flag already has causes no redraw.
    if (StoreFlag(PlayerOf(target), kKvPlayerFlagDontRefresh, Boolean(storage)))
        PlayerOf(target)->refresh();
}

void SetLooping(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // The flag must be stored before pushFlag(), which is given only the flag's mask and not the
    // new value. Here the push and the redraw happen even when the flag did not change.
    StoreFlag(player, kKvPlayerFlagLooping, Boolean(storage));
    player->pushFlag(kKvPlatformPlayerPropertyLoop, kKvPlayerFlagLooping);
    player->refresh();
}

void SetAlwaysBuffer(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // StoreFlag() stands first so that the flag is stored whatever the open count is. For an open
    // player the offscreen is updated even if the flag stays the same; a closed one needs a real
    // change.
    if (StoreFlag(player, kKvPlayerFlagAlwaysBuffer, Boolean(storage)) || player->getOpenCount() > 0) {
        player->updateOffscreen(nullptr);
        player->refresh();
    }
}

void SetShowBadge(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // While the always-buffer flag is on, a new badge setting is dropped, not kept for later: the
    // flag holds its old value after buffering is turned off.
    if (player->getFlag(kKvPlayerFlagAlwaysBuffer))
        return;
    StoreFlag(player, kKvPlayerFlagShowBadge, Boolean(storage));
    player->refresh();
}

void SetShowController(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // The controller counts as shown only if the player itself is visible. Turning the flag on for
    // a hidden player stores it but passes false on.
    if (StoreFlag(player, kKvPlayerFlagShowController, Boolean(storage)))
        player->showControllerChanged(Boolean(storage) && player->getFlag(kKvObjectFlagVisible));
}

// Shared by the two selection flags. Unlike SetMirrored() it pushes the flag even when it is
// unchanged, and it asks for no redraw of its own.
template <uint32_t kFlag, uint32_t kProperty>
void SetPushedFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    StoreFlag(player, kFlag, Boolean(storage));
    player->pushFlag(kProperty, kFlag);
}

void SetMirrored(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // Only a real change reaches the platform player; setting the same value again does nothing.
    if (StoreFlag(player, kKvPlayerFlagMirrored, Boolean(storage)))
        player->pushFlag(kKvPlatformPlayerPropertyMirrored, kKvPlayerFlagMirrored);
}

// --- times and the rate ---------------------------------------------------------------

void GetCurrentTime(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // A double holds whole numbers exactly only up to 2 to the power 53, so a time above that may
    // come back rounded.
    Real(storage) = double(PlayerOf(target)->getCurrentTime());
}

void SetCurrentTime(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // The time is made unsigned before it is pushed, so -5 seeks to 0. It is not held to the
    // duration here.
    uint64_t time = ToTime(Real(storage));
    // The position is kept only by the platform player: with none, the new time is dropped, though
    // the redraw below still runs.
    if (player->getPlatformPlayer() != nullptr)
        KvPlatformSetPlayerProperty(player->getPlatformPlayer(), kKvPlatformPlayerPropertyCurrentTime,
                                    kKvPlatformPlayerPropertyTypeTime, &time);
    // An offscreen player needs its whole picture drawn again to show the new frame; otherwise
    // only the controller bar is redrawn.
    if (player->isOffscreen())
        player->refresh();
    else
        player->redrawController();
}

// Serves the loaded time, the duration and the time scale alike; each reads as 0 when there is no
// platform player.
template <uint32_t kProperty> void GetPlatformTime(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint64_t value = 0;
    if (KvPlatformPlayerRef platform = PlayerOf(target)->getPlatformPlayer())
        KvPlatformGetPlayerProperty(platform, kProperty, kKvPlatformPlayerPropertyTypeTime, &value);
    Real(storage) = double(value);
}

void GetPaused(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = PlayerOf(target)->isPaused();
}

void SetPaused(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    PlayerOf(target)->setPaused(Boolean(storage));
}

void GetPlayRate(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Real(storage) = PlayerOf(target)->playRate;
}

void SetPlayRate(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // NaN becomes 0, but the rate is not limited to a range here. The field must be set before
    // applyPlayRate(), which takes no rate as argument.
    player->playRate = std::isnan(Real(storage)) ? 0.0 : Real(storage);
    player->applyPlayRate();
}

// Optional times: storage is a pointer to the value, cleared for empty.
template <bool kStart> void GetSelectionEnd(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // The slot refers to the caller's own pointer. Setting it to null reports an empty value;
    // otherwise the time is written through it, so on entry it must already point to a double.
    void *&slot = *static_cast<void **>(storage);
    uint64_t time = kStart ? player->startTime : player->endTime;
    if (time == kKvPlayerTimeUnset)
        slot = nullptr;
    else
        *static_cast<double *>(slot) = double(time);
}

void SetStartTime(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // Null storage means the property was set to empty. The selection has both ends or neither, so
    // clearing one end clears the other.
    if (storage == nullptr) {
        player->startTime = player->endTime = kKvPlayerTimeUnset;
    } else {
        // Held one below the unset mark, so that a huge time from the script cannot be mistaken
        // for no selection.
        player->startTime = std::min<uint64_t>(ToTime(Real(storage)), kKvPlayerTimeUnset - 1);
        // With no end yet, the selection runs to the end of the movie. An existing end is moved
        // only if the new start passes it: start 500 with end 300 gives 500 to 500.
        if (player->endTime == kKvPlayerTimeUnset)
            player->endTime = player->getDuration();
        else if (player->endTime < player->startTime)
            player->endTime = player->startTime;
    }
    // Called once both fields are settled, so that a half-changed selection is not passed on.
    player->syncSelection(false);
}

void SetEndTime(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    if (storage == nullptr) {
        player->startTime = player->endTime = kKvPlayerTimeUnset;
    } else {
        // The end is cut to the duration: 900 in a movie of 600 becomes 600, and a start of 700 is
        // then pulled back to 600. If the duration is 0, both ends become 0.
        player->endTime = std::min<uint64_t>(ToTime(Real(storage)), player->getDuration());
        if (player->startTime == kKvPlayerTimeUnset)
            player->startTime = 0;
        else if (player->startTime > player->endTime)
            player->startTime = player->endTime;
    }
    player->syncSelection(false);
}

// --- callbacks, media and tracks -------------------------------------------------------

void GetCallbacks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    StoreString(context, storage, PlayerOf(target)->callbacks);
}

void SetCallbacks(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    PlayerOf(target)->setCallbacks(Text(storage));
}

// Together with SetIgnored() this makes a property that scripts may set without error but that
// reads as 0 whatever was set.
void GetZero(KvExecutionContext &, const KvPropertyTarget &, void *storage) { Unsigned(storage) = 0; }
void SetIgnored(KvExecutionContext &, const KvPropertyTarget &, void *) {}
void GetEmpty(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    StoreString(context, storage, kKvEmptyString);
}

void GetMediaTypes(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t types = 0;
    if (KvPlatformPlayerRef platform = PlayerOf(target)->getPlatformPlayer())
        KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyMediaTypes,
                                    kKvPlatformPlayerPropertyTypeMediaTypes, &types);
    Unsigned(storage) = types;
}

void GetCurrentNode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The variable must be 16 bits wide to match the type named in the call; it is widened only
    // when stored.
    uint16_t node = 0;
    if (KvPlatformPlayerRef platform = PlayerOf(target)->getPlatformPlayer())
        KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyQTVRNode, kKvPlatformPlayerPropertyTypeUInt16,
                                    &node);
    Unsigned(storage) = node;
}

void SetCurrentNode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // The node is not kept on the player, so without a platform player there is nothing to set or
    // redraw.
    if (player->getPlatformPlayer() == nullptr)
        return;
    // Limited before it is narrowed, since a plain cast would wrap 65536 round to 0.
    uint16_t node = uint16_t(std::min<uint32_t>(Unsigned(storage), 65535));
    KvPlatformSetPlayerProperty(player->getPlatformPlayer(), kKvPlatformPlayerPropertyQTVRNode,
                                kKvPlatformPlayerPropertyTypeUInt16, &node);
    player->refresh();
}

template <uint32_t kProperty> void GetPanorama(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Real(storage) = PlatformReal(PlayerOf(target), kProperty, 0.0);
}

template <uint32_t kProperty> void SetPanorama(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    PushReal(player, kProperty, Real(storage));
    // The platform player has the new view already; only an offscreen picture has to be drawn
    // again by the engine.
    if (player->isOffscreen())
        player->refresh();
}

uint32_t TrackCount(KvPlayer *player) {
    uint32_t count = 0;
    // Tracks are counted only once the player is prepared. A count above 0 therefore also proves
    // that the platform player exists, which the track loops below rely on when they use it
    // without a test.
    if (player->getPlatformPlayer() != nullptr && player->getStateFlag(kKvPlayerStatePrepared))
        KvPlatformCountPlayerTracks(player->getPlatformPlayer(), count);
    return count;
}

// The platform reference must not be null; the callers reach this only inside loops bounded by
// TrackCount().
uint32_t TrackNumber(KvPlatformPlayerRef platform, uint32_t index, uint32_t property) {
    uint32_t value = 0;
    KvPlatformGetPlayerTrackProperty(platform, index, property, kKvPlatformPlayerPropertyTypeUInt32, &value);
    return value;
}

// Builds one line per track with id, media type, offset and duration, such as "1,video,0,600",
// with newlines between lines but none after the last. With no tracks the text is empty.
void GetTracks(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    std::string lines;
    uint32_t count = TrackCount(player);
    for (uint32_t i = 0; i < count; i++) {
        KvPlatformPlayerRef platform = player->getPlatformPlayer();
        KvAutoString type;
        KvPlatformGetPlayerTrackProperty(platform, i, kKvPlatformPlayerTrackPropertyMediaTypeName,
                                         kKvPlatformPlayerPropertyTypeString, &type.OutRef());
        char *typeText = nullptr;
        // A type name that is missing or cannot be converted leaves its field empty, and the line
        // keeps its four fields.
        if (type.Get() == nullptr || !KvStringConvertToUTF8String(type.Get(), typeText))
            typeText = nullptr;
        // Holds only the numbers: two 32-bit values with their commas take at most 22 characters.
        // The type name, whose length is not known, is added to the string directly.
        char line[64];
        std::snprintf(line, sizeof line, "%u,", TrackNumber(platform, i, kKvPlatformPlayerTrackPropertyId));
        if (!lines.empty())
            lines += '\n';
        lines += line;
        lines += typeText != nullptr ? typeText : "";
        KvMemoryDeallocate(typeText);
        std::snprintf(line, sizeof line, ",%u,%u", TrackNumber(platform, i, kKvPlatformPlayerTrackPropertyOffset),
                      TrackNumber(platform, i, kKvPlatformPlayerTrackPropertyDuration));
        lines += line;
    }
    KvStringRef text = nullptr;
    if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(lines.data()), uint32_t(lines.size()),
                                 kKvTextEncodingUTF8, false, text))
        return Fail(context);
    Text(storage) = text;
}

void GetTrackCount(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = TrackCount(PlayerOf(target));
}

void GetConstraints(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Starting from zeros gives a full answer of three lines with two numbers each even without a
    // platform player.
    KvPlatformPlayerPanoramaConstraints limits{0, 0, 0, 0, 0, 0};
    if (KvPlatformPlayerRef platform = PlayerOf(target)->getPlatformPlayer())
        KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyQTVRConstraints,
                                    kKvPlatformPlayerPropertyTypePanoramaConstraints, &limits);
    char text[256];
    std::snprintf(text, sizeof text, "%f,%f\n%f,%f\n%f,%f", limits.minimumPan, limits.maximumPan, limits.minimumTilt,
                  limits.maximumTilt, limits.minimumFieldOfView, limits.maximumFieldOfView);
    StoreText(context, storage, text);
}

void GetEnabledTracks(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    KvPropertyList &list = *static_cast<KvPropertyList *>(storage);
    std::vector<uint32_t> ids;
    uint32_t count = TrackCount(player);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t enabled = 0;
        KvPlatformGetPlayerTrackProperty(player->getPlatformPlayer(), i, kKvPlatformPlayerTrackPropertyEnabled,
                                         kKvPlatformPlayerPropertyTypeBool, &enabled);
        if (enabled != 0)
            ids.push_back(TrackNumber(player->getPlatformPlayer(), i, kKvPlatformPlayerTrackPropertyId));
    }
    // At least one element is allocated even when no track is enabled; the count beside it tells
    // how many are valid. The array leaves with the list and is not freed here.
    uint32_t *elements = new uint32_t[ids.size() > 0 ? ids.size() : 1];
    std::copy(ids.begin(), ids.end(), elements);
    list = KvPropertyList{uint32_t(ids.size()), elements};
}

void SetEnabledTracks(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    const KvPropertyList &list = *static_cast<const KvPropertyList *>(storage);
    uint32_t count = TrackCount(player);
    // Also covers a missing or unprepared platform player, for which the count is 0.
    if (count == 0)
        return;
    KvPlatformPlayerRef platform = player->getPlatformPlayer();
    // Every track is turned off first, so the list is the complete new state and not an addition;
    // an empty list leaves all tracks off.
    for (uint32_t i = 0; i < count; i++) {
        uint8_t off = 0;
        KvPlatformSetPlayerTrackProperty(platform, i, kKvPlatformPlayerTrackPropertyEnabled,
                                         kKvPlatformPlayerPropertyTypeBool, &off);
    }
    const uint32_t *ids = static_cast<const uint32_t *>(list.elements);
    for (uint32_t i = 0; i < list.count; i++) {
        // An id of 0 is skipped, while an id that no track has ends the loop. For 2, 9, 3 with no
        // track 9, only track 2 is turned on.
        if (ids[i] == 0)
            continue;
        uint32_t index = 0;
        if (!KvPlatformFindPlayerTrackWithId(platform, ids[i], index))
            break;
        uint8_t on = 1;
        KvPlatformSetPlayerTrackProperty(platform, index, kKvPlatformPlayerTrackPropertyEnabled,
                                         kKvPlatformPlayerPropertyTypeBool, &on);
    }
    // The enabled tracks can decide how large the movie is, so its size is read again after the
    // switches and applied to the player.
    KvRectangle movie = player->getMovieRect();
    player->movieWidth = movie.width;
    player->movieHeight = movie.height;
    player->applyMovieSize();
}

// --- loudness and balances -------------------------------------------------------------

void GetLoudness(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // The player's own loudness is the answer until the platform player is prepared; from then on
    // the platform's volume is asked for.
    uint16_t value = player->loudness;
    if (player->getPlatformPlayer() != nullptr && player->getStateFlag(kKvPlayerStatePrepared))
        KvPlatformGetPlayerProperty(player->getPlatformPlayer(), kKvPlatformPlayerPropertyVolume,
                                    kKvPlatformPlayerPropertyTypeUInt16, &value);
    Real(storage) = value;
}

void SetLoudness(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // ToTime() does the lower limit and drops the fraction: -5 gives 0, 62.9 gives 62 and 250
    // gives 100. The upper limit is applied at 64 bits, before the cast could wrap a large number.
    player->loudness = uint16_t(std::min<uint64_t>(ToTime(Real(storage)), 100));
    player->pushLoudness();
}

// The field and the platform property are template arguments, so one body serves left balance,
// right balance and pan. The field answers when there is no platform player.
template <double KvPlayer::*kField, uint32_t kProperty>
void GetBalance(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    Real(storage) = PlatformReal(player, kProperty, player->*kField);
}

template <double KvPlayer::*kField, uint32_t kProperty, bool kPan>
void SetBalance(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    // NaN has to be replaced first, because it would pass through both std::clamp and std::min
    // unchanged.
    double value = std::isnan(Real(storage)) ? 0.0 : Real(storage);
    // Pan is held to -100..100; the two balances are limited only at the top.
    value = kPan ? std::clamp(value, -100.0, 100.0) : std::min(value, 100.0);
    player->*kField = value;
    PushReal(player, kProperty, value);
}

// --- what the movie is -------------------------------------------------------------------

void GetStatus(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    uint64_t loaded = 0, duration = player->getDuration();
    if (player->getPlatformPlayer() != nullptr)
        KvPlatformGetPlayerProperty(player->getPlatformPlayer(), kKvPlatformPlayerPropertyLoadedTime,
                                    kKvPlatformPlayerPropertyTypeTime, &loaded);
    // Loading wins over playing and paused: 200 loaded of 600 gives 1 in either state. A loaded
    // time of 0 does not count as loading, so without a platform player the answer depends on
    // isPaused() alone.
    Unsigned(storage) = loaded != 0 && loaded < duration ? 1u : player->isPaused() ? 3u : 2u;
}

template <bool kWidth> void GetFormatted(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvPlayer *player = PlayerOf(target);
    KvRectangle movie = player->getMovieRect();
    // The border is counted on both sides: a movie 320 wide with a border of 2 gives 324. The
    // controller bar below adds to the height only.
    uint32_t border = player->getFlag(kKvObjectFlagShowBorder) ? 2u * player->getBorderWidth() : 0u;
    uint32_t size = kWidth ? movie.width : movie.height;
    if (!kWidth && player->getFlag(kKvPlayerFlagShowController))
        size += kKvPlayerControllerHeight;
    Unsigned(storage) = size + border;
}

void GetDontUseQT(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Boolean(storage) = PlayerOf(target)->dontUseQT;
}

void SetDontUseQT(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Only the field changes here; a platform player that already exists is not replaced.
    PlayerOf(target)->dontUseQT = Boolean(storage);
}

// Getter or setter arguments that contain a comma between template arguments must be wrapped in
// parentheses in the rows, or the preprocessor would split them into two macro arguments.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kReal = kKvPropertyTypeDouble;
constexpr KvPropertyType kUInt = kKvPropertyTypeUInt32;
constexpr KvPropertyType kString = kKvPropertyTypeString;

// The type of a row must agree with what its handlers do to the storage: the double rows use
// Real(), while the enum, set and unsigned rows use Unsigned(). A null setter marks a property
// that can only be read.
const KvPropertyInfo kRows[] = {
    KV_ROW(310, kString, nullptr, GetFileName, SetFileName),
    KV_ROW(409, kBool, nullptr, GetFlag<kKvPlayerFlagDontRefresh>, SetDontRefresh),
    KV_ROW(412, kReal, nullptr, GetCurrentTime, SetCurrentTime),
    KV_ROW(429, kReal, nullptr, GetPlatformTime<kKvPlatformPlayerPropertyLoadedTime>, nullptr),
    KV_ROW(413, kReal, nullptr, GetPlatformTime<kKvPlatformPlayerPropertyDuration>, nullptr),
    KV_ROW(414, kBool, nullptr, GetFlag<kKvPlayerFlagLooping>, SetLooping),
    KV_ROW(426, kBool, nullptr, GetPaused, SetPaused),
    KV_ROW(344, kBool, nullptr, GetFlag<kKvPlayerFlagAlwaysBuffer>, SetAlwaysBuffer),
    KV_ROW(416, kReal, nullptr, GetPlayRate, SetPlayRate),
    KV_ROW(421, kKvPropertyTypeOptionalDouble, nullptr, GetSelectionEnd<true>, SetStartTime),
    KV_ROW(422, kKvPropertyTypeOptionalDouble, nullptr, GetSelectionEnd<false>, SetEndTime),
    KV_ROW(417, kBool, nullptr, GetFlag<kKvPlayerFlagShowBadge>, SetShowBadge),
    KV_ROW(418, kBool, nullptr, GetFlag<kKvPlayerFlagShowController>, SetShowController),
    KV_ROW(424, kBool, nullptr, GetFlag<kKvPlayerFlagPlaySelection>,
           (SetPushedFlag<kKvPlayerFlagPlaySelection, kKvPlatformPlayerPropertyPlaySelection>)),
    KV_ROW(425, kBool, nullptr, GetFlag<kKvPlayerFlagShowSelection>,
           (SetPushedFlag<kKvPlayerFlagShowSelection, kKvPlatformPlayerPropertyShowSelection>)),
    KV_ROW(411, kString, nullptr, GetCallbacks, SetCallbacks),
    KV_ROW(428, kUInt, nullptr, GetZero, SetIgnored),
    KV_ROW(433, kKvPropertyTypeSet, &kMediaTypesSetInfo, GetMediaTypes, nullptr),
    KV_ROW(434, kUInt, nullptr, GetCurrentNode, SetCurrentNode),
    KV_ROW(438, kReal, nullptr, GetPanorama<kKvPlatformPlayerPropertyQTVRPan>,
           SetPanorama<kKvPlatformPlayerPropertyQTVRPan>),
    KV_ROW(437, kReal, nullptr, GetPanorama<kKvPlatformPlayerPropertyQTVRTilt>,
           SetPanorama<kKvPlatformPlayerPropertyQTVRTilt>),
    KV_ROW(436, kReal, nullptr, GetPanorama<kKvPlatformPlayerPropertyQTVRZoom>,
           SetPanorama<kKvPlatformPlayerPropertyQTVRZoom>),
    KV_ROW(431, kString, nullptr, GetTracks, nullptr),
    KV_ROW(430, kUInt, nullptr, GetTrackCount, nullptr),
    KV_ROW(435, kString, nullptr, GetEmpty, nullptr),
    KV_ROW(440, kString, nullptr, GetEmpty, nullptr),
    KV_ROW(439, kString, nullptr, GetConstraints, nullptr),
    KV_ROW(432, kKvPropertyTypeLinesOfUInt, nullptr, GetEnabledTracks, SetEnabledTracks),
    KV_ROW(41, kReal, nullptr, GetLoudness, SetLoudness),
    KV_ROW(423, kReal, nullptr, GetPlatformTime<kKvPlatformPlayerPropertyTimeScale>, nullptr),
    KV_ROW(561, kUInt, nullptr, GetFormatted<true>, nullptr),
    KV_ROW(562, kUInt, nullptr, GetFormatted<false>, nullptr),
    KV_ROW(57, kBool, nullptr, GetDontUseQT, SetDontUseQT),
    KV_ROW(441, kReal, nullptr, (GetBalance<&KvPlayer::leftBalance, kKvPlatformPlayerPropertyLeftBalance>),
           (SetBalance<&KvPlayer::leftBalance, kKvPlatformPlayerPropertyLeftBalance, false>)),
    KV_ROW(442, kReal, nullptr, (GetBalance<&KvPlayer::rightBalance, kKvPlatformPlayerPropertyRightBalance>),
           (SetBalance<&KvPlayer::rightBalance, kKvPlatformPlayerPropertyRightBalance, false>)),
    KV_ROW(443, kReal, nullptr, (GetBalance<&KvPlayer::audioPan, kKvPlatformPlayerPropertyPan>),
           (SetBalance<&KvPlayer::audioPan, kKvPlatformPlayerPropertyPan, true>)),
    KV_ROW(427, kKvPropertyTypeEnum, &kStatusEnumInfo, GetStatus, nullptr),
    KV_ROW(415, kBool, nullptr, GetFlag<kKvPlayerFlagMirrored>, SetMirrored),
};

} // namespace

// The count comes from the array itself, so a new row needs no other change here. The first member
// links to the control table, which holds the properties a player shares with other controls.
const KvPropertyTable kKvPlayerPropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                                kRows};

// Returns the address of one constant table shared by all players, so the caller must not free it.
const KvPropertyTable *KvPlayer::getPropertyTable() { return &kKvPlayerPropertyTable; }
