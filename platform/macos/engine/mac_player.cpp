// The movie player: loading a movie through the stand-in, its position on
// the media clock (start + elapsed x rate), the play selection, looping,
// markers and time ticks, the offscreen switch and frames, the audio tap's
// gains, what it would sound like written to the capture folder, and the
// forwarders that hand its reports to the engine. Not offscreen, its
// layer-backed view shows the frames.
#include "platform/macos/engine/mac_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "engine/core/notification_queue.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_memory.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/shared/media/media_capture.h"
#include "platform/shared/media/media_clock.h"
#include "platform/macos/standin/window_view_standin.h"
#include "platform/shared/media/media_movie_standin.h"

namespace {

// Marks that no marker has been reported yet. A marker at this very time could not be told apart
// from it.
constexpr uint32_t kNoMarker = UINT32_MAX;

class KvMacMoviePlayer;
// Every living player, as plain pointers that own nothing: the constructor adds an entry and the
// destructor takes it out. KvMacPlayerTickAll walks this list.
std::vector<KvMacMoviePlayer *> s_live;

// Copies a string out as UTF-8 and frees the converter's buffer. A null string or a failed
// conversion gives an empty text, which load() treats as no movie at all.
std::string Utf8(KvStringRef string) {
    char *bytes = nullptr;
    if (string == nullptr || !KvStringConvertToUTF8String(string, bytes))
        return std::string();
    std::string text(bytes);
    KvMemoryDeallocate(bytes);
    return text;
}

// One movie with its clock, selection and current frame. The position is not advanced by ticks: it
// is worked out on demand from m_position, m_anchor and m_avRate, so these three must change
// together, through seek() or setAvRate(). Ticks just notice what the clock has passed and report
// it. Most methods accept having no movie and then do nothing or answer zero.
class KvMacMoviePlayer final : public KvPlatformPlayer {
public:
    KvMacMoviePlayer() : m_view(KvStandinNativeViewCreate(KvRectangle{0, 0, 0, 0})) {
        s_live.push_back(this);
        computeGains();
    }
    ~KvMacMoviePlayer() override {
        // Leaves the list before anything else is torn down, so a tick that is walking its copy of
        // the list finds this player gone and skips it.
        s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
        KvStandinNativeViewRelease(m_view);
    }

    bool getNativeView(void *&r_view) override {
        r_view = m_view;
        return m_view != nullptr;
    }
    bool attach(void *) override { return true; }
    bool isPlaying() override { return m_avRate != 0; }

    // Starts the clock at the given rate, first moving a position from which nothing would play.
    // The rate is not stored in m_rate, which is what a looping restart uses.
    void start(double rate) override {
        if (m_movie == nullptr)
            return;
        uint64_t now = currentTime();
        if (m_playSelection && selectionLength() != 0) {
            // At or outside the ends of the selection, play begins at the end it moves away from.
            // With a selection of 100 to 500 and the position at 500, a positive rate starts at
            // 100 and a negative one at 500.
            if (now >= m_finishTime || now <= m_startTime)
                seek(rate > 0 ? m_startTime : m_finishTime);
        } else if ((m_playSelection || m_finished) && rate > 0 && now >= m_movie->duration()) {
            // Without a usable selection, a forward start at the end of the movie goes back to 0,
            // provided that the movie ran out by itself or that the selection switch is on.
            seek(0);
        }
        m_finished = false;
        // The position before the clock starts: read after, it would already
        // have moved on by however long starting took.
        uint64_t from = currentTime();
        setAvRate(rate);
        capturePlay(rate, from);
        // The link may have been stopped by KvMacPlayerTickAll when nothing played; without it no
        // end, marker or new frame would be noticed.
        KvStandinDisplayLinkStart();
    }

    void stop() override {
        // Logged before the rate drops to 0, since the rate is what tells a real stop from a stop
        // while already paused. An uncaptured play has no name and leaves no line.
        if (m_avRate != 0 && !m_captureName.empty())
            KvStandinCaptureLog("stop " + m_captureName);
        setAvRate(0);
    }

