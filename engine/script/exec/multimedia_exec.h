// The operations behind sound scripting: playing and stopping audio clips,
// the sound() function and the engine-wide play loudness and destination.
#pragma once

#include "engine/objects/model/property_table.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
class KvPlayer;
class KvStack;
struct KvPoint;

// The clip of the type (audio or video) by id, when asked or when the text
// is a number, else by name: in the stack, its family, then every open
// stack. Null when there is none (or the id is not a number).
KvObject *KvMultimediaFindClip(KvStack *stack, uint32_t type, KvStringRef text, bool byId);

// Stops the sounding clip, finds the clip (KvMultimediaFindClip) or
// imports the file or URL of that name, and starts it. Failures go to the
// result: "no data in audioClip", "error reading audioClip" (which also
// fails the statement).
void KvMultimediaExecPlayAudioClip(KvExecutionContext &context, KvStack *stack, KvStringRef clip, bool byId,
                                   bool looping);
void KvMultimediaExecStopAudio(KvExecutionContext &context);
// The sounding clip's name, or "done".
void KvMultimediaEvalSound(KvExecutionContext &context, KvStringRef &r_sound);
// After the due pending messages ran: the names of the players that play,
// one a line, or "done".
void KvMultimediaEvalMovies(KvExecutionContext &context, KvStringRef &r_movies);

// Play actions, by their play-word codes.
enum : uint32_t {
    kKvMultimediaPlayActionPlay = 0,
    kKvMultimediaPlayActionBack = 2,
    kKvMultimediaPlayActionForward = 3,
    kKvMultimediaPlayActionPause = 6,
    kKvMultimediaPlayActionResume = 8,
    kKvMultimediaPlayActionStop = 10,
};

// play or prepare videoClip: a temporary player of that name resumes;
// else the clip's bytes (through a new temporary file, removed with the
// player) or the file of that name play in a new temporary player at the
// point (the card's centre without one). Failures go to the result: "no
// data in videoClip", "error writing videoClip", "error opening temp file";
// an id that is not a number throws 391.
void KvMultimediaExecPlayVideoClip(KvExecutionContext &context, KvStack *stack, KvStringRef clip, bool byId,
                                   bool prepare, bool looping, const KvPoint *at);
// The action on the player of that name or id (the first player of the
// list without a name); "videoClip is not playing" in the result when there
// is none.
void KvMultimediaExecPlayAction(KvExecutionContext &context, uint32_t action, KvStringRef name, bool byId);
void KvMultimediaExecPlayActionOnPlayer(KvExecutionContext &context, KvPlayer *player, uint32_t action);
void KvMultimediaExecStartPlayer(KvExecutionContext &context, KvPlayer *player);
// Pauses; a temporary player that plays also closes and goes.
void KvMultimediaExecStopPlayer(KvExecutionContext &context, KvPlayer *player);

// answer record and answer effect: no recording settings dialog or
// visual-effect chooser exists here, so each gives empty in "it" and clears
// the result.
void KvMultimediaExecAnswerRecord(KvExecutionContext &context);
void KvMultimediaExecAnswerEffect(KvExecutionContext &context);

namespace KvMultimediaSettings {
void getPlayLoudness(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPlayLoudness(KvExecutionContext &, const KvPropertyTarget &, void *);
void getPlayDestination(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPlayDestination(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvMultimediaSettings
