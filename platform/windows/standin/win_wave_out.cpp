/*
 * Plays one PCM buffer at a time per handle: a write turns the buffer into 16-bit samples, hands
 * them to a playback object and starts a thread that waits out the sound's length on the media
 * clock. That thread and the caller share the header's flag word, changed atomically, and a stop
 * flag under the handle's lock. Code that replaces, resets or frees a play joins the thread first.
 * The volume belongs to the process, not the handle, and is applied when a buffer is written, so a
 * later change leaves a running play as it was.
 */
#include "platform/windows/standin/win_wave_out.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/shared/media/media_clock.h"
#include "platform/shared/media/media_pcm_playback.h"

struct KvStandinWaveOut {
    WAVEFORMATEX format{};
    // The last header written, owned by the caller. It stays set after the play ends, so a busy
    // test must also look at its WHDR_DONE flag.
    WAVEHDR *queued = nullptr;
    KvStandinPcmPlayback playback;
    std::thread player;
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
};

namespace {

// The device's volume word; the engine thread sets it, any handle reads it.
std::atomic<DWORD> s_volume{0xFFFFFFFFu};

bool DevicePresent(void) {
    const char *setting = std::getenv("HALVEX_STANDIN_WAVE_OUT");
    return setting == nullptr || std::strcmp(setting, "none") != 0;
}

// The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a block align
// of 4 and 176400 bytes per second.
bool FormatPlayable(const WAVEFORMATEX &format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nSamplesPerSec == 0 ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return false;
    uint32_t align = uint32_t(format.wBitsPerSample / 8) * format.nChannels;
    // The product is taken in 64 bits so that a huge rate cannot wrap round to a matching value.
    return format.nBlockAlign == align && format.nAvgBytesPerSec == uint64_t(align) * format.nSamplesPerSec;
}

// The header is the caller's plain struct, so atomic_ref makes each change one atomic step and
// leaves the other bits, such as WHDR_PREPARED, alone.
void SetFlags(WAVEHDR &header, DWORD flags) { std::atomic_ref<DWORD>(header.dwFlags).fetch_or(flags); }
void ClearFlags(WAVEHDR &header, DWORD flags) { std::atomic_ref<DWORD>(header.dwFlags).fetch_and(~flags); }
DWORD Flags(WAVEHDR &header) { return std::atomic_ref<DWORD>(header.dwFlags).load(); }

// What the device would sound: 16-bit samples, each channel at its word of
// the volume (mono and channels past the second at the left word).
std::vector<int16_t> CaptureSamples(const WAVEFORMATEX &format, const WAVEHDR &header) {
    uint32_t bytes = format.wBitsPerSample / 8;
    size_t count = header.dwBufferLength / bytes;
    // Drops a trailing partial frame: 7 bytes of 16-bit stereo hold 3 whole samples, cut here to
    // 2.
    count -= count % format.nChannels;
    DWORD volume = s_volume.load();
    // A volume of 0x8000FFFF gives left 1.0 and right about 0.5.
    double left = (volume & 0xFFFF) / 65535.0, right = (volume >> 16) / 65535.0;
    std::vector<int16_t> out(count);
    const uint8_t *data = reinterpret_cast<const uint8_t *>(header.lpData);
    for (size_t i = 0; i < count; i++) {
        // Unsigned 8-bit is centred on 128, so 0 becomes -32768 and 255 becomes 32512. 16-bit
        // samples are joined from bytes, which asks no alignment of lpData.
        int32_t sample = bytes == 1 ? (int32_t(data[i]) - 128) * 256 : int16_t(uint16_t(data[2 * i] | data[2 * i + 1] << 8));
        double gain = format.nChannels >= 2 && i % format.nChannels == 1 ? right : left;
        out[i] = int16_t(std::lround(sample * gain));
    }
    return out;
}

// The playing thread: the header is done when its time on the media clock
// has passed (the sound played whole), or at once when the play is stopped.
// Everyone else touches the playback only after joining this thread.
void PlayHeader(KvStandinWaveOut *device, WAVEHDR *header, double due) {
    std::unique_lock<std::mutex> held(device->lock);
    // The due time is on the media clock, which the condition variable cannot wait on, so the
    // clock is read again after each slice of 5 ms. A stop's notify ends a slice early.
    while (!device->stopping && KvStandinMediaClockNow() < due)
        device->wake.wait_for(held, std::chrono::milliseconds(5));
    if (!device->stopping)
        device->playback.finish();
    // WHDR_INQUEUE goes first, so a reader that sees this play done no longer sees it queued.
    ClearFlags(*header, WHDR_INQUEUE);
    SetFlags(*header, WHDR_DONE);
}

// Also needed after a play that ended by itself: its thread stays joinable, and destroying or
// assigning over a joinable std::thread ends the process.
void StopPlayer(KvStandinWaveOut *device) {
    if (!device->player.joinable())
        return;
    {
        std::lock_guard<std::mutex> held(device->lock);
        device->stopping = true;
    }
    device->wake.notify_all();
    device->player.join();
    // The thread is gone, so no lock is needed; left set, the flag would end the next play at
    // once.
    device->stopping = false;
}

} // namespace

