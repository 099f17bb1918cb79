// The audio clip object, its playback through the platform's sound output
// and the engine-wide end-of-play steps.
#include "engine/media/audio_clip.h"

#include "engine/media/audio_clip_platform.h"

#include <cstring>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// Tracks the one clip that is sounding and carries it from its start to the end-of-play message. A
// timer message or KvAudioCheckCurrentClip calls play again to ask whether the sound goes on; when
// it does not, KvAudioFinishCurrentClip clears the playing handle, stops the clip and tells the
// target's current card. The platform's own finish notice leads to the same place. The output
// itself is reached through the platform hooks, and the handles and flags below are shared by the
// whole engine.
constexpr uint32_t kPollIntervalMs = 250;

KvObjectHandle *s_playing = nullptr;
KvObjectHandle *s_playStoppedTarget = nullptr;
bool s_looping = false;
bool s_soundAvailable = false;

} // namespace

KvAudioClip::KvAudioClip() = default;

KvAudioClip::KvAudioClip(const KvAudioClip &source)
    : KvObject(source), size(source.size), format(source.format), channels(source.channels),
      sampleSize(source.sampleSize), rate(source.rate), loudness(source.loudness) {
    if (source.size != 0 && source.samples != nullptr) {
        samples = new (std::nothrow) uint8_t[source.size];
        // If the allocation fails the copy becomes an empty clip, so its size does not promise
        // bytes it lacks.
        if (samples != nullptr)
            std::memcpy(samples, source.samples, source.size);
        else
            size = 0;
    }
}

KvAudioClip::~KvAudioClip() {
    // The hook receives the clip while its sample buffers still exist, so it has to run before
    // they are freed.
    KvPlatformAudioClipHooks().destroy(*this);
    delete[] samples;
    delete[] importedSamples;
}

KvAudioClip *KvAudioClipCast(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeAudioClip ? static_cast<KvAudioClip *>(object)
                                                                            : nullptr;
}

bool KvAudioClip::visitSelf(KvObjectVisitor *visitor) { return visitor->onAudioClip(this); }

bool KvAudioClip::deleteObject() {
    KvObject *owner = getOwner();
    if (owner != nullptr && owner->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(owner)->removeAudioClip(this);
    // Stops the clip directly instead of through KvAudioFinishCurrentClip, which could send a
    // message and delete a disposable clip in the middle of this deletion.
    if (KvObjectHandleGet(s_playing) == this) {
        stop();
        KvObjectHandleClear(s_playing);
    }
    removeReferences();
    return KvObject::deleteObject();
}

// A value of 150 is stored as 100 and clears the flag; 80 sets it, since only a loudness other
// than the default needs storing.
void KvAudioClip::setLoudness(uint32_t value) {
    loudness = uint16_t(value > 100 ? 100 : value);
    changeFlags(loudness != 100 ? uint32_t(kKvAudioClipFlagLoudnessStored) : 0u, kKvAudioClipFlagLoudnessStored);
}

// 16000 bytes at rate 8000 with one channel of two-byte samples last 1 second. The product is
// taken in double so that large formats do not overflow an integer.
double KvAudioClip::getDuration() const {
    double bytesPerSecond = double(rate) * channels * sampleSize;
    return bytesPerSecond == 0 ? 0.0 : size / bytesPerSecond;
}

bool KvAudioClip::play() { return KvPlatformAudioClipHooks().play(*this); }

void KvAudioClip::stop() { KvPlatformAudioClipHooks().stop(*this); }

void KvAudioClip::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name != g_internalName) {
        KvObject::deliverTimerMessage(name, parameters);
        return;
    }
    // A timer left over from a clip that is no longer the playing one ends here without being set
    // again.
    if (KvObjectHandleGet(s_playing) != this)
        return;
    // For an effect's sound this first poll is also what starts the output; after that, each
    // successful poll schedules the next.
    if (play()) {
        if (g_screen != nullptr)
            g_screen->addTimer(this, g_internalName, kPollIntervalMs);
        return;
    }
    // This may delete the clip, so nothing after it may touch the object.
    KvAudioFinishCurrentClip();
}

