// halvex-mac's play of an audio clip: the clip as a ".snd" image through
// the platform sound output, polled by the engine and ended by its
// finished notification; the loudness is the output device's.
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/media/audio_clip.h"
#include "engine/media/audio_clip_platform.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"

namespace {

void ReleaseSound(KvAudioClip &clip) {
    if (clip.playState.sound == nullptr)
        return;
    KvPlatformSoundRelease(clip.playState.sound);
    clip.playState.sound = nullptr;
}

bool Play(KvAudioClip &clip) {
    KvAudioClip::PlayState &state = clip.playState;
    if (state.started) {
        if (state.sound != nullptr)
            return KvPlatformSoundIsPlaying(state.sound);
        return KvSysGetCurrentTime() < state.fallbackEnd;
    }
    state.started = true;
    // The output takes big-endian linear samples; mu-law stays as it is.
    clip.convertUnsignedToSigned();
    size_t length = 0;
    uint8_t *image = clip.buildSoundImage(length);
    if (image != nullptr) {
        KvPlatformSoundCreateWithData(image, length, state.sound);
        delete[] image;
    }
    if (KvAudioClipGetPlayStoppedTarget() == nullptr)
        KvAudioClipSetPlayStoppedTarget(KvObjectHandleGet(g_defaultStack));
    if (state.sound == nullptr) {
        // An unplayable clip still ends after the time it would have taken.
        state.fallbackEnd = KvSysGetCurrentTime() + clip.getDuration();
        return clip.getDuration() > 0;
    }
    double volume = clip.loudness / 100.0;
    uint8_t looping = KvAudioClipGetLooping() ? 1 : 0;
    KvPlatformSoundSetProperty(state.sound, kKvPlatformSoundPropertyVolume, kKvPlatformValueTypeDouble, &volume);
    KvPlatformSoundSetProperty(state.sound, kKvPlatformSoundPropertyLooping, kKvPlatformValueTypeBool, &looping);
    KvPlatformSoundPlay(state.sound);
    return true;
}

void Stop(KvAudioClip &clip) {
    if (g_screen != nullptr)
        g_screen->cancelMessage(&clip, g_internalName, nullptr);
    if (clip.playState.sound != nullptr)
        KvPlatformSoundStop(clip.playState.sound);
    ReleaseSound(clip);
    clip.playState.started = false;
    clip.playState.fallbackEnd = 0;
}

void Destroy(KvAudioClip &clip) {
    if (KvAudioClipGetPlaying() == &clip) {
        Stop(clip);
        KvAudioClipSetPlaying(nullptr);
    }
    ReleaseSound(clip);
}

uint32_t GetPlayLoudness(void) {
    double loudness = 1.0;
    KvPlatformGetPlayLoudness(loudness);
    if (!(loudness > 0))
        return 0;
    return loudness >= 1.0 ? 100u : uint32_t(loudness * 100 + 0.5);
}

void SetPlayLoudness(uint32_t loudness) { KvPlatformSetPlayLoudness(loudness / 100.0); }

const KvAudioClipPlatform kMacAudioClip = {Play, Stop, Destroy, GetPlayLoudness, SetPlayLoudness};

} // namespace

const KvAudioClipPlatform &KvPlatformAudioClipHooks(void) { return kMacAudioClip; }
