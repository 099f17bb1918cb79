// halvex-win's play of an audio clip: the clip's whole sample buffer in one
// header through the one wave-out device, polled for WHDR_DONE; without a
// device the clip's time is simulated by a timed "playStopped". The
// loudness is the device's volume word.
#include <atomic>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/core/screen.h"
#include "engine/media/audio_clip.h"
#include "engine/media/audio_clip_platform.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "platform/windows/standin/win_wave_out.h"

namespace {

HWAVEOUT s_device = nullptr;
WAVEHDR s_header{};

// The format of the temporary device that reads and sets the loudness.
const WAVEFORMATEX kLoudnessFormat = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};

bool HeaderDone(void) { return (std::atomic_ref<DWORD>(s_header.dwFlags).load() & WHDR_DONE) != 0; }

void CloseDevice(void) {
    if (s_device == nullptr)
        return;
    waveOutReset(s_device);
    waveOutUnprepareHeader(s_device, &s_header, sizeof(s_header));
    waveOutClose(s_device);
    s_device = nullptr;
}

uint16_t TemplateLoudness(void) {
    KvAudioClip *clip = KvAudioClipCast(g_templates.audioClip);
    return clip != nullptr ? clip->getLoudness() : 100;
}

bool OpenWaveOut(KvAudioClip &clip) {
    if (s_device != nullptr)
        return true;
    clip.convertMuLawToUnsigned();
    clip.convertSignedToUnsigned();
    uint32_t blockAlign = uint32_t(clip.sampleSize) * clip.channels;
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, clip.channels, clip.rate, blockAlign * clip.rate,
                           WORD(blockAlign), WORD(8 * clip.sampleSize), 0};
    if (waveOutOpen(&s_device, WAVE_MAPPER, &format, 0, 0, WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        s_device = nullptr;
        return false;
    }
    DWORD volume = uint16_t(uint32_t(TemplateLoudness()) * clip.loudness * 65535 / 10000);
    waveOutSetVolume(s_device, volume * 65537);
    s_header = WAVEHDR{};
    s_header.lpData = reinterpret_cast<LPSTR>(clip.samples);
    s_header.dwBufferLength = clip.size;
    s_header.dwLoops = KvAudioClipGetLooping() ? 65535 : 1;
    if (waveOutPrepareHeader(s_device, &s_header, sizeof(s_header)) != MMSYSERR_NOERROR)
        return false;
    if (KvAudioClipGetLooping())
        s_header.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
    if (waveOutWrite(s_device, &s_header, sizeof(s_header)) != MMSYSERR_NOERROR)
        return false;
    clip.playCount++;
    return true;
}

// The default stack hears "playStopped" after the clip's time; a clip
// with a factor 0 in its size has no time, and the message is due at once.
void SimulatePlay(KvAudioClip &clip) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (g_screen == nullptr || stack == nullptr)
        return;
    KvStringRef name = clip.getName() != nullptr ? KvNameGetString(clip.getName()) : kKvEmptyString;
    KvMessageParameter *parameters = KvMessageParameterCreate(name);
    if (parameters == nullptr)
        return;
    g_screen->addMessage(stack, g_playStoppedName, g_screen->currentTime() + clip.getDuration(), parameters);
}

void StopPlaying(KvAudioClip &clip) {
    if (g_screen != nullptr)
        g_screen->cancelMessage(&clip, nullptr, nullptr);
    CloseDevice();
}

bool Play(KvAudioClip &clip) {
    if (OpenWaveOut(clip)) {
        // Only a play that reached the device has a stack to tell.
        if (KvAudioClipGetPlayStoppedTarget() == nullptr)
            KvAudioClipSetPlayStoppedTarget(KvObjectHandleGet(g_defaultStack));
        if (HeaderDone()) {
            StopPlaying(clip);
            return false;
        }
        return true;
    }
    SimulatePlay(clip);
    return false;
}

void Destroy(KvAudioClip &clip) {
    if (KvAudioClipGetPlaying() != &clip)
        return;
    StopPlaying(clip);
    KvAudioClipSetPlaying(nullptr);
}

uint32_t GetPlayLoudness(void) {
    if (s_device != nullptr)
        return 0;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &kLoudnessFormat, 0, 0, WAVE_ALLOWSYNC) != MMSYSERR_NOERROR)
        return 0;
    DWORD volume = 0;
    MMRESULT read = waveOutGetVolume(device, &volume);
    waveOutClose(device);
    if (read != MMSYSERR_NOERROR)
        return 0;
    uint32_t left = volume & 0xFFFF;
    return left == 65535 ? 100 : left * 100 / 65535 + 1;
}

void SetPlayLoudness(uint32_t loudness) {
    DWORD word = loudness * 65535 / 100;
    if (s_device != nullptr) {
        waveOutSetVolume(s_device, word * 65537);
        return;
    }
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &kLoudnessFormat, 0, 0, WAVE_ALLOWSYNC) != MMSYSERR_NOERROR)
        return;
    waveOutSetVolume(device, word * 65537);
    waveOutClose(device);
}

const KvAudioClipPlatform kWinAudioClip = {Play, StopPlaying, Destroy, GetPlayLoudness, SetPlayLoudness};

} // namespace

const KvAudioClipPlatform &KvPlatformAudioClipHooks(void) { return kWinAudioClip; }