    // Pauses and moves by whole frame lengths, backwards for a negative amount. With frames 20
    // units long, a step of -1 from 50 goes to 30, which shows frame 1.
    void step(int32_t amount) override {
        if (m_movie == nullptr)
            return;
        setAvRate(0);
        // Signed arithmetic, so that a step back past the beginning turns negative and is clamped
        // to 0 instead of wrapping to a huge time.
        int64_t next = int64_t(currentTime()) + int64_t(amount) * int64_t(m_movie->frameDuration());
        seek(uint64_t(std::clamp<int64_t>(next, 0, int64_t(m_movie->duration()))));
        pullFrame(true);
    }

    // Hands out a new bitmap of the current frame scaled to the asked size. The caller holds it
    // until unlockBitmap() frees it; on failure r_bitmap stays null and there is nothing to
    // unlock.
    bool lockBitmap(const KvPlatformPlayerBitmapSize &size, KvImageBitmap *&r_bitmap) override {
        r_bitmap = nullptr;
        if (m_movie == nullptr || !m_movie->hasVideo())
            return false;
        if (!m_haveFrame)
            pullFrame(false);
        if (!m_haveFrame)
            return false;
        KvImageBitmap *bitmap = nullptr;
        if (!KvImageBitmapCreate(size.width, size.height, bitmap))
            return false;
        if (!KvStandinScalePixelBuffer(m_frame, size.width, size.height, bitmap->data, bitmap->stride)) {
            KvImageBitmapFree(bitmap);
            return false;
        }
        // m_frame itself is kept unmirrored, so the engine's copy is turned here row by row, while
        // the native view is told to mirror for itself. The stride is in bytes and the pixels are
        // 32 bits wide, hence the division by 4.
        if (m_mirrored)
            for (uint32_t y = 0; y < bitmap->height; y++) {
                uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
                std::reverse(row, row + bitmap->width);
            }
        r_bitmap = bitmap;
        return true;
    }

    void unlockBitmap(KvImageBitmap *bitmap) override { KvImageBitmapFree(bitmap); }

    // The type behind value depends on the property: 64 bits for times, a double for rate, balance
    // and pan, 16 bits for the volume, one byte for switches. A caller must pass storage of
    // exactly that type. While a property is being set, timeTick() holds back its time reports.
    void setProperty(uint32_t property, uint32_t, void *value) override {
        m_suppressed = true;
        switch (property) {
        case kKvPlatformPlayerPropertyURL:
        case kKvPlatformPlayerPropertyFilename: load(static_cast<KvStringRef>(value), property == 0); break;
        case kKvPlatformPlayerPropertyOffscreen: switchOffscreen(*static_cast<uint8_t *>(value) != 0); break;
        case kKvPlatformPlayerPropertyCurrentTime:
            if (m_movie != nullptr) {
                seek(uint32_t(*static_cast<uint64_t *>(value)));
                if (!m_captureName.empty())
                    KvStandinCaptureLog("seek " + std::to_string(currentTime()));
                pullFrame(true);
            }
            break;
        case kKvPlatformPlayerPropertyStartTime:
            // Start and finish are held so that start is never above finish, which keeps the
            // unsigned selectionLength() from wrapping. Loading a movie sets both to 0, so finish
            // has to be set first: a start of 500 while finish is 0 becomes 0.
            m_startTime = std::min(uint32_t(*static_cast<uint64_t *>(value)), m_finishTime);
            break;
        case kKvPlatformPlayerPropertyFinishTime:
            m_finishTime = std::max(uint32_t(*static_cast<uint64_t *>(value)), m_startTime);
            break;
        case kKvPlatformPlayerPropertyPlayRate:
            if (m_movie != nullptr) {
                // The rate is remembered while paused but does not start the movie; a playing
                // movie changes speed at once from where it is.
                m_rate = *static_cast<double *>(value);
                if (m_avRate != 0) {
                    setAvRate(m_rate);
                    if (!m_captureName.empty())
                        KvStandinCaptureLog("rate " + std::to_string(m_rate));
                }
            }
            break;
        case kKvPlatformPlayerPropertyVolume:
            m_volume = float(*static_cast<uint16_t *>(value)) / 100.0f;
            break;
        case kKvPlatformPlayerPropertyMarkers: {
            const KvPlatformPlayerMarkerList &list = *static_cast<const KvPlatformPlayerMarkerList *>(value);
            // Forgetting the last report means that the next tick can report the latest marker at
            // or before the position again, even one passed earlier.
            m_lastMarker = kNoMarker;
            m_markers.assign(list.times, list.times + list.count);
            // timeTick() counts the passed markers from the front and stops at the first later
            // one, so the list must be in ascending order.
            std::sort(m_markers.begin(), m_markers.end());
            break;
        }
        case kKvPlatformPlayerPropertyLeftBalance:
            // Balances and pan arrive in hundredths and are kept as fractions. Each change has to
            // recompute the gains, which capturePlay() reads ready-made.
            m_leftBalance = *static_cast<double *>(value) / 100;
            computeGains();
            break;
        case kKvPlatformPlayerPropertyRightBalance:
            m_rightBalance = *static_cast<double *>(value) / 100;
            computeGains();
            break;
        case kKvPlatformPlayerPropertyPan:
            m_pan = *static_cast<double *>(value) / 100;
            computeGains();
            break;
        case kKvPlatformPlayerPropertyPlaySelection: m_playSelection = *static_cast<uint8_t *>(value) != 0; break;
        case kKvPlatformPlayerPropertyLoop: m_looping = *static_cast<uint8_t *>(value) != 0; break;
        case kKvPlatformPlayerPropertyMirrored:
            m_mirrored = *static_cast<uint8_t *>(value) != 0;
            KvStandinNativeViewSetMirrored(m_view, m_mirrored);
            break;
        default: break;
        }
        m_suppressed = false;
    }

