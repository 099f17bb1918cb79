// halvex-win's DirectShow player over the stand-in graph: what a load
// gives (a movie, a sound alone, a file that is none), its states and the
// 100 ms timer that exists exactly while it runs, stepping by the frame
// time, the loudness in hundredths of a decibel, markers reported once and
// again after a seek back, the selection, looping, mirroring through the
// mixer, and a pause that never leaves its transition.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine_types.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/shared/media/media_clock.h"
#include "platform/windows/engine/win_directshow_player.h"
#include "platform/windows/standin/win_dshow.h"

namespace {

// The media clock's reading in seconds, which the tests move by hand so that a play advances only
// when they say so. SetUp puts it back to 20.0, so a movie started from zero stands at half a
// second once this holds 20.5. It is atomic because the graph posts its end from a thread of its
// own, beside the test's.
std::atomic<double> s_now{20.0};
double ManualNow(void) { return s_now.load(); }

// What the player reported to the engine's side.
std::vector<std::string> s_reports;

} // namespace

// This suite stands in for the engine's side of the three reports.
void KvPlatformCallbackSendPlayerMarkerChanged(KvPlatformPlayerRef, uint64_t time) {
    // Markers, times and the finish go into one list, so a test can check their order as well as
    // their number.
    s_reports.push_back("marker " + std::to_string(time));
}
void KvPlatformCallbackSendPlayerCurrentTimeChanged(KvPlatformPlayerRef) { s_reports.push_back("time"); }
void KvPlatformCallbackSendPlayerFinished(KvPlatformPlayerRef) { s_reports.push_back("finished"); }

namespace {

// Times count in units of 100 nanoseconds, ten million to the second, which is also the time scale
// a loaded movie has to answer.
constexpr uint64_t kSecond = 10000000;

class DirectShowPlayerTest : public ::testing::Test {
  protected:
    // The media files are made once for the whole suite, by a Python script that writes them into
    // a fresh temporary folder. mkdtemp fills in the X's in place, so the pattern has to be a
    // writable array. The single quotes keep a path with spaces as one argument of the shell.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/halvex-dshow-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_media_files.py' '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { ASSERT_EQ(system(("rm -rf '" + s_folder + "'").c_str()), 0); }
    void SetUp() override {
        s_now = 20.0;
        s_reports.clear();
        KvStandinMediaClockInstall(ManualNow);
        player = KvWinCreateDirectShowPlayer();
        ASSERT_NE(player, nullptr);
    }
    // The player goes first, while the manual clock is still installed. The pause setting belongs
    // to no player, so it is put back here too: a test that leaves early on a failed ASSERT would
    // otherwise hand its stuck pause to the next one.
    void TearDown() override {
        if (player != nullptr)
            player->release();
        KvStandinSetPauseTransitions(0);
        KvStandinMediaClockInstall(nullptr);
    }

