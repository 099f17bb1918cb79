// The timing of one sound played by a stand-in output: a pass of
// frames / rate seconds on the media clock (looping: until stopped), with
// pause and resume, and its capture (a WAV file and a line per play, stop
// and end) when HALVEX_MEDIA_CAPTURE names a folder. It calls no engine
// code: the output that owns it tells its listeners of the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class KvStandinPcmPlayback {
public:
    // Starts a pass of the 16-bit samples (channels interleaved, volume
    // applied), which are written to the capture; false while one plays.
    bool start(const int16_t *samples, size_t count, uint32_t rate, uint16_t channels, bool loops);
    // Pauses a started pass; the caller polls first, so that a pass past
    // its end is seen to end.
    bool pause();
    bool resume();
    bool stop();
    // True while it sounds; the first poll past the end of a pass that does
    // not loop stops it, logs the end and sets r_endedNow.
    bool poll(bool &r_endedNow);
    // Ends a started pass that its output timed itself, logging the end.
    void finish();
    bool isStarted() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    // Seconds of one pass of the sound started last.
    double duration() const { return m_duration; }

private:
    bool m_playing = false;
    bool m_paused = false;
    bool m_loops = false;
    double m_duration = 0;
    double m_started = 0;
    double m_elapsedBeforePause = 0;
    std::string m_captureName;
};
