// The stand-in filter graph: the sources (the ASF reader takes only ASF
// files), pins and the media types they offer, rendering to the graph's
// renderer or a default one, reconnecting, the volume's range, seeking and
// the position on the media clock, the end of a pass posted as the notify
// message, and a pause that stays in transition.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/shared/media/media_clock.h"
#include "platform/windows/standin/win_dshow.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// The tests build filter graphs over small media files and drive them through their COM
// interfaces. Time comes from s_now, which the fixture resets and installs as the media clock
// before it creates the graph; a test moves playback by assigning a new value instead of waiting.
// The helper build() adds a source, renders its pins and then fetches the control, seeking and
// event interfaces, so it has to run before position() or any use of those members. Being atomic,
// s_now can be read on another thread while a test changes it.
std::atomic<double> s_now{50.0};
double ManualNow(void) { return s_now.load(); }

// Owns one COM reference and releases it on leaving scope. The out() pointer and &p overwrite p
// without releasing it, so fill each Ref only once. Don't copy one either, as both copies would
// release the same object.
template <typename T> struct Ref {
    T *p = nullptr;
    ~Ref() {
        if (p != nullptr)
            p->Release();
    }
    LPVOID *out() { return reinterpret_cast<LPVOID *>(&p); }
    T *operator->() const { return p; }
};

// The notify message needs no handling here, because the test takes it from the queue with
// PeekMessageA before it is dispatched.
LRESULT QuietProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class FilterGraphTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so all tests share one folder of generated files. mkdtemp
    // replaces the X letters in place, which is why the pattern is a writable array. The sizes and
    // durations expected below come from what the script writes.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/halvex-graph-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_media_files.py' '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { ASSERT_EQ(system(("rm -rf '" + s_folder + "'").c_str()), 0); }
    void SetUp() override {
        s_now = 50.0;
        KvStandinMediaClockInstall(ManualNow);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.out()), S_OK);
    }
    // The pause setting and the clock lie outside the fixture, so they are put back for the next
    // test. The interface members are released only later, when the fixture object is destroyed.
    void TearDown() override {
        KvStandinSetPauseTransitions(0);
        KvStandinMediaClockInstall(nullptr);
    }
    // The graph takes UTF-16 Windows paths, while the files are created under a host path.
    static std::u16string Path(const char *name) { return KvStandinWindowsPath(s_folder + "/" + name); }

    // The source's pins, rendered.
    HRESULT renderAll(IBaseFilter *source) {
        Ref<IEnumPins> pins;
        EXPECT_EQ(source->EnumPins(&pins.p), S_OK);
        IPin *pin = nullptr;
        HRESULT result = S_OK;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            // The first failure is kept and no further pin is rendered, but the loop goes on so
            // that each remaining pin is still fetched and released.
            if (result == S_OK)
                result = graph->Render(pin);
            pin->Release();
        }
        return result;
    }

    // A graph of the movie with its renderers.
    void build(const char *file) {
        // This reference ends with the function, so from then on playback relies on the graph
        // keeping the source.
        Ref<IBaseFilter> source;
        ASSERT_EQ(graph->AddSourceFilter(Path(file).c_str(), u"source", &source.p), S_OK);
        ASSERT_EQ(renderAll(source.p), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, seeking.out()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, events.out()), S_OK);
    }

    LONGLONG position() {
        // Starting from -1 makes a call that writes nothing show up as an impossible position.
        LONGLONG now = -1;
        EXPECT_EQ(seeking->GetCurrentPosition(&now), S_OK);
        return now;
    }

    // Members are destroyed in reverse order, so the graph's own reference goes last, after the
    // interfaces obtained from it.
    Ref<IGraphBuilder> graph;
    Ref<IMediaControl> control;
    Ref<IMediaSeeking> seeking;
    Ref<IMediaEventEx> events;
    static inline std::string s_folder;
};