    // The drive letter in front turns the temporary folder's path into one of Windows' form. The
    // filename is passed as the string reference itself, where the other properties set here pass
    // the address of a value.
    void load(const char *file) {
        KvAutoString path;
        ASSERT_TRUE(KvStringCreateWithCString(("C:" + s_folder + "/" + file).c_str(), path.OutRef()));
        player->setProperty(kKvPlatformPlayerPropertyFilename, kKvPlatformPlayerPropertyTypeFilename, path.Get());
    }
    // The value starts at 0, so a property that answers nothing reads the same as a time of 0.
    uint64_t time(uint32_t property) {
        uint64_t value = 0;
        player->getProperty(property, kKvPlatformPlayerPropertyTypeTime, &value);
        return value;
    }
    void setTime(uint32_t property, uint64_t value) {
        player->setProperty(property, kKvPlatformPlayerPropertyTypeTime, &value);
    }
    void setFlag(uint32_t property, bool on) {
        uint8_t value = on ? 1 : 0;
        player->setProperty(property, kKvPlatformPlayerPropertyTypeBool, &value);
    }
    // Starting from 9 makes a property that writes nothing count as invalid, so a test expecting a
    // good load fails instead of passing by luck.
    bool invalid() {
        uint8_t value = 9;
        player->getProperty(kKvPlatformPlayerPropertyInvalid, kKvPlatformPlayerPropertyTypeBool, &value);
        return value != 0;
    }
    // A message-only window is no child of the desktop and is found only under HWND_MESSAGE. The
    // search goes by class name and gives the first match, so it relies on one player being alive
    // at a time.
    static HWND eventWindow() { return FindWindowExA(HWND_MESSAGE, nullptr, "DSEVENTWINDOWCLASS", nullptr); }
    // The timer's message, once a tick's time has passed.
    static bool timerRuns() {
        // This waits in real time, which s_now does not move, and 110 ms is just past one period
        // of the 100 ms timer. PM_NOREMOVE leaves the message undispatched, so looking for the
        // timer adds no "time" to the reports.
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        MSG message;
        return PeekMessageA(&message, eventWindow(), WM_TIMER, WM_TIMER, PM_NOREMOVE) != 0;
    }
    // Sending goes straight to the window procedure and returns once the tick is handled, so a
    // test gets exactly the ticks it asks for without waiting for the real timer.
    static void tick() { SendMessageA(eventWindow(), WM_TIMER, 1, 0); }
    // The graph's end, once its thread has posted it, run through the
    // event window.
    static bool pumpEnd() {
        MSG message;
        // 400 tries, 5 ms apart, give the graph's thread about two seconds of real time. The
        // filter takes this one message only, so a waiting WM_TIMER is not dispatched and cannot
        // add a "time" report, which the looping test would see.
        for (int i = 0; i < 400; i++) {
            if (PeekMessageA(&message, eventWindow(), 0x8001, 0x8001, PM_REMOVE)) {
                DispatchMessageA(&message);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    KvPlatformPlayer *player = nullptr;
    static inline std::string s_folder;
};

// One player takes all four loads in turn. The two failing files come after two good ones, so
// their zero duration and time scale also show that nothing of the earlier movie is left behind.
TEST_F(DirectShowPlayerTest, ALoadGivesTheMovieItsTimesAndNoTracks) {
    struct Case {
        const char *file;
        bool fails;
        uint32_t media;
        uint16_t width, height;
        uint64_t duration;
    } cases[] = {
        {"movie.avi", false, kKvPlatformPlayerMediaTypeVideo | kKvPlatformPlayerMediaTypeAudio, 64, 48, kSecond},
        {"sound.avi", false, kKvPlatformPlayerMediaTypeAudio, 0, 0, kSecond},
        {"tone16.wav.none", true, 0, 7, 7, 0},
        {"missing.avi", true, 0, 7, 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        load(c.file);
        EXPECT_EQ(invalid(), c.fails);
        // 99 is no case's answer, so the 0 expected after a failed load has to be written by the
        // player.
        uint32_t media = 99;
        player->getProperty(kKvPlatformPlayerPropertyMediaTypes, kKvPlatformPlayerPropertyTypeMediaTypes, &media);
        EXPECT_EQ(media, c.media);
        // The sevens tell an unanswered rectangle from an empty one. After a failed load they
        // stay, hence 7 by 7 in the table, while a sound alone writes 0 by 0.
        KvRectangle rect{0, 0, 7, 7};
        player->getProperty(kKvPlatformPlayerPropertyMovieRect, kKvPlatformPlayerPropertyTypeRectangle, &rect);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.height, c.height);
        // The sound's length is its samples', a little over the second.
        EXPECT_NEAR(double(time(kKvPlatformPlayerPropertyDuration)), double(c.duration), 20000);
        EXPECT_EQ(time(kKvPlatformPlayerPropertyTimeScale), c.fails ? 0 : kSecond);
        // The file counts as loaded in full at once, and a failed load gives 0 for both.
        EXPECT_EQ(time(kKvPlatformPlayerPropertyLoadedTime), time(kKvPlatformPlayerPropertyDuration));
        EXPECT_FALSE(player->isPlaying());
        uint32_t tracks = 5, index = 0;
        player->countTracks(tracks);
        EXPECT_EQ(tracks, 0u);
        EXPECT_FALSE(player->findTrackWithId(1, index));
        // No frame is handed out as a bitmap, even when asked for at the movie's own 64 by 48.
        KvImageBitmap *frame = nullptr;
        EXPECT_FALSE(player->lockBitmap(KvPlatformPlayerBitmapSize{64, 48}, frame));
    }
}

TEST_F(DirectShowPlayerTest, ASoundAloneLosesTheMixerButKeepsAnEmptyVideoWindow) {
    void *view = nullptr;
    // Before the first attach there is no view to give, and the call says so by returning false.
    EXPECT_FALSE(player->getNativeView(view));
    load("sound.avi");
    ASSERT_TRUE(player->attach(nullptr));
    ASSERT_TRUE(player->getNativeView(view));
    EXPECT_NE(view, nullptr);
    // A second attach has to keep the window made by the first, since whoever placed the view
    // still holds its handle.
    ASSERT_TRUE(player->attach(nullptr));
    void *again = nullptr;
    player->getNativeView(again);
    EXPECT_EQ(again, view);
    // Mirroring finds no mixer and changes only the flag.
    setFlag(kKvPlatformPlayerPropertyMirrored, true);
    uint8_t mirrored = 0;
    player->getProperty(kKvPlatformPlayerPropertyMirrored, kKvPlatformPlayerPropertyTypeBool, &mirrored);
    EXPECT_EQ(mirrored, 1);
}

TEST_F(DirectShowPlayerTest, PlayingRunsTheTimerStoppingPausesAndTheEndIsReportedOnce) {
    load("movie.avi");
    EXPECT_FALSE(timerRuns());
    player->start(1.0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(timerRuns());
    // Half a second after the start at 20.0, so the position is 5,000,000 units.
    s_now = 20.5;
    tick();
    EXPECT_EQ(s_reports, std::vector<std::string>{"time"});
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), kSecond / 2);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(timerRuns());
    // The clock runs on for 1.5 seconds while the player is paused, and the position must not
    // follow it.
    s_now = 22.0;
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), kSecond / 2);

