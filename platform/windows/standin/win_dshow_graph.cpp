// The stand-in filter graph: its filters and their connections, and the
// play of its source's movie on the shared media clock. The position is
// the one at the anchor time plus the time since, times the rate, held to
// the stop position; a thread of the graph waits for the stop position
// while it runs and then queues EC_COMPLETE and posts the notify message.
// Each run at the normal rate writes the sound from the position to the
// stop to the capture folder, at the graph's volume.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "platform/shared/media/media_clock.h"
#include "platform/shared/media/media_pcm_playback.h"
#include "platform/windows/standin/win_dshow_internal.h"

namespace {

// Positions, durations and stops are counted in units of 100 ns, so 1.5 seconds is 15000000.
constexpr double kUnitsPerSecond = 1e7;

// How many GetState calls report an unfinished transition after a Pause. Zero makes Pause complete
// at once.
std::atomic<int> s_pauseTransitions{0};
// Atomic because the watcher's thread reads it while another thread may set it.
std::atomic<void (*)(void)> s_eventListener{nullptr};

class FilterGraph;
// The graphs alive, for the tests' look at their video windows.
std::vector<FilterGraph *> s_graphs;

struct GraphEvent {
    LONG code;
    LONG_PTR first, second;
};

// Walks a snapshot of the graph's filters, with a reference on each. Filters added or removed
// later don't disturb it, and a removed one stays alive until the enumerator goes.
class FilterEnumerator final : public IEnumFilters {
  public:
    explicit FilterEnumerator(std::vector<IBaseFilter *> filters) : m_filters(std::move(filters)) {
        for (IBaseFilter *filter : m_filters)
            filter->AddRef();
    }
    ~FilterEnumerator() {
        for (IBaseFilter *filter : m_filters)
            filter->Release();
    }
    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override {
        if (!(interfaceId == IID_IUnknown) && !(interfaceId == IID_IEnumFilters)) {
            *r_object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *r_object = this;
        return S_OK;
    }
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override {
        DWORD left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    // Each filter handed out carries a reference for the caller. Fewer filters than asked for
    // gives S_FALSE, with the true number in r_fetched.
    HRESULT Next(ULONG count, IBaseFilter **r_filters, ULONG *r_fetched) override {
        ULONG fetched = 0;
        while (fetched < count && m_next < m_filters.size()) {
            r_filters[fetched] = m_filters[m_next++];
            r_filters[fetched++]->AddRef();
        }
        if (r_fetched != nullptr)
            *r_fetched = fetched;
        return fetched == count ? S_OK : HRESULT(S_FALSE);
    }

  private:
    std::vector<IBaseFilter *> m_filters;
    size_t m_next = 0;
    DWORD m_references = 1;
};

// One object behind all the graph's interfaces, with one reference count. The watcher is given its
// due time by value, so it needs none of the position, anchor or rate fields; what it does share
// with the callers is guarded by m_lock.
class FilterGraph final : public IFilterGraph2,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaSeeking,
                          public IBasicVideo,
                          public IBasicAudio,
                          public IVideoWindow {
  public:
    // Registers the graph so that the lookups at the end can find it. The list has no lock, so
    // graphs are to be created, searched and destroyed on one thread.
    FilterGraph() : m_renderer(Tick, this) { s_graphs.push_back(this); }
    ~FilterGraph() {
        s_graphs.erase(std::find(s_graphs.begin(), s_graphs.end(), this));
        // The watcher must be joined before anything is taken apart, since its thread uses the
        // lock, the event queue and the notify settings of this object.
        stopWatcher();
        m_playback.stop();
        for (Entry &entry : m_filters) {
            for (auto &pin : entry.filter->pins())
                pin->disconnect();
            // A filter may outlive the graph if someone else holds a reference, so its plain back
            // pointer has to be cleared before the graph lets go.
            entry.filter->graph = nullptr;
            entry.filter->Release();
        }
    }

    HRESULT QueryInterface(const GUID &interfaceId, LPVOID *r_object) override {
        if (r_object == nullptr)
            return E_POINTER;
        void *found = nullptr;
        // IUnknown is reached by way of IFilterGraph2, as the other bases have one too. Always
        // giving the same pointer is what lets callers compare objects for identity.
        if (interfaceId == IID_IUnknown || interfaceId == IID_IGraphBuilder || interfaceId == IID_IFilterGraph2)
            found = static_cast<IFilterGraph2 *>(this);
        else if (interfaceId == IID_IMediaControl)
            found = static_cast<IMediaControl *>(this);
        else if (interfaceId == IID_IMediaEventEx)
            found = static_cast<IMediaEventEx *>(this);
        else if (interfaceId == IID_IMediaSeeking)
            found = static_cast<IMediaSeeking *>(this);
        else if (interfaceId == IID_IBasicVideo)
            found = static_cast<IBasicVideo *>(this);
        else if (interfaceId == IID_IBasicAudio)
            found = static_cast<IBasicAudio *>(this);
        else if (interfaceId == IID_IVideoWindow)
            found = static_cast<IVideoWindow *>(this);
        *r_object = found;
        if (found == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override {
        DWORD left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    // --- building ---

    HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) override {
        KvDsFilter *own = KvDsFilterOf(filter);
        if (own == nullptr)
            return E_POINTER;
        // A filter belongs to one graph at a time; it has to be removed from the old one before it
        // can be added here.
        if (own->graph != nullptr)
            return E_INVALIDARG;
        // Names must be unique within the graph, except that a null or empty name may be used by
        // several filters.
        std::u16string wanted = name != nullptr ? name : u"";
        for (const Entry &entry : m_filters)
            if (!wanted.empty() && entry.name == wanted)
                return E_INVALIDARG;
        own->AddRef();
        // The graph holds a reference on the filter, but the filter's pointer back takes none.
        // Counting both ways would keep the two alive forever.
        own->graph = static_cast<IFilterGraph2 *>(this);
        m_filters.push_back(Entry{own, wanted});
        return S_OK;
    }

    HRESULT RemoveFilter(IBaseFilter *filter) override {
        KvDsFilter *own = KvDsFilterOf(filter);
        auto found = std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry &e) { return e.filter == own; });
        if (own == nullptr || found == m_filters.end())
            return VFW_E_NOT_FOUND;
        // While paused or running, a filter with a connected pin can't leave. One without
        // connections may be removed in any state.
        if (m_state != State_Stopped && connected(*own))
            return VFW_E_WRONG_STATE;
        for (auto &pin : own->pins())
            pin->disconnect();
        // Cleared before the release below, which may delete the filter.
        own->graph = nullptr;
        m_filters.erase(found);
        own->Release();
        return S_OK;
    }

    HRESULT EnumFilters(IEnumFilters **r_filters) override {
        if (r_filters == nullptr)
            return E_POINTER;
        std::vector<IBaseFilter *> filters;
        for (const Entry &entry : m_filters)
            filters.push_back(entry.filter);
        *r_filters = new (std::nothrow) FilterEnumerator(std::move(filters));
        return *r_filters != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **r_filter) override {
        if (r_filter == nullptr || name == nullptr)
            return E_POINTER;
        *r_filter = nullptr;
        for (const Entry &entry : m_filters)
            if (entry.name == name) {
                *r_filter = entry.filter;
                entry.filter->AddRef();
                return S_OK;
            }
        return VFW_E_NOT_FOUND;
    }

    HRESULT Render(IPin *output) override {
        auto *pin = dynamic_cast<KvDsPin *>(output);
        if (pin == nullptr)
            return E_POINTER;
        if (pin->direction() != PINDIR_OUTPUT || pin->owner().graph != static_cast<IFilterGraph2 *>(this))
            return E_INVALIDARG;
        if (pin->peer() != nullptr)
            return VFW_E_ALREADY_CONNECTED;
        if (pin->offered().empty())
            return VFW_E_CANNOT_RENDER;
        // A free input on a renderer already in the graph is preferred, in the order the filters
        // were added. Adding the Video Mixing Renderer before rendering is therefore enough to
        // have it used in place of the default one.
        KvDsFilterKind wanted =
            pin->media() == KvDsMedia::Video ? KvDsFilterKind::VideoRenderer : KvDsFilterKind::AudioRenderer;
        for (const Entry &entry : m_filters)
            if (entry.filter->kind() == wanted)
                for (auto &input : entry.filter->pins())
                    if (input->direction() == PINDIR_INPUT && input->peer() == nullptr) {
                        pin->connect(*input, pin->offered().front());
                        return S_OK;
                    }
        KvDsFilter *renderer = KvDsCreateDefaultRenderer(pin->media());
        if (renderer == nullptr)
            return E_OUTOFMEMORY;
        HRESULT added =
            AddFilter(renderer, pin->media() == KvDsMedia::Video ? u"Video Renderer" : u"Default DirectSound Device");
        // After a successful AddFilter the graph holds its own reference, so this only gives up
        // the creation one. After a failure it deletes the renderer.
        renderer->Release();
        if (added != S_OK)
            return added;
        pin->connect(*renderer->pins().front(), pin->offered().front());
        return S_OK;
    }

    HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR name, IBaseFilter **r_filter) override {
        if (fileName == nullptr || r_filter == nullptr)
            return E_POINTER;
        *r_filter = nullptr;
        HRESULT error = S_OK;
        KvDsFilter *source = KvDsCreateFileSource(fileName, error);
        if (source == nullptr)
            return error;
        HRESULT added = AddFilter(source, name);
        if (added != S_OK) {
            // The source never entered the graph, so the creation reference is the last one.
            source->Release();
            return added;
        }
        *r_filter = source;
        return S_OK;
    }

    HRESULT ReconnectEx(IPin *pin, const AM_MEDIA_TYPE *type) override {
        auto *own = dynamic_cast<KvDsPin *>(pin);
        if (own == nullptr)
            return E_POINTER;
        KvDsPin *peer = own->peer();
        if (peer == nullptr)
            return VFW_E_NOT_CONNECTED;
        if (m_state != State_Stopped)
            return VFW_E_WRONG_STATE;
        // The caller may name either end of the connection, so the two are sorted into output and
        // input first. Only the output pin has offered types to check against.
        KvDsPin &output = own->direction() == PINDIR_OUTPUT ? *own : *peer;
        KvDsPin &input = own->direction() == PINDIR_OUTPUT ? *peer : *own;
        // Without a type from the caller, the output's first offered type is used, as in Render.
        const AM_MEDIA_TYPE *chosen = type != nullptr ? type : &output.offered().front();
        // Only the major type and subtype are compared. The rest of the caller's type, format
        // block included, is taken as given.
        bool offered = std::any_of(output.offered().begin(), output.offered().end(), [&](const AM_MEDIA_TYPE &t) {
            return t.majortype == chosen->majortype && t.subtype == chosen->subtype;
        });
        if (!offered)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        // The copy stays valid while connect breaks the old link and frees the types stored with
        // it.
        AM_MEDIA_TYPE copy = KvDsCopyMediaType(*chosen);
        output.connect(input, copy);
        FreeMediaType(copy);
        return S_OK;
    }

    // --- control ---

    HRESULT Run() override {
        if (source() == nullptr)
            return VFW_E_NOT_CONNECTED;
        if (m_state == State_Running)
            return S_OK;
        // Not running yet, so this is the stored position. A graph that was paused or stopped goes
        // on from where it stood.
        m_position = currentPosition();
        m_anchor = KvStandinMediaClockNow();
        // Set before the parts that follow, because the position moves with the clock only in this
        // state.
        m_state = State_Running;
        capture();
        startWatcher();
        m_renderer.setTicking(true);
        return S_OK;
    }

    HRESULT Pause() override {
        // Freezing must come before the state changes. Once the state is no longer running,
        // currentPosition returns the stored value, and the time played since the anchor would be
        // lost.
        if (m_state == State_Running)
            freeze();
        m_state = State_Paused;
        m_renderer.setTicking(false);
        present(false);
        // Imitates a pause that takes a while: the state is already paused, but S_FALSE tells the
        // caller that the transition is pending, and GetState plays it out.
        if (s_pauseTransitions.load() != 0) {
            m_intermediate = s_pauseTransitions.load();
            return S_FALSE;
        }
        return S_OK;
    }

    HRESULT Stop() override {
        if (m_state == State_Running)
            freeze();
        // The position is kept, so a later Run continues from here rather than from the beginning.
        m_state = State_Stopped;
        m_intermediate = 0;
        m_renderer.setTicking(false);
        return S_OK;
    }

    HRESULT GetState(LONG, OAFilterState *r_state) override {
        if (r_state == nullptr)
            return E_POINTER;
        *r_state = m_state;
        // With a count of 2, two calls return VFW_S_STATE_INTERMEDIATE and the third S_OK. A
        // negative count is not reduced, so the transition stays pending until Stop clears it or a
        // later Pause sets another count.
        if (m_intermediate == 0)
            return S_OK;
        if (m_intermediate > 0)
            m_intermediate--;
        return VFW_S_STATE_INTERMEDIATE;
    }

    // --- events ---

    HRESULT GetEvent(LONG *r_code, LONG_PTR *r_first, LONG_PTR *r_second, LONG) override {
        if (r_code == nullptr || r_first == nullptr || r_second == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> held(m_lock);
        // The timeout argument is ignored: an empty queue returns E_ABORT at once instead of
        // waiting.
        if (m_events.empty())
            return E_ABORT;
        GraphEvent event = m_events.front();
        m_events.pop_front();
        *r_code = event.code;
        *r_first = event.first;
        *r_second = event.second;
        // The playback is polled here, on the thread that takes the event, since complete runs on
        // the watcher's thread and leaves the playback alone. The answer is not used.
        if (event.code == EC_COMPLETE) {
            bool ended = false;
            m_playback.poll(ended);
        }
        return S_OK;
    }

    // The queued events carry plain numbers, so there is nothing to free.
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // Takes the lock so that the watcher never posts to a new window with an old message or
    // instance. A null window turns the posting off.
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override {
        std::lock_guard<std::mutex> held(m_lock);
        m_notifyWindow = reinterpret_cast<HWND>(window);
        m_notifyMessage = UINT(message);
        m_notifyInstance = instance;
        return S_OK;
    }

    // --- seeking ---

    HRESULT SetRate(double rate) override {
        // Written as a negation so that NaN is refused along with zero and negative rates.
        if (!(rate > 0) || !std::isfinite(rate))
            return E_INVALIDARG;
        if (source() == nullptr)
            return E_NOTIMPL;
        bool running = m_state == State_Running;
        // The time played so far is settled at the old rate before the new one applies. After 2
        // seconds at rate 1, a change to 2 leaves the position at 2 seconds, and one more second
        // of clock brings it to 4.
        if (running)
            freeze();
        m_rate = rate;
        if (running)
            restart();
        return S_OK;
    }

    HRESULT GetRate(double *r_rate) override {
        if (r_rate == nullptr)
            return E_POINTER;
        *r_rate = m_rate;
        return S_OK;
    }

    HRESULT GetDuration(LONGLONG *r_duration) override {
        if (r_duration == nullptr)
            return E_POINTER;
        if (source() == nullptr)
            return E_NOTIMPL;
        *r_duration = duration();
        return S_OK;
    }

    HRESULT GetCurrentPosition(LONGLONG *r_position) override {
        if (r_position == nullptr)
            return E_POINTER;
        if (source() == nullptr)
            return E_NOTIMPL;
        *r_position = currentPosition();
        return S_OK;
    }

    HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop, DWORD stopFlags) override {
        if (source() == nullptr)
            return E_NOTIMPL;
        // Only the positioning mode is looked at; other bits in the flags have no effect.
        DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
        DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
        // A pointer may be null when its own mode is NoPositioning, so a caller can set the stop
        // alone or the position alone.
        if ((currentHow != AM_SEEKING_NoPositioning && current == nullptr) ||
            (stopHow != AM_SEEKING_NoPositioning && stop == nullptr))
            return E_POINTER;
        if ((currentHow != AM_SEEKING_NoPositioning && currentHow != AM_SEEKING_AbsolutePositioning) ||
            (stopHow != AM_SEEKING_NoPositioning && stopHow != AM_SEEKING_AbsolutePositioning))
            return E_INVALIDARG;
        bool running = m_state == State_Running;
        // Joins the watcher, whose due time was worked out from the old position and stop. The
        // restart below computes a new one.
        if (running)
            freeze();
        if (stopHow == AM_SEEKING_AbsolutePositioning)
            m_stop = std::clamp<LONGLONG>(*stop, 0, duration());
        // Held to the movie's length but not to the stop. A position of 5 seconds with a stop at 3
        // is kept, and a running graph then completes at once because its due time has already
        // passed.
        if (currentHow == AM_SEEKING_AbsolutePositioning)
            m_position = std::clamp<LONGLONG>(*current, 0, duration());
        m_anchor = KvStandinMediaClockNow();
        if (running)
            restart();
        present(false);
        return S_OK;
    }

    HRESULT ConvertTimeFormat(LONGLONG *r_target, const GUID *targetFormat, LONGLONG source,
                              const GUID *sourceFormat) override {
        // Media time is the only format, and null stands for the current one, so every accepted
        // conversion returns the value unchanged.
        if (r_target == nullptr)
            return E_POINTER;
        if ((targetFormat != nullptr && !(*targetFormat == TIME_FORMAT_MEDIA_TIME)) ||
            (sourceFormat != nullptr && !(*sourceFormat == TIME_FORMAT_MEDIA_TIME)))
            return E_INVALIDARG;
        *r_target = source;
        return S_OK;
    }

    HRESULT GetAvailable(LONGLONG *r_earliest, LONGLONG *r_latest) override {
        if (source() == nullptr)
            return E_NOTIMPL;
        // Either pointer may be null. The whole movie counts as available, as there is no partial
        // loading.
        if (r_earliest != nullptr)
            *r_earliest = 0;
        if (r_latest != nullptr)
            *r_latest = duration();
        return S_OK;
    }

    // --- video ---

    HRESULT get_VideoWidth(LONG *r_width) override {
        // Sizes are reported only while a video renderer is connected, and they are the movie's
        // natural size, whatever the window's position.
        const KvDsFilter *video = renderer(KvDsFilterKind::VideoRenderer);
        if (r_width == nullptr)
            return E_POINTER;
        if (video == nullptr)
            return E_NOINTERFACE;
        *r_width = LONG(source()->movie->naturalWidth());
        return S_OK;
    }

    HRESULT get_VideoHeight(LONG *r_height) override {
        const KvDsFilter *video = renderer(KvDsFilterKind::VideoRenderer);
        if (r_height == nullptr)
            return E_POINTER;
        if (video == nullptr)
            return E_NOINTERFACE;
        *r_height = LONG(source()->movie->naturalHeight());
        return S_OK;
    }

    HRESULT put_Owner(OAHWND owner) override {
        return withWindow([&](KvStandinVideoWindowState &w) { w.owner = owner; });
    }
    HRESULT put_WindowStyle(LONG style) override {
        return withWindow([&](KvStandinVideoWindowState &w) { w.style = style; });
    }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
        if (width < 0 || height < 0)
            return E_INVALIDARG;
        // The size is turned into a right and bottom edge: left 10, top 20, width 320 and height
        // 240 are stored as 10, 20, 330, 260.
        return withWindow([&](KvStandinVideoWindowState &w) {
            w.position = RECT{left, top, left + width, top + height};
        });
    }
    HRESULT put_MessageDrain(OAHWND drain) override {
        return withWindow([&](KvStandinVideoWindowState &w) { w.drain = drain; });
    }
    HRESULT put_Visible(LONG visible) override {
        // Just the two automation values are accepted, so a plain C++ true, which is 1, is
        // refused; OATRUE is -1.
        if (visible != OATRUE && visible != OAFALSE)
            return E_INVALIDARG;
        return withWindow([&](KvStandinVideoWindowState &w) { w.visible = visible == OATRUE; });
    }

