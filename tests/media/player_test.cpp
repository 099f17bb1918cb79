// The player control against a recording platform player: what it pushes
// when a movie opens and in which order, the selection never sending the
// unset time, markers, the events reaching only their own player, and the
// messages they become; the controller bar's parts; the movie stand-in
// player over the generated movie on a manual media clock; and player
// records in every stack-file version.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/media/player.h"
#include "engine/media/player_controller.h"
#include "engine/media/player_popup.h"
#include "engine/objects/stacks/card.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_png.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_player.h"
#include "platform/shared/media/media_clock.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/generated_stack_files.h"

namespace {

// A platform player that writes down what it is asked and answers from a
// small movie of its own.
class RecordingPlayer final : public KvPlatformPlayer {
public:
    // The log belongs to the caller and is shared by the players made for a test, so entries of
    // several players keep their common order. It must outlive them.
    explicit RecordingPlayer(std::vector<std::string> &log) : m_log(log) {}
    // Reports no native view, and lockBitmap below likewise never yields a frame, so this player
    // serves tests of requests and not of pictures.
    bool getNativeView(void *&r_view) override {
        r_view = nullptr;
        return false;
    }
    bool attach(void *) override { return true; }
    bool isPlaying() override { return playing; }
    void start(double rate) override {
        playing = true;
        // The rate is cut to a whole number: 1.0 is logged as "start 1", and 0.5 would be logged
        // as "start 0".
        m_log.push_back("start " + std::to_string(int(rate)));
    }
    void stop() override {
        playing = false;
        m_log.push_back("stop");
    }
    void step(int32_t amount) override { m_log.push_back("step " + std::to_string(amount)); }
    bool lockBitmap(const KvPlatformPlayerBitmapSize &, KvImageBitmap *&r_bitmap) override {
        r_bitmap = nullptr;
        return false;
    }
    void unlockBitmap(KvImageBitmap *) override {}
    // Logs "set" and the property number. Times, doubles and marker lists also get their value, as
    // in "set 10=500"; other types are logged by number alone, so a test cannot see from the log
    // which flag value or volume was sent.
    void setProperty(uint32_t property, uint32_t type, void *value) override {
        std::string entry = "set " + std::to_string(property);
        if (type == kKvPlatformPlayerPropertyTypeTime) {
            // The type tag alone says what value points to, so each branch may cast only to its
            // own type.
            uint64_t time = *static_cast<uint64_t *>(value);
            entry += "=" + std::to_string(time);
            // Both ends are remembered, because getProperty has to answer with what was last sent:
            // the control compares its selection with the platform's before it sends it again.
            if (property == kKvPlatformPlayerPropertyStartTime)
                startTime = time;
            if (property == kKvPlatformPlayerPropertyFinishTime)
                finishTime = time;
        } else if (type == kKvPlatformPlayerPropertyTypeDouble) {
            char text[32];
            snprintf(text, sizeof text, "=%g", *static_cast<double *>(value));
            entry += text;
        } else if (type == kKvPlatformPlayerPropertyTypeMarkerList) {
            // Times appear in the order they arrive, unsorted, as in "[200,200,50,300]". An empty
            // list gives "[]", which still shows that a list was sent.
            const auto &list = *static_cast<const KvPlatformPlayerMarkerList *>(value);
            entry += "=[";
            for (uint32_t i = 0; i < list.count; i++)
                entry += (i > 0 ? "," : "") + std::to_string(list.times[i]);
            entry += "]";
        }
        m_log.push_back(entry);
    }
    void getProperty(uint32_t property, uint32_t, void *r_value) override {
        // A property not listed here leaves the caller's variable as it was, so the caller's own
        // initial value stands.
        switch (property) {
        // The natural size from which the opening test derives the control's 68 x 52 rectangle.
        case kKvPlatformPlayerPropertyMovieRect: *static_cast<KvRectangle *>(r_value) = KvRectangle{0, 0, 64, 48}; break;
        // The bar tests rely on this length: half of the well is time 500.
        case kKvPlatformPlayerPropertyDuration: *static_cast<uint64_t *>(r_value) = 1000; break;
        case kKvPlatformPlayerPropertyCurrentTime: *static_cast<uint64_t *>(r_value) = now; break;
        case kKvPlatformPlayerPropertyStartTime: *static_cast<uint64_t *>(r_value) = startTime; break;
        case kKvPlatformPlayerPropertyFinishTime: *static_cast<uint64_t *>(r_value) = finishTime; break;
        default: break;
        }
    }
    void countTracks(uint32_t &r_count) override { r_count = 0; }
    bool findTrackWithId(uint32_t, uint32_t &) override { return false; }
    void setTrackProperty(uint32_t, uint32_t, uint32_t, void *) override {}
    void getTrackProperty(uint32_t, uint32_t, uint32_t, void *) override {}

