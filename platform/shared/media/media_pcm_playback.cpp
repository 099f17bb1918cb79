/*
 * Times a sound by arithmetic on the media clock. Elapsed time is m_elapsedBeforePause plus, while
 * running, the clock's advance since m_started; pause() folds that advance into the sum and
 * resume() sets a new m_started. No timer runs here, so an end is noticed only when poll() or
 * finish() is called.
 */
#include "platform/shared/media/media_pcm_playback.h"

#include "platform/shared/media/media_capture.h"
#include "platform/shared/media/media_clock.h"

bool KvStandinPcmPlayback::start(const int16_t *samples, size_t count, uint32_t rate, uint16_t channels, bool loops) {
    if (m_playing)
        return false;
    m_playing = true;
    m_paused = false;
    m_loops = loops;
    // The count covers all channels: 88200 samples in 2 channels at 44100 last 1 second. A zero
    // rate or channel count gives 0, so a pass that does not loop ends at the first poll.
    m_duration = channels == 0 || rate == 0 ? 0.0 : double(count / channels) / rate;
    m_elapsedBeforePause = 0;
    m_started = KvStandinMediaClockNow();
    // An empty name marks a play without capture, for which stop() and finish() log nothing.
    m_captureName.clear();
    if (KvStandinCaptureEnabled() && (samples != nullptr || count == 0)) {
        m_captureName = KvStandinCaptureWriteWav(samples, count, rate, channels);
        KvStandinCaptureLog("play " + m_captureName);
    }
    return true;
}

bool KvStandinPcmPlayback::pause() {
    if (!m_playing || m_paused)
        return false;
    m_elapsedBeforePause += KvStandinMediaClockNow() - m_started;
    m_paused = true;
    return true;
}

bool KvStandinPcmPlayback::resume() {
    if (!m_playing || !m_paused)
        return false;
    m_paused = false;
    m_started = KvStandinMediaClockNow();
    return true;
}

bool KvStandinPcmPlayback::stop() {
    if (!m_playing)
        return false;
    m_playing = false;
    m_paused = false;
    if (!m_captureName.empty())
        KvStandinCaptureLog("stop " + m_captureName);
    return true;
}

bool KvStandinPcmPlayback::poll(bool &r_endedNow) {
    r_endedNow = false;
    if (!m_playing || m_paused || m_loops)
        return m_playing;
    double elapsed = m_elapsedBeforePause + KvStandinMediaClockNow() - m_started;
    if (elapsed < m_duration)
        return true;
    r_endedNow = true;
    finish();
    return false;
}

void KvStandinPcmPlayback::finish() {
    if (!m_playing)
        return;
    m_playing = false;
    m_paused = false;
    if (!m_captureName.empty())
        KvStandinCaptureLog("end " + m_captureName);
}