    // --- audio ---

    HRESULT put_Volume(LONG volume) override {
        if (renderer(KvDsFilterKind::AudioRenderer) == nullptr)
            return E_NOTIMPL;
        // The volume is in hundredths of a decibel, from -10000 for silence to 0 for full.
        if (volume < -10000 || volume > 0)
            return E_INVALIDARG;
        // Only capture reads this, so a change made while running is heard from the next Run, or
        // from the next seek or rate change that restarts the sound.
        m_volume = volume;
        return S_OK;
    }

    HRESULT get_Volume(LONG *r_volume) override {
        if (r_volume == nullptr)
            return E_POINTER;
        if (renderer(KvDsFilterKind::AudioRenderer) == nullptr)
            return E_NOTIMPL;
        *r_volume = m_volume;
        return S_OK;
    }

    // The renderer's window shows the frame at the present position.
    void present(bool force) {
        KvDsFilter *from = source();
        KvDsFilter *video = renderer(KvDsFilterKind::VideoRenderer);
        if (from == nullptr || video == nullptr)
            return;
        KvStandinMovie &movie = *from->movie;
        // Converts to the movie's own time scale, rounding down so that a frame isn't shown before
        // its time. A position of 15000000 at a time scale of 600 gives 900.
        uint64_t units = uint64_t(double(currentPosition()) * movie.timeScale() / kUnitsPerSecond);
        m_renderer.show(movie, units, video->window.output, force);
    }

