/*
 * Decodes movie files into ARGB pictures and per-channel float sound, and runs a timer thread that
 * ticks the players. Opening a movie picks one sound and one picture stream and keeps their
 * decoders, with one demuxer, packet and frame, in State. Each frame or sound request seeks that
 * shared demuxer and flushes its own decoder first, so requests may come in any order but must not
 * overlap on two threads. Times arrive in units of m_timeScale and pass through seconds into
 * stream units or sample counts. The display link is independent of the movies: its thread only
 * queues a notification, whose delivery calls the tick.
 */
#include "platform/shared/media/media_movie_standin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/notification_queue.h"
#include "platform/shared/media/media_clock.h"
#include "platform/shared/media/media_libav.h"

namespace {

// Every call below is reached only once a movie has opened, that is once
// the libraries have loaded.
const KvLibav &Av() { return *KvLibavGet(); }

// Decoded sound is held to this many seconds, so a long file cannot take
// all memory.
constexpr double kMaximumAudioSeconds = 3600.0;

// Returns an opened decoder that the caller must free, or null when the codec is unknown or
// refuses the stream's parameters.
AVCodecContext *OpenDecoder(AVStream *stream) {
    const AVCodec *codec = Av().avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext *context = Av().avcodec_alloc_context3(codec);
    if (context == nullptr)
        return nullptr;
    // avcodec_free_context also sets the pointer to null, so both failures reach the return below
    // as null.
    if (Av().avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
        Av().avcodec_open2(context, codec, nullptr) < 0)
        Av().avcodec_free_context(&context);
    return context;
}

// Converts a timestamp to seconds, for example 135000 in units of 1/90000 to 1.5. A missing
// timestamp counts as 0.
double Seconds(int64_t value, AVRational base) { return value == AV_NOPTS_VALUE ? 0.0 : double(value) * av_q2d(base); }

} // namespace

// Owns the libav objects of one movie. Pointers stay null until open() fills them, and the free
// functions below accept null, so a movie that failed halfway is released in the same way as a
// complete one.
struct KvStandinMovie::State {
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *toArgb = nullptr;

    ~State() {
        Av().sws_freeContext(toArgb);
        Av().av_frame_free(&frame);
        Av().av_packet_free(&packet);
        Av().avcodec_free_context(&video);
        Av().avcodec_free_context(&audio);
        Av().avformat_close_input(&format);
    }
};