    bool playing = false;
    // Tests write this to move the movie's time; nothing here advances it.
    uint64_t now = 0;
    uint64_t startTime = 0;
    uint64_t finishTime = 0;

private:
    std::vector<std::string> &m_log;
};

// Static because the factory is a plain function and can reach no fixture member. SetUp empties
// both lists, so nothing carries over from one test to the next.
std::vector<std::string> s_platformLog;
// In order of creation, so s_made[1] belongs to the second movie opened. The pointers are for
// sending events and changing answers; this list does not free them.
std::vector<RecordingPlayer *> s_made;

// Matches the signature KvPlatformInstallPlayerFactory expects; the first argument makes no
// difference here.
bool MakeRecordingPlayer(bool, KvPlatformPlayerRef &r_player) {
    RecordingPlayer *player = new RecordingPlayer(s_platformLog);
    s_made.push_back(player);
    r_player = player;
    return true;
}

// Gives each test an open card, the recording factory and an existing but empty file to open as a
// movie. The usual course is placed, then openMovie, then sets and messages, which each return
// what was gathered since their last call and empty it.
class PlayerTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvPlatformInstallPlayerFactory(MakeRecordingPlayer);
        s_platformLog.clear();
        s_made.clear();
        // An array and not a pointer to a literal, since mkstemp writes the final name into it.
        char path[] = "/tmp/halvex-player-XXXXXX";
        int descriptor = mkstemp(path);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        m_movie = path;
        // Handled at the end of the path, so that no message is tried again
        // as a command.
        end.onMessage = [](const std::string &) { return kKvEngineStatusNormal; };
        // Opened last, when the factory and the message handler are already in place.
        card->open();
    }
    // Undoes SetUp from the end: the card closes while its stack still exists, and the factory is
    // removed because it is global and would otherwise reach later tests.
    void TearDown() override {
        card->close();
        unlink(m_movie.c_str());
        KvPlatformInstallPlayerFactory(nullptr);
        ControlEditFixture::TearDown();
    }
    // Makes a player with the default rectangle {-1, -1, 128, 128}. The stack gives the id and
    // receives the control before the card does.
    KvPlayer *placed(const char *name) {
        KvPlayer *player = new KvPlayer();
        player->setNameFromCString(name);
        player->setId(stack->newObjectId());
        stack->appendControl(player);
        card->appendControl(player);
        return player;
    }
    void openMovie(KvPlayer *player) {
        // Cleared first, so that the next sets() holds exactly what opening this movie pushed.
        s_platformLog.clear();
        KvAutoString path(TestString(m_movie.c_str()));
        // An ASSERT in a helper leaves only the helper; the calling test goes on and reports its
        // own failures.
        ASSERT_TRUE(player->setFileName(path.Get()));
        ASSERT_TRUE(player->getStateFlag(kKvPlayerStatePrepared));
    }
    // What the platform was asked since the last look.
    std::vector<std::string> sets() {
        // Copied before the clear. A test that calls sets() without using the result does so to
        // discard earlier entries.
        std::vector<std::string> out = s_platformLog;
        s_platformLog.clear();
        return out;
    }
    // Delivers everything that is due.
    bool runAllDue() {
        bool any = false;
        // Repeats until nothing is due, because a delivery can itself put new work in the queue.
        while (runDue())
            any = true;
        return any;
    }
    std::vector<std::string> messages() {
        // The same take-and-empty scheme as sets(), applied to the messages that reached the
        // handlers.
        std::vector<std::string> out = TestLog();
        TestLog().clear();
        return out;
    }

    std::string m_movie;
};

TEST_F(PlayerTest, OpeningAMoviePushesTheStoredStateInOrder) {
    KvPlayer *player = placed("P");
    // The second argument selects the bits to change and the first gives their new values, so a
    // bit named only in the second is cleared.
    player->changeFlags(kKvPlayerFlagLooping, kKvPlayerFlagLooping);
    player->loudness = 40;
    openMovie(player);
    // The whole list is compared, so an added, missing or moved request fails the test. Changing
    // the order in which the control pushes its state means changing this list too.
    std::vector<std::string> expected = {
        "set 1",   "set 10=0", "set 22", "set 20", "set 23",
        // Both ends unset: the finish, then the start, as 0.
        "set 12=0", "set 11=0", "set 21", "set 21",
        // No callbacks is an empty list, which clears earlier markers.
        "set 15=[]", "set 3", "set 14"};
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(player->playRate, 0);
    EXPECT_TRUE(player->getStateFlag(kKvPlayerStatePaused));
    // The movie's natural size and the border, centred on the old
    // rectangle {-1, -1, 128, 128}.
    KvRectangle rect = player->getRect();
    // 64 plus a border of 2 on both sides is 68, and 48 + 4 is 52. The old centre is -1 + 64 = 63
    // on both axes, which puts the corner at 63 - 34 = 29 and 63 - 26 = 37.
    EXPECT_EQ(rect.width, 68);
    EXPECT_EQ(rect.height, 52);
    EXPECT_EQ(rect.x, 29);
    EXPECT_EQ(rect.y, 37);
}

TEST_F(PlayerTest, TheUnsetTimeIsNeverSent) {
    KvPlayer *player = placed("P");
    openMovie(player);
    // Drops the requests made by opening the movie.
    sets();
    player->endTime = 500;
    player->startTime = 100;
    player->syncSelection(false);
    // The finish goes out before the start, and property 21, play selection, follows both.
    EXPECT_EQ(sets(), (std::vector<std::string>{"set 12=500", "set 11=100", "set 21"}));
    // One end unset: both go as 0.
    player->endTime = kKvPlayerTimeUnset;
    player->syncSelection(false);
    EXPECT_EQ(sets(), (std::vector<std::string>{"set 12=0", "set 11=0", "set 21"}));
    // The platform already holds what is stored: only play selection again.
    player->startTime = player->endTime = 300;
    // Sets the platform's side to the same values by hand, so that the comparison in syncSelection
    // finds nothing to send.
    s_made[0]->startTime = s_made[0]->finishTime = 300;
    player->syncSelection(false);
    EXPECT_EQ(sets(), (std::vector<std::string>{"set 21"}));
}

TEST_F(PlayerTest, CallbacksBecomeMarkersAndFireInListOrder) {
    KvPlayer *player = placed("P");
    openMovie(player);
    sets();
    // Each line is a time, a comma, a message name and an optional parameter after white space.
    // Two lines share 200, and 50 comes after them, to show that neither duplicates nor order are
    // tidied up.
    KvAutoString text(TestString("200,hit one\n200,hit  two\n50,early\n300,bare"));
    player->setCallbacks(text.Get());
    EXPECT_EQ(sets(), (std::vector<std::string>{"set 15=[200,200,50,300]"}));
    // A line without a comma stops the parse; the platform keeps its markers.
    KvAutoString broken(TestString("10,fine\nno comma here\n20,later"));
    player->setCallbacks(broken.Get());
    // Not even the good first line takes effect: no new list is sent when the parse stops early.
    EXPECT_TRUE(sets().empty());
    // Restores the good list, since the broken text has replaced the callbacks.
    player->setCallbacks(text.Get());
    sets();
    messages();
    // The one event at 200 fires both lines with that time, in list order. 300 fires the bare
    // name, and 250 matches no line and sends nothing.
    KvPlatformCallbackSendPlayerMarkerChanged(s_made[0], 200);
    KvPlatformCallbackSendPlayerMarkerChanged(s_made[0], 300);
    KvPlatformCallbackSendPlayerMarkerChanged(s_made[0], 250);
    EXPECT_TRUE(runAllDue());
    // The parameter keeps its white space; a bare name gets the time.
    EXPECT_EQ(messages(), (std::vector<std::string>{"P hit( one)", "P hit(  two)", "P bare(300)"}));
}

