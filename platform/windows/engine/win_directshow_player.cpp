// The DirectShow player: loading builds a graph (the ASF reader or the
// generic source, the Video Mixing Renderer 9 moved to ARGB32, the audio
// renderer), surveys what it renders and hands its video window to the
// player's "VideoWindow"; playing, pausing, seeking, the selection, the
// volume in hundredths of a decibel, mirroring through the mixer's output
// rectangle; the event window's timer ticks report markers and time, its
// graph events the end of a pass.
#include "platform/windows/engine/win_directshow_player.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_types.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_dshow.h"

namespace {

// Plays media files through a DirectShow filter graph behind the engine's player interface. A load
// drops the old graph, builds and surveys a new one, adopts its interfaces, ties its video to the
// player's window and pauses it. Each player has a hidden event window that receives timer ticks
// and graph events and passes them on to the player as marker, time and end-of-pass notices. The
// m_state field decides whether playing rewinds first and whether a seek has to pause again.
// Without a display device a run-loop action pumps that window and a media timer wakes the wait.
constexpr UINT kGraphEventMessage = 0x8001;
constexpr uintptr_t kTickTimer = 1;
// Serves both the window timer and the media timer, so that without a display device there is one
// wake for each tick.
constexpr UINT kTickMilliseconds = 100;
// A pause still in transition after this long has failed.
constexpr DWORD kPauseLimitMs = 5000;
// In hundredths of a decibel, so -70 dB; setVolume and volume both take it as loudness 0.
constexpr LONG kQuietest = -7000;

// One interface reference, released on scope exit.
template <typename T> struct ComRef {
    T *p = nullptr;
    ComRef() = default;
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    ~ComRef() { reset(); }
    void reset() {
        if (p != nullptr)
            p->Release();
        p = nullptr;
    }
    LPVOID *out() {
        reset();
        return reinterpret_cast<LPVOID *>(&p);
    }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A null source gives E_POINTER instead of a crash, so callers can pass m_graph.p with no graph
// loaded and treat it as a missing interface.
template <typename T> HRESULT Query(IUnknown *from, const GUID &id, ComRef<T> &r_to) {
    return from != nullptr ? from->QueryInterface(id, r_to.out()) : E_POINTER;
}

// Window classes belong to the process and a second registration of the same name fails, so these
// flags are shared by all players.
bool s_eventClassRegistered = false;
bool s_videoClassRegistered = false;

LRESULT EventWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT VideoWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool RegisterEventClass(void) {
    if (s_eventClassRegistered)
        return true;
    WNDCLASSA windowClass = {CS_SAVEBITS | CS_OWNDC | CS_HREDRAW | CS_VREDRAW,
                             EventWindowProcedure,
                             0,
                             0,
                             nullptr,
                             LoadIconA(nullptr, IDI_APPLICATION),
                             LoadCursorA(nullptr, IDC_ARROW),
                             reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)),
                             nullptr,
                             "DSEVENTWINDOWCLASS"};
    s_eventClassRegistered = RegisterClassA(&windowClass) != 0;
    return s_eventClassRegistered;
}

bool RegisterVideoClass(void) {
    if (s_videoClassRegistered)
        return true;
    WNDCLASSA windowClass = {CS_SAVEBITS | CS_OWNDC | CS_HREDRAW | CS_VREDRAW,
                             VideoWindowProcedure,
                             0,
                             0,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             "DSVIDEOWINDOWCLASS"};
    s_videoClassRegistered = RegisterClassA(&windowClass) != 0;
    return s_videoClassRegistered;
}

// The four graph interfaces are set together by adopt and cleared together by detach, which is why
// a test of one stands for the others. The selection, markers and looping are kept apart from the
// graph and last from one load to the next.
class KvWinDirectShowPlayer final : public KvPlatformPlayer {
  public:
    // Makes a message-only window, which is never shown. The player's address travels in the
    // creation data, and the window procedure stores it with the window. On false the caller must
    // release the player.
    bool createEventWindow() {
        if (!RegisterEventClass())
            return false;
        m_eventWindow = CreateWindowExA(WS_EX_LEFT, "DSEVENTWINDOWCLASS", "EventWindow", 0, 0, 0, 2, 3, HWND_MESSAGE,
                                        nullptr, nullptr, this);
        if (m_eventWindow == nullptr)
            return false;
        // Without the display device nothing pumps the window's messages:
        // every pass of the wait does.
        if (g_noUi && g_screen != nullptr && g_screen->addRunloopAction(PumpEventWindow, this, m_pump))
            m_pumpScreen = g_screen;
        return true;
    }

    // The run-loop action goes first, while its context is still alive, and only if its screen is
    // still the current one. The graph is detached before the windows are destroyed because it
    // draws into one and posts to the other.
    ~KvWinDirectShowPlayer() override {
        if (m_pumpScreen != nullptr && m_pumpScreen == g_screen)
            m_pumpScreen->removeRunloopAction(m_pump);
        detach();
        if (m_eventWindow != nullptr)
            DestroyWindow(m_eventWindow);
        if (m_videoWindow != nullptr)
            DestroyWindow(m_videoWindow);
    }