    // Writes the answer into the caller's storage, whose type must fit the property just as in
    // setProperty(). An unknown property leaves the storage untouched.
    void getProperty(uint32_t property, uint32_t, void *r_value) override {
        switch (property) {
        case kKvPlatformPlayerPropertyInvalid: *static_cast<uint8_t *>(r_value) = m_loadFailed ? 1 : 0; break;
        case kKvPlatformPlayerPropertyOffscreen: *static_cast<uint8_t *>(r_value) = m_offscreen ? 1 : 0; break;
        case kKvPlatformPlayerPropertyMovieRect: {
            KvRectangle &rect = *static_cast<KvRectangle *>(r_value);
            // Before the first load there is no size to give, so a fixed placeholder rectangle is
            // answered.
            if (!m_made) {
                rect = KvRectangle{0, 0, 306, 244};
                break;
            }
            uint32_t width = m_movie != nullptr ? m_movie->naturalWidth() : 0;
            uint32_t height = m_movie != nullptr ? m_movie->naturalHeight() : 0;
            // The rectangle holds 16-bit sizes, so larger ones are cut to 65535 rather than
            // wrapped.
            rect = KvRectangle{0, 0, uint16_t(std::min<uint32_t>(width, 65535)), uint16_t(std::min<uint32_t>(height, 65535))};
            // Asking for the rectangle has a side effect: with no picture size and no sound there
            // is nothing to play, and the player reports itself invalid from then on, until a load
            // succeeds.
            if (width == 0 && height == 0 && (m_movie == nullptr || !m_movie->hasAudio()))
                m_loadFailed = true;
            break;
        }
        case kKvPlatformPlayerPropertyMediaTypes: {
            uint32_t types = 0;
            if (m_movie != nullptr)
                for (const KvStandinMovieTrack &track : m_movie->tracks())
                    types |= track.mediaType == "vide"   ? kKvPlatformPlayerMediaTypeVideo
                             : track.mediaType == "soun" ? kKvPlatformPlayerMediaTypeAudio
                                                         : kKvPlatformPlayerMediaTypeText;
            *static_cast<uint32_t *>(r_value) = types;
            break;
        }
        case kKvPlatformPlayerPropertyDuration: Time(r_value) = m_movie != nullptr ? uint32_t(m_movie->duration()) : 0; break;
        case kKvPlatformPlayerPropertyTimeScale: Time(r_value) = m_movie != nullptr ? m_movie->timeScale() : 0; break;
        case kKvPlatformPlayerPropertyCurrentTime: Time(r_value) = m_movie != nullptr ? uint32_t(currentTime()) : 0; break;
        case kKvPlatformPlayerPropertyStartTime: Time(r_value) = m_startTime; break;
        case kKvPlatformPlayerPropertyFinishTime: Time(r_value) = m_finishTime; break;
        case kKvPlatformPlayerPropertyPlayRate: *static_cast<double *>(r_value) = m_rate; break;
        case kKvPlatformPlayerPropertyVolume: *static_cast<uint16_t *>(r_value) = uint16_t(m_volume * 100.0f); break;
        case kKvPlatformPlayerPropertyLoadedTime: Time(r_value) = m_loadedTime; break;
        case kKvPlatformPlayerPropertyLeftBalance: *static_cast<double *>(r_value) = m_leftBalance * 100; break;
        case kKvPlatformPlayerPropertyRightBalance: *static_cast<double *>(r_value) = m_rightBalance * 100; break;
        case kKvPlatformPlayerPropertyPan: *static_cast<double *>(r_value) = m_pan * 100; break;
        case kKvPlatformPlayerPropertyPlaySelection: *static_cast<uint8_t *>(r_value) = m_playSelection ? 1 : 0; break;
        case kKvPlatformPlayerPropertyLoop: *static_cast<uint8_t *>(r_value) = m_looping ? 1 : 0; break;
        case kKvPlatformPlayerPropertyMirrored: *static_cast<uint8_t *>(r_value) = m_mirrored ? 1 : 0; break;
        default: break;
        }
    }