TEST_F(PlayerTest, EventsReachOnlyTheirOwnPlayer) {
    KvPlayer *first = placed("A");
    KvPlayer *second = placed("B");
    openMovie(first);
    openMovie(second);
    ASSERT_EQ(s_made.size(), 2u);
    messages();
    KvPlatformCallbackSendPlayerFinished(s_made[1]);
    // A platform player that no control owns. Its events must find no receiver, so the log below
    // holds B's message alone.
    RecordingPlayer stranger(s_platformLog);
    KvPlatformCallbackSendPlayerFinished(&stranger);
    KvPlatformCallbackSendPlayerCurrentTimeChanged(&stranger);
    EXPECT_TRUE(runAllDue());
    EXPECT_EQ(messages(), (std::vector<std::string>{"B playStopped"}));
    // The finish event leaves the control's rate at 0.
    EXPECT_EQ(second->playRate, 0);
}

TEST_F(PlayerTest, ATimeChangeIsQueuedOnceUntilDelivered) {
    KvPlayer *player = placed("P");
    openMovie(player);
    messages();
    s_made[0]->now = 120;
    KvPlatformCallbackSendPlayerCurrentTimeChanged(s_made[0]);
    // The second event arrives while the first still waits and adds no message of its own.
    KvPlatformCallbackSendPlayerCurrentTimeChanged(s_made[0]);
    // Delivered with the time at delivery.
    s_made[0]->now = 130;
    EXPECT_TRUE(runAllDue());
    // Once delivered, the next event is queued again, even though the time is still 130. That
    // gives two messages from three events.
    KvPlatformCallbackSendPlayerCurrentTimeChanged(s_made[0]);
    EXPECT_TRUE(runAllDue());
    EXPECT_EQ(messages(), (std::vector<std::string>{"P currentTimeChanged(130)", "P currentTimeChanged(130)"}));
}

TEST_F(PlayerTest, PlayingAndPausingDeliverAtOnce) {
    KvPlayer *player = placed("P");
    openMovie(player);
    sets();
    messages();
    player->playRate = 1;
    ASSERT_TRUE(player->setPaused(false));
    // No runAllDue comes before this: the message has to be there as soon as setPaused returns.
    EXPECT_EQ(messages(), (std::vector<std::string>{"P playStarted"}));
    ASSERT_TRUE(player->setPaused(true));
    EXPECT_EQ(messages(), (std::vector<std::string>{"P playPaused"}));
    // Play selection is pushed just before the start, so the platform knows the limits when it
    // begins to play.
    EXPECT_EQ(sets(), (std::vector<std::string>{"set 21", "start 1", "stop"}));
    // Without a movie nothing plays and nothing is sent.
    KvPlayer *empty = placed("E");
    EXPECT_FALSE(empty->setPaused(false));
    EXPECT_TRUE(messages().empty());
}

TEST_F(PlayerTest, WithoutAPlatformPlayerPropertiesKeepTheirStoredValues) {
    // Without a factory no platform player can be made. The file name is accepted and stored all
    // the same, but the control does not become prepared.
    KvPlatformInstallPlayerFactory(nullptr);
    KvPlayer *player = placed("P");
    KvAutoString path(TestString(m_movie.c_str()));
    EXPECT_TRUE(player->setFileName(path.Get()));
    EXPECT_FALSE(player->getStateFlag(kKvPlayerStatePrepared));
    // With no platform to ask, the getters fall back: no duration, paused, and a rectangle that
    // keeps its default width because no movie size is known.
    EXPECT_EQ(player->getDuration(), 0u);
    EXPECT_TRUE(player->isPaused());
    EXPECT_EQ(player->getRect().width, 128);
}

// --- the controller bar ------------------------------------------------------------

TEST_F(PlayerTest, TheBarsPartsFollowItsWidth) {
    // The buttons are 26 wide. Volume and play take 52, and the two step buttons another 52. Width
    // 156 leaves a well of 52 beside all four; at 155 the step buttons go and the well gets 155 -
    // 52 = 103. At 78 the well is 26 wide, and at 77 the 25 left are too few, so it vanishes.
    struct Case {
        uint16_t width;
        uint16_t well;
        bool steps;
    } cases[] = {{156, 52, true}, {155, 103, false}, {78, 26, false}, {77, 0, false}};
    KvPlayer *player = placed("P");
    // Turns the bar on and the border off, so that the bar spans the full width of the control.
    player->changeFlags(kKvPlayerFlagShowController, uint32_t(kKvPlayerFlagShowController) | kKvObjectFlagShowBorder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        player->setRect(KvRectangle{10, 10, c.width, 100});
        EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartWell).width, c.well);
        EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartStepBack).width != 0, c.steps);
        EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartStepForward).width != 0, c.steps);
        // The play button follows the volume button: 10 + 26 = 36, whatever the width.
        EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartPlay).x, 36);
    }
}

TEST_F(PlayerTest, WithoutADurationTheMarkersSitAtTheEndsOfTheWell) {
    KvPlatformInstallPlayerFactory(nullptr);
    KvPlayer *player = placed("P");
    player->changeFlags(kKvPlayerFlagShowController, uint32_t(kKvPlayerFlagShowController) | kKvObjectFlagShowBorder);
    player->setRect(KvRectangle{0, 0, 200, 100});
    player->startTime = 0;
    player->endTime = 0;
    KvRectangle well = KvPlayerControllerPartRect(player, kKvPlayerPartWell);
    EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartSelectionStart).x, well.x);
    // The end marker is 13 wide and lies inside the well: 52 + 96 - 13 = 135.
    EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartSelectionEnd).x, well.x + well.width - 13);
    // No platform player: no thumb.
    EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartThumb).width, 0);
    // The bar takes the bottom 26 of the 100 units, from y = 74. x = 10 is in the first button, 30
    // in the second and 190 in the last, which begins at 174. The point at y = 10 lies above the
    // bar.
    EXPECT_EQ(KvPlayerControllerHitTest(player, 30, 90), kKvPlayerPartPlay);
    EXPECT_EQ(KvPlayerControllerHitTest(player, 10, 90), kKvPlayerPartVolume);
    EXPECT_EQ(KvPlayerControllerHitTest(player, 190, 90), kKvPlayerPartStepForward);
    EXPECT_EQ(KvPlayerControllerHitTest(player, 100, 10), kKvPlayerPartNone);
    KvPlatformInstallPlayerFactory(MakeRecordingPlayer);
    // Locked so that opening the movie does not fit the control to 64 x 48; the well measured
    // above stays valid.
    player->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    openMovie(player);
    // At time 0 the thumb stands 2 units inside the well, at x = 54.
    EXPECT_EQ(KvPlayerControllerPartRect(player, kKvPlayerPartThumb).x, well.x + 2);
}