TEST_F(FilterGraphTest, TheAsfReaderTakesOnlyAsfFilesAndTheGenericSourceTakesMovies) {
    const uint8_t kAsfId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // source loads them. The file has the identifier and nothing after it.
    std::ofstream(s_folder + "/damaged.asf", std::ios::binary)
        .write(reinterpret_cast<const char *>(kAsfId), sizeof kAsfId);
    // The generic source separates the rows: it accepts the two AVI files and refuses the other
    // two, while the ASF reader refuses all four.
    struct Case {
        const char *file;
        HRESULT reader, source;
    } cases[] = {
        {"movie.avi", VFW_E_INVALID_FILE_FORMAT, S_OK},
        {"sound.avi", VFW_E_INVALID_FILE_FORMAT, S_OK},
        {"damaged.asf", VFW_E_INVALID_FILE_FORMAT, VFW_E_INVALID_FILE_FORMAT},
        {"tone16.wav.none", VFW_E_INVALID_FILE_FORMAT, VFW_E_INVALID_FILE_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Ref<IFileSourceFilter> reader;
        ASSERT_EQ(CoCreateInstance(CLSID_WMAsfReader, nullptr, CLSCTX_ALL, IID_IFileSourceFilter, reader.out()), S_OK);
        EXPECT_EQ(reader->Load(Path(c.file).c_str(), nullptr), c.reader);
        // A new graph for each row keeps the sources from piling up in the fixture's graph.
        Ref<IGraphBuilder> fresh;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, fresh.out()), S_OK);
        Ref<IBaseFilter> source;
        EXPECT_EQ(fresh->AddSourceFilter(Path(c.file).c_str(), u"source", &source.p), c.source);
        // The out pointer must be set exactly when the call succeeds.
        EXPECT_EQ(source.p != nullptr, c.source == S_OK);
    }
}

TEST_F(FilterGraphTest, TheSourceOffersRgb32ThenArgb32WithTheFrameTimeAndPcm) {
    Ref<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Path("movie.avi").c_str(), u"source", &source.p), S_OK);
    Ref<IEnumPins> pins;
    ASSERT_EQ(source->EnumPins(&pins.p), S_OK);
    IPin *found[3] = {};
    ULONG count = 0;
    // Three pins are asked for and two exist, so the answer is S_FALSE with a count of 2. A third
    // pin would be noticed.
    EXPECT_EQ(pins->Next(3, found, &count), S_FALSE);
    ASSERT_EQ(count, 2u);
    Ref<IPin> video, audio;
    // Next hands over a reference with each pin. Storing the pointers directly lets the Refs
    // release them once, with no extra AddRef. The video pin comes first.
    video.p = found[0];
    audio.p = found[1];
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(video->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);

    Ref<IEnumMediaTypes> types;
    ASSERT_EQ(video->EnumMediaTypes(&types.p), S_OK);
    AM_MEDIA_TYPE *offered[3] = {};
    EXPECT_EQ(types->Next(3, offered, &count), S_FALSE);
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(offered[0]->majortype == MEDIATYPE_Video);
    // The order matters: the first type offered is the one a plain Render settles on, as the mixer
    // test shows.
    EXPECT_TRUE(offered[0]->subtype == MEDIASUBTYPE_RGB32);
    EXPECT_TRUE(offered[1]->subtype == MEDIASUBTYPE_ARGB32);
    ASSERT_TRUE(offered[0]->formattype == FORMAT_VideoInfo);
    // The format type and size are checked before the cast, since pbFormat is only an untyped
    // block.
    ASSERT_EQ(offered[0]->cbFormat, sizeof(VIDEOINFOHEADER));
    const auto *info = reinterpret_cast<const VIDEOINFOHEADER *>(offered[0]->pbFormat);
    // In units of 100 nanoseconds this is 0.1 seconds a frame, or 10 frames a second.
    EXPECT_EQ(info->AvgTimePerFrame, 1000000);
    EXPECT_EQ(info->bmiHeader.biWidth, 64);
    EXPECT_EQ(info->bmiHeader.biHeight, 48);
    // DeleteMediaType frees the format block and the structure itself, as needed for types
    // allocated by the enumerator. FreeMediaType, used further on, frees only the contents of a
    // structure on the stack.
    DeleteMediaType(offered[0]);
    DeleteMediaType(offered[1]);

    Ref<IEnumMediaTypes> sound;
    ASSERT_EQ(audio->EnumMediaTypes(&sound.p), S_OK);
    ASSERT_EQ(sound->Next(1, offered, nullptr), S_OK);
    EXPECT_TRUE(offered[0]->majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(offered[0]->subtype == MEDIASUBTYPE_PCM);
    DeleteMediaType(offered[0]);

    Ref<IPin> peer;
    // Nothing was rendered in this test, so the pin has neither a peer nor a connection type.
    EXPECT_EQ(video->ConnectedTo(&peer.p), VFW_E_NOT_CONNECTED);
    AM_MEDIA_TYPE none{};
    EXPECT_EQ(video->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
}

TEST_F(FilterGraphTest, RenderUsesTheGraphsMixerOrAddsDefaultRenderersAndReconnectsToArgb) {
    Ref<IBaseFilter> mixer;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_ALL, IID_IBaseFilter, mixer.out()), S_OK);
    ASSERT_EQ(graph->AddFilter(mixer.p, u"mixer"), S_OK);
    // The same filter is refused a second time even under a different name.
    EXPECT_EQ(graph->AddFilter(mixer.p, u"again"), E_INVALIDARG);
    Ref<IBaseFilter> source;
    ASSERT_EQ(graph->AddSourceFilter(Path("movie.avi").c_str(), u"source", &source.p), S_OK);
    ASSERT_EQ(renderAll(source.p), S_OK);
    EXPECT_EQ(renderAll(source.p), VFW_E_ALREADY_CONNECTED);

    // The mixer took the video; the sound got a renderer of its own.
    Ref<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(&filters.p), S_OK);
    IBaseFilter *all[4] = {};
    ULONG count = 0;
    filters->Next(4, all, &count);
    // These are the mixer, the source and the added sound renderer. Asking for four would reveal
    // an unwanted second video renderer.
    EXPECT_EQ(count, 3u);
    for (ULONG i = 0; i < count; i++)
        all[i]->Release();
    Ref<IBaseFilter> byName;
    EXPECT_EQ(graph->FindFilterByName(u"mixer", &byName.p), S_OK);
    EXPECT_EQ(byName.p, mixer.p);
    Ref<IBaseFilter> missing;
    EXPECT_EQ(graph->FindFilterByName(u"nothing", &missing.p), VFW_E_NOT_FOUND);

    Ref<IEnumPins> pins;
    ASSERT_EQ(mixer->EnumPins(&pins.p), S_OK);
    Ref<IPin> input;
    ASSERT_EQ(pins->Next(1, &input.p, nullptr), S_OK);
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(input->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB32);
    Ref<IFilterGraph2> graph2;
    ASSERT_EQ(graph->QueryInterface(IID_IFilterGraph2, graph2.out()), S_OK);
    // The copy is shallow and shares pbFormat with type, so the reconnection comes before type is
    // freed, and argb is not freed separately.
    AM_MEDIA_TYPE argb = type;
    argb.subtype = MEDIASUBTYPE_ARGB32;
    EXPECT_EQ(graph2->ReconnectEx(input.p, &argb), S_OK);
    FreeMediaType(type);
    ASSERT_EQ(input->ConnectionMediaType(&type), S_OK);
    EXPECT_TRUE(type.subtype == MEDIASUBTYPE_ARGB32);
    FreeMediaType(type);
    AM_MEDIA_TYPE foreign = argb;
    foreign.subtype = MEDIASUBTYPE_PCM;
    EXPECT_EQ(graph2->ReconnectEx(input.p, &foreign), VFW_E_NO_ACCEPTABLE_TYPES);

    // The mixer is configured once and flips through its output rectangle.
    Ref<IVMRMixerControl9> mixing;
    ASSERT_EQ(mixer->QueryInterface(IID_IVMRMixerControl9, mixing.out()), S_OK);
    VMR9NormalizedRect flipped = {1, 0, 0, 1};
    // The rectangle is refused until the number of streams is set. With one stream configured,
    // index 0 is accepted and index 1 is out of range.
    EXPECT_EQ(mixing->SetOutputRect(0, &flipped), E_INVALIDARG);
    Ref<IVMRFilterConfig9> config;
    ASSERT_EQ(mixer->QueryInterface(IID_IVMRFilterConfig9, config.out()), S_OK);
    EXPECT_EQ(config->SetNumberOfStreams(1), S_OK);
    EXPECT_EQ(mixing->SetOutputRect(0, &flipped), S_OK);
    EXPECT_EQ(mixing->SetOutputRect(1, &flipped), E_INVALIDARG);
    KvStandinVideoWindowState window;
    // Left 1 and right 0 must arrive in the graph's window state unsorted, because the swapped
    // edges are what mirrors the picture.
    ASSERT_TRUE(KvStandinGraphVideoWindow(graph.p, window));
    EXPECT_EQ(window.output.left, 1);
    EXPECT_EQ(window.output.right, 0);
}