    // A rate the graph refuses starts nothing.
    player->start(-1.0);
    EXPECT_FALSE(player->isPlaying());
    player->start(1.0);
    // One second passes since the restart at 22.0, but only half a second of movie was left, so
    // the position stops at the movie's end instead of reading 1.5 seconds.
    s_now = 23.0;
    ASSERT_TRUE(pumpEnd());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(timerRuns());
    EXPECT_EQ(s_reports.back(), "finished");
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), kSecond);
    // Stopped at the end, a play starts from the beginning.
    player->start(1.0);
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), 0u);
    player->stop();
}

TEST_F(DirectShowPlayerTest, LoopingRestartsWithoutAFinishedReport) {
    load("movie.avi");
    setFlag(kKvPlatformPlayerPropertyLoop, true);
    player->start(1.0);
    // This is half a second past the movie's end. The clock then stands still, so after the loop
    // has started again the position reads exactly 0.
    s_now = 21.5;
    ASSERT_TRUE(pumpEnd());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(s_reports.empty());
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), 0u);
    player->stop();
}

// The movie's frames last a tenth of a second, 1,000,000 units. Two steps forward and one back
// from frame 0 go 1, 2, 1, so both checks expect the same time. A seek is not held to whole steps
// taken before it.
TEST_F(DirectShowPlayerTest, StepsMoveByTheFrameTime) {
    load("movie.avi");
    player->step(1);
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), kSecond / 10);
    player->step(1);
    player->step(-1);
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), kSecond / 10);
    setTime(kKvPlatformPlayerPropertyCurrentTime, kSecond / 2);
    EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), kSecond / 2);
}