    void countTracks(uint32_t &r_count) override {
        r_count = m_movie != nullptr ? uint32_t(m_movie->tracks().size()) : 0;
    }

    // Turns a track's id into its index, which is what the track property methods take. The index
    // belongs to the movie now loaded and means nothing after another load.
    bool findTrackWithId(uint32_t id, uint32_t &r_index) override {
        if (m_movie == nullptr)
            return false;
        for (uint32_t i = 0; i < m_movie->tracks().size(); i++)
            if (m_movie->tracks()[i].id == id) {
                r_index = i;
                return true;
            }
        return false;
    }

    void setTrackProperty(uint32_t index, uint32_t property, uint32_t, void *value) override {
        if (m_movie != nullptr && index < m_movie->tracks().size() && property == kKvPlatformPlayerTrackPropertyEnabled)
            m_movie->tracks()[index].enabled = *static_cast<uint8_t *>(value) != 0;
    }

    void getTrackProperty(uint32_t index, uint32_t property, uint32_t, void *r_value) override {
        if (m_movie == nullptr || index >= m_movie->tracks().size())
            return;
        const KvStandinMovieTrack &track = m_movie->tracks()[index];
        switch (property) {
        case kKvPlatformPlayerTrackPropertyId: *static_cast<uint32_t *>(r_value) = track.id; break;
        case kKvPlatformPlayerTrackPropertyMediaTypeName: {
            KvStringRef name = nullptr;
            if (KvStringCreateWithCString(track.mediaType.c_str(), name))
                *static_cast<KvStringRef *>(r_value) = name;
            break;
        }
        case kKvPlatformPlayerTrackPropertyOffset: *static_cast<uint32_t *>(r_value) = uint32_t(track.start); break;
        case kKvPlatformPlayerTrackPropertyDuration: *static_cast<uint32_t *>(r_value) = uint32_t(track.duration); break;
        case kKvPlatformPlayerTrackPropertyEnabled: *static_cast<uint8_t *>(r_value) = track.enabled ? 1 : 0; break;
        default: break;
        }
    }

    // --- ticks ---

    void tick() {
        if (m_movie == nullptr || m_avRate == 0)
            return;
        double raw = rawTime();
        uint64_t duration = m_movie->duration();
        bool selection = m_playSelection && selectionLength() != 0;
        if (m_avRate > 0) {
            uint64_t end = selection ? m_finishTime : duration;
            if (raw >= double(end)) {
                // The clock stops before the seek, so that the position is exactly the end and not
                // a little past it. With a selection ending at 1000 and a raw time of 1013, the
                // position becomes 1000.
                setAvRate(0);
                seek(end);
                ended();
                return;
            }
        } else {
            uint64_t begin = selection ? m_startTime : 0;
            if (raw <= double(begin)) {
                setAvRate(0);
                seek(begin);
                // Running backwards into the start of a selection counts as an end, with its
                // report or loop. Running backwards into the start of the whole movie just stops.
                if (selection)
                    ended();
                return;
            }
        }
        uint64_t now = currentTime();
        // Ticks can come faster than the movie's time units pass; an unchanged time is not worth a
        // frame or a report.
        if (now == m_lastTick)
            return;
        m_lastTick = now;
        if (m_movie->hasVideo())
            pullFrame(true);
        timeTick();
    }