    bool getNativeView(void *&r_view) override {
        r_view = m_videoWindow;
        return m_videoWindow != nullptr;
    }

    // The first call creates the window, and later calls keep it. A graph loaded before the window
    // existed is tied to it here; if that fails the window is destroyed again, so the next call
    // starts afresh.
    bool attach(void *parent) override {
        if (m_videoWindow == nullptr) {
            if (!RegisterVideoClass())
                return false;
            m_videoWindow = CreateWindowExA(WS_EX_LEFT, "DSVIDEOWINDOWCLASS", "VideoWindow",
                                            WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 1, 1,
                                            static_cast<HWND>(parent), nullptr, nullptr, this);
            if (m_videoWindow == nullptr)
                return false;
            // A graph of sound alone has no video to own.
            if (m_graph && (m_mediaFlags & kKvPlatformPlayerMediaTypeVideo) != 0 && !ownVideo(m_videoWindow)) {
                DestroyWindow(m_videoWindow);
                m_videoWindow = nullptr;
                return false;
            }
        }
        return true;
    }

    bool isPlaying() override { return m_state == kRunning; }

    // The rate is set before the graph runs, and a refused rate leaves the player as it was. After
    // a finished pass, play rewinds first.
    void start(double rate) override {
        if (m_seeking && SUCCEEDED(m_seeking->SetRate(rate)))
            play();
    }

    // Really a pause: the position is kept and the next start goes on from there.
    void stop() override { pause(false); }

    // Moves by whole frames. The position is turned into media time (100 ns units), shifted and
    // turned back into the current format. At 25 frames a second a frame lasts 400000 units, so a
    // count of -2 goes back 800000, or 80 ms. The duration is 0 when the survey found no video,
    // and the position then stays put.
    void step(int32_t count) override {
        if (!m_seeking)
            return;
        LONGLONG position = 0, media = 0, back = 0;
        // A null format stands for the graph's current time format.
        if (FAILED(m_seeking->GetCurrentPosition(&position)) ||
            FAILED(m_seeking->ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, position, nullptr)))
            return;
        media += LONGLONG(count) * m_frameDuration;
        if (FAILED(m_seeking->ConvertTimeFormat(&back, nullptr, media, &TIME_FORMAT_MEDIA_TIME)))
            return;
        m_seeking->SetPositions(&back, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }

    bool lockBitmap(const KvPlatformPlayerBitmapSize &, KvImageBitmap *&r_bitmap) override {
        r_bitmap = nullptr;
        return false;
    }
    void unlockBitmap(KvImageBitmap *) override {}

    // What value points to depends on the property: times are uint64_t, the rate is a double, the
    // volume a uint16_t and switches a uint8_t. For a location, value is the string reference
    // itself and not a pointer to one. Nothing is returned, so a failed load shows up only in the
    // invalid property.
    void setProperty(uint32_t property, uint32_t, void *value) override {
        switch (property) {
        case kKvPlatformPlayerPropertyURL:
        case kKvPlatformPlayerPropertyFilename: load(static_cast<KvStringRef>(value)); break;
        case kKvPlatformPlayerPropertyCurrentTime: seek(LONGLONG(Time(value))); break;
        case kKvPlatformPlayerPropertyStartTime:
            // Kept even with no graph loaded; applySelection then returns without doing anything.
            m_startTime = LONGLONG(Time(value));
            applySelection();
            break;
        case kKvPlatformPlayerPropertyFinishTime:
            m_finishTime = LONGLONG(Time(value));
            applySelection();
            break;
        case kKvPlatformPlayerPropertyPlayRate:
            if (m_seeking)
                m_seeking->SetRate(*static_cast<double *>(value));
            break;
        case kKvPlatformPlayerPropertyVolume: setVolume(*static_cast<uint16_t *>(value)); break;
        case kKvPlatformPlayerPropertyMarkers:
            setMarkers(*static_cast<const KvPlatformPlayerMarkerList *>(value));
            break;
        case kKvPlatformPlayerPropertyPlaySelection:
            m_playSelection = *static_cast<uint8_t *>(value) != 0;
            applySelection();
            break;
        case kKvPlatformPlayerPropertyLoop: m_looping = *static_cast<uint8_t *>(value) != 0; break;
        case kKvPlatformPlayerPropertyMirrored: setMirrored(*static_cast<uint8_t *>(value) != 0); break;
        default: break;
        }
    }