// --- the bar's drags, holds and popups ----------------------------------------------

// A screen whose keyboard holds the modifiers a test sets.
class ModifierScreen : public KvScreen {
public:
    // Takes the clock so that timers still run on the test's time.
    explicit ModifierScreen(KvScreenClock clock) : KvScreen(clock) {}
    uint16_t queryModifiers() override { return modifiers; }
    uint16_t modifiers = 0;
};

// The modifier bit the bar tests as the shift key.
constexpr uint16_t kShift = 0x1;

class PlayerBarTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The fixture's screen, with a keyboard.
        delete g_screen;
        // Needs the base SetUp to have run, as it replaces the screen made there. The base
        // TearDown later works with this one.
        m_screen = new ModifierScreen(TestClock);
        g_screen = m_screen;
    }
    void TearDown() override {
        // Popups refer to a player, so they are closed before the base TearDown takes down the
        // card and the stack.
        KvPlayerPopupsFinalize();
        PlayerTest::TearDown();
    }
    // A player 200 x 100 at the origin with its bar and a 1000-unit movie:
    // the bar is {0, 74, 200, 26}, its well {52, 74, 96, 26}.
    KvPlayer *barPlayer(uint32_t flags = 0) {
        // The extra flags stand in both arguments, so they are switched on along with the bar. The
        // border is cleared, and the location is locked so that openMovie keeps the 200 x 100
        // rectangle the tests' coordinates depend on.
        KvPlayer *player = placed("P");
        player->changeFlags(uint32_t(kKvPlayerFlagShowController) | kKvObjectFlagLockLocation | flags,
                            uint32_t(kKvPlayerFlagShowController) | kKvObjectFlagShowBorder |
                                kKvObjectFlagLockLocation | flags);
        player->setRect(KvRectangle{0, 0, 200, 100});
        openMovie(player);
        // Tests start with both logs empty, without the entries from opening.
        sets();
        messages();
        return player;
    }
    // mouseDown is given no position, so the pointer has to be moved to the place first.
    void press(KvPlayer *player, int32_t x, int32_t y) {
        player->mouseMove(x, y);
        player->mouseDown(1);
    }
    // The platform rates written since the last look.
    std::vector<std::string> rates() {
        // Reads through sets(), so the other requests gathered so far are discarded too. A test
        // that needs both must call sets() itself and filter the result.
        std::vector<std::string> out;
        for (const std::string &entry : sets())
            if (entry.rfind("set 13=", 0) == 0)
                out.push_back(entry.substr(7));
        return out;
    }
    // Moves the test clock and then runs the timers that have come due; no real time passes.
    void wait(double seconds) {
        TestClockNow() += seconds;
        runAllDue();
    }

    ModifierScreen *m_screen = nullptr;
};

TEST_F(PlayerBarTest, HoldingAStepButtonScrubsAtTwiceTheRateWhileInside) {
    struct Case {
        // The step buttons begin at 148 and 174, so 152 lies in the one back and 180 in the one
        // forward.
        int32_t x;
        const char *step;
        const char *inside;
    } cases[] = {{152, "step -1", "-2"}, {180, "step 1", "2"}};
    KvPlayer *player = barPlayer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        press(player, c.x, 85);
        std::vector<std::string> pressed = sets();
        // The press itself steps once, at once; scrubbing begins only when the button is still
        // held after the wait.
        EXPECT_NE(std::find(pressed.begin(), pressed.end(), c.step), pressed.end());
        wait(0.61);
        // One wait must give exactly one rate: the timer is set anew for each round and does not
        // catch up.
        EXPECT_EQ(rates(), (std::vector<std::string>{c.inside}));
        // Dragged out of the button: held still; back in: scrubbing again.
        player->mouseMove(100, 10);
        wait(0.61);
        EXPECT_EQ(rates(), (std::vector<std::string>{"0"}));
        // Any point in the same button will do; it need not be the one first pressed.
        player->mouseMove(c.x + 2, 80);
        wait(0.61);
        EXPECT_EQ(rates(), (std::vector<std::string>{c.inside}));
        // The release puts back the rate read at the press, and the timer stops.
        player->mouseUp(1, false);
        EXPECT_EQ(rates(), (std::vector<std::string>{"0"}));
        EXPECT_EQ(player->controllerState & (kKvPlayerControllerStepForwardPressed | kKvPlayerControllerStepBackPressed),
                  0);
        // A timer left running would write another rate here.
        wait(0.61);
        EXPECT_TRUE(rates().empty());
    }
}

TEST_F(PlayerBarTest, DraggingTheThumbSeeksWithinTheWell) {
    KvPlayer *player = barPlayer();
    // The thumb begins at x = 54 at time 0, so 58 takes hold of it. A press elsewhere in the well
    // would not start this drag.
    press(player, 58, 85);
    ASSERT_EQ(player->controllerPart, kKvPlayerPartThumb);
    sets();
    // The three moves are the middle, far right and far left: (100 - 52) / 96 of 1000 is 500,
    // while 400 and -50 are held to the ends and give 1000 and 0.
    player->mouseMove(100, 85);
    player->mouseMove(400, 85);
    player->mouseMove(-50, 85);
    std::vector<std::string> seeks;
    for (const std::string &entry : sets())
        if (entry.rfind("set 10=", 0) == 0)
            seeks.push_back(entry);
    // (x - 52) / 96 of the duration, x held to the well.
    EXPECT_EQ(seeks, (std::vector<std::string>{"set 10=500", "set 10=1000", "set 10=0"}));
    player->mouseUp(1, false);
    // Releasing lets go of the part, so later moves seek no more.
    EXPECT_EQ(player->controllerPart, 0u);
}

