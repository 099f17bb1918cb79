// The platform's sound output as the audio clip drives it: a sound made
// from a complete ".snd" image in memory, its volume and looping, play,
// poll and stop; the end of play reported back through
// KvPlatformCallbackSendSoundFinished; and the output device's loudness.
// halvex-mac's platform layer implements it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct KvPlatformSound *KvPlatformSoundRef;

// Sound properties and their value types.
enum : uint32_t {
    kKvPlatformSoundPropertyVolume = 0,
    kKvPlatformSoundPropertyLooping = 1,
    kKvPlatformValueTypeBool = 1,
    kKvPlatformValueTypeDouble = 8,
};

// The bytes are copied; the sound is null when the data is not a sound the
// output can read. The caller owns one reference.
void KvPlatformSoundCreateWithData(const void *bytes, size_t length, KvPlatformSoundRef &r_sound);
void KvPlatformSoundRetain(KvPlatformSoundRef sound);
void KvPlatformSoundRelease(KvPlatformSoundRef sound);
bool KvPlatformSoundIsPlaying(KvPlatformSoundRef sound);
void KvPlatformSoundPlay(KvPlatformSoundRef sound);
void KvPlatformSoundPause(KvPlatformSoundRef sound);
void KvPlatformSoundResume(KvPlatformSoundRef sound);
void KvPlatformSoundStop(KvPlatformSoundRef sound);
// Volume: a double 0..1; looping: one byte. Other properties change nothing.
void KvPlatformSoundSetProperty(KvPlatformSoundRef sound, uint32_t property, uint32_t type, const void *value);

// The output device's loudness 0..1: full loudness when there is no device
// or it lacks a property; never fails.
void KvPlatformGetPlayLoudness(double &r_loudness);
void KvPlatformSetPlayLoudness(double loudness);

// The platform's forwarder of a finished sound, and the engine's handler:
// the playing clip, when this is its sound, ends its play.
void KvPlatformCallbackSendSoundFinished(KvPlatformSoundRef sound);
void KvEngineOnSoundFinished(KvPlatformSoundRef sound);
