// The player side of sound and movie scripting: playing and preparing
// video clips through temporary players, the play actions on players and
// clips, start and stop player, and movies().
#include <new>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/media/player.h"
#include "engine/media/video_clip.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/multimedia_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

constexpr uint16_t kErrorPlayerId = 391;
// The longest text tried as a file name or URL. A text of 4096 characters is taken as the clip's
// contents instead.
constexpr uint32_t kLongestName = 4095;

// Accepts whole numbers from 0 to 4294967295; 7.5 casts to 7, differs and is refused. r_id is
// written only on success.
bool TextIsId(KvStringRef text, uint32_t &r_id) {
    double value = 0;
    if (!KvStringToReal(text, value) || value < 0 || value > 4294967295.0 || value != double(uint32_t(value)))
        return false;
    r_id = uint32_t(value);
    return true;
}

// The default stack is reached through a handle and its type is checked before the cast, so the
// result can be null and callers must allow for that.
KvStack *StackOrDefault(KvStack *stack) {
    if (stack != nullptr)
        return stack;
    KvObject *fallback = KvObjectHandleGet(g_defaultStack);
    return fallback != nullptr && fallback->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(fallback) : nullptr;
}

// A player of the list by id (when asked or the text is a number) or by
// name; false with 391 for an id that is not a number.
bool FindPlayer(KvExecutionContext &context, KvStringRef text, bool byId, KvPlayer *&r_player) {
    r_player = nullptr;
    uint32_t id = 0;
    bool number = TextIsId(text, id);
    if (byId && !number) {
        context.throwError(kErrorPlayerId);
        return false;
    }
    // True with a null r_player means that no such player exists; false is kept for the thrown
    // error. A numeric text is looked up by id alone, never by name.
    if (number) {
        r_player = KvPlayerFindById(id);
        return true;
    }
    KvAutoName name;
    if (KvNameCreate(text, name.OutRef()))
        r_player = KvPlayerFindByName(name);
    return true;
}

// The clip's own flags the player takes: dontRefresh.
uint32_t PlayerFlagsOfClip(KvObject *clip) {
    return clip != nullptr && clip->getFlag(kKvVideoClipFlagDontRefresh) ? uint32_t(kKvPlayerFlagDontRefresh) : 0u;
}

// A temporary player on the default stack's current card for the file,
// opened; it is not one of the card's controls, so it is never saved.
KvPlayer *MakeTemporaryPlayer(KvStack *stack, KvStringRef name, KvStringRef file, bool deleteFile, bool hidden,
                              const KvPoint *at, bool looping, uint32_t clipFlags) {
    KvPlayer *model = KvPlayerCast(g_templates.player);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    // Both the template to clone and a card to own the clone are needed. Null tells the caller
    // that no player took over the file.
    if (model == nullptr || card == nullptr)
        return nullptr;
    KvPlayer *player = static_cast<KvPlayer *>(model->clone(false, kKvPlaceKeep, hidden));
    if (player == nullptr)
        return nullptr;
    player->setOwner(card);
    player->setId(stack->newObjectId());
    KvAutoName playerName;
    if (KvNameCreate(name, playerName.OutRef()))
        player->setName(playerName);
    player->setTemporaryFile(file, deleteFile);
    KvRectangle cardRect = card->getRect();
    // Without a point the origin is the middle of the card: a card at 0,0 measuring 400 by 300
    // gives 200,150. The player starts there as a 1 by 1 rectangle.
    KvPoint origin = at != nullptr ? *at
                                   : KvPoint{int16_t(cardRect.x + cardRect.width / 2),
                                             int16_t(cardRect.y + cardRect.height / 2)};
    player->setRect(KvRectangle{origin.x, origin.y, 1, 1});
    // The second argument is the mask of flags to change, so these calls clear as well as set. A
    // template that loops still gives a player that does not when looping is false.
    player->changeFlags(clipFlags, kKvPlayerFlagDontRefresh);
    player->changeFlags(looping ? kKvPlayerFlagLooping : 0u, kKvPlayerFlagLooping);
    if (hidden)
        player->changeFlags(0u, kKvObjectFlagVisible);
    player->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    // Opening comes last, once the owner, id, file, rectangle and flags are all in place.
    player->open();
    return player;
}

} // namespace