TEST_F(PlayerBarTest, AShiftClickInTheWellGrowsTheSelectionAndDragsItsNearerEnd) {
    KvPlayer *player = barPlayer(kKvPlayerFlagShowSelection);
    // No selection is stored yet, so the shift-click begins one at the current time, 100.
    s_made[0]->now = 100;
    m_screen->modifiers = kShift;
    // t = 250 lies after the middle of the empty selection at 100: the end
    // moves there and is dragged.
    press(player, 76, 85);
    EXPECT_EQ(player->controllerPart, kKvPlayerPartSelectionEnd);
    EXPECT_EQ(player->startTime, 100u);
    EXPECT_EQ(player->endTime, 250u);
    player->mouseMove(100, 85);
    EXPECT_EQ(player->endTime, 500u);
    // The end never passes the start nor the duration.
    player->mouseMove(53, 85);
    EXPECT_EQ(player->endTime, 100u);
    player->mouseMove(190, 85);
    EXPECT_EQ(player->endTime, 1000u);
    player->mouseUp(1, false);
    // A click before the middle takes the start.
    press(player, 56, 85);
    EXPECT_EQ(player->controllerPart, kKvPlayerPartSelectionStart);
    EXPECT_EQ(player->startTime, 41u);
    player->mouseMove(190, 85);
    // The start may reach the end but not pass it, and the end is at 1000.
    EXPECT_EQ(player->startTime, 1000u);
    player->mouseUp(1, false);
    std::vector<std::string> log = messages();
    // Asks only that the message was sent, not how often, since several drags came before.
    EXPECT_NE(std::find(log.begin(), log.end(), "P selectionChanged"), log.end());
    // Without showSelection a shift-click is a click: the selection collapses.
    player->changeFlags(0, kKvPlayerFlagShowSelection);
    player->startTime = 200;
    player->endTime = 600;
    press(player, 100, 85);
    // The end falls back on the start, 200, not on the time 500 under the pointer.
    EXPECT_EQ(player->endTime, 200u);
    player->mouseUp(1, false);
}

TEST_F(PlayerBarTest, TheVolumeKnobDragsTheLoudnessOnlyWhileTheVolumeShows) {
    KvPlayer *player = barPlayer();
    // Moved down to make room above the bar for the volume area: 174 - 78 = 96.
    player->setRect(KvRectangle{0, 100, 200, 100});
    // The bar is {0, 174, 200, 26}; the area above the button {0, 96, 26, 78}
    // with its track {10, 106, 6, 58}.
    press(player, 10, 185);
    player->mouseUp(1, false);
    ASSERT_NE(player->controllerState & kKvPlayerControllerVolumeShown, 0);
    EXPECT_EQ(KvPlayerControllerHitTest(player, 12, 120), kKvPlayerPartVolumeTrack);
    // The track runs from 106 to 164, so y = 135 is its middle and sets 50. Louder is up.
    press(player, 12, 135);
    EXPECT_EQ(player->loudness, 50);
    player->mouseUp(1, false);
    KvRectangle knob = KvPlayerControllerPartRect(player, kKvPlayerPartVolumeKnob);
    // The knob's place depends on the loudness, so it is asked for and not written down as
    // numbers.
    press(player, knob.x + 2, knob.y + 2);
    ASSERT_EQ(player->controllerPart, kKvPlayerPartVolumeKnob);
    // Above the track the loudness stays at 100, and below it at 0.
    player->mouseMove(12, 90);
    EXPECT_EQ(player->loudness, 100);
    player->mouseMove(12, 170);
    EXPECT_EQ(player->loudness, 0);
    player->mouseUp(1, false);
    // The button closes the volume again; the area is then no part.
    press(player, 10, 185);
    player->mouseUp(1, false);
    EXPECT_EQ(player->controllerState & kKvPlayerControllerVolumeShown, 0);
    EXPECT_EQ(KvPlayerControllerHitTest(player, 12, 120), kKvPlayerPartNone);
}

// Checks the popups' geometry as pure functions of a rectangle and a value, with no player, screen
// or event involved. The popup tests further on use the same coordinates.
TEST(PlayerPopupGeometry, PartsAndValuesFollowTheirFormulas) {
    const KvRectangle volume{0, 0, 26, 80}, rate{0, 0, 52, 26};
    auto same = [](const KvRectangle &r, int x, int y, int w, int h) {
        return r.x == x && r.y == y && r.width == w && r.height == h;
    };
    EXPECT_TRUE(same(KvPlayerVolumePopupPartRect(volume, kKvPlayerPopupPartVolumeTrack, 0), 10, 10, 5, 60));
    // The knob is 13 high on a track of 60, so it travels 47: from y = 10 at 100 down to y = 57 at
    // 0. The level fills what lies below it, from 23 to the track's end at 70.
    EXPECT_TRUE(same(KvPlayerVolumePopupPartRect(volume, kKvPlayerPopupPartVolumeKnob, 100), 6, 10, 13, 13));
    EXPECT_TRUE(same(KvPlayerVolumePopupPartRect(volume, kKvPlayerPopupPartVolumeKnob, 0), 6, 57, 13, 13));
    EXPECT_TRUE(same(KvPlayerVolumePopupPartRect(volume, kKvPlayerPopupPartVolumeLevel, 100), 10, 23, 5, 47));
    EXPECT_TRUE(same(KvPlayerRatePopupPartRect(rate, kKvPlayerPopupPartRateTrack, 0), 5, 10, 42, 6));
    // The rate runs from -3 to 3, which moves the knob from x = 2 to x = 37.
    EXPECT_TRUE(same(KvPlayerRatePopupPartRect(rate, kKvPlayerPopupPartRateKnob, 0), 20, 6, 13, 13));
    EXPECT_TRUE(same(KvPlayerRatePopupPartRect(rate, kKvPlayerPopupPartRateKnob, 3), 37, 6, 13, 13));
    // Beyond the range the knob stays at its end.
    EXPECT_TRUE(same(KvPlayerRatePopupPartRect(rate, kKvPlayerPopupPartRateKnob, -8), 2, 6, 13, 13));

    // The track spans y = 10 to 70, so loudness is (70 - y) / 60 of 100: y = 40 gives 50. Points
    // past either end are held to 100 or 0.
    struct LoudnessCase {
        int32_t y;
        uint16_t loudness;
    } loudness[] = {{40, 50}, {10, 100}, {0, 100}, {70, 0}, {75, 0}};
    for (const LoudnessCase &c : loudness)
        EXPECT_EQ(KvPlayerVolumePopupLoudnessAt(volume, c.y), c.loudness) << c.y;
    // The track spans x = 5 to 47 for six units of rate, seven pixels to each: (33 - 5) / 7 - 3 =
    // 1 and (19 - 5) / 7 - 3 = -1. Points outside give 3 or -3.
    struct RateCase {
        int32_t x;
        double rate;
    } rates[] = {{26, 0}, {33, 1}, {47, 3}, {60, 3}, {19, -1}, {0, -3}};
    for (const RateCase &c : rates)
        EXPECT_DOUBLE_EQ(KvPlayerRatePopupRateAt(rate, c.x), c.rate) << c.x;

    // The knob is tried before the track, the track before the rest.
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupVolume, volume, 11, 12, 100, 0), kKvPlayerPopupPartVolumeKnob);
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupVolume, volume, 11, 40, 100, 0), kKvPlayerPopupPartVolumeTrack);
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupVolume, volume, 2, 40, 100, 0), kKvPlayerPopupPartVolumeArea);
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupRate, rate, 26, 12, 0, 0), kKvPlayerPopupPartRateKnob);
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupRate, rate, 40, 12, 0, 0), kKvPlayerPopupPartRateTrack);
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupRate, rate, 40, 2, 0, 0), kKvPlayerPopupPartRateArea);
    EXPECT_EQ(KvPlayerPopupHitTest(kKvPlayerPopupRate, rate, 60, 2, 0, 0), kKvPlayerPopupPartNone);
}