    bool playing() const { return m_avRate != 0; }

private:
    static uint64_t &Time(void *storage) { return *static_cast<uint64_t *>(storage); }

    uint32_t selectionLength() const { return m_finishTime - m_startTime; }

    // The time by the clock, not held within the movie. For example, position 1500 in a movie of
    // 600 units a second, at rate 2 for one second, gives 1500 + 1 x 2 x 600 = 2700. A negative
    // rate counts down.
    double rawTime() const {
        if (m_movie == nullptr)
            return 0;
        double elapsed = m_avRate != 0 ? (KvStandinMediaClockNow() - m_anchor) * m_avRate * m_movie->timeScale() : 0;
        return double(m_position) + elapsed;
    }

    uint64_t currentTime() const {
        if (m_movie == nullptr)
            return 0;
        double t = std::clamp(rawTime(), 0.0, double(m_movie->duration()));
        return uint64_t(t);
    }

    // Moves the position and restarts the clock's count from now. The rate stays, so a playing
    // movie goes on from the new place.
    void seek(uint64_t time) {
        m_position = m_movie != nullptr ? std::min(time, m_movie->duration()) : 0;
        m_anchor = KvStandinMediaClockNow();
    }

    void setAvRate(double rate) {
        // The order matters: the position must be taken under the old rate and the old anchor
        // before either is replaced, or the time already played would be lost or counted at the
        // new rate.
        m_position = currentTime();
        m_anchor = KvStandinMediaClockNow();
        m_avRate = rate;
    }

    // Works out the four gains of the stereo mix: left kept left, right kept right, left sent
    // right, right sent left. Pan and balance act through square roots, and a negative balance
    // counts as 0. At a pan of 0.25 with full balances, e is 0.5, so the gains are 0.5, 1, 0.5 and
    // 0: half of the left channel moves over to the right.
    void computeGains() {
        double e = m_pan > 0 ? std::sqrt(m_pan) : 0, d = m_pan < 0 ? std::sqrt(-m_pan) : 0;
        double lb = std::max(m_leftBalance, 0.0), rb = std::max(m_rightBalance, 0.0);
        m_gains[0] = float((1 - e) * std::sqrt(lb));
        m_gains[1] = float((1 - d) * std::sqrt(rb));
        m_gains[2] = float(e * std::sqrt(lb));
        m_gains[3] = float(d * std::sqrt(rb));
    }

    // Replaces the movie. The old one is dropped and the view cleared first, so a failed or empty
    // load leaves nothing of it showing. An empty location just unloads and does not touch the
    // failure flag. Volume, rate, looping and markers carry over to the new movie.
    void load(KvStringRef location, bool isUrl) {
        m_made = true;
        m_avRate = 0;
        m_movie.reset();
        m_haveFrame = false;
        m_position = 0;
        showFrame();
        std::string text = Utf8(location);
        if (text.empty())
            return;
        m_movie = KvStandinMovie::open(text, isUrl);
        if (m_movie == nullptr) {
            m_loadFailed = true;
            return;
        }
        m_loadFailed = false;
        m_loadedTime = 0;
        m_lastMarker = kNoMarker;
        m_startTime = m_finishTime = 0;
        m_finished = false;
        m_captureName.clear();
        // A paused movie shows its first frame.
        if (!m_offscreen)
            pullFrame(false);
    }

    // Notes the wanted state and leaves the change to RunSwitch, one pending run at a time. Asking
    // for on and then off before it runs therefore changes nothing.
    void switchOffscreen(bool wanted) {
        if (wanted == m_offscreenWanted)
            return;
        m_offscreenWanted = wanted;
        if (m_switchScheduled)
            return;
        // The pending notification holds a plain pointer, so it owns a reference until RunSwitch
        // releases it. If the notification cannot be queued, the switch runs at once and the
        // reference is still given back.
        retain();
        m_switchScheduled = true;
        if (!KvNotifyPush(RunSwitch, this, false, false))
            RunSwitch(this);
    }

    static void RunSwitch(void *state) {
        KvMacMoviePlayer *player = static_cast<KvMacMoviePlayer *>(state);
        player->m_switchScheduled = false;
        if (player->m_offscreenWanted != player->m_offscreen) {
            player->m_offscreen = player->m_offscreenWanted;
            if (!player->m_offscreen) {
                // Dropping the frame makes pullFrame() fetch again even when the frame index has
                // not changed.
                player->m_haveFrame = false;
            } else if (player->isPlaying()) {
                player->stop();
            }
            // The view shows the frame only while the engine does not draw it.
            player->pullFrame(false);
            // pullFrame() returns early when the frame is already current, so the view is updated
            // here in any case; on going offscreen this is what empties it.
            player->showFrame();
        }
        // This comes last because it may give up the final reference to the player.
        player->release();
    }

