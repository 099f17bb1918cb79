// The stand-in of the movie framework: a movie file opened through
// libavformat and libavcodec, its tracks, its natural size, its length in
// units of its time scale (the first audio stream's sample rate, else
// 1000), its frames as 32-bit ARGB pixel buffers (libswscale) and its sound
// as one float buffer per channel (libswresample). A display link ticks the
// players on the engine thread while one plays.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KvStandinMovieTrack {
    uint32_t id;
    // "vide", "soun" or "text".
    std::string mediaType;
    uint64_t start;
    uint64_t duration;
    bool enabled;
};

// 32-bit ARGB pixels (bytes A, R, G, B), rows packed.
struct KvStandinPixelBuffer {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

class KvStandinMovie {
public:
    // Null when the file cannot be read as a movie; only paths and
    // "file:" URLs open.
    static std::unique_ptr<KvStandinMovie> open(const std::string &location, bool isUrl);
    ~KvStandinMovie();
    KvStandinMovie(const KvStandinMovie &) = delete;
    KvStandinMovie &operator=(const KvStandinMovie &) = delete;

    uint32_t timeScale() const { return m_timeScale; }
    uint64_t duration() const { return m_duration; }
    uint32_t naturalWidth() const { return m_width; }
    uint32_t naturalHeight() const { return m_height; }
    bool hasVideo() const { return m_videoStream >= 0; }
    bool hasAudio() const { return m_audioStream >= 0; }
    // Units of one frame of the picture (1 without a picture).
    uint64_t frameDuration() const { return m_frameDuration; }
    std::vector<KvStandinMovieTrack> &tracks() { return m_tracks; }

    // The frame shown at the time; false without a picture or when it
    // cannot be decoded.
    bool copyFrameAt(uint64_t time, KvStandinPixelBuffer &r_frame);
    // The sound between two times, one buffer per channel at the movie's
    // sound rate; false without sound.
    bool copyAudio(uint64_t from, uint64_t to, std::vector<std::vector<float>> &r_channels, uint32_t &r_rate);

private:
    KvStandinMovie() = default;
    bool decodeFrameAt(double seconds, KvStandinPixelBuffer &r_frame);

    struct State;
    State *m_state = nullptr;
    uint32_t m_timeScale = 1000;
    uint64_t m_duration = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_videoStream = -1;
    int32_t m_audioStream = -1;
    uint64_t m_frameDuration = 1;
    std::vector<KvStandinMovieTrack> m_tracks;
};

// Scales ARGB pixels into a bitmap of 0xAARRGGBB words of the size.
bool KvStandinScalePixelBuffer(const KvStandinPixelBuffer &frame, uint32_t width, uint32_t height, uint32_t *pixels,
                               uint32_t stride);

// The display link: while running it queues the tick on the engine thread
// about every 30 ms of real time. Under a manual media clock it never runs:
// tests tick by hand.
void KvStandinDisplayLinkSetCallback(void (*tick)(void));
void KvStandinDisplayLinkStart(void);
void KvStandinDisplayLinkStop(void);
bool KvStandinDisplayLinkIsRunning(void);