    // Finds the first renderer of this kind with a connected pin. One that was added but not
    // connected counts as absent, which is why the video and audio calls fail before rendering.
    KvDsFilter *renderer(KvDsFilterKind kind) const {
        for (const Entry &entry : m_filters)
            if (entry.filter->kind() == kind && connected(*entry.filter))
                return entry.filter;
        return nullptr;
    }

  private:
    // The filter pointer owns the reference taken in AddFilter; removal or the graph's destructor
    // gives it back.
    struct Entry {
        KvDsFilter *filter;
        std::u16string name;
    };

    static bool connected(KvDsFilter &filter) {
        for (auto &pin : filter.pins())
            if (pin->peer() != nullptr)
                return true;
        return false;
    }

    // A source counts once it has a movie, whether or not its pins are connected. An ASF reader
    // that has not loaded a file is passed over.
    KvDsFilter *source() const {
        for (const Entry &entry : m_filters)
            if (entry.filter->kind() == KvDsFilterKind::Source && entry.filter->movie != nullptr)
                return entry.filter;
        return nullptr;
    }

    // Needs a source with a movie, so callers check for one first. A length of 1001 at a time
    // scale of 600 comes to 16683333 units.
    LONGLONG duration() const {
        const KvStandinMovie &movie = *source()->movie;
        return LONGLONG(std::llround(double(movie.duration()) * kUnitsPerSecond / movie.timeScale()));
    }