std::unique_ptr<KvStandinMovie> KvStandinMovie::open(const std::string &location, bool isUrl) {
    std::string path = location;
    if (isUrl) {
        if (location.compare(0, 7, "file://") == 0)
            path = location.substr(7);
        else if (location.compare(0, 5, "file:") == 0)
            path = location.substr(5);
        else
            return nullptr;
    }
    // The libraries must be present before a State exists, because its destructor calls through
    // Av().
    if (path.empty() || KvLibavGet() == nullptr)
        return nullptr;
    // From here each early return destroys the movie, and with it the State and whatever has been
    // opened so far.
    std::unique_ptr<KvStandinMovie> movie(new KvStandinMovie());
    movie->m_state = new State();
    State &state = *movie->m_state;
    Av().av_log_set_level(AV_LOG_QUIET);
    if (Av().avformat_open_input(&state.format, path.c_str(), nullptr, nullptr) < 0 ||
        Av().avformat_find_stream_info(state.format, nullptr) < 0)
        return nullptr;
    state.packet = Av().av_packet_alloc();
    state.frame = Av().av_frame_alloc();
    if (state.packet == nullptr || state.frame == nullptr)
        return nullptr;
    // The first sound stream with a sample rate and the first picture stream with a size are the
    // ones decoded. Later streams of the same kinds are only listed as tracks.
    for (uint32_t i = 0; i < state.format->nb_streams; i++) {
        AVCodecParameters *parameters = state.format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && movie->m_audioStream < 0 && parameters->sample_rate > 0)
            movie->m_audioStream = int32_t(i);
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && movie->m_videoStream < 0 && parameters->width > 0 &&
            parameters->height > 0)
            movie->m_videoStream = int32_t(i);
    }
    // Must precede the track loop, which scales starts and spans by it. The scale stays even if
    // the sound decoder fails to open further down, because the tracks are already expressed in
    // it.
    if (movie->m_audioStream >= 0)
        movie->m_timeScale = uint32_t(state.format->streams[movie->m_audioStream]->codecpar->sample_rate);
    // The container states its duration in units of 1/AV_TIME_BASE, so 2500000 is 2.5 seconds. An
    // unknown duration is negative and becomes 0.
    double length = state.format->duration > 0 ? double(state.format->duration) / AV_TIME_BASE : 0.0;
    double scale = movie->m_timeScale;
    for (uint32_t i = 0; i < state.format->nb_streams; i++) {
        AVStream *stream = state.format->streams[i];
        const char *type = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO      ? "vide"
                           : stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO    ? "soun"
                           : stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE ? "text"
                                                                                    : nullptr;
        if (type == nullptr)
            continue;
        double start = std::max(0.0, Seconds(stream->start_time, stream->time_base));
        // A stream without a duration of its own takes the longest length known so far. The length
        // then grows to the latest end: a start of 0.5 and a span of 10 make it 10.5.
        double span = stream->duration != AV_NOPTS_VALUE ? Seconds(stream->duration, stream->time_base) : length;
        length = std::max(length, start + span);
        // Ids are the stream index plus one. Streams of other kinds are skipped but still use up a
        // number, so sound, data and picture streams give tracks 1 and 3.
        movie->m_tracks.push_back(KvStandinMovieTrack{uint32_t(i + 1), type, uint64_t(std::llround(start * scale)),
                                                      uint64_t(std::llround(span * scale)), true});
    }
    if (movie->m_tracks.empty())
        return nullptr;
    movie->m_duration = uint64_t(std::llround(length * scale));
    // Without a decoder the picture is dropped, but the movie still opens and its track stays
    // listed.
    if (movie->m_videoStream >= 0) {
        AVStream *stream = state.format->streams[movie->m_videoStream];
        state.video = OpenDecoder(stream);
        if (state.video == nullptr) {
            movie->m_videoStream = -1;
        } else {
            movie->m_width = uint32_t(stream->codecpar->width);
            movie->m_height = uint32_t(stream->codecpar->height);
            AVRational rate = Av().av_guess_frame_rate(state.format, stream, nullptr);
            // Time units per frame: a scale of 44100 at 30000/1001 frames a second gives 1471.47,
            // rounded to 1471. The lower bound of 1 keeps the step from becoming zero at high
            // frame rates.
            if (rate.num > 0 && rate.den > 0)
                movie->m_frameDuration = std::max<uint64_t>(1, uint64_t(std::llround(scale * rate.den / rate.num)));
        }
    }
    if (movie->m_audioStream >= 0 && (state.audio = OpenDecoder(state.format->streams[movie->m_audioStream])) == nullptr)
        movie->m_audioStream = -1;
    return movie;
}

// State is only declared in the header, so the delete has to stand here, where the type is
// complete and its destructor runs.
KvStandinMovie::~KvStandinMovie() { delete m_state; }

bool KvStandinMovie::copyFrameAt(uint64_t time, KvStandinPixelBuffer &r_frame) {
    if (m_videoStream < 0)
        return false;
    return decodeFrameAt(double(std::min(time, m_duration)) / m_timeScale, r_frame);
}

