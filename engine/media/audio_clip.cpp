// The audio clip object, its playback through the platform's sound output
// and the engine-wide end-of-play steps.
#include "engine/media/audio_clip.h"

#include <cstring>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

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
        if (samples != nullptr)
            std::memcpy(samples, source.samples, source.size);
        else
            size = 0;
    }
}

KvAudioClip::~KvAudioClip() {
    if (KvObjectHandleGet(s_playing) == this) {
        stop();
        KvObjectHandleClear(s_playing);
    }
    releaseSound();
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
    if (KvObjectHandleGet(s_playing) == this) {
        stop();
        KvObjectHandleClear(s_playing);
    }
    removeReferences();
    return KvObject::deleteObject();
}

void KvAudioClip::setLoudness(uint32_t value) {
    loudness = uint16_t(value > 100 ? 100 : value);
    changeFlags(loudness != 100 ? uint32_t(kKvAudioClipFlagLoudnessStored) : 0u, kKvAudioClipFlagLoudnessStored);
}

double KvAudioClip::getDuration() const {
    double bytesPerSecond = double(rate) * channels * sampleSize;
    return bytesPerSecond == 0 ? 0.0 : size / bytesPerSecond;
}

void KvAudioClip::releaseSound() {
    if (m_sound == nullptr)
        return;
    KvPlatformSoundRelease(m_sound);
    m_sound = nullptr;
}

bool KvAudioClip::play() {
    if (m_started) {
        if (m_sound != nullptr)
            return KvPlatformSoundIsPlaying(m_sound);
        return KvSysGetCurrentTime() < m_fallbackEnd;
    }
    m_started = true;
    // The output takes big-endian linear samples; mu-law stays as it is.
    convertUnsignedToSigned();
    size_t length = 0;
    uint8_t *image = buildSoundImage(length);
    if (image != nullptr) {
        KvPlatformSoundCreateWithData(image, length, m_sound);
        delete[] image;
    }
    if (KvObjectHandleGet(s_playStoppedTarget) == nullptr)
        KvObjectHandleAssign(s_playStoppedTarget, KvObjectHandleGet(g_defaultStack));
    if (m_sound == nullptr) {
        // An unplayable clip still ends after the time it would have taken.
        m_fallbackEnd = KvSysGetCurrentTime() + getDuration();
        return getDuration() > 0;
    }
    double volume = loudness / 100.0;
    uint8_t looping = s_looping ? 1 : 0;
    KvPlatformSoundSetProperty(m_sound, kKvPlatformSoundPropertyVolume, kKvPlatformValueTypeDouble, &volume);
    KvPlatformSoundSetProperty(m_sound, kKvPlatformSoundPropertyLooping, kKvPlatformValueTypeBool, &looping);
    KvPlatformSoundPlay(m_sound);
    return true;
}

void KvAudioClip::stop() {
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, g_internalName, nullptr);
    if (m_sound != nullptr)
        KvPlatformSoundStop(m_sound);
    releaseSound();
    m_started = false;
    m_fallbackEnd = 0;
}

void KvAudioClip::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    if (name != g_internalName) {
        KvObject::deliverTimerMessage(name, parameters);
        return;
    }
    if (KvObjectHandleGet(s_playing) != this)
        return;
    if (play()) {
        if (g_screen != nullptr)
            g_screen->addTimer(this, g_internalName, kPollIntervalMs);
        return;
    }
    KvAudioFinishCurrentClip();
}

// --- engine-wide state ------------------------------------------------------------

KvAudioClip *KvAudioClipGetPlaying(void) { return KvAudioClipCast(KvObjectHandleGet(s_playing)); }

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

uint32_t KvAudioClipGetPlayLoudness(void) {
    double loudness = 1.0;
    KvPlatformGetPlayLoudness(loudness);
    if (!(loudness > 0))
        return 0;
    return loudness >= 1.0 ? 100u : uint32_t(loudness * 100 + 0.5);
}

void KvAudioClipSetPlayLoudness(uint32_t loudness) {
    KvPlatformSetPlayLoudness((loudness > 100 ? 100 : loudness) / 100.0);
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
    clip->stop();
    KvAudioFinishCurrentClip();
}

void KvAudioFinishCurrentClip(void) {
    KvAudioClip *clip = KvAudioClipGetPlaying();
    KvObjectHandleClear(s_playing);
    if (clip == nullptr)
        return;
    clip->stop();
    KvAutoObjectHandle held(clip);
    KvObject *target = KvObjectHandleGet(s_playStoppedTarget);
    if (target != nullptr) {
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
    if (clip != nullptr && sound != nullptr && clip->getSound() == sound)
        KvAudioFinishCurrentClip();
}
