/*
 * Plays and stops sounds for scripts, answers what is sounding, and reads or sets the engine-wide
 * loudness and destination. Playing stops the current clip, searches the stacks, and otherwise
 * imports a file or URL into a new clip; that clip is recorded as the playing one and only then
 * started. The playing clip, the looping state and the loudness are kept behind the KvAudioClip
 * functions, while the destination is a flag on the audio clip template.
 */
#include "engine/script/exec/multimedia_exec.h"

#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint32_t kPollIntervalMs = 250;

uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }

// Accepts whole numbers from 0 to 4294967295 and leaves r_id alone otherwise. The range tests
// stand before the casts, since converting an out-of-range double to uint32_t is undefined. For
// example, 12.5 casts to 12, differs from it and is refused.
bool TextIsNumber(KvStringRef text, uint32_t &r_id) {
    double value = 0;
    if (!KvStringToReal(text, value) || value < 0 || value > 4294967295.0 || value != double(uint32_t(value)))
        return false;
    r_id = uint32_t(value);
    return true;
}

// The bytes of the file of that name, else of the URL; null when there are
// none.
KvDataRef FetchSound(KvExecutionContext &context, KvStringRef text) {
    KvDataRef data = nullptr;
    // An existing file that cannot be loaded ends the search here; the text is not then tried as a
    // URL. The caller owns the returned data.
    if (KvSysFileOrFolderExists(text, true)) {
        if (!KvSysLoadBinaryFile(text, data))
            return nullptr;
        return data;
    }
    KvAutoValue value;
    if (!KvUrlGetContents(&context, text, value.OutRef()) || value.Get() == nullptr)
        return nullptr;
    if (!context.coerceToData(value.Get(), data))
        return nullptr;
    return data;
}

} // namespace

KvObject *KvMultimediaFindClip(KvStack *stack, uint32_t type, KvStringRef text, bool byId) {
    if (stack == nullptr)
        return nullptr;
    uint32_t id = 0;
    // When byId is set the first test short-circuits, so the second TextIsNumber call is what
    // fills id. A numeric text is never tried as a name, even without byId.
    if (byId || TextIsNumber(text, id))
        return TextIsNumber(text, id) ? stack->getObjectById(type, id) : nullptr;
    KvAutoName name;
    if (!KvNameCreate(text, name.OutRef()))
        return nullptr;
    return stack->getObjectByName(type, name);
}

void KvMultimediaExecPlayAudioClip(KvExecutionContext &context, KvStack *stack, KvStringRef clipText, bool byId,
                                   bool looping) {
    // Stopping comes before the search, so the earlier sound ends even when the new one is not
    // found.
    KvAudioStopCurrentClip();
    if (stack == nullptr) {
        KvObject *fallback = KvObjectHandleGet(g_defaultStack);
        stack = fallback != nullptr && fallback->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(fallback)
                                                                                 : nullptr;
    }
    // An id that matches no clip also falls through to the fetch, where its text is tried as a
    // file name or URL.
    KvAudioClip *clip = KvAudioClipCast(KvMultimediaFindClip(stack, kKvObjectTypeAudioClip, clipText, byId));
    if (clip == nullptr) {
        KvAutoData data(FetchSound(context, clipText));
        if (data.Get() == nullptr || KvDataGetLength(data.Get()) == 0) {
            context.storeResultCString("no data in audioClip");
            return;
        }
        clip = new (std::nothrow) KvAudioClip();
        if (clip == nullptr) {
            context.status = kKvEngineStatusError;
            return;
        }
        // Only a clip made here is marked disposable; one found in a stack is left as it is.
        clip->setDisposable(true);
        if (!clip->import(clipText, KvDataGetBytePtr(data.Get()), KvDataGetLength(data.Get()))) {
            delete clip;
            context.storeResultCString("error reading audioClip");
            context.status = kKvEngineStatusError;
            return;
        }
    }
    KvAudioClipSetPlaying(clip);
    KvAudioClipSetLooping(looping);
    if (!clip->play()) {
        KvAudioFinishCurrentClip();
        return;
    }
    // Reached only after play succeeds, so a clip that failed to start gets no timer.
    if (g_screen != nullptr)
        g_screen->addTimer(clip, g_internalName, kPollIntervalMs);
}

void KvMultimediaExecStopAudio(KvExecutionContext &) { KvAudioStopCurrentClip(); }

void KvMultimediaExecAnswerRecord(KvExecutionContext &context) {
    context.clearResult();
    context.storeInIt(kKvEmptyString);
}

void KvMultimediaExecAnswerEffect(KvExecutionContext &context) { KvMultimediaExecAnswerRecord(context); }

void KvMultimediaEvalSound(KvExecutionContext &, KvStringRef &r_sound) {
    KvAudioCheckCurrentClip();
    KvAudioClip *clip = KvAudioClipGetPlaying();
    KvStringRef text = clip != nullptr && clip->getName() != nullptr ? KvNameGetString(clip->getName()) : nullptr;
    // A playing clip without a name also answers "done". Either branch gives the caller a
    // reference of its own, newly created or retained.
    if (text == nullptr)
        KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>("done"), 4, r_sound);
    else
        r_sound = static_cast<KvStringRef>(KvValueRetain(text));
}

namespace KvMultimediaSettings {

void getPlayLoudness(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    Unsigned(storage) = KvAudioClipGetPlayLoudness();
}

void setPlayLoudness(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The value is unsigned, so only the top needs a limit: 250 becomes 100. The template and the
    // engine-wide setting receive the same limited value.
    uint32_t loudness = Unsigned(storage) > 100 ? 100 : Unsigned(storage);
    if (KvAudioClip *clip = KvAudioClipCast(g_templates.audioClip))
        clip->setLoudness(loudness);
    KvAudioClipSetPlayLoudness(loudness);
}

void getPlayDestination(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvObject *clip = g_templates.audioClip;
    Unsigned(storage) = clip != nullptr && clip->getFlag(kKvAudioClipFlagExternal) ? 0u : 1u;
}

void setPlayDestination(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Zero sets the external flag and any other value clears it, so a stored 5 reads back as 1.
    if (KvObject *clip = g_templates.audioClip)
        clip->changeFlags(Unsigned(storage) == 0 ? uint32_t(kKvAudioClipFlagExternal) : 0u, kKvAudioClipFlagExternal);
}

} // namespace KvMultimediaSettings