// Seeks to a key frame at or before the target and decodes forward, overwriting r_frame with each
// converted frame until the target is met. With frames at 0, 40 and 80 and a target of 60, the
// frame at 80 ends the search and the one at 40 remains. False means that no frame could be
// converted.
bool KvStandinMovie::decodeFrameAt(double seconds, KvStandinPixelBuffer &r_frame) {
    State &state = *m_state;
    AVStream *stream = state.format->streams[m_videoStream];
    int64_t target = int64_t(seconds / av_q2d(stream->time_base));
    if (Av().av_seek_frame(state.format, m_videoStream, target, AVSEEK_FLAG_BACKWARD) < 0)
        Av().av_seek_frame(state.format, m_videoStream, 0, AVSEEK_FLAG_BACKWARD);
    // Drops frames and references left from the previous position. It also ends the draining state
    // of an earlier call that reached the end of the file, in which the decoder takes no more
    // packets.
    Av().avcodec_flush_buffers(state.video);
    bool have = false, done = false, draining = false;
    // The last frame that starts at or before the time.
    auto take = [&]() {
        while (Av().avcodec_receive_frame(state.video, state.frame) == 0) {
            int64_t pts = state.frame->best_effort_timestamp;
            // The test of have keeps the first frame even when it starts after the target, so a
            // time before the first picture still yields one.
            if (have && pts != AV_NOPTS_VALUE && pts > target) {
                done = true;
                Av().av_frame_unref(state.frame);
                return;
            }
            // The scaler is kept in State between calls and rebuilt only when size or pixel format
            // changes. Source and target sizes are equal, so only the pixel format is converted.
            state.toArgb = Av().sws_getCachedContext(state.toArgb, state.frame->width, state.frame->height,
                                                AVPixelFormat(state.frame->format), state.frame->width,
                                                state.frame->height, AV_PIX_FMT_ARGB, SWS_POINT, nullptr, nullptr,
                                                nullptr);
            if (state.toArgb == nullptr) {
                Av().av_frame_unref(state.frame);
                continue;
            }
            r_frame.width = uint32_t(state.frame->width);
            r_frame.height = uint32_t(state.frame->height);
            // The cast makes the whole product size_t, so it is not cut to 32 bits for large
            // pictures.
            r_frame.pixels.resize(size_t(r_frame.width) * r_frame.height * 4);
            uint8_t *planes[1] = {r_frame.pixels.data()};
            int strides[1] = {int(r_frame.width * 4)};
            Av().sws_scale(state.toArgb, state.frame->data, state.frame->linesize, 0, state.frame->height, planes,
                           strides);
            have = true;
            bool reached = pts != AV_NOPTS_VALUE && pts >= target;
            Av().av_frame_unref(state.frame);
            if (reached) {
                done = true;
                return;
            }
        }
    };
    while (!done && !draining) {
        int read = Av().av_read_frame(state.format, state.packet);
        if (read < 0) {
            // The null packet makes the decoder release the frames it held back for reordering.
            // The take() below collects them before the loop ends; otherwise the last pictures of
            // a file could not be reached.
            draining = true;
            Av().avcodec_send_packet(state.video, nullptr);
        } else if (state.packet->stream_index == m_videoStream) {
            Av().avcodec_send_packet(state.video, state.packet);
        }
        Av().av_packet_unref(state.packet);
        take();
    }
    return have;
}

// Positions are found by counting decoded sample frames from the start of the file, not by
// timestamps. A late start therefore costs the decoding of everything before it.
bool KvStandinMovie::copyAudio(uint64_t from, uint64_t to, std::vector<std::vector<float>> &r_channels,
                               uint32_t &r_rate) {
    r_channels.clear();
    if (m_audioStream < 0 || to <= from)
        return false;
    State &state = *m_state;
    AVCodecContext *decoder = state.audio;
    uint32_t rate = uint32_t(decoder->sample_rate);
    uint32_t channels = uint32_t(decoder->ch_layout.nb_channels);
    if (rate == 0 || channels == 0)
        return false;
    SwrContext *resampler = nullptr;
    AVChannelLayout layout{};
    Av().av_channel_layout_copy(&layout, &decoder->ch_layout);
    // Rate and channel layout are the same on both sides, so only the sample format changes, to
    // one float plane per channel.
    if (Av().swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, int(rate), &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
        Av().swr_init(resampler) < 0) {
        Av().swr_free(&resampler);
        Av().av_channel_layout_uninit(&layout);
        return false;
    }
    Av().av_channel_layout_uninit(&layout);
    // The limit applies to the end position, so a range that begins beyond it wants no samples and
    // returns false.
    double first = double(from) / m_timeScale, last = std::min(double(to) / m_timeScale, kMaximumAudioSeconds);
    Av().av_seek_frame(state.format, m_audioStream, 0, AVSEEK_FLAG_BACKWARD);
    Av().avcodec_flush_buffers(decoder);
    r_channels.assign(channels, std::vector<float>());
    // From 0.5 to 2 seconds at 44100, skip is 22050 and wanted is 66150, both counted per channel.
    size_t wanted = size_t(std::max(0.0, (last - first) * rate));
    uint64_t decodedFrames = 0;
    uint64_t skip = uint64_t(std::llround(first * rate));
    bool draining = false;
    std::vector<float *> outputs(channels);
    // The channels grow in step, so the first one's size stands for all; it exists because a
    // channel count of zero was refused above.
    while (!draining && r_channels[0].size() < wanted) {
        if (Av().av_read_frame(state.format, state.packet) < 0) {
            draining = true;
            Av().avcodec_send_packet(decoder, nullptr);
        } else if (state.packet->stream_index == m_audioStream) {
            Av().avcodec_send_packet(decoder, state.packet);
        }
        Av().av_packet_unref(state.packet);
        while (Av().avcodec_receive_frame(decoder, state.frame) == 0) {
            // This is an upper bound used to size the block. The number really converted is made,
            // which is negative on failure, and then the copy loop does not run.
            int count = Av().swr_get_out_samples(resampler, state.frame->nb_samples);
            std::vector<std::vector<float>> block(channels, std::vector<float>(size_t(std::max(count, 0))));
            for (uint32_t c = 0; c < channels; c++)
                outputs[c] = block[c].data();
            int made = Av().swr_convert(resampler, reinterpret_cast<uint8_t **>(outputs.data()), count,
                                   const_cast<const uint8_t **>(state.frame->extended_data), state.frame->nb_samples);
            Av().av_frame_unref(state.frame);
            for (int i = 0; i < made; i++, decodedFrames++) {
                if (decodedFrames < skip || r_channels[0].size() >= wanted)
                    continue;
                for (uint32_t c = 0; c < channels; c++)
                    r_channels[c].push_back(block[c][size_t(i)]);
            }
        }
    }
    Av().swr_free(&resampler);
    r_rate = rate;
    // The result may be shorter than asked when the file ends early; only an empty one counts as
    // failure.
    return !r_channels[0].empty();
}

