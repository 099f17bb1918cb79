/*
 * Decodes sound images into 16-bit samples, plays them through a PCM playback object, and keeps a
 * simulated output device in memory. A sound is created with one reference, and its end is noticed
 * when isPlaying polls the playback. The end is then queued rather than reported on the spot: the
 * queue entry holds a reference of its own until DeliverFinished has told the delegate. The device
 * functions are separate from the sounds; they share one static Device and reach its properties
 * through PropertyOf.
 */
#include "platform/macos/standin/media_sound_standin.h"

#include <algorithm>
#include <cmath>

#include "engine/core/notification_queue.h"
#include "platform/shared/media/media_capture.h"

namespace {

// Needs four readable bytes. The casts come before the shifts, so that a high first byte does not
// shift into the sign of an int.
uint32_t Big32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The stored byte is inverted: sign in the top bit, then three bits of shift and four of step.
// Byte 0xFF becomes 0 and gives 0x84 - 0x84 = 0; byte 0x00 becomes 0xFF, so (120 + 132) << 7 =
// 32256 and the result is 132 - 32256 = -32124.
int16_t MuLaw(uint8_t byte) {
    uint8_t b = uint8_t(~byte);
    int32_t t = ((b & 0x0F) << 3) + 0x84;
    t <<= (b & 0x70) >> 4;
    return int16_t((b & 0x80) != 0 ? 0x84 - t : t - 0x84);
}

// The top 16 bits of a big-endian signed sample of 1 to 4 bytes.
int16_t Linear(const uint8_t *p, uint32_t bytes) {
    // A single byte is scaled to the full range: 0x80 is -128 and gives -32768. Wider samples lose
    // their bytes after the second, so 12 34 56 gives 0x1234.
    if (bytes == 1)
        return int16_t(int8_t(p[0]) * 256);
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

void DeliverFinished(void *state) {
    KvStandinSound *sound = static_cast<KvStandinSound *>(state);
    // Told before the release, which may delete the sound.
    sound->notifyDelegate();
    sound->release();
}

} // namespace

KvStandinSound *KvStandinSound::createWithData(const uint8_t *bytes, size_t length) {
    if (bytes == nullptr || length < 24 || Big32(bytes) != 0x2E736E64)
        return nullptr;
    uint32_t header = Big32(bytes + 4), dataLength = Big32(bytes + 8), encoding = Big32(bytes + 12);
    uint32_t rate = Big32(bytes + 16), channels = Big32(bytes + 20);
    // These bounds keep the later steps valid: the header lies within the data, no divisor is
    // zero, and the channel count fits its 16-bit member.
    if (header < 24 || header > length || rate == 0 || channels == 0 || channels > 65535 || encoding < 1 ||
        encoding > 5)
        return nullptr;
    uint32_t sampleBytes = encoding == 1 ? 1 : encoding - 1;
    // The stated length may exceed what is there, so the smaller one counts. A partial last frame
    // is dropped: 10 bytes of 16-bit stereo are 2 frames of 4 bytes, 4 samples in all.
    size_t available = std::min<size_t>(length - header, dataLength);
    size_t frameBytes = size_t(sampleBytes) * channels;
    size_t frames = available / frameBytes;
    KvStandinSound *sound = new KvStandinSound();
    sound->m_rate = rate;
    sound->m_channels = uint16_t(channels);
    sound->m_frames.reserve(frames * channels);
    const uint8_t *at = bytes + header;
    for (size_t i = 0; i < frames * channels; i++, at += sampleBytes)
        sound->m_frames.push_back(encoding == 1 ? MuLaw(*at) : Linear(at, sampleBytes));
    return sound;
}

void KvStandinSound::release() {
    if (--m_references == 0)
        delete this;
}

double KvStandinSound::duration() const {
    return m_channels == 0 || m_rate == 0 ? 0.0 : double(m_frames.size() / m_channels) / m_rate;
}

bool KvStandinSound::play() {
    if (m_playback.isStarted())
        return false;
    // Only the capture reads the samples; the timing needs their count alone.
    std::vector<int16_t> scaled;
    if (KvStandinCaptureEnabled()) {
        scaled.resize(m_frames.size());
        // Clamped because a factor above 1 could push a sample past 16 bits. The volume is applied
        // at this moment, so a later setVolume does not change these samples.
        float volume = std::clamp(m_volume, 0.0f, 1.0f);
        for (size_t i = 0; i < m_frames.size(); i++)
            scaled[i] = int16_t(std::lround(m_frames[i] * volume));
    }
    return m_playback.start(scaled.empty() ? nullptr : scaled.data(), m_frames.size(), m_rate, m_channels, m_loops);
}

// isPlaying comes first so that a sound already past its end is finished, and its delegate
// notified, instead of being paused.
bool KvStandinSound::pause() { return isPlaying() && m_playback.pause(); }

bool KvStandinSound::resume() { return m_playback.resume(); }

bool KvStandinSound::stop() { return m_playback.stop(); }

bool KvStandinSound::isPlaying() {
    bool endedNow = false;
    bool playing = m_playback.poll(endedNow);
    if (endedNow)
        ended();
    return playing;
}

void KvStandinSound::ended() {
    if (m_delegate == nullptr)
        return;
    // The delegate hears it from the wait, as from a run loop, never from
    // inside the caller's poll.
    retain();
    if (!KvNotifyPush(DeliverFinished, this, false, false))
        release();
}

void KvStandinSound::notifyDelegate() {
    // Looked up now: the sound may have lost its delegate meanwhile.
    if (m_delegate != nullptr)
        m_delegate->soundDidFinishPlaying(this, true);
}

// --- the output device ----------------------------------------------------------

namespace {

struct DeviceProperty {
    bool present = true;
    bool settable = true;
};

struct Device {
    bool present = true;
    float volume = 1.0f;
    uint32_t mute = 0;
    DeviceProperty volumeProperty;
    DeviceProperty muteProperty;
};

// Not 0, since 0 stands for no device.
constexpr uint32_t kDeviceId = 73;
Device s_device;

// Null for a removed device, another id or an unknown selector. A property that was taken away is
// still returned, so callers must test its `present` as well.
DeviceProperty *PropertyOf(uint32_t device, uint32_t selector) {
    if (!s_device.present || device != kDeviceId)
        return nullptr;
    if (selector == kKvStandinAudioVirtualMasterVolume)
        return &s_device.volumeProperty;
    if (selector == kKvStandinAudioMute)
        return &s_device.muteProperty;
    return nullptr;
}

} // namespace

uint32_t KvStandinAudioGetDefaultOutputDevice(void) { return s_device.present ? kDeviceId : 0; }

bool KvStandinAudioHasProperty(uint32_t device, uint32_t selector) {
    DeviceProperty *property = PropertyOf(device, selector);
    return property != nullptr && property->present;
}

bool KvStandinAudioIsPropertySettable(uint32_t device, uint32_t selector, bool &r_settable) {
    if (!KvStandinAudioHasProperty(device, selector))
        return false;
    r_settable = PropertyOf(device, selector)->settable;
    return true;
}

bool KvStandinAudioGetFloat(uint32_t device, uint32_t selector, float &r_value) {
    if (selector != kKvStandinAudioVirtualMasterVolume || !KvStandinAudioHasProperty(device, selector))
        return false;
    r_value = s_device.volume;
    return true;
}

bool KvStandinAudioGetUInt32(uint32_t device, uint32_t selector, uint32_t &r_value) {
    if (selector != kKvStandinAudioMute || !KvStandinAudioHasProperty(device, selector))
        return false;
    r_value = s_device.mute;
    return true;
}

bool KvStandinAudioSetFloat(uint32_t device, uint32_t selector, float value) {
    bool settable = false;
    if (selector != kKvStandinAudioVirtualMasterVolume || !KvStandinAudioIsPropertySettable(device, selector, settable) ||
        !settable)
        return false;
    // Stored as given, without clamping.
    s_device.volume = value;
    return true;
}

bool KvStandinAudioSetUInt32(uint32_t device, uint32_t selector, uint32_t value) {
    bool settable = false;
    if (selector != kKvStandinAudioMute || !KvStandinAudioIsPropertySettable(device, selector, settable) || !settable)
        return false;
    s_device.mute = value;
    return true;
}

// Restores the values, both properties and the device itself. After a removal this is needed
// before the property controls work again, as PropertyOf finds nothing without a device.
void KvStandinAudioResetDevice(void) { s_device = Device(); }
void KvStandinAudioRemoveDevice(void) { s_device.present = false; }

void KvStandinAudioRemoveProperty(uint32_t selector) {
    if (DeviceProperty *property = PropertyOf(kDeviceId, selector))
        property->present = false;
}

void KvStandinAudioSetPropertySettable(uint32_t selector, bool settable) {
    if (DeviceProperty *property = PropertyOf(kDeviceId, selector))
        property->settable = settable;
}

float KvStandinAudioDeviceVolume(void) { return s_device.volume; }
uint32_t KvStandinAudioDeviceMute(void) { return s_device.mute; }