TEST_F(PlayerBarTest, TheRatePopupSetsThePlayRateAndReportsOnlyItsOwnPresses) {
    KvPlayer *player = barPlayer();
    // With shift held, a press on the step button opens the rate popup.
    m_screen->modifiers = kShift;
    press(player, 180, 85);
    KvPlayerPopup *popup = KvPlayerPopupFind(kKvPlayerPopupRate);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getPlayer(), player);
    EXPECT_EQ(popup->getOpenCount(), 1u);
    messages();
    // The release of the press that opened it is no change of rate.
    popup->release();
    EXPECT_TRUE(messages().empty());
    // Popup coordinates. At rate 0 the knob covers x = 20 to 32, so 33 falls on the track beside
    // it and sets rate 1.
    popup->press(33, 12);
    EXPECT_DOUBLE_EQ(player->playRate, 1.0);
    popup->release();
    // A rate other than 0 plays.
    EXPECT_EQ(messages(), (std::vector<std::string>{"P playStarted", "P playRateChanged"}));
    // A drag of the knob follows the pointer.
    KvRectangle knob = KvPlayerRatePopupPartRect(KvRectangle{0, 0, 52, 26}, kKvPlayerPopupPartRateKnob, 1.0);
    // The knob has moved to rate 1, so its place is worked out again before it is taken hold of.
    popup->press(knob.x + 6, 12);
    EXPECT_EQ(popup->getDragMode(), int32_t(kKvPlayerPopupPartRateKnob));
    // The rate comes from the pointer's place itself: x = 19 is -1.
    popup->drag(19, 12);
    EXPECT_DOUBLE_EQ(player->playRate, -1.0);
    popup->release();
    // Already playing, so the second change brings no playStarted.
    EXPECT_EQ(messages(), (std::vector<std::string>{"P playRateChanged"}));
    // Escape closes it.
    EXPECT_TRUE(popup->keyDown(nullptr, 65307));
    EXPECT_EQ(popup->getOpenCount(), 0u);
    // A closed popup lets go of its player; the object itself remains and can be asked.
    EXPECT_EQ(popup->getPlayer(), nullptr);
}

TEST_F(PlayerBarTest, TheVolumePopupOpensAboveTheButtonAndClosingItClearsTheBit) {
    KvPlayer *player = barPlayer();
    press(player, 10, 85);
    player->mouseUp(1, false);
    KvPlayerPopup *popup = KvPlayerPopupFind(kKvPlayerPopupVolume);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->getOpenCount(), 1u);
    EXPECT_EQ(popup->getRect().height, 80);
    // The middle of the popup's track, as in the geometry test: loudness 50, sent to the platform
    // at once as property 14.
    popup->press(11, 40);
    EXPECT_EQ(player->loudness, 50);
    EXPECT_EQ(sets().back(), "set 14");
    popup->release();
    // x = 100 is outside the 26 wide popup. Such a press closes it and must also clear the
    // control's bit, or the next click on the button would find the volume still marked as shown.
    popup->press(100, 40);
    EXPECT_EQ(popup->getOpenCount(), 0u);
    EXPECT_EQ(player->controllerState & kKvPlayerControllerVolumeShown, 0);
}