TEST_F(FilterGraphTest, VolumeIsInHundredthsOfADecibelAndNeedsASoundRenderer) {
    build("movie.avi");
    Ref<IBasicAudio> audio;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, audio.out()), S_OK);
    // The rows depend on their order: a refused volume leaves the one before it, so 1 and -10001
    // both still read -10000. The valid range is -10000 to 0, and -7000 means -70 decibels.
    struct Case {
        LONG volume;
        HRESULT result;
        LONG kept;
    } cases[] = {{-7000, S_OK, -7000},           {0, S_OK, 0},        {-10000, S_OK, -10000}, {1, E_INVALIDARG, -10000},
                 {-10001, E_INVALIDARG, -10000}, {-3500, S_OK, -3500}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(audio->put_Volume(c.volume), c.result);
        // 1 lies outside the range, so a get_Volume that writes nothing can't pass.
        LONG now = 1;
        EXPECT_EQ(audio->get_Volume(&now), S_OK);
        EXPECT_EQ(now, c.kept);
    }

    // A graph of a picture alone has no sound to set.
    Ref<IGraphBuilder> silent;
    // No filter is added to this graph. It still hands out the audio and video interfaces, and
    // only their methods fail, leaving the caller's width at 5.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, silent.out()), S_OK);
    Ref<IBasicAudio> none;
    ASSERT_EQ(silent->QueryInterface(IID_IBasicAudio, none.out()), S_OK);
    EXPECT_EQ(none->put_Volume(0), E_NOTIMPL);
    Ref<IBasicVideo> picture;
    ASSERT_EQ(silent->QueryInterface(IID_IBasicVideo, picture.out()), S_OK);
    LONG width = 5;
    EXPECT_EQ(picture->get_VideoWidth(&width), E_NOINTERFACE);
    EXPECT_EQ(width, 5);
}