    LONGLONG stopPosition() const { return m_stop < 0 ? duration() : m_stop; }

    LONGLONG currentPosition() const {
        if (m_state != State_Running)
            return m_position;
        // With a stored position of 2 seconds, an anchor of 10.0, a clock of 11.5 and rate 2, this
        // is 3 seconds, so the position is 5 seconds.
        double elapsed = (KvStandinMediaClockNow() - m_anchor) * m_rate * kUnitsPerSecond;
        double now = double(m_position) + std::max(elapsed, 0.0);
        // The stop caps the position. The outer max matters when the position was set beyond the
        // stop, where the cap alone would move it backwards.
        return std::max(m_position, std::min(LONGLONG(now), stopPosition()));
    }

    // Stops the clock's effect at the present position.
    void freeze() {
        // Meant for a graph whose state is still running. The position is read from the clock and
        // the anchor moved up to now, so no time is counted twice.
        stopWatcher();
        m_position = currentPosition();
        m_anchor = KvStandinMediaClockNow();
        m_playback.stop();
    }

    // The counterpart of freeze for changes made during a run: it starts the sound and the watcher
    // anew from the settled position.
    void restart() {
        m_anchor = KvStandinMediaClockNow();
        capture();
        startWatcher();
    }

    // Applies one change to the connected renderer's window state, then has the real window follow
    // it and redraws with force. All the IVideoWindow setters go through here.
    template <typename Change> HRESULT withWindow(Change change) {
        KvDsFilter *video = renderer(KvDsFilterKind::VideoRenderer);
        if (video == nullptr)
            return E_NOINTERFACE;
        change(video->window);
        m_renderer.follow(video->window);
        present(true);
        return S_OK;
    }