// The volume is kept by the graph as whole hundredths of a decibel, so each value is converted
// twice on its way back. Near full volume such a step is coarse, and a conversion that only cut
// off fractions could read 99 back as 98. Above 100 the value is held at 100.
TEST_F(DirectShowPlayerTest, LoudnessIsHundredthsOfADecibelBelowFull) {
    load("movie.avi");
    struct Case {
        uint16_t set, read;
    } cases[] = {{0, 0}, {1, 1}, {50, 50}, {99, 99}, {100, 100}, {250, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        uint16_t value = c.set;
        player->setProperty(kKvPlatformPlayerPropertyVolume, kKvPlatformPlayerPropertyTypeUInt16, &value);
        uint16_t read = 999;
        player->getProperty(kKvPlatformPlayerPropertyVolume, kKvPlatformPlayerPropertyTypeUInt16, &read);
        EXPECT_EQ(read, c.read);
    }
}

TEST_F(DirectShowPlayerTest, AMarkerIsReportedOnceAndAgainAfterASeekBack) {
    load("movie.avi");
    // The times of 0.1, 0.2 and 0.3 of the movie's second.
    const uint64_t times[] = {kSecond / 10, 2 * kSecond / 10, 3 * kSecond / 10};
    KvPlatformPlayerMarkerList list{times, 3};
    player->setProperty(kKvPlatformPlayerPropertyMarkers, kKvPlatformPlayerPropertyTypeMarkerList, &list);
    player->start(1.0);
    // At 0.25 seconds the play has passed the markers at 0.1 and 0.2, yet only the later one,
    // 2000000, is reported. The second tick at the same time finds nothing new and reports the
    // time alone.
    s_now = 20.25;
    tick();
    tick();
    EXPECT_EQ(s_reports, (std::vector<std::string>{"marker 2000000", "time", "time"}));
    s_reports.clear();
    // Back below the marker, a tick forgets it; passing it again reports it.
    setTime(kKvPlatformPlayerPropertyCurrentTime, kSecond / 20);
    tick();
    // 0.2 seconds on from 20.25, added to the seek's 0.05, makes 0.25 again, so the same marker is
    // the latest one passed.
    s_now = 20.45;
    tick();
    EXPECT_EQ(s_reports, (std::vector<std::string>{"time", "marker 2000000", "time"}));
    player->stop();
}

// An empty selection, and one whose finish lies before its start, both play the whole movie. Only
// the first case, 0.2 to 0.5 seconds, holds the play within bounds.
TEST_F(DirectShowPlayerTest, TheSelectionBoundsThePlayUnlessItIsEmpty) {
    load("movie.avi");
    struct Case {
        uint64_t start, finish;
        uint64_t from, to;
    } cases[] = {
        {kSecond / 5, kSecond / 2, kSecond / 5, kSecond / 2},
        {kSecond / 2, kSecond / 2, 0, kSecond},
        {kSecond / 2, kSecond / 5, 0, kSecond},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // The position is set to 0 before the selection is switched on, so the check of c.from
        // shows whether switching it on moved the position to the selection's start.
        setTime(kKvPlatformPlayerPropertyCurrentTime, 0);
        setTime(kKvPlatformPlayerPropertyStartTime, c.start);
        setTime(kKvPlatformPlayerPropertyFinishTime, c.finish);
        setFlag(kKvPlatformPlayerPropertyPlaySelection, true);
        // The start reads back as it was set, even where the selection is not used for playing.
        EXPECT_EQ(time(kKvPlatformPlayerPropertyStartTime), c.start);
        EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), c.from);
        player->start(1.0);
        // Two seconds are more than the whole movie lasts, so the position is read where the play
        // was bound to end, before the end message has been handled.
        s_now = s_now + 2.0;
        EXPECT_EQ(time(kKvPlatformPlayerPropertyCurrentTime), c.to);
        ASSERT_TRUE(pumpEnd());
        EXPECT_FALSE(player->isPlaying());
        // Switched off again so that the next case meets a selection being turned on, not one
        // already in force.
        setFlag(kKvPlatformPlayerPropertyPlaySelection, false);
    }
}