    // A query that fails, or that needs a graph when there is none, leaves r_value untouched, so
    // the caller should set a default beforehand.
    void getProperty(uint32_t property, uint32_t, void *r_value) override {
        switch (property) {
        case kKvPlatformPlayerPropertyInvalid: *static_cast<uint8_t *>(r_value) = m_loaded ? 0 : 1; break;
        case kKvPlatformPlayerPropertyOffscreen: *static_cast<uint8_t *>(r_value) = 0; break;
        case kKvPlatformPlayerPropertyMovieRect: movieRect(*static_cast<KvRectangle *>(r_value)); break;
        case kKvPlatformPlayerPropertyMediaTypes: *static_cast<uint32_t *>(r_value) = m_mediaFlags; break;
        case kKvPlatformPlayerPropertyDuration: {
            LONGLONG duration = 0;
            if (m_seeking && SUCCEEDED(m_seeking->GetDuration(&duration)))
                Time(r_value) = uint64_t(duration);
            break;
        }
        case kKvPlatformPlayerPropertyTimeScale: {
            LONGLONG unit = 0;
            // Asks how many 100 ns units one unit of the current format lasts. A format of
            // milliseconds gives 10000 and so a scale of 1000; a format of 100 ns units gives 1
            // and 10000000. The test for a positive unit keeps the division from being by zero.
            if (m_seeking && SUCCEEDED(m_seeking->ConvertTimeFormat(&unit, &TIME_FORMAT_MEDIA_TIME, 1, nullptr)) &&
                unit > 0)
                Time(r_value) = uint64_t(10000000 / unit);
            break;
        }
        case kKvPlatformPlayerPropertyCurrentTime: {
            LONGLONG position = 0;
            if (m_seeking && SUCCEEDED(m_seeking->GetCurrentPosition(&position)))
                Time(r_value) = uint64_t(position);
            break;
        }
        case kKvPlatformPlayerPropertyStartTime: Time(r_value) = uint64_t(m_startTime); break;
        case kKvPlatformPlayerPropertyFinishTime: Time(r_value) = uint64_t(m_finishTime); break;
        case kKvPlatformPlayerPropertyPlayRate:
            if (m_seeking)
                m_seeking->GetRate(static_cast<double *>(r_value));
            break;
        case kKvPlatformPlayerPropertyVolume: volume(*static_cast<uint16_t *>(r_value)); break;
        case kKvPlatformPlayerPropertyLoadedTime: {
            // Only the end of the available range is reported.
            LONGLONG earliest = 0, latest = 0;
            if (m_seeking && SUCCEEDED(m_seeking->GetAvailable(&earliest, &latest)))
                Time(r_value) = uint64_t(latest);
            break;
        }
        case kKvPlatformPlayerPropertyPlaySelection: *static_cast<uint8_t *>(r_value) = m_playSelection ? 1 : 0; break;
        case kKvPlatformPlayerPropertyLoop: *static_cast<uint8_t *>(r_value) = m_looping ? 1 : 0; break;
        case kKvPlatformPlayerPropertyMirrored: *static_cast<uint8_t *>(r_value) = m_mirrored ? 1 : 0; break;
        default: break;
        }
    }

    void countTracks(uint32_t &r_count) override { r_count = 0; }
    bool findTrackWithId(uint32_t, uint32_t &) override { return false; }
    void setTrackProperty(uint32_t, uint32_t, uint32_t, void *) override {}
    void getTrackProperty(uint32_t, uint32_t, uint32_t, void *) override {}

    // --- the event window ---

    void tick() {
        if (m_state != kRunning || !m_seeking)
            return;
        LONGLONG now = 0;
        if (FAILED(m_seeking->GetCurrentPosition(&now)))
            return;
        if (!m_markers.empty()) {
            // After a jump back, the markers that now lie ahead count as unreported, so they are
            // announced again when playback reaches them.
            while (m_lastMarker >= 0 && LONGLONG(m_markers[size_t(m_lastMarker)]) > now)
                m_lastMarker--;
            int32_t reached = 0;
            while (size_t(reached) < m_markers.size() && LONGLONG(m_markers[size_t(reached)]) <= now)
                reached++;
            // With markers 100, 200 and 300, the time at 250 and nothing reported yet, reached is
            // 2 and only marker 200 is sent. Markers passed between two ticks are thus folded into
            // the last one.
            if (reached - 1 > m_lastMarker) {
                m_lastMarker = reached - 1;
                KvPlatformCallbackSendPlayerMarkerChanged(this, m_markers[size_t(m_lastMarker)]);
            }
        }
        KvPlatformCallbackSendPlayerCurrentTimeChanged(this);
    }