    // A plain function for the renderer window's callback, which hands back the graph given to it
    // in the constructor.
    static void Tick(void *graph) { static_cast<FilterGraph *>(graph)->present(false); }

    // What the run sounds like from the position to the stop, at the normal
    // rate only.
    void capture() {
        // Comes before the checks, so that going to another rate or losing the audio renderer also
        // ends the earlier sound.
        m_playback.stop();
        KvDsFilter *from = source();
        if (m_rate != 1.0 || from == nullptr || renderer(KvDsFilterKind::AudioRenderer) == nullptr)
            return;
        KvStandinMovie &movie = *from->movie;
        // Rounds to the nearest unit, unlike present, which rounds down to stay on the current
        // frame.
        auto units = [&](LONGLONG t) { return uint64_t(double(t) * movie.timeScale() / kUnitsPerSecond + 0.5); };
        std::vector<std::vector<float>> channels;
        uint32_t rate = 0;
        if (!movie.copyAudio(units(m_position), units(stopPosition()), channels, rate) || channels.empty())
            return;
        // Turns hundredths of a decibel into an amplitude factor: 0 gives 1.0, and -2000, which is
        // -20 dB, gives 0.1.
        float gain = float(std::pow(10.0, double(m_volume) / 2000.0));
        std::vector<int16_t> samples;
        samples.reserve(channels[0].size() * channels.size());
        // Interleaves the channels sample by sample, so stereo comes out as left, right, left,
        // right. The first channel's length sets the count, so the others must be at least as
        // long. Clamping keeps loud samples from overflowing 16 bits.
        for (size_t i = 0; i < channels[0].size(); i++)
            for (const std::vector<float> &channel : channels)
                samples.push_back(int16_t(std::lround(std::clamp(channel[i] * gain, -1.0f, 1.0f) * 32767.0f)));
        m_playback.start(samples.data(), samples.size(), rate, uint16_t(std::min<size_t>(channels.size(), 65535)),
                         false);
    }

