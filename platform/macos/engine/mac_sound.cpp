// The platform sound interface over the system sound player, the one
// delegate every sound shares, and the play loudness over the default
// output device's volume and mute.
#include <algorithm>

#include "engine/media/audio_clip_output.h"
#include "platform/macos/standin/media_sound_standin.h"

namespace {

// The engine's sound reference is the player object's pointer under another type, so both
// directions are plain casts.
KvStandinSound *SoundOf(KvPlatformSoundRef sound) { return reinterpret_cast<KvStandinSound *>(sound); }

class SoundDelegate final : public KvStandinSoundDelegate {
public:
    // The flag is ignored, so the engine gets the same message whatever its value.
    void soundDidFinishPlaying(KvStandinSound *sound, bool) override {
        KvPlatformCallbackSendSoundFinished(reinterpret_cast<KvPlatformSoundRef>(sound));
    }
};

// Made with the first sound and kept for the life of the process.
SoundDelegate *s_delegate = nullptr;

} // namespace

// When no sound can be made from the data, r_sound becomes null, which the functions below accept
// and treat as nothing to do.
void KvPlatformSoundCreateWithData(const void *bytes, size_t length, KvPlatformSoundRef &r_sound) {
    if (s_delegate == nullptr)
        s_delegate = new SoundDelegate();
    KvStandinSound *sound = KvStandinSound::createWithData(static_cast<const uint8_t *>(bytes), length);
    if (sound != nullptr)
        sound->setDelegate(s_delegate);
    r_sound = reinterpret_cast<KvPlatformSoundRef>(sound);
}

void KvPlatformSoundRetain(KvPlatformSoundRef sound) {
    if (sound != nullptr)
        SoundOf(sound)->retain();
}

void KvPlatformSoundRelease(KvPlatformSoundRef sound) {
    if (sound != nullptr)
        SoundOf(sound)->release();
}

// A null sound counts as not playing.
bool KvPlatformSoundIsPlaying(KvPlatformSoundRef sound) { return sound != nullptr && SoundOf(sound)->isPlaying(); }

void KvPlatformSoundPlay(KvPlatformSoundRef sound) {
    if (sound != nullptr)
        SoundOf(sound)->play();
}

void KvPlatformSoundPause(KvPlatformSoundRef sound) {
    if (sound != nullptr)
        SoundOf(sound)->pause();
}

void KvPlatformSoundResume(KvPlatformSoundRef sound) {
    if (sound != nullptr)
        SoundOf(sound)->resume();
}

void KvPlatformSoundStop(KvPlatformSoundRef sound) {
    if (sound != nullptr)
        SoundOf(sound)->stop();
}

// type says what value points to, so it is read only when property and type match: a double for
// the volume, one byte for looping. Other pairs are ignored.
void KvPlatformSoundSetProperty(KvPlatformSoundRef sound, uint32_t property, uint32_t type, const void *value) {
    if (sound == nullptr || value == nullptr)
        return;
    if (property == kKvPlatformSoundPropertyVolume && type == kKvPlatformValueTypeDouble)
        SoundOf(sound)->setVolume(float(*static_cast<const double *>(value)));
    else if (property == kKvPlatformSoundPropertyLooping && type == kKvPlatformValueTypeBool)
        SoundOf(sound)->setLoops(*static_cast<const uint8_t *>(value) != 0);
}

void KvPlatformGetPlayLoudness(double &r_loudness) {
    // Full loudness is the answer whenever there is no device, or its volume or mute cannot be
    // read.
    r_loudness = 1.0;
    uint32_t device = KvStandinAudioGetDefaultOutputDevice();
    if (device == 0)
        return;
    float volume = 0;
    uint32_t mute = 0;
    if (!KvStandinAudioHasProperty(device, kKvStandinAudioVirtualMasterVolume) ||
        !KvStandinAudioGetFloat(device, kKvStandinAudioVirtualMasterVolume, volume))
        return;
    if (!KvStandinAudioHasProperty(device, kKvStandinAudioMute) ||
        !KvStandinAudioGetUInt32(device, kKvStandinAudioMute, mute))
        return;
    // Mute wins over the volume: 0.5 gives 0.5 unmuted and 0.0 muted. Values outside 0 to 1 are
    // clamped.
    r_loudness = mute == 1 ? 0.0 : std::clamp(double(volume), 0.0, 1.0);
}

void KvPlatformSetPlayLoudness(double loudness) {
    uint32_t device = KvStandinAudioGetDefaultOutputDevice();
    if (device == 0)
        return;
    // Only NaN differs from itself. It becomes 0.0 here, because clamp would let it through.
    double value = loudness == loudness ? std::clamp(loudness, 0.0, 1.0) : 0.0;
    bool settable = false;
    // Volume and mute are set independently, so a device that offers just one of them still gets
    // that one.
    if (KvStandinAudioHasProperty(device, kKvStandinAudioVirtualMasterVolume) &&
        KvStandinAudioIsPropertySettable(device, kKvStandinAudioVirtualMasterVolume, settable) && settable)
        KvStandinAudioSetFloat(device, kKvStandinAudioVirtualMasterVolume, float(value));
    // Cleared so that the answer for the volume cannot stand in for the mute's.
    settable = false;
    // Values below 0.001 also mute the device, so 0.0005 mutes it and 0.25 turns mute off.
    if (KvStandinAudioHasProperty(device, kKvStandinAudioMute) &&
        KvStandinAudioIsPropertySettable(device, kKvStandinAudioMute, settable) && settable)
        KvStandinAudioSetUInt32(device, kKvStandinAudioMute, value < 0.001 ? 1u : 0u);
}

// The delegate's finish message passes through here to the engine.
void KvPlatformCallbackSendSoundFinished(KvPlatformSoundRef sound) { KvEngineOnSoundFinished(sound); }