    void pumpEvents() {
        if (!m_events)
            return;
        // The finished notice can lead to the player being released by its owner; this reference
        // keeps the object alive until the loop is done.
        retain();
        LONG code = 0;
        LONG_PTR first = 0, second = 0;
        // A timeout of 0 empties the queue without waiting. m_events is tested again on each pass
        // because a handler may have unloaded the graph.
        while (m_events && SUCCEEDED(m_events->GetEvent(&code, &first, &second, 0))) {
            if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
                // Set before play, which rewinds only from the stopped state; a loop would
                // otherwise run on from the end.
                m_state = kStopped;
                if (m_looping) {
                    play();
                } else {
                    // Pausing with atEnd true leaves the graph paused but keeps the state stopped,
                    // so the next start begins a new pass.
                    pause(true);
                    KvPlatformCallbackSendPlayerFinished(this);
                }
            }
            // Events can carry allocated parameters, so each one fetched has to be handed back.
            if (m_events)
                m_events->FreeEventParams(code, first, second);
        }
        release();
    }

    // Keeps the video filling the player's window; a graph of sound alone is skipped.
    void resized(LONG width, LONG height) {
        ComRef<IVideoWindow> video;
        if ((m_mediaFlags & kKvPlatformPlayerMediaTypeVideo) != 0 &&
            SUCCEEDED(Query(m_graph.p, IID_IVideoWindow, video)))
            video->SetWindowPosition(0, 0, width, height);
    }

  private:
    enum : int32_t { kStopped = 0, kPaused = 1, kRunning = 2 };

    static void PumpEventWindow(void *context) {
        auto *player = static_cast<KvWinDirectShowPlayer *>(context);
        // Pausing waits on the screen, and that wait runs the run-loop actions again. Without this
        // test a message handled here could start a second pump inside the first.
        if (player->m_pumping)
            return;
        player->m_pumping = true;
        player->retain();
        MSG message;
        while (player->m_eventWindow != nullptr && PeekMessageA(&message, player->m_eventWindow, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        // Cleared before release, since the release may destroy the player.
        player->m_pumping = false;
        player->release();
    }

    // Gives the uint64_t behind a property pointer, for reading as well as writing.
    static uint64_t &Time(void *storage) { return *static_cast<uint64_t *>(storage); }

    // --- loading ---

    void load(KvStringRef location) {
        detach();
        std::u16string path;
        if (location == nullptr || !KvWinWideOf(location, path))
            path.clear();
        m_loaded = buildGraph(path);
        // A graph that cannot be shown is gone: the load failed.
        if (m_loaded && !showGraph()) {
            detach();
            m_loaded = false;
        }
    }

    // Works on a local graph, and only adopt changes the members, so a failure on the way is
    // undone by releasing the locals.
    bool buildGraph(const std::u16string &path) {
        ComRef<IGraphBuilder> graph;
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.out())))
            return false;
        BSTR name = SysAllocString(path.c_str());
        if (name == nullptr)
            return false;
        ComRef<IBaseFilter> source;
        bool built = addSource(graph.p, name, source) && addRendererAndRender(graph.p, source.p);
        // Reached whether or not the build worked, so the string is freed in both cases.
        SysFreeString(name);
        if (!built)
            return false;
        return adopt(graph);
    }

    // Tries the ASF reader first; if any of its steps fails, the graph picks a source filter for
    // the path itself.
    static bool addSource(IGraphBuilder *graph, BSTR path, ComRef<IBaseFilter> &r_source) {
        ComRef<IFileSourceFilter> reader;
        if (SUCCEEDED(CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_ALL, IID_IFileSourceFilter, reader.out())) &&
            SUCCEEDED(reader->Load(path, nullptr)) && SUCCEEDED(Query(reader.p, IID_IBaseFilter, r_source)) &&
            SUCCEEDED(graph->AddFilter(r_source.p, u"KvWin32DSASFReaderFilter")))
            return true;
        // The query may already have filled r_source when AddFilter failed. It must be empty
        // before its raw pointer is passed below, or that reference would be lost.
        r_source.reset();
        return SUCCEEDED(graph->AddSourceFilter(path, u"KvWin32DSSourceFilter", &r_source.p));
    }

    // The mixing renderer is optional: if it cannot be created, the graph chooses renderers
    // itself. Once created, it has to be set up and added, or the load fails.
    static bool addRendererAndRender(IGraphBuilder *graph, IBaseFilter *source) {
        ComRef<IBaseFilter> renderer;
        if (SUCCEEDED(
                CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_ALL, IID_IBaseFilter, renderer.out()))) {
            ComRef<IVMRFilterConfig9> config;
            // The stream count has to be set before anything is connected. Setting it puts the
            // renderer into mixing mode, which provides the mixer control that setMirrored uses.
            // The filter joins the graph before rendering so that Render can connect to it.
            if (FAILED(Query(renderer.p, IID_IVMRFilterConfig9, config)) || FAILED(config->SetNumberOfStreams(1)) ||
                FAILED(graph->AddFilter(renderer.p, u"KvWin32DSVMR9Filter")))
                return false;
        }
        if (!renderOutputs(graph, source))
            return false;
        return !renderer || settleRenderer(graph, renderer.p);
    }

    // Renders each output pin of the source and ignores its inputs. One output that cannot be
    // rendered fails the whole load.
    static bool renderOutputs(IGraphBuilder *graph, IBaseFilter *source) {
        ComRef<IEnumPins> pins;
        if (FAILED(source->EnumPins(&pins.p)))
            return false;
        IPin *pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            bool ok = SUCCEEDED(pin->QueryDirection(&direction)) &&
                      (direction != PINDIR_OUTPUT || SUCCEEDED(graph->Render(pin)));
            pin->Release();
            if (!ok)
                return false;
        }
        return true;
    }

    // The renderer's input moved to ARGB32, or the renderer removed when
    // nothing reached it (sound only).
    static bool settleRenderer(IGraphBuilder *graph, IBaseFilter *renderer) {
        ComRef<IPin> input;
        {
            ComRef<IEnumPins> pins;
            if (FAILED(renderer->EnumPins(&pins.p)) || pins->Next(1, &input.p, nullptr) != S_OK)
                return false;
        }
        ComRef<IPin> upstream;
        // No connection means no video arrived. The unused renderer is taken out so that it plays
        // no part in a graph of sound alone.
        if (FAILED(input->ConnectedTo(&upstream.p)))
            return SUCCEEDED(graph->RemoveFilter(renderer));
        AM_MEDIA_TYPE current{};
        if (SUCCEEDED(input->ConnectionMediaType(&current))) {
            // Compared before the type is freed, as FreeMediaType releases the type's format
            // block.
            bool argb = current.subtype == MEDIASUBTYPE_ARGB32;
            FreeMediaType(current);
            if (!argb)
                reconnectAsArgb(graph, input.p, upstream.p);
        }
        return true;
    }

    // Looks through the types the upstream pin offers and reconnects with the first ARGB32 one.
    // This is an attempt only: settleRenderer succeeds even when no such type is offered.
    static void reconnectAsArgb(IGraphBuilder *graph, IPin *input, IPin *upstream) {
        ComRef<IEnumMediaTypes> types;
        ComRef<IFilterGraph2> graph2;
        if (FAILED(upstream->EnumMediaTypes(&types.p)) || FAILED(Query(graph, IID_IFilterGraph2, graph2)))
            return;
        AM_MEDIA_TYPE *type = nullptr;
        while (types->Next(1, &type, nullptr) == S_OK) {
            bool argb = type->subtype == MEDIASUBTYPE_ARGB32;
            if (argb)
                graph2->ReconnectEx(input, type);
            // Each type the enumerator hands out belongs to the caller, so it is deleted whether
            // or not it was used.
            DeleteMediaType(type);
            if (argb)
                return;
        }
    }

    bool adopt(ComRef<IGraphBuilder> &graph) {
        ComRef<IMediaEventEx> events;
        ComRef<IMediaControl> control;
        ComRef<IMediaSeeking> seeking;
        // All interfaces are fetched before any member changes, so a graph lacking one of them is
        // refused with the player's state intact.
        if (FAILED(Query(graph.p, IID_IMediaEventEx, events)) || FAILED(Query(graph.p, IID_IMediaControl, control)) ||
            FAILED(Query(graph.p, IID_IMediaSeeking, seeking)))
            return false;
        int64_t frameDuration = 0;
        uint32_t flags = survey(graph.p, frameDuration);
        if (m_graph) {
            m_control->Stop();
            ComRef<IVideoWindow> video;
            if (SUCCEEDED(Query(m_graph.p, IID_IVideoWindow, video))) {
                video->put_Visible(OAFALSE);
                video->put_Owner(0);
            }
        }
        // The swaps move the new references into the members and leave the old ones in the locals
        // and the caller's graph, which release them on scope exit.
        std::swap(m_graph.p, graph.p);
        std::swap(m_events.p, events.p);
        std::swap(m_control.p, control.p);
        std::swap(m_seeking.p, seeking.p);
        m_mediaFlags = flags;
        m_frameDuration = frameDuration;
        return true;
    }

    // What the renderers (the filters with no connected output) take.
    static uint32_t survey(IGraphBuilder *graph, int64_t &r_frameDuration) {
        // Bits gather over all renderers, so a film with sound ends up with both the audio and the
        // video flag.
        uint32_t flags = 0;
        ComRef<IEnumFilters> filters;
        if (FAILED(graph->EnumFilters(&filters.p)))
            return 0;
        IBaseFilter *filter = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            // The connected inputs are kept until all pins have been seen, since a connected
            // output may come after them. A decoder with a connected input and output is passed
            // over; an audio renderer with only an input is surveyed.
            std::vector<IPin *> inputs;
            bool feeds = false;
            ComRef<IEnumPins> pins;
            if (SUCCEEDED(filter->EnumPins(&pins.p))) {
                IPin *pin = nullptr;
                while (pins->Next(1, &pin, nullptr) == S_OK) {
                    PIN_DIRECTION direction = PINDIR_INPUT;
                    ComRef<IPin> peer;
                    bool connected = SUCCEEDED(pin->ConnectedTo(&peer.p));
                    pin->QueryDirection(&direction);
                    if (direction == PINDIR_OUTPUT && connected)
                        feeds = true;
                    if (direction == PINDIR_INPUT && connected)
                        inputs.push_back(pin);
                    else
                        pin->Release();
                }
            }
            for (IPin *pin : inputs) {
                if (!feeds)
                    flags |= surveyPin(pin, r_frameDuration);
                pin->Release();
            }
            filter->Release();
        }
        return flags;
    }

    // Reads the type agreed on the connection and gives its media flag. For video, the average
    // frame time is stored as well, in 100 ns units; 25 frames a second give 400000.
    static uint32_t surveyPin(IPin *pin, int64_t &r_frameDuration) {
        AM_MEDIA_TYPE type{};
        if (FAILED(pin->ConnectionMediaType(&type)))
            return 0;
        uint32_t flags = 0;
        if (type.majortype == MEDIATYPE_Audio)
            flags |= kKvPlatformPlayerMediaTypeAudio;
        if (type.majortype == MEDIATYPE_Video) {
            flags |= kKvPlatformPlayerMediaTypeVideo;
            // The size test makes sure the whole header is there before the field is read. The
            // format block is plain bytes, so the 8-byte value is copied out rather than read
            // through a cast. Other format types leave the duration as it was.
            if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat)
                memcpy(&r_frameDuration, type.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 8);
            else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2) && type.pbFormat)
                memcpy(&r_frameDuration, type.pbFormat + offsetof(VIDEOINFOHEADER2, AvgTimePerFrame), 8);
        }
        FreeMediaType(type);
        return flags;
    }

    // The order matters: the video gets its owner before it is made visible, or it could appear as
    // a window of its own. Input over the video and graph events are both sent to the event
    // window. The final pause readies the first frame.
    bool showGraph() {
        bool video = (m_mediaFlags & kKvPlatformPlayerMediaTypeVideo) != 0;
        if (video && !ownVideo(m_videoWindow))
            return false;
        ComRef<IVideoWindow> window;
        if (video && FAILED(Query(m_graph.p, IID_IVideoWindow, window)))
            return false;
        if (video && FAILED(window->put_MessageDrain(OAHWND(m_eventWindow))))
            return false;
        // The player's address comes back as lParam with each event message, and
        // EventWindowProcedure compares it with the player stored for that window.
        if (FAILED(m_events->SetNotifyWindow(OAHWND(m_eventWindow), kGraphEventMessage, LONG_PTR(this))))
            return false;
        if (video && FAILED(window->put_Visible(OATRUE)))
            return false;
        return pause(false);
    }

    // Makes the video a child of the given window and stretches it over the client area. A null
    // window clears the owner and still succeeds, so a file can be loaded before attach has made
    // the window.
    bool ownVideo(HWND window) {
        ComRef<IVideoWindow> video;
        if (FAILED(Query(m_graph.p, IID_IVideoWindow, video)) || FAILED(video->put_Owner(OAHWND(window))) ||
            FAILED(video->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS))))
            return false;
        RECT client{};
        // The client rectangle starts at 0,0, so right and bottom are the width and height.
        if (window != nullptr && GetClientRect(window, &client))
            return SUCCEEDED(video->SetWindowPosition(0, 0, client.right, client.bottom));
        return true;
    }

    // Ends event messages first, then frees the video from its owner while the graph still exists,
    // and only then releases the interfaces. The video window must not keep an owner past this
    // point, as that window may be destroyed next. With no graph it just resets the state.
    void detach() {
        if (m_graph) {
            m_events->SetNotifyWindow(0, 0, 0);
            ComRef<IVideoWindow> video;
            if (SUCCEEDED(Query(m_graph.p, IID_IVideoWindow, video))) {
                if ((m_mediaFlags & kKvPlatformPlayerMediaTypeVideo) != 0)
                    video->put_MessageDrain(0);
                video->put_Owner(0);
                video->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS));
            }
        }
        if (m_eventWindow != nullptr)
            stopTimer();
        m_graph.reset();
        m_events.reset();
        m_control.reset();
        m_seeking.reset();
        // A timer message still in the queue finds the state stopped and does nothing; a late
        // event message finds m_events empty.
        m_state = kStopped;
        m_mediaFlags = 0;
        m_frameDuration = 0;
    }

    // --- playing ---

    bool play() {
        if (!m_control)
            return false;
        if (m_state == kStopped) {
            LONGLONG from = m_playSelection && m_startTime < m_finishTime ? m_startTime : 0;
            seek(from);
        }
        HRESULT run = m_control->Run();
        // S_FALSE means the graph is still on its way to running, which counts as success.
        if (run != S_OK && run != S_FALSE)
            return false;
        startTimer();
        m_state = kRunning;
        return true;
    }

    // Pauses and waits until the graph has really got there. With atEnd the state becomes stopped,
    // which makes the next play rewind. A timeout returns early and leaves both the timer and the
    // state unchanged.
    bool pause(bool atEnd) {
        if (!m_control)
            return false;
        HRESULT paused = m_control->Pause();
        if (paused == S_FALSE) {
            OAFilterState state = 0;
            DWORD began = GetTickCount();
            do {
                // The unsigned difference stays right when the tick count wraps round to 0.
                if (GetTickCount() - began >= kPauseLimitMs)
                    return false;
                // The wait lets the engine go on working during a slow change of state. It can run
                // the run-loop actions, hence the m_pumping guard.
                if (g_screen != nullptr)
                    g_screen->wait(0.01, false, true);
                paused = m_control->GetState(10, &state);
            } while (paused == VFW_S_STATE_INTERMEDIATE);
        }
        if (paused == E_FAIL)
            return false;
        stopTimer();
        m_state = atEnd ? kStopped : kPaused;
        return true;
    }

    // Without the display device the wait sleeps through window timers: a
    // media timer of the same period wakes it for each tick.
    void startTimer() {
        SetTimer(m_eventWindow, kTickTimer, kTickMilliseconds, nullptr);
        // Setting a window timer with the same number only restarts it, but a second media timer
        // would run beside the first; the test for 0 prevents that.
        if (m_pumpScreen != nullptr && m_wakeTimer == 0)
            m_wakeTimer = timeSetEvent(kTickMilliseconds, 0, WakeWait, 0, TIME_PERIODIC);
    }

    void stopTimer() {
        KillTimer(m_eventWindow, kTickTimer);
        if (m_wakeTimer != 0)
            timeKillEvent(m_wakeTimer);
        m_wakeTimer = 0;
    }

    // The media timer calls this on a thread of its own, so it touches no player and only wakes
    // the wait.
    static void WakeWait(UINT, UINT, uintptr_t, uintptr_t, uintptr_t) { KvNotifyWakeUp(); }

    // When not running it pauses again, which brings up the frame at the new position. That also
    // turns a stopped state into a paused one, so a start after a seek goes on from there instead
    // of rewinding.
    void seek(LONGLONG time) {
        if (m_seeking &&
            SUCCEEDED(
                m_seeking->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)) &&
            m_state != kRunning)
            pause(false);
    }

    // Sets where playback stops, and moves the position only if it lies before the start of the
    // selection. Without a usable selection the stop is the end of the media.
    void applySelection() {
        if (!m_seeking)
            return;
        LONGLONG now = 0, duration = 0;
        if (FAILED(m_seeking->GetCurrentPosition(&now)) || FAILED(m_seeking->GetDuration(&duration)))
            return;
        LONGLONG stop = duration;
        bool haveStart = false;
        LONGLONG start = 0;
        if (m_playSelection) {
            // The selection is cut to the media's length: with a duration of 1000, 200 to 5000
            // becomes 200 to 1000. A start of 700 with a finish of 300 shrinks to 300 to 300,
            // which is empty and counts as no selection.
            LONGLONG end = std::min(duration, m_finishTime);
            LONGLONG begin = std::min(end, m_startTime);
            if (begin != end) {
                start = begin;
                stop = end;
                haveStart = true;
            }
        }
        DWORD startHow = haveStart && now < start ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning;
        m_seeking->SetPositions(&start, startHow, &stop, AM_SEEKING_AbsolutePositioning);
        if (m_state != kRunning)
            pause(m_state == kStopped);
    }

    // --- loudness, markers, mirroring, size ---

    void setVolume(uint16_t loudness) {
        ComRef<IBasicAudio> audio;
        if (FAILED(Query(m_graph.p, IID_IBasicAudio, audio)))
            return;
        // Loudness 1 to 99 maps evenly onto the decibel range: 50 gives 3500 - 7000 = -3500.
        // Values of 100 and more give 0, full volume.
        LONG level = loudness == 0 ? kQuietest : loudness >= 100 ? 0 : LONG(loudness) * 70 - 7000;
        audio->put_Volume(level);
    }

    void volume(uint16_t &r_loudness) {
        ComRef<IBasicAudio> audio;
        LONG level = 0;
        if (FAILED(Query(m_graph.p, IID_IBasicAudio, audio)) || FAILED(audio->get_Volume(&level)))
            return;
        // The reverse of setVolume: -3500 gives 3500 * 100 / 7000 = 50. Levels below -7000 are
        // clamped to 0. With no graph or no sound the caller's value stays as it is.
        r_loudness = uint16_t(std::clamp<LONG>((level - kQuietest) * 100 / -kQuietest, 0, 100));
    }

    // Copies into a local list first, so running out of memory keeps the old markers and the place
    // in them. After a change nothing counts as reported, and the next tick announces the latest
    // marker already passed.
    void setMarkers(const KvPlatformPlayerMarkerList &list) {
        std::vector<uint64_t> copied;
        try {
            copied.assign(list.times, list.times + list.count);
        } catch (const std::bad_alloc &) {
            return;
        }
        m_markers.swap(copied);
        m_lastMarker = -1;
    }

    // Does nothing without a graph, and the flag then stays unchanged.
    void setMirrored(bool mirrored) {
        if (mirrored == m_mirrored || !m_graph)
            return;
        ComRef<IBaseFilter> renderer;
        ComRef<IVMRMixerControl9> mixer;
        // The name must match the one given in addRendererAndRender. In a graph of sound alone
        // that filter was removed, so the search fails and only the flag changes.
        if (SUCCEEDED(static_cast<IGraphBuilder *>(m_graph.p)->FindFilterByName(u"KvWin32DSVMR9Filter", &renderer.p)) &&
            SUCCEEDED(Query(renderer.p, IID_IVMRMixerControl9, mixer))) {
            // The fields are left, top, right and bottom in parts of the output. Left 1 with right
            // 0 runs the picture from right to left, which mirrors it.
            VMR9NormalizedRect rect = mirrored ? VMR9NormalizedRect{1, 0, 0, 1} : VMR9NormalizedRect{0, 0, 1, 1};
            mixer->SetOutputRect(0, &rect);
        }
        // A still picture is not redrawn by the new rectangle alone, so the position is set to
        // where it already is and the graph paused again.
        if (m_state != kRunning && m_seeking) {
            LONGLONG now = 0;
            if (SUCCEEDED(m_seeking->GetCurrentPosition(&now)) &&
                SUCCEEDED(
                    m_seeking->SetPositions(&now, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)) &&
                m_state != kRunning)
                pause(false);
        }
        m_mirrored = mirrored;
    }

    // Sound alone gives an empty rectangle. If the size cannot be read, r_rect is left alone;
    // otherwise each side is clamped to 65535, the most a uint16_t holds.
    void movieRect(KvRectangle &r_rect) {
        if ((m_mediaFlags & kKvPlatformPlayerMediaTypeAudio) != 0 &&
            (m_mediaFlags & kKvPlatformPlayerMediaTypeVideo) == 0) {
            r_rect = KvRectangle{0, 0, 0, 0};
            return;
        }
        ComRef<IBasicVideo> video;
        LONG width = 0, height = 0;
        if (FAILED(Query(m_graph.p, IID_IBasicVideo, video)) || FAILED(video->get_VideoWidth(&width)) ||
            FAILED(video->get_VideoHeight(&height)))
            return;
        r_rect = KvRectangle{0, 0, uint16_t(std::clamp<LONG>(width, 0, 65535)),
                             uint16_t(std::clamp<LONG>(height, 0, 65535))};
    }

    int32_t m_state = kStopped;
    bool m_loaded = false;
    HWND m_videoWindow = nullptr;
    HWND m_eventWindow = nullptr;
    uint32_t m_mediaFlags = 0;
    // In 100 ns units, taken from the video format; 0 means unknown, and step then goes nowhere.
    int64_t m_frameDuration = 0;
    bool m_playSelection = false;
    // Start and finish are in the graph's time format and stored as given; applySelection cuts
    // them to the media's length each time.
    LONGLONG m_startTime = 0;
    LONGLONG m_finishTime = 0;
    std::vector<uint64_t> m_markers;
    // Index in m_markers of the last marker reported, or -1 for none.
    int32_t m_lastMarker = -1;
    bool m_looping = false;
    bool m_mirrored = false;
    ComRef<IGraphBuilder> m_graph;
    ComRef<IMediaEventEx> m_events;
    ComRef<IMediaControl> m_control;
    ComRef<IMediaSeeking> m_seeking;
    // Set only when the run-loop action was added, so a null here also means that no media timer
    // is needed.
    KvScreen *m_pumpScreen = nullptr;
    KvRunloopAction *m_pump = nullptr;
    UINT m_wakeTimer = 0;
    bool m_pumping = false;
};