    void startWatcher() {
        stopWatcher();
        // The clock time of the stop. With an anchor of 100, 6 seconds left and rate 2, the pass
        // ends at 103.
        double due = m_anchor + double(stopPosition() - m_position) / (m_rate * kUnitsPerSecond);
        try {
            m_watcher = std::thread(&FilterGraph::watch, this, due);
        } catch (...) {
            // With no thread to wait for the end, the pass is reported as complete right away, so
            // that a client waiting for the event isn't left hanging.
            complete();
        }
    }

    void stopWatcher() {
        // A watcher that has finished by itself is still joinable and must be joined here, because
        // assigning over a joinable thread ends the program.
        if (!m_watcher.joinable())
            return;
        {
            // Set under the lock so that the watcher can't miss it between testing the flag and
            // starting to wait.
            std::lock_guard<std::mutex> held(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        // Joined without the lock, which the watcher needs in order to wake and finish. Afterwards
        // no other thread reads the flag, so it can be reset freely.
        m_watcher.join();
        m_stopping = false;
    }

    // The watcher: the end of the pass, unless the run stops first.
    void watch(double due) {
        std::unique_lock<std::mutex> held(m_lock);
        // The media clock is not the one the wait is timed by, so it is read again at least about
        // every 5 ms, while a stop wakes the thread early.
        while (!m_stopping && KvStandinMediaClockNow() < due)
            m_wake.wait_for(held, std::chrono::milliseconds(5));
        if (m_stopping)
            return;
        // complete takes the same lock, which is not recursive, so holding it here would deadlock.
        held.unlock();
        complete();
    }

    // Usually runs on the watcher's thread. The state stays running and the position rests at the
    // stop until the client pauses, stops or seeks.
    void complete() {
        {
            std::lock_guard<std::mutex> held(m_lock);
            // Queued before the message is posted, so a window that reacts to the message finds
            // the event waiting.
            m_events.push_back(GraphEvent{EC_COMPLETE, S_OK, 0});
            if (m_notifyWindow != nullptr)
                PostMessageA(m_notifyWindow, m_notifyMessage, 0, m_notifyInstance);
        }
        // Called without the lock, so the listener may take events. It must not stop, seek or
        // restart this graph from the watcher's thread, because that thread would then try to join
        // itself.
        if (void (*listener)(void) = s_eventListener.load())
            listener();
    }

    std::atomic<DWORD> m_references{1};
    std::vector<Entry> m_filters;
    FILTER_STATE m_state = State_Stopped;
    int m_intermediate = 0;
    double m_rate = 1.0;
    // The position at the anchor while running, and the exact position otherwise.
    LONGLONG m_position = 0;
    // -1: the duration.
    LONGLONG m_stop = -1;
    // The media clock's time, in seconds, at which m_position held.
    double m_anchor = 0;
    LONG m_volume = 0;
    KvStandinPcmPlayback m_playback;
    KvDsRendererWindow m_renderer;

    // Shared with the watcher.
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::deque<GraphEvent> m_events;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
    std::thread m_watcher;
};

} // namespace

HRESULT KvStandinCreateFilterGraph(const GUID &interfaceId, LPVOID *r_object) {
    auto *graph = new (std::nothrow) FilterGraph();
    if (graph == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = graph->QueryInterface(interfaceId, r_object);
    // Gives up the creation reference, leaving the caller's; after a failed QueryInterface it
    // deletes the graph.
    graph->Release();
    return result;
}

// Copies the window state of a connected video renderer. For null, a foreign graph or one without
// such a renderer it returns false and leaves r_state as it was.
bool KvStandinGraphVideoWindow(IUnknown *graph, KvStandinVideoWindowState &r_state) {
    IGraphBuilder *builder = nullptr;
    if (graph == nullptr || graph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<LPVOID *>(&builder)) != S_OK)
        return false;
    auto *own = dynamic_cast<FilterGraph *>(builder);
    KvDsFilter *video = own != nullptr ? own->renderer(KvDsFilterKind::VideoRenderer) : nullptr;
    if (video != nullptr)
        r_state = video->window;
    builder->Release();
    return video != nullptr;
}

// The first graph whose connected video renderer has this owner wins. A null owner never matches,
// so windows without an owner are not found.
bool KvStandinVideoWindowOfOwner(HWND owner, KvStandinVideoWindowState &r_state) {
    for (FilterGraph *graph : s_graphs) {
        KvDsFilter *video = graph->renderer(KvDsFilterKind::VideoRenderer);
        if (video != nullptr && owner != nullptr && video->window.owner == OAHWND(owner)) {
            r_state = video->window;
            return true;
        }
    }
    return false;
}

// The pointer is compared along the same path of bases that AddFilter stored in the filter;
// another of the graph's IUnknown bases would have a different address and not match.
void KvDsGraphVideoChanged(IUnknown *graph) {
    for (FilterGraph *own : s_graphs)
        if (static_cast<IUnknown *>(static_cast<IFilterGraph2 *>(own)) == graph)
            own->present(true);
}

// Affects later Pause calls only; a transition already under way keeps its own count.
void KvStandinSetPauseTransitions(int count) { s_pauseTransitions.store(count); }

// One listener serves all graphs, and null removes it.
void KvStandinSetGraphEventListener(void (*listener)(void)) { s_eventListener.store(listener); }