TEST_F(FilterGraphTest, ThePositionFollowsTheMediaClockAndTheEndIsPostedOnce) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = QuietProcedure;
    windowClass.lpszClassName = "GraphTestNotify";
    RegisterClassA(&windowClass);
    // A message-only window is never shown but has a queue to which the graph can post.
    HWND window = CreateWindowExA(0, "GraphTestNotify", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    build("movie.avi");
    // The last argument comes back as the lParam of each notify message, here 77.
    ASSERT_EQ(events->SetNotifyWindow(OAHWND(window), 0x8001, 77), S_OK);

    LONGLONG duration = 0, unit = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    // 10,000,000 units of 100 nanoseconds make one second.
    EXPECT_EQ(duration, 10000000);
    // A null source format means the current one, which is media time, so 1 stays 1.
    EXPECT_EQ(seeking->ConvertTimeFormat(&unit, &TIME_FORMAT_MEDIA_TIME, 1, nullptr), S_OK);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(seeking->ConvertTimeFormat(&unit, &TIME_FORMAT_FRAME, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(0), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(-1), E_INVALIDARG);

    LONGLONG at = 2000000, stop = 6000000;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    EXPECT_EQ(position(), 2000000);
    ASSERT_EQ(seeking->SetRate(2), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    s_now = 50.1;
    // The clock moved 0.1 seconds at rate 2, which adds 2,000,000 to the start of 2,000,000. The
    // tolerance of 2 absorbs rounding, as 50.1 has no exact binary form.
    EXPECT_NEAR(double(position()), 4000000, 2);
    LONG code = 0;
    LONG_PTR first = 0, second = 0;
    // A timeout of 0 doesn't wait, so E_ABORT means that no event is queued yet.
    EXPECT_EQ(events->GetEvent(&code, &first, &second, 0), E_ABORT);

    // Past the stop position the position holds and the end is posted.
    s_now = 51.0;
    // One second at rate 2 would lead to 22,000,000, so the position is held at the stop of
    // 6,000,000.
    EXPECT_EQ(position(), 6000000);
    MSG message{};
    // This waits in real time, as the manual clock stands still: up to 400 rounds of 5
    // milliseconds, about 2 seconds, for a post that may come late.
    for (int i = 0; i < 400 && !PeekMessageA(&message, window, 0x8001, 0x8001, PM_REMOVE); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(message.message, 0x8001u);
    EXPECT_EQ(message.lParam, 77);
    // The message only announces that something is queued. The event itself is fetched here, and
    // the second GetEvent shows that the end was reported once.
    ASSERT_EQ(events->GetEvent(&code, &first, &second, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->FreeEventParams(code, first, second), S_OK);
    EXPECT_EQ(events->GetEvent(&code, &first, &second, 0), E_ABORT);

    // Paused, the clock no longer moves it.
    ASSERT_EQ(control->Pause(), S_OK);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(10, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    s_now = 60.0;
    EXPECT_EQ(position(), 6000000);
    LONGLONG available = 0;
    // The earliest position may be left null. The available end is the full duration, not the stop
    // position set above.
    EXPECT_EQ(seeking->GetAvailable(nullptr, &available), S_OK);
    EXPECT_EQ(available, 10000000);
    DestroyWindow(window);
}

TEST_F(FilterGraphTest, APauseCanStayInTransition) {
    build("sound.avi");
    // Must be set before the pause. Each GetState uses up one transition, so two calls answer
    // intermediate and the third reports the paused state.
    KvStandinSetPauseTransitions(2);
    EXPECT_EQ(control->Pause(), S_FALSE);
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(10, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(control->GetState(10, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(control->GetState(10, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // A sound alone has no video window.
    KvStandinVideoWindowState window;
    EXPECT_FALSE(KvStandinGraphVideoWindow(graph.p, window));
    Ref<IVideoWindow> video;
    ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, video.out()), S_OK);
    // The interface is handed out even without a picture, and the refusal comes from the method.
    EXPECT_EQ(video->put_Visible(OATRUE), E_NOINTERFACE);
}

} // namespace
