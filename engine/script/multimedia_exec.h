// The operations behind sound scripting: playing and stopping audio clips,
// the sound() function and the engine-wide play loudness and destination.
#pragma once

#include "engine/objects/property_table.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvStack;

// Stops the sounding clip, finds the clip in the stack (by id when asked or
// when the text is a number, else by name; then in the stack's family) or
// imports the file or URL of that name, and starts it. Failures go to the
// result: "no data in audioClip", "error reading audioClip" (which also
// fails the statement).
void KvMultimediaExecPlayAudioClip(KvExecutionContext &context, KvStack *stack, KvStringRef clip, bool byId,
                                   bool looping);
void KvMultimediaExecStopAudio(KvExecutionContext &context);
// The sounding clip's name, or "done".
void KvMultimediaEvalSound(KvExecutionContext &context, KvStringRef &r_sound);
// After the due pending messages ran: the names of the players that play,
// one a line, or "done". There is no movie player here, so none plays.
void KvMultimediaEvalMovies(KvExecutionContext &context, KvStringRef &r_movies);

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