// The stride is in bytes, and pixels must have room for height rows of it. The libraries are
// checked here because a pixel buffer can be scaled without any movie being open. BGRA bytes read
// as 0xAARRGGBB words on a little-endian machine.
bool KvStandinScalePixelBuffer(const KvStandinPixelBuffer &frame, uint32_t width, uint32_t height, uint32_t *pixels,
                               uint32_t stride) {
    if (frame.width == 0 || frame.height == 0 || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        KvLibavGet() == nullptr)
        return false;
    SwsContext *scaler = Av().sws_getContext(int(frame.width), int(frame.height), AV_PIX_FMT_ARGB, int(width),
                                             int(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return false;
    const uint8_t *source[1] = {frame.pixels.data()};
    int sourceStride[1] = {int(frame.width * 4)};
    uint8_t *target[1] = {reinterpret_cast<uint8_t *>(pixels)};
    int targetStride[1] = {int(stride)};
    Av().sws_scale(scaler, source, sourceStride, 0, int(frame.height), target, targetStride);
    Av().sws_freeContext(scaler);
    return true;
}

// --- the display link -------------------------------------------------------------

namespace {

// Runs the timer thread. The mutex guards m_running and m_thread, while pending is atomic because
// Deliver clears it without taking the lock.
class DisplayLink {
public:
    // A std::thread destroyed while still joinable terminates the program, so the thread is joined
    // first.
    ~DisplayLink() { stop(); }

    void start() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A callback must be set before the start, or the call does nothing.
        if (m_running || KvStandinMediaClockIsManual() || m_tick == nullptr)
            return;
        m_running = true;
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::thread([this]() { run(); });
    }

    // The thread is moved out under the lock but joined after its release: run() must retake the
    // mutex to leave its wait, so joining while holding it would deadlock.
    void stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            thread = std::move(m_thread);
        }
        m_wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    bool running() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running;
    }

    void setTick(void (*tick)(void)) { m_tick = tick; }
    void (*tick() const)(void) { return m_tick; }
    std::atomic<bool> pending{false};

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_running) {
            // The wait releases the mutex, which lets stop() clear m_running and wake the thread
            // without sitting out the 30 ms. An early wake-up merely queues a tick sooner.
            m_wake.wait_for(lock, std::chrono::milliseconds(30));
            if (!m_running)
                break;
            // One tick queued at a time.
            if (!pending.exchange(true) && !KvNotifyPush(Deliver, this, false, false))
                pending = false;
        }
    }

    static void Deliver(void *state) {
        DisplayLink *link = static_cast<DisplayLink *>(state);
        // Cleared before the tick is called, so the thread can queue the next one while this one
        // is still at work.
        link->pending = false;
        if (link->m_tick != nullptr)
            link->m_tick();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_running = false;
    void (*m_tick)(void) = nullptr;
};

DisplayLink s_link;

} // namespace

void KvStandinDisplayLinkSetCallback(void (*tick)(void)) { s_link.setTick(tick); }
void KvStandinDisplayLinkStart(void) { s_link.start(); }
void KvStandinDisplayLinkStop(void) { s_link.stop(); }
bool KvStandinDisplayLinkIsRunning(void) { return s_link.running(); }
