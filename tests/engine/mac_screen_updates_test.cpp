// Screen updates on halvex-mac: while they are disabled the window server
// puts nothing on screen and keeps each window's drawn area; the last
// enable puts it. A stack's new rectangle is bracketed so, so what its
// resizeStack handler draws shows with the new window, never before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/window_event_support.h"

namespace {

// Each put of a window's store, with what the script's gPhase said then.
class PutRecorder final : public KvStandinWindowPresenter {
public:
    struct Put {
        uint32_t window;
        KvGIntegerRectangle area;
        std::string phase;
    };
    std::vector<Put> puts;

    // The empty overrides keep creating and destroying windows out of the record, so a test can
    // compare puts.size() with the number of content changes shown.
    void windowCreated(uint32_t, const KvRectangle &) override {}
    void windowDestroyed(uint32_t) override {}
    void windowFrameChanged(uint32_t, const KvRectangle &) override {}
    void windowVisibilityChanged(uint32_t, bool) override {}
    void windowMadeKey(uint32_t) override {}
    void windowTitleChanged(uint32_t, const std::string &) override {}
    void windowLookChanged(uint32_t, const KvStandinWindowLook &) override {}
    void windowMaskChanged(uint32_t) override {}
    void windowCursorChanged(uint32_t, const KvStandinCursor *) override {}
    // Reads gPhase during the call itself; read later, it would hold the handler's last value for
    // every put.
    void windowContentChanged(uint32_t number, const KvGIntegerRectangle &area) override {
        puts.push_back(Put{number, area, ScriptGlobalText("gPhase")});
    }
    void service() override {}
    void beep() override {}
    void textInputReset(uint32_t) override {}
};

class MacScreenUpdatesTest : public EngineWindowTest {
protected:
    // The presenter is a member of this fixture, so the server must let go of it before the
    // fixture is destroyed. It goes before the base class's teardown, whose window changes are
    // then not recorded.
    void TearDown() override {
        KvStandinWindowSetPresenter(nullptr);
        EngineWindowTest::TearDown();
    }
    PutRecorder m_recorder;
};

TEST_F(MacScreenUpdatesTest, NothingIsPutUntilTheLastEnableThenEachWindowsAreaOnce) {
    KvStandinWindowSetPresenter(&m_recorder);
    uint32_t first = KvStandinWindowCreate(KvRectangle{0, 0, 100, 80});
    uint32_t second = KvStandinWindowCreate(KvRectangle{0, 0, 50, 50});
    uint32_t gone = KvStandinWindowCreate(KvRectangle{0, 0, 50, 50});
    NSDisableScreenUpdates();
    KvStandinWindowContentChanged(first, KvGIntegerRectangle{10, 10, 5, 5});
    // Disables nest: this second one needs its own enable before anything is put.
    NSDisableScreenUpdates();
    // Joined with the first area, which ends at 15,15, this one ending at 50,50 gives 10,10 with a
    // size of 40 by 40.
    KvStandinWindowContentChanged(first, KvGIntegerRectangle{40, 20, 10, 30});
    KvStandinWindowContentChanged(second, KvGIntegerRectangle{0, 0, 3, 4});
    KvStandinWindowContentChanged(gone, KvGIntegerRectangle{0, 0, 3, 4});
    // A window destroyed while its area waits must drop out, which leaves two puts and not three.
    KvStandinWindowDestroy(gone);
    NSEnableScreenUpdates();
    // One of the two disables still holds.
    EXPECT_TRUE(m_recorder.puts.empty());
    NSEnableScreenUpdates();
    ASSERT_EQ(m_recorder.puts.size(), 2u);
    EXPECT_EQ(m_recorder.puts[0].window, first);
    EXPECT_EQ(m_recorder.puts[0].area.x, 10);
    EXPECT_EQ(m_recorder.puts[0].area.y, 10);
    EXPECT_EQ(m_recorder.puts[0].area.width, 40u);
    EXPECT_EQ(m_recorder.puts[0].area.height, 40u);
    EXPECT_EQ(m_recorder.puts[1].window, second);
    EXPECT_EQ(m_recorder.puts[1].area.width, 3u);
    // Enabled again, a put goes through at once; an enable too many is
    // ignored.
    NSEnableScreenUpdates();
    // Were the surplus enable counted or this put held back, the total would not reach three here.
    KvStandinWindowContentChanged(second, KvGIntegerRectangle{1, 1, 1, 1});
    EXPECT_EQ(m_recorder.puts.size(), 3u);
    KvStandinWindowDestroy(first);
    KvStandinWindowDestroy(second);
}

TEST_F(MacScreenUpdatesTest, ANewStackRectangleShowsWithWhatItsResizeHandlerDrew) {
    // The wait with messages lets the engine redraw in the middle of the handler. Without it, a
    // put made too early would have no chance to show up as "resizing".
    ASSERT_TRUE(start("script \"Resizing\"\n"
                      "on resizeStack\n"
                      "  global gPhase\n"
                      "  put \"resizing\" into gPhase\n"
                      "  set the backColor of this card to \"red\"\n"
                      "  wait 0 milliseconds with messages\n"
                      "  put \"resized\" into gPhase\n"
                      "end resizeStack\n"));
    KvStack *stack = mainStack();
    ASSERT_NE(stack, nullptr);
    uint32_t window = windowOf(stack);
    ASSERT_NE(window, 0u);
    pump();
    // Set only after the stack has opened and its events are handled, so the puts recorded come
    // from the new rectangle.
    KvStandinWindowSetPresenter(&m_recorder);
    KvRectangle rect = stack->getRect();
    rect.width = uint16_t(rect.width + 40);
    stack->setRect(rect);
    pump();
    std::vector<std::string> phases;
    for (const PutRecorder::Put &put : m_recorder.puts)
        if (put.window == window)
            phases.push_back(put.phase);
    // With no puts at all, the loop below would pass without checking anything.
    ASSERT_FALSE(phases.empty());
    for (const std::string &phase : phases)
        EXPECT_NE(phase, "resizing");
    EXPECT_EQ(global("gPhase"), "resized");
    // The red card is what went on screen.
    KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(window);
    ASSERT_NE(store, nullptr);
    // The mask drops the top byte and leaves the colour of the first pixel, which is red only if
    // the handler's drawing reached the store.
    EXPECT_EQ(static_cast<const uint32_t *>(store->getPixels())[0] & 0xFFFFFF, 0xFF0000u);
}

} // namespace