// Gives null until WM_CREATE has stored the player. Windows sends some messages before that one,
// so callers test the result.
KvWinDirectShowPlayer *PlayerOf(HWND window) {
    return reinterpret_cast<KvWinDirectShowPlayer *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Stores the player on creation and passes ticks and graph events to it. Messages go on to the
// default procedure afterwards, handled here or not.
LRESULT EventWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<intptr_t>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams));
    else if (message == WM_TIMER && wParam == kTickTimer && PlayerOf(window) != nullptr)
        PlayerOf(window)->tick();
    else if (message == kGraphEventMessage && lParam != 0 &&
             reinterpret_cast<KvWinDirectShowPlayer *>(lParam) == PlayerOf(window))
        // Only the window's own player: any process may post to a window.
        PlayerOf(window)->pumpEvents();
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT VideoWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<intptr_t>(reinterpret_cast<CREATESTRUCTA *>(lParam)->lpCreateParams));
    else if (message == WM_SIZE && PlayerOf(window) != nullptr)
        PlayerOf(window)->resized(LONG(lParam & 0xFFFF), LONG((lParam >> 16) & 0xFFFF));
    return DefWindowProcA(window, message, wParam, lParam);
}

bool CreatePlayer(bool, KvPlatformPlayerRef &r_player) {
    r_player = KvWinCreateDirectShowPlayer();
    return r_player != nullptr;
}

} // namespace

// Gives null if memory or the event window is missing. In the second case release drops the new
// player, whose destructor copes with windows that were never made.
KvPlatformPlayer *KvWinCreateDirectShowPlayer(void) {
    auto *player = new (std::nothrow) KvWinDirectShowPlayer();
    if (player == nullptr)
        return nullptr;
    if (!player->createEventWindow()) {
        player->release();
        return nullptr;
    }
    return player;
}

void KvWinInitializePlayer(void) {
    KvPlatformInstallPlayerFactory(CreatePlayer);
    // A graph's event wakes the wait, whose pass then pumps the event window.
    KvStandinSetGraphEventListener(KvNotifyWakeUp);
}

// Undoes KvWinInitializePlayer in reverse order: graph events stop waking the engine before the
// factory is withdrawn.
void KvWinFinalizePlayer(void) {
    KvStandinSetGraphEventListener(nullptr);
    KvPlatformInstallPlayerFactory(nullptr);
}