// --- engine-wide state ------------------------------------------------------------

KvAudioClip *KvAudioClipGetPlaying(void) { return KvAudioClipCast(KvObjectHandleGet(s_playing)); }

// Only the handle changes. A caller replacing a sounding clip stops the old one first, as
// KvAudioClipStartEffectSound does.
void KvAudioClipSetPlaying(KvAudioClip *clip) {
    if (clip == nullptr)
        KvObjectHandleClear(s_playing);
    else
        KvObjectHandleAssign(s_playing, clip);
}

KvObject *KvAudioClipGetPlayStoppedTarget(void) { return KvObjectHandleGet(s_playStoppedTarget); }

void KvAudioClipSetPlayStoppedTarget(KvObject *stack) {
    if (stack == nullptr)
        KvObjectHandleClear(s_playStoppedTarget);
    else
        KvObjectHandleAssign(s_playStoppedTarget, stack);
}

void KvAudioClipSetLooping(bool looping) { s_looping = looping; }
bool KvAudioClipGetLooping(void) { return s_looping; }
bool KvAudioClipSoundAvailable(void) { return s_soundAvailable; }

void KvAudioClipInitializeSound(KvObject *templateClip) {
    s_soundAvailable = true;
    if (KvAudioClip *clip = KvAudioClipCast(templateClip))
        clip->setLoudness(KvAudioClipGetPlayLoudness());
}

uint32_t KvAudioClipGetPlayLoudness(void) { return KvPlatformAudioClipHooks().getPlayLoudness(); }

void KvAudioClipSetPlayLoudness(uint32_t loudness) {
    KvPlatformAudioClipHooks().setPlayLoudness(loudness > 100 ? 100 : loudness);
}

void KvAudioCheckCurrentClip(void) {
    KvAudioClip *clip = KvAudioClipGetPlaying();
    if (clip != nullptr && !clip->play())
        KvAudioFinishCurrentClip();
}

void KvAudioStopCurrentClip(void) {
    KvAudioClip *clip = KvAudioClipGetPlaying();
    if (clip == nullptr)
        return;
    // KvAudioFinishCurrentClip stops the clip again, so the platform's stop has to accept a clip
    // that is already stopped.
    clip->stop();
    KvAudioFinishCurrentClip();
}

void KvAudioFinishCurrentClip(void) {
    KvAudioClip *clip = KvAudioClipGetPlaying();
    // Cleared before anything else runs, so a nested call made while the message is handled finds
    // no clip to finish twice.
    KvObjectHandleClear(s_playing);
    if (clip == nullptr)
        return;
    clip->stop();
    // The message below can run script that deletes the clip, so the handle is checked before the
    // clip is used again.
    KvAutoObjectHandle held(clip);
    KvObject *target = KvObjectHandleGet(s_playStoppedTarget);
    if (target != nullptr) {
        // Cleared before the message goes out, so a play started by its handler can set a new
        // target without losing it here.
        KvObjectHandleClear(s_playStoppedTarget);
        // Without a window (-ui) stacks are never opened: a stack still
        // loaded hears the end.
        KvObject *card = target->getCurrentCard();
        if (card != nullptr) {
            KvStringRef name = clip->getName() != nullptr ? KvNameGetString(clip->getName()) : kKvEmptyString;
            KvObject::messageWithValue(card, g_playStoppedName, name);
        }
    }
    // A clip made for one play goes with it.
    if (held.isValid() && clip->isDisposable() && clip->getOwner() == nullptr)
        delete clip;
}

void KvEngineOnSoundFinished(KvPlatformSoundRef sound) {
    // The poll may have seen the end first; then there is nothing to do.
    KvAudioClip *clip = KvAudioClipGetPlaying();
    // Comparing the sounds keeps a late notice for an earlier sound from ending the clip that
    // plays now.
    if (clip != nullptr && sound != nullptr && clip->getSound() == sound)
        KvAudioFinishCurrentClip();
}