TEST_F(PlayerBarTest, ThePopupsDrawTheirTrackLevelAndKnobOnTheBarColour) {
    KvPlayer *player = barPlayer();
    // Set before the popups open, so that both draw these values.
    player->loudness = 50;
    player->playRate = 3;
    KvPlayerPopupOpen(player, kKvPlayerPopupVolume);
    KvPlayerPopupOpen(player, kKvPlayerPopupRate);
    // Each probe is a point well inside one part, away from its edges: the background, the knob,
    // the filled level or the bare track.
    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    struct Case {
        KvPlayerPopupKind kind;
        const char *file;
        std::vector<Probe> probes;
    } cases[] = {
        // The volume's knob at 50 is {6, 35, 13, 13}; the level below it.
        {kKvPlayerPopupVolume, "player_volume_popup",
         {{1, 1, 0xFF222222}, {12, 41, 0xFFB7B7B7}, {12, 60, 0xFF000080}, {12, 20, 0xFF383838}}},
        // The rate's knob at 3 sits at the track's right end.
        {kKvPlayerPopupRate, "player_rate_popup",
         {{1, 1, 0xFF222222}, {43, 12, 0xFFB7B7B7}, {10, 13, 0xFF383838}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        KvPlayerPopup *popup = KvPlayerPopupFind(c.kind);
        ASSERT_NE(popup, nullptr);
        KvRectangle r = popup->getRect();
        KvGraphicsContext context(r.width, r.height, true);
        ASSERT_TRUE(context.isValid());
        popup->render(&context, KvRectangle{0, 0, r.width, r.height});
        KvGContextRef g = context.getGContext();
        uint32_t width = KvGContextGetWidth(g);
        // Read as packed rows, so a pixel is found at y x width + x.
        const uint32_t *pixels = static_cast<const uint32_t *>(KvGContextGetPixelPointer(g));
        // HALVEX_TEST_PNG_DIR names a folder to look at the popups in.
        if (const char *folder = getenv("HALVEX_TEST_PNG_DIR"); folder != nullptr && *folder != '\0') {
            KvGRaster raster{kKvGRasterFormatPremultipliedARGB, width, KvGContextGetHeight(g), width * 4,
                             const_cast<uint32_t *>(pixels)};
            KvGRasterWritePNG(raster, (std::string(folder) + "/" + c.file + ".png").c_str());
        }
        for (const Probe &p : c.probes)
            EXPECT_EQ(pixels[size_t(p.y) * width + p.x], p.colour) << p.x << "," << p.y;
    }
}

// --- the movie stand-in -------------------------------------------------------------

double s_mediaNow = 0;
// Gives the movie player its time in seconds; it stands still until a test changes s_mediaNow.
double ManualClock() { return s_mediaNow; }

// Runs the control against the movie player that KvPlatformInitializePlayer installs, over files
// generated once for the suite. Time passes only when a test sets s_mediaNow, and ends, loops and
// markers are noticed when it then calls KvMacPlayerTickAll.
class MoviePlayerTest : public PlayerTest {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/halvex-movies-XXXXXX";
        // mkdtemp writes the folder's name into pattern and makes it unique, so runs side by side
        // do not share files.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_media_files.py' '" + s_folder + "'";
        // The script's failure stops here, before tests could fail on files that are not there.
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { ASSERT_EQ(system(("rm -rf '" + s_folder + "'").c_str()), 0); }
    void SetUp() override {
        PlayerTest::SetUp();
        s_mediaNow = 0;
        KvStandinMediaClockInstall(ManualClock);
        // After the base SetUp, which installs the recording factory that this call has to
        // replace.
        KvPlatformInitializePlayer();
    }
    void TearDown() override {
        // The base goes first, so that the card closes its players while the platform and the
        // manual clock are still in place.
        PlayerTest::TearDown();
        KvPlatformFinalizePlayer();
        KvStandinMediaClockInstall(nullptr);
    }
    KvPlayer *movie(const char *name, const char *file) {
        KvPlayer *player = placed(name);
        KvAutoString path(TestString((s_folder + "/" + file).c_str()));
        // The result is not asserted, because one test opens a missing file on purpose; each test
        // checks the prepared state itself.
        player->setFileName(path.Get());
        return player;
    }
    static inline std::string s_folder;
};

TEST_F(MoviePlayerTest, TheGeneratedMovieOpensWithItsSizeAndTimes) {
    KvPlayer *player = movie("P", "movie.avi");
    ASSERT_TRUE(player->getStateFlag(kKvPlayerStatePrepared));
    // Times count 8000 units to the second, so the movie lasts one second.
    EXPECT_EQ(player->getTimeScale(), 8000u);
    EXPECT_EQ(player->getDuration(), 8000u);
    EXPECT_EQ(player->getMovieRect().width, 64);
    EXPECT_EQ(player->getMovieRect().height, 48);
    KvPlayer *sound = movie("S", "sound.avi");
    ASSERT_TRUE(sound->getStateFlag(kKvPlayerStatePrepared));
    // Without a picture the control shrinks to the height of its bar.
    EXPECT_EQ(sound->getRect().height, kKvPlayerControllerHeight);
    KvPlayer *broken = movie("B", "tone8.wav.missing");
    EXPECT_FALSE(broken->getStateFlag(kKvPlayerStatePrepared));
}

TEST_F(MoviePlayerTest, PositionFollowsTheClockAndTheEndIsReportedOnce) {
    KvPlayer *player = movie("P", "movie.avi");
    KvAutoString callbacks(TestString("1000,early\n3000,late"));
    player->setCallbacks(callbacks.Get());
    messages();
    player->playRate = 1;
    ASSERT_TRUE(player->setPaused(false));
    s_mediaNow = 0.25;
    // 0.25 s at 8000 units is 2000. The position follows the clock even before a tick.
    EXPECT_EQ(player->getCurrentTime(), 2000u);
    // Passes the marker at 1000; the tick at 0.5 s stands at 4000 and passes the one at 3000.
    KvMacPlayerTickAll();
    s_mediaNow = 0.5;
    KvMacPlayerTickAll();
    s_mediaNow = 2.0;
    KvMacPlayerTickAll();
    // A second tick at the same time, well past the end, to show that the end is not reported
    // again.
    KvMacPlayerTickAll();
    runAllDue();
    std::vector<std::string> log = messages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "P playStarted");
    EXPECT_EQ(log.back(), "P playStopped");
    EXPECT_EQ(std::count(log.begin(), log.end(), "P playStopped"), 1);
    // A tick passing a marker reports that one marker and no time change.
    EXPECT_EQ(std::count(log.begin(), log.end(), "P early(1000)"), 1);
    // Held to the duration, although the clock stands at 2 s.
    EXPECT_EQ(player->getCurrentTime(), 8000u);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(MoviePlayerTest, APlaySelectionStopsAtItsFinishAndLoopsToItsStart) {
    KvPlayer *player = movie("P", "movie.avi");
    player->changeFlags(kKvPlayerFlagPlaySelection | kKvPlayerFlagLooping,
                        kKvPlayerFlagPlaySelection | kKvPlayerFlagLooping);
    // changeFlags alters only the control, so the loop flag has to be sent to the platform by
    // itself.
    player->pushFlag(kKvPlatformPlayerPropertyLoop, kKvPlayerFlagLooping);
    player->startTime = 2000;
    player->endTime = 4000;
    player->syncSelection(false);
    player->playRate = 1;
    ASSERT_TRUE(player->setPaused(false));
    // Started outside the selection: from its start.
    EXPECT_EQ(player->getCurrentTime(), 2000u);
    // 0.3 s is 2400 units, which would be 4400, past the finish at 4000. The loop goes back to
    // exactly 2000; the 400 beyond the finish are not carried over.
    s_mediaNow = 0.3;
    KvMacPlayerTickAll();
    EXPECT_EQ(player->getCurrentTime(), 2000u);
    EXPECT_TRUE(player->isPlaying());
    // Clears the loop flag and sends it again. The next 0.3 s from 2000 passes the finish once
    // more, but now the movie stops, held at 4000.
    player->changeFlags(0u, kKvPlayerFlagLooping);
    player->pushFlag(kKvPlatformPlayerPropertyLoop, kKvPlayerFlagLooping);
    s_mediaNow = 0.6;
    KvMacPlayerTickAll();
    EXPECT_EQ(player->getCurrentTime(), 4000u);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(MoviePlayerTest, FramesScaleMirrorAndStep) {
    KvPlayer *player = movie("P", "movie.avi");
    KvPlatformPlayerRef platform = player->getPlatformPlayer();
    ASSERT_NE(platform, nullptr);
    KvImageBitmap *bitmap = nullptr;
    // Half the movie's size, so (8, 12) here shows (16, 24) of the frame and (28, 12) shows (56,
    // 24).
    ASSERT_TRUE(KvPlatformLockPlayerBitmap(platform, KvPlatformPlayerBitmapSize{32, 24}, bitmap));
    // Captures bitmap by reference and so reads whichever one is locked at the time; it must not
    // be called after the unlock.
    auto at = [&](uint32_t x, uint32_t y) { return bitmap->data[size_t(y) * (bitmap->stride / 4) + x]; };
    EXPECT_EQ(at(8, 12), 0xFFFF0000u);
    EXPECT_EQ(at(28, 12), 0xFF0000FFu);
    KvPlatformUnlockPlayerBitmap(platform, bitmap);
    player->changeFlags(kKvPlayerFlagMirrored, kKvPlayerFlagMirrored);
    player->pushFlag(kKvPlatformPlayerPropertyMirrored, kKvPlayerFlagMirrored);
    ASSERT_TRUE(KvPlatformLockPlayerBitmap(platform, KvPlatformPlayerBitmapSize{64, 48}, bitmap));
    // Mirrored at full size, column 8 shows column 63 - 8 = 55, from the blue side. Column 59
    // shows column 4.
    EXPECT_EQ(at(8, 12), 0xFF0000FFu);
    EXPECT_EQ(at(59, 12), 0xFFFFFFFFu);
    KvPlatformUnlockPlayerBitmap(platform, bitmap);
    player->stepForward();
    // One step is one frame, 800 units or a tenth of a second.
    EXPECT_EQ(player->getCurrentTime(), 800u);
    ASSERT_TRUE(KvPlatformLockPlayerBitmap(platform, KvPlatformPlayerBitmapSize{64, 48}, bitmap));
    EXPECT_EQ(at(58, 12), 0xFFFFFFFFu);
    KvPlatformUnlockPlayerBitmap(platform, bitmap);
    // Sound only: no frame.
    KvPlayer *sound = movie("S", "sound.avi");
    EXPECT_FALSE(KvPlatformLockPlayerBitmap(sound->getPlatformPlayer(), KvPlatformPlayerBitmapSize{8, 8}, bitmap));
}

TEST_F(MoviePlayerTest, TheVolumeReadsBackTruncatedAndPanoramasReadZero) {
    KvPlayer *player = movie("P", "movie.avi");
    KvPlatformPlayerRef platform = player->getPlatformPlayer();
    for (uint16_t set : {uint16_t(53), uint16_t(59), uint16_t(100)}) {
        uint16_t value = set, back = 0;
        KvPlatformSetPlayerProperty(platform, kKvPlatformPlayerPropertyVolume, kKvPlatformPlayerPropertyTypeUInt16,
                                    &value);
        KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyVolume, kKvPlatformPlayerPropertyTypeUInt16,
                                    &back);
        // 53 reads back as 52 and 59 as 58, while 100 comes back whole. Code that compares a
        // volume just set with the one read must allow for this.
        EXPECT_EQ(back, set == 100 ? 100 : set - 1);
    }
    // Starts at 7 so that a write would show: the query leaves the variable untouched.
    double pan = 7;
    KvPlatformGetPlayerProperty(platform, kKvPlatformPlayerPropertyQTVRPan, kKvPlatformPlayerPropertyTypeDouble, &pan);
    EXPECT_EQ(pan, 7);
}

} // namespace

// --- records -------------------------------------------------------------------------

namespace {

// Loads generated stacks whose three players hold a full record, one with unset values and one
// with play selection.
class PlayerRecordTest : public GeneratedStackFilesTest {
protected:
    static std::vector<KvPlayer *> Players(KvStack *stack) {
        std::vector<KvPlayer *> out;
        // Returning true keeps the walk going. KvPlayerCast gives null for other kinds of control,
        // so the result holds just the players, in list order.
        KvDLListEach(stack->getControls(), [&](KvControl *control) {
            if (KvPlayer *player = KvPlayerCast(control))
                out.push_back(player);
            return true;
        });
        return out;
    }
};

TEST_F(PlayerRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("players_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvPlayer *> players = Players(stack);
        ASSERT_EQ(players.size(), 3u);
        EXPECT_EQ(TextOf(players[0]->getFileName()), "movie.avi");
        EXPECT_EQ(players[0]->startTime, 100u);
        EXPECT_EQ(players[0]->endTime, 4000u);
        // Compared with a tolerance, because a rate does not come back from its record as exactly
        // the same double.
        EXPECT_NEAR(players[0]->playRate, 1.0, 1e-8);
        EXPECT_EQ(TextOf(players[0]->callbacks), "2000,hitMark one\n4000,otherMark");
        EXPECT_TRUE(players[0]->getFlag(kKvPlayerFlagLooping));
        EXPECT_EQ(players[1]->getFileName(), nullptr);
        // The unset time has to survive loading as itself and not turn into 0.
        EXPECT_EQ(players[1]->startTime, kKvPlayerTimeUnset);
        EXPECT_NEAR(players[1]->playRate, -10.0, 1e-8);
        EXPECT_TRUE(players[2]->getFlag(kKvPlayerFlagPlaySelection));
        // Version 8100 is saved as 7000 and so compared with the 7000 file, which must describe
        // the same players. The other versions are saved as themselves.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        EXPECT_EQ(Save(stack, saveVersion), ReadFile(Path("players_" + std::to_string(saveVersion) + ".kvb")));
    }
}

TEST_F(PlayerRecordTest, RatesBeyondTenSaturate) {
    KvStack *stack = Load("players_7000.kvb");
    ASSERT_NE(stack, nullptr);
    struct Case {
        // Ten is the limit in both directions: 25 comes back as 10 and even -1e300 as -10. NaN has
        // no nearest limit and becomes 0, and 2.5 shows that a rate in range is kept.
        double rate, back;
    } cases[] = {{25.0, 10.0}, {-1e300, -10.0}, {std::nan(""), 0.0}, {2.5, 2.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        // The same stack serves all cases. The limit shows only after saving and loading, so the
        // check is made on the reloaded copy.
        Players(stack)[0]->playRate = c.rate;
        KvStack *again = LoadBytes(Save(stack, 7000));
        ASSERT_NE(again, nullptr);
        EXPECT_NEAR(Players(again)[0]->playRate, c.back, 1e-8);
    }
}

TEST_F(PlayerRecordTest, CutRecordsFailAsCorrupted) {
    // The length is given because the pattern holds zero bytes, at the first of which a plain
    // literal would end.
    ExpectCutRecordsFail("players_", 4, "players_7000.kvb", std::string("\x17\x00\x00\x04\x10", 5));
}

} // namespace