MMRESULT waveOutOpen(HWAVEOUT *phwo, UINT uDeviceID, const WAVEFORMATEX *pwfx, DWORD_PTR dwCallback, DWORD_PTR,
                     DWORD fdwOpen) {
    if (!DevicePresent())
        return MMSYSERR_NODRIVER;
    if (uDeviceID != WAVE_MAPPER && uDeviceID != 0)
        return MMSYSERR_BADDEVICEID;
    if (phwo == nullptr || pwfx == nullptr)
        return MMSYSERR_INVALPARAM;
    if (dwCallback != 0 || (fdwOpen & ~DWORD(WAVE_ALLOWSYNC)) != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (!FormatPlayable(*pwfx))
        return WAVERR_BADFORMAT;
    KvStandinWaveOut *device = new (std::nothrow) KvStandinWaveOut();
    if (device == nullptr)
        return MMSYSERR_NOMEM;
    device->format = *pwfx;
    *phwo = device;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (hwo->queued != nullptr && (Flags(*hwo->queued) & WHDR_DONE) == 0)
        return WAVERR_STILLPLAYING;
    StopPlayer(hwo);
    hwo->playback.stop();
    delete hwo;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR *pwh, UINT cbwh) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (pwh == nullptr || cbwh < sizeof(WAVEHDR) || pwh->lpData == nullptr)
        return MMSYSERR_INVALPARAM;
    SetFlags(*pwh, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR *pwh, UINT cbwh) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (pwh == nullptr || cbwh < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if ((Flags(*pwh) & WHDR_INQUEUE) != 0)
        return WAVERR_STILLPLAYING;
    // The player clears WHDR_INQUEUE just before it sets WHDR_DONE, so it may still be about to
    // touch the header. Joining it here lets the caller free the header afterwards.
    if (hwo->queued == pwh) {
        StopPlayer(hwo);
        hwo->queued = nullptr;
    }
    ClearFlags(*pwh, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR *pwh, UINT cbwh) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (pwh == nullptr || cbwh < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if ((Flags(*pwh) & WHDR_PREPARED) == 0)
        return WAVERR_UNPREPARED;
    if (hwo->queued != nullptr && (Flags(*hwo->queued) & WHDR_DONE) == 0)
        return WAVERR_STILLPLAYING;
    StopPlayer(hwo);
    hwo->playback.stop();
    std::vector<int16_t> samples = CaptureSamples(hwo->format, *pwh);
    hwo->playback.start(samples.data(), samples.size(), hwo->format.nSamplesPerSec, hwo->format.nChannels, true);
    DWORD flags = Flags(*pwh);
    // A loop count of 0 or 1 plays once; a half-second buffer with WHDR_BEGINLOOP and dwLoops 3 is
    // due after 1.5 seconds.
    uint32_t passes = (flags & WHDR_BEGINLOOP) != 0 && pwh->dwLoops > 1 ? pwh->dwLoops : 1;
    double due = KvStandinMediaClockNow() + hwo->playback.duration() * passes;
    // Both flags are set up before the thread starts, or a very short play could be marked done
    // and then have that mark wiped.
    ClearFlags(*pwh, WHDR_DONE);
    SetFlags(*pwh, WHDR_INQUEUE);
    hwo->queued = pwh;
    try {
        hwo->player = std::thread(PlayHeader, hwo, pwh, due);
    } catch (...) {
        // With no thread to finish the header, it is marked done here; otherwise the handle would
        // report WAVERR_STILLPLAYING to later writes and to close.
        ClearFlags(*pwh, WHDR_INQUEUE);
        SetFlags(*pwh, WHDR_DONE);
        return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    StopPlayer(hwo);
    hwo->playback.stop();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    s_volume.store(dwVolume);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT hwo, DWORD *pdwVolume) {
    if (hwo == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (pdwVolume == nullptr)
        return MMSYSERR_INVALPARAM;
    *pdwVolume = s_volume.load();
    return MMSYSERR_NOERROR;
}

void KvStandinWaveOutResetDevice(void) { s_volume.store(0xFFFFFFFFu); }
