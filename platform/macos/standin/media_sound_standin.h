// The stand-in of the system sound player and of the default audio output
// device. A sound reads only a ".snd" image (encoding 1 as G.711 mu-law,
// 2-5 linear big-endian); it plays frames / rate seconds on the media clock
// (looping: until stopped), then tells its delegate from the engine's
// wait. When HALVEX_MEDIA_CAPTURE names a folder, each play is written there
// as a 16-bit WAV (volume applied), numbered in order, with a line per play,
// stop and end in capture.log. The device's volume and mute live in memory;
// tests remove or lock them, or remove the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shared/media/media_pcm_playback.h"

class KvStandinSound;

class KvStandinSoundDelegate {
public:
    virtual ~KvStandinSoundDelegate() = default;
    virtual void soundDidFinishPlaying(KvStandinSound *sound, bool finished) = 0;
};

class KvStandinSound {
public:
    // Null when the data is not a sound this player reads. One reference.
    static KvStandinSound *createWithData(const uint8_t *bytes, size_t length);
    void retain() { m_references++; }
    void release();

    void setDelegate(KvStandinSoundDelegate *delegate) { m_delegate = delegate; }
    void setVolume(float volume) { m_volume = volume; }
    void setLoops(bool loops) { m_loops = loops; }
    float volume() const { return m_volume; }
    bool loops() const { return m_loops; }
    // Seconds of one pass.
    double duration() const;
    uint16_t channels() const { return m_channels; }
    uint32_t rate() const { return m_rate; }

    bool play();
    bool pause();
    bool resume();
    bool stop();
    // Past its end a sound stops and its delegate hears it once.
    bool isPlaying();

    // What the queued end notification runs on the engine thread.
    void notifyDelegate();

    // The samples as 16-bit values, channels interleaved.
    const std::vector<int16_t> &frames() const { return m_frames; }

private:
    KvStandinSound() = default;
    void ended();

    uint32_t m_references = 1;
    KvStandinSoundDelegate *m_delegate = nullptr;
    std::vector<int16_t> m_frames;
    uint32_t m_rate = 0;
    uint16_t m_channels = 0;
    float m_volume = 1.0f;
    bool m_loops = false;
    KvStandinPcmPlayback m_playback;
};

// Property selectors of the audio objects.
enum : uint32_t {
    kKvStandinAudioDefaultOutputDevice = 0x644F7574, // 'dOut'
    kKvStandinAudioVirtualMasterVolume = 0x766D7663, // 'vmvc'
    kKvStandinAudioMute = 0x6D757465,                // 'mute'
};

// The default output device's id (0 without one) and its properties.
uint32_t KvStandinAudioGetDefaultOutputDevice(void);
bool KvStandinAudioHasProperty(uint32_t device, uint32_t selector);
bool KvStandinAudioIsPropertySettable(uint32_t device, uint32_t selector, bool &r_settable);
bool KvStandinAudioGetFloat(uint32_t device, uint32_t selector, float &r_value);
bool KvStandinAudioGetUInt32(uint32_t device, uint32_t selector, uint32_t &r_value);
bool KvStandinAudioSetFloat(uint32_t device, uint32_t selector, float value);
bool KvStandinAudioSetUInt32(uint32_t device, uint32_t selector, uint32_t value);

// Test controls: a fresh device (volume 1, unmuted, both settable), none,
// one property taken away or locked.
void KvStandinAudioResetDevice(void);
void KvStandinAudioRemoveDevice(void);
void KvStandinAudioRemoveProperty(uint32_t selector);
void KvStandinAudioSetPropertySettable(uint32_t selector, bool settable);
// What the device holds now.
float KvStandinAudioDeviceVolume(void);
uint32_t KvStandinAudioDeviceMute(void);