    // The frame at the current time; the engine hears of a new one.
    void pullFrame(bool notify) {
        if (m_movie == nullptr || !m_movie->hasVideo())
            return;
        // Times are rounded down to whole frames: with frames 20 units long, time 50 gives index 2
        // and the picture at 40. The same index again means nothing new to fetch.
        uint64_t index = currentTime() / m_movie->frameDuration();
        if (m_haveFrame && index == m_frameIndex)
            return;
        if (!m_movie->copyFrameAt(index * m_movie->frameDuration(), m_frame))
            return;
        m_haveFrame = true;
        m_frameIndex = index;
        if (notify && m_offscreen)
            KvPlatformCallbackSendPlayerFrameChanged(this);
        showFrame();
    }

    // The view's layer takes the current frame, or nothing while offscreen.
    void showFrame() {
        if (m_view == nullptr)
            return;
        if (m_offscreen || !m_haveFrame || m_frame.width == 0 || m_frame.height == 0) {
            KvStandinNativeViewSetContents(m_view, nullptr, 0, 0, 0);
            return;
        }
        // Scaling the frame to its own size yields tightly packed 32-bit pixels, which is why the
        // stride is simply the width times 4.
        std::vector<uint32_t> pixels(size_t(m_frame.width) * m_frame.height);
        if (KvStandinScalePixelBuffer(m_frame, m_frame.width, m_frame.height, pixels.data(), m_frame.width * 4))
            KvStandinNativeViewSetContents(m_view, pixels.data(), m_frame.width, m_frame.height, m_frame.width * 4);
    }

    // Reports either a newly reached marker or the changed time, not both in one tick. With
    // markers at 100, 200 and 300, time 250 reports 200 once, and later ticks before 300 report
    // the time. When several markers are passed between two ticks, just the latest is reported.
    void timeTick() {
        uint64_t now = currentTime();
        if (m_lastMarker != kNoMarker && m_lastMarker > now)
            m_lastMarker = kNoMarker;
        size_t count = 0;
        while (count < m_markers.size() && m_markers[count] <= now)
            count++;
        bool reported = false;
        if (count > 0 && uint32_t(m_markers[count - 1]) != m_lastMarker) {
            m_lastMarker = uint32_t(m_markers[count - 1]);
            KvPlatformCallbackSendPlayerMarkerChanged(this, m_markers[count - 1]);
            reported = true;
        }
        if (!reported && !m_suppressed && isPlaying())
            KvPlatformCallbackSendPlayerCurrentTimeChanged(this);
    }

    // Called by tick() with the clock stopped and the position on the limit. A looping movie goes
    // back to the beginning and runs on at m_rate without a finished report.
    void ended() {
        m_finished = true;
        if (!m_captureName.empty())
            KvStandinCaptureLog("end " + m_captureName);
        if (!m_looping) {
            KvPlatformCallbackSendPlayerFinished(this);
            return;
        }
        bool selection = m_playSelection && selectionLength() != 0;
        seek(selection ? m_startTime : 0);
        setAvRate(m_rate);
        m_finished = false;
    }

    // What one play at the normal rate would sound like, through the tap
    // and the volume.
    void capturePlay(double rate, uint64_t from) {
        // Cleared first, so a play that is not captured has no name and the stop, seek, rate and
        // end lines are left out for it.
        m_captureName.clear();
        if (rate != 1.0 || !KvStandinCaptureEnabled() || !m_movie->hasAudio())
            return;
        uint64_t end = m_playSelection && selectionLength() != 0 ? m_finishTime : m_movie->duration();
        std::vector<std::vector<float>> channels;
        uint32_t audioRate = 0;
        if (!m_movie->copyAudio(from, end, channels, audioRate))
            return;
        // The gains apply to exactly two channels; with another count just the volume acts. Both
        // inputs are read before either output is written, as the mix is done in place.
        if (channels.size() == 2)
            for (size_t i = 0; i < channels[0].size(); i++) {
                float left = channels[0][i], right = channels[1][i];
                channels[0][i] = left * m_gains[0] + right * m_gains[3];
                channels[1][i] = left * m_gains[2] + right * m_gains[1];
            }
        std::vector<int16_t> samples;
        samples.reserve(channels[0].size() * channels.size());
        for (size_t i = 0; i < channels[0].size(); i++)
            for (const std::vector<float> &channel : channels)
                samples.push_back(int16_t(std::lround(std::clamp(channel[i] * m_volume, -1.0f, 1.0f) * 32767.0f)));
        m_captureName = KvStandinCaptureWriteWav(samples.data(), samples.size(), audioRate,
                                                 uint16_t(std::min<size_t>(channels.size(), 65535)));
        if (!m_captureName.empty())
            KvStandinCaptureLog("play " + m_captureName);
    }