TEST_F(DirectShowPlayerTest, MirroringFlipsTheMixersOutputAndTheVideoWindowIsOwned) {
    // Here the player is attached before it has a movie, the other order from the sound's test.
    // The load has to put its video window into the view that already exists.
    ASSERT_TRUE(player->attach(nullptr));
    load("movie.avi");
    void *view = nullptr;
    ASSERT_TRUE(player->getNativeView(view));
    HWND owner = static_cast<HWND>(view);
    KvStandinVideoWindowState window;
    ASSERT_TRUE(KvStandinVideoWindowOfOwner(owner, window));
    EXPECT_EQ(window.style, LONG(WS_CHILD | WS_CLIPSIBLINGS));
    EXPECT_TRUE(window.visible);
    // The message drain receives the mouse and keyboard messages of the video window, which here
    // go to the player's event window.
    EXPECT_EQ(window.drain, OAHWND(eventWindow()));
    EXPECT_EQ(window.position.right, 1);
    EXPECT_EQ(window.output.left, 0);

    // The mixer's output is a rectangle in fractions of the window, from 0 to 1. Swapping its left
    // and right edges, so that left is 1 and right 0, is what flips the picture. The state is
    // fetched anew before each check because the struct is only a snapshot.
    setFlag(kKvPlatformPlayerPropertyMirrored, true);
    ASSERT_TRUE(KvStandinVideoWindowOfOwner(owner, window));
    EXPECT_EQ(window.output.left, 1);
    EXPECT_EQ(window.output.right, 0);
    EXPECT_FALSE(player->isPlaying());
    setFlag(kKvPlatformPlayerPropertyMirrored, false);
    ASSERT_TRUE(KvStandinVideoWindowOfOwner(owner, window));
    EXPECT_EQ(window.output.left, 0);
    EXPECT_EQ(window.output.right, 1);

    // The video window's size is the graph's.
    SetWindowPos(owner, nullptr, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER);
    // WM_SIZE carries the width in the low word and the height in the high word: 60 shifted up by
    // 16 bits, with 80 below it.
    SendMessageA(owner, WM_SIZE, 0, LPARAM(80 | (60 << 16)));
    ASSERT_TRUE(KvStandinVideoWindowOfOwner(owner, window));
    EXPECT_EQ(window.position.right, 80);
    EXPECT_EQ(window.position.bottom, 60);

    // A new load detaches the old graph first.
    load("sound.avi");
    EXPECT_FALSE(KvStandinVideoWindowOfOwner(owner, window));
}

TEST_F(DirectShowPlayerTest, APauseStuckInTransitionGivesUpAfterFiveSeconds) {
    load("movie.avi");
    player->start(1.0);
    ASSERT_TRUE(player->isPlaying());
    // With 3 the pause settles after some transitions and the stop succeeds; with -1, further
    // down, it never settles and the stop has to give up.
    KvStandinSetPauseTransitions(3);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    player->start(1.0);
    KvStandinSetPauseTransitions(-1);
    // The five seconds are real time, so they are measured with the steady clock and not with
    // s_now. The bounds leave a tenth of a second below and three seconds above for a busy
    // machine.
    auto began = std::chrono::steady_clock::now();
    player->stop();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
    // The pause failed: the player still counts as running.
    EXPECT_TRUE(player->isPlaying());
    // Once pauses settle again, a second stop works, so a failed one leaves the player in a state
    // that can still be stopped.
    KvStandinSetPauseTransitions(0);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
}

} // namespace
