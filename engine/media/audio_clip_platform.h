// The platform's side of an audio clip's play: how the clip starts and is
// polled, stopped and destroyed, and the output's loudness. Each player's
// platform layer defines the hooks.
#pragma once

#include <cstdint>

class KvAudioClip;

struct KvAudioClipPlatform {
    // The first call starts the clip's output; later calls answer whether
    // it still sounds. False when it has finished (or never sounded); a
    // platform that cannot sound it sees to its playStopped itself.
    bool (*play)(KvAudioClip &clip);
    // Cancels the clip's pending messages and stops its output.
    void (*stop)(KvAudioClip &clip);
    // The clip is going: its output stops when it is the one sounding,
    // which then sounds no more (no playStopped).
    void (*destroy)(KvAudioClip &clip);
    // The output's loudness 0..100, and its setter (at most 100).
    uint32_t (*getPlayLoudness)(void);
    void (*setPlayLoudness)(uint32_t loudness);
};

const KvAudioClipPlatform &KvPlatformAudioClipHooks(void);