    KvStandinNativeView *m_view;
    std::unique_ptr<KvStandinMovie> m_movie;
    // Set by the first load, even a failed one; until then the movie rectangle is a placeholder.
    bool m_made = false;
    uint32_t m_startTime = 0;
    uint32_t m_finishTime = 0;
    uint32_t m_loadedTime = 0;
    // The rate last set as a property, kept while paused. The rate the clock really runs at is
    // m_avRate.
    double m_rate = 1.0;
    double m_leftBalance = 1.0;
    double m_rightBalance = 1.0;
    double m_pan = 0.0;
    // In the order left to left, right to right, left to right, right to left.
    float m_gains[4] = {1, 1, 0, 0};
    float m_volume = 1.0f;
    bool m_playSelection = false;
    bool m_looping = false;
    bool m_offscreen = false;
    // The state last asked for; m_offscreen is the one in force and follows when RunSwitch runs.
    bool m_offscreenWanted = false;
    bool m_switchScheduled = false;
    bool m_suppressed = false;
    // The last play ran to its end and was not restarted; start() uses it to decide on rewinding.
    bool m_finished = false;
    bool m_loadFailed = false;
    bool m_mirrored = false;
    std::vector<uint64_t> m_markers;
    uint32_t m_lastMarker = kNoMarker;
    // The position at the anchor time of the media clock, and the rate
    // since then (0 while paused).
    uint64_t m_position = 0;
    double m_anchor = 0;
    double m_avRate = 0;
    uint64_t m_lastTick = UINT64_MAX;
    KvStandinPixelBuffer m_frame;
    bool m_haveFrame = false;
    uint64_t m_frameIndex = 0;
    // Names the captured sound of the current play; empty when that play was not captured.
    std::string m_captureName;
};

bool CreatePlayer(bool dontUseQT, KvPlatformPlayerRef &r_player) {
    // The older framework makes no players.
    r_player = dontUseQT ? new (std::nothrow) KvMacMoviePlayer() : nullptr;
    return r_player != nullptr;
}

} // namespace

void KvMacPlayerTickAll(void) {
    // Works on a copy, because callbacks sent during a tick may create or destroy players and so
    // change s_live. Each entry is looked up again before use, as an earlier player's callback may
    // have destroyed it.
    std::vector<KvMacMoviePlayer *> players = s_live;
    bool any = false;
    for (KvMacMoviePlayer *player : players) {
        if (std::find(s_live.begin(), s_live.end(), player) == s_live.end())
            continue;
        player->retain();
        player->tick();
        // Asked after the tick, so a movie that has just ended does not count and one that has
        // just looped does.
        any = any || player->playing();
        player->release();
    }
    if (!any)
        KvStandinDisplayLinkStop();
}

void KvPlatformInitializePlayer(void) {
    KvPlatformInstallPlayerFactory(CreatePlayer);
    KvStandinDisplayLinkSetCallback(KvMacPlayerTickAll);
}

void KvPlatformFinalizePlayer(void) {
    // Ends the ticks and the making of new players; players that already exist are left to their
    // owners.
    KvStandinDisplayLinkStop();
    KvPlatformInstallPlayerFactory(nullptr);
}

void KvPlatformCallbackSendPlayerFrameChanged(KvPlatformPlayerRef player) { KvEngineOnPlayerFrameChanged(player); }

void KvPlatformCallbackSendPlayerBufferUpdated(KvPlatformPlayerRef player) { KvEngineOnPlayerBufferUpdated(player); }