void KvMultimediaExecPlayVideoClip(KvExecutionContext &context, KvStack *stack, KvStringRef clipText, bool byId,
                                   bool prepare, bool looping, const KvPoint *at) {
    KvPlayer *existing = nullptr;
    if (!FindPlayer(context, clipText, byId, existing))
        return;
    // A temporary player already there is only resumed, and prepare, looping and the point are
    // ignored for it. A lasting player of the same name or id does not count, and a new temporary
    // one is made beside it.
    if (existing != nullptr && existing->isTemporary()) {
        if (!existing->setPaused(false))
            existing->closeMovie();
        return;
    }
    // The given stack matters only for finding the clip; the player itself is later made on the
    // default stack's current card.
    stack = StackOrDefault(stack);
    KvAutoString file, name;
    bool deleteFile = false;
    uint32_t clipFlags = 0;
    if (KvVideoClip *clip = KvVideoClipCast(KvMultimediaFindClip(stack, kKvObjectTypeVideoClip, clipText, byId))) {
        clipFlags = PlayerFlagsOfClip(clip);
        if (clip->getName() != nullptr)
            name.Retain(KvNameGetString(clip->getName()));
        if (!clip->writeTemporaryFile(file.OutRef())) {
            context.storeResultCString(clip->size == 0 ? "no data in videoClip" : "error opening temp file");
            return;
        }
        // Set only once the clip's bytes are in a temporary file. A file the script named keeps
        // deleteFile false, so playing it never removes it.
        deleteFile = true;
    } else if (KvStringGetLength(clipText) <= kLongestName && KvSysFileOrFolderExists(clipText, true)) {
        file.Retain(clipText);
        name.Retain(clipText);
        // There is no clip here to take flags from, so the video clip template supplies them.
        clipFlags = PlayerFlagsOfClip(g_templates.videoClip);
    } else {
        // Bytes that are no file cannot be played here.
        KvAutoValue content;
        // A text too long to be a name stands for the contents itself; a shorter one is fetched as
        // a URL. Missing, unconvertible or empty contents all give the same "no data" result.
        if (KvStringGetLength(clipText) > kLongestName)
            content.Retain(clipText);
        else if (!KvUrlGetContents(&context, clipText, content.OutRef()))
            content.Reset();
        KvAutoString text;
        if (content.Get() == nullptr || !context.coerceToString(content.Get(), text.OutRef()) ||
            KvStringIsEmpty(text.Get())) {
            context.storeResultCString("no data in videoClip");
            return;
        }
        KvAutoString scratch;
        // The temporary name is requested only to choose the message. If one is obtained, its file
        // is deleted at once and the write error is reported; otherwise the open error is.
        if (KvSysGetTempFileName(scratch.OutRef()) && scratch.Get() != nullptr && !KvStringIsEmpty(scratch.Get())) {
            KvSysDeleteFile(scratch.Get());
            context.storeResultCString("error writing videoClip");
        } else {
            context.storeResultCString("error opening temp file");
        }
        return;
    }
    // The handle lets the code below notice if the player is deleted while it prepares or starts.
    KvAutoObjectHandle made(
        MakeTemporaryPlayer(StackOrDefault(nullptr), name.Get(), file.Get(), deleteFile, prepare, at, looping, clipFlags));
    KvPlayer *player = KvPlayerCast(made.get());
    if (player == nullptr) {
        // No player exists to remove the temporary file, so it is deleted here. A file the script
        // named stays.
        if (deleteFile)
            KvSysDeleteFile(file.Get());
        return;
    }
    bool started = prepare ? player->prepare() : player->playStart();
    // The player pointer must not be used past this point unless the handle is still valid.
    if (!made.isValid())
        return;
    if (!started) {
        // A movie that never opened still has its file to remove.
        player->cleanUp();
        player->scheduleDeletion();
    }
}

void KvMultimediaExecPlayActionOnPlayer(KvExecutionContext &context, KvPlayer *player, uint32_t action) {
    if (player == nullptr) {
        context.storeResultCString("videoClip is not playing");
        return;
    }
    switch (action) {
    case kKvMultimediaPlayActionBack: player->stepBackward(); break;
    case kKvMultimediaPlayActionForward: player->stepForward(); break;
    case kKvMultimediaPlayActionPause: player->setPaused(true); break;
    // Only a playing player goes through the full stop, which also closes a temporary one. A
    // temporary player that is paused or merely prepared is just paused again and stays.
    case kKvMultimediaPlayActionStop:
        if (player->isPlaying())
            KvMultimediaExecStopPlayer(context, player);
        else
            player->setPaused(true);
        break;
    // Play, resume and any code not listed above land here. A player that refuses to run is
    // stopped.
    default:
        if (!player->setPaused(false))
            KvMultimediaExecStopPlayer(context, player);
        break;
    }
}

void KvMultimediaExecPlayAction(KvExecutionContext &context, uint32_t action, KvStringRef name, bool byId) {
    KvPlayer *player = nullptr;
    if (name == nullptr) {
        // The template player is no player a script plays.
        player = KvPlayerListFirst();
        // If the list holds nothing but the template, player ends null and the call below reports
        // that nothing is playing.
        while (player != nullptr && player == g_templates.player)
            player = KvPlayerListNext(player);
    } else if (!FindPlayer(context, name, byId, player))
        return;
    KvMultimediaExecPlayActionOnPlayer(context, player, action);
}

void KvMultimediaExecStartPlayer(KvExecutionContext &, KvPlayer *player) {
    if (player != nullptr)
        player->playStart();
}

void KvMultimediaExecStopPlayer(KvExecutionContext &, KvPlayer *player) {
    if (player == nullptr)
        return;
    // A stopped temporary player goes with its movie, as at the end.
    if (player->isPlaying() && player->isTemporary()) {
        // Pausing may delete the player, so the handle is checked before the movie is closed.
        KvAutoObjectHandle held(player);
        player->setPaused(true);
        if (held.isValid())
            player->closeMovie();
        return;
    }
    player->setPaused(true);
}

void KvMultimediaEvalMovies(KvExecutionContext &, KvStringRef &r_movies) {
    if (g_screen != nullptr) {
        double now = KvSysGetCurrentTime(), wake = now;
        // Pending messages run before the list is walked, because their handlers may start, stop
        // or remove players.
        g_screen->handlePendingMessages(now, wake, true);
    }
    std::string text;
    for (KvPlayer *player = KvPlayerListFirst(); player != nullptr; player = KvPlayerListNext(player)) {
        if (!player->isPlaying() || player->getName() == nullptr)
            continue;
        char *bytes = nullptr;
        // The converted bytes belong to this loop: they are copied into text and then freed. A
        // name that cannot be converted is left out.
        if (!KvStringConvertToUTF8String(KvNameGetString(player->getName()), bytes))
            continue;
        // The line break goes before each later name, so players "a" and "b" give two lines with
        // no break at the end.
        if (!text.empty())
            text += '\n';
        text += bytes;
        KvMemoryDeallocate(bytes);
    }
    if (text.empty())
        text = "done";
    KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()), kKvTextEncodingUTF8,
                            false, r_movies);
}
