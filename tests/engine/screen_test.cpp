/*
 * Uses the base KvScreen as a device without a window system and checks its fixed answers, then
 * the logic the base class does itself: the display cache, the nearest display, mouse and click
 * stacks, modal loops and the menu bar. Some of that state lives in engine globals, such as the
 * mouse position and menu bar handles, so the fixture resets them before and after each test.
 * Display tests use a subclass that supplies the list, while the base class does the caching and
 * choosing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "tests/support/object_double.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { KvEngineResetGlobals(); }
    void TearDown() override {
        screen.clearDisplays();
        KvEngineResetGlobals();
    }
    // Members are built in order and destroyed in reverse, so the system interface is there for
    // the whole life of the screen.
    TestSystemInterface system;
    KvScreen screen{TestClock::Read};
};

TEST_F(ScreenTest, HeadlessDeviceHasNoWindowSystem) {
    EXPECT_TRUE(screen.open());
    EXPECT_TRUE(screen.close(true));
    EXPECT_FALSE(screen.hasFeature(1));
    EXPECT_EQ(screen.getDisplayName(), kKvEmptyName);
    EXPECT_EQ(screen.getPlatformName(), kKvEmptyName);
    const std::pair<const char *, uint32_t> sizes[] = {
        {"width", screen.getWidth()},         {"height", screen.getHeight()},
        {"width mm", screen.getWidthMM()},    {"height mm", screen.getHeightMM()},
        {"max points", screen.getMaxPoints()}, {"visual class", screen.getVisualClass()},
        {"depth", screen.getDepth()},         {"real depth", screen.getRealDepth()},
        {"root window", uint32_t(screen.getRootWindow())}, {"native id", uint32_t(screen.getWindowNativeId(5))},
        {"modifiers", screen.queryModifiers()}, {"beep property", uint32_t(screen.getBeepProperty(1))},
        {"charset", screen.fontNameToCharset(kKvEmptyString)}, {"appearance", screen.getSystemAppearance()},
        {"drop", screen.dragAndDrop(1, 7, nullptr, nullptr)},
    };
    // Matched to the table above by position, so a new row needs its value at the same place here.
    // The 32, for example, is the eighth value and belongs to "real depth".
    const uint32_t expected[] = {1, 1, 1, 1, 1, 1, 0, 32, 1, 1, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(sizes); i++)
        EXPECT_EQ(sizes[i].second, expected[i]) << sizes[i].first;

    // Starts away from 0 to prove that the query writes both values. It answers 0 even after
    // setMouse, so the position given there is not read back.
    int16_t x = 5, y = 5;
    screen.setMouse(40, 40);
    screen.queryMouse(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    KvRectangle rect;
    ASSERT_TRUE(screen.getWindowGeometry(1, rect));
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.width, 32);
    EXPECT_EQ(rect.height, 32);
    EXPECT_EQ(screen.snapshot({0, 0, 1, 1}, 0, nullptr), nullptr);
    EXPECT_EQ(screen.getStackAtPoint(0, 0), nullptr);
    EXPECT_EQ(screen.createCursor(nullptr, 0, 0), nullptr);
    EXPECT_EQ(screen.createColorTransform(KvColorSpaceInfo{kKvColorSpaceSrgb, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0}), nullptr);
    EXPECT_FALSE(screen.transformImageColors(nullptr, nullptr));
    EXPECT_EQ(screen.createScriptEnvironment(kKvEmptyString), nullptr);
    EXPECT_FALSE(screen.getAbortKey());
    EXPECT_FALSE(screen.isTripleClick());
    EXPECT_FALSE(screen.isDisplayCacheValid());
    KvPoint click;
    EXPECT_FALSE(screen.getMouseClick(1, click));
    EXPECT_FALSE(screen.getMouseButtonState(1));
    void *handle = nullptr;
    EXPECT_FALSE(screen.getNativeDisplayHandle(handle));
    EXPECT_FALSE(screen.loadFont(kKvEmptyString, false, handle));
    EXPECT_FALSE(screen.unloadFont(kKvEmptyString, false, handle));
    // Any result has to be written over this 0. The native id 99 gives window 1, the same number
    // the root window has.
    KvWindowId window = 0;
    EXPECT_TRUE(screen.createWindowForNativeId(99, window));
    EXPECT_EQ(window, 1u);
    // With no scaling in play, logical and screen coordinates are the same.
    KvPoint point = {3, 4};
    EXPECT_EQ(screen.logicalToScreenPoint(point).x, 3);
    EXPECT_EQ(screen.screenToLogicalRect({1, 2, 3, 4}).height, 4);

    // Having nothing to list still counts as success: the result is an empty value, and the
    // reference handed back has to be released.
    KvStringRef printers = nullptr;
    ASSERT_TRUE(screen.listPrinters(printers));
    EXPECT_EQ(KvStringGetLength(printers), 0u);
    KvValueRelease(printers);
    KvListRef keys = nullptr;
    ASSERT_TRUE(screen.getKeysDown(keys));
    EXPECT_EQ(keys, kKvEmptyList);
    KvValueRelease(keys);
}

TEST_F(ScreenTest, BeepSoundAcceptsOnlyItsTwoWords) {
    struct Case {
        const char *word;
        bool accepted;
        const char *after;
    };
    // The rows share one screen and build on each other: "bell" and the empty word are refused and
    // leave "internal" from the row before. Case is ignored when matching, but the word is kept as
    // it was given, so "SYSTEM" reads back in capitals.
    const Case cases[] = {{"SYSTEM", true, "SYSTEM"}, {"internal", true, "internal"},
                          {"bell", false, "internal"}, {"", false, "internal"}};
    KvStringRef sound = nullptr;
    ASSERT_TRUE(screen.getBeepSound(sound));
    EXPECT_EQ(TestStringText(sound), "system");
    KvValueRelease(sound);
    for (const Case &c : cases) {
        KvStringRef word = nullptr;
        ASSERT_TRUE(KvStringCreateWithCString(c.word, word));
        EXPECT_EQ(screen.setBeepSound(word), c.accepted) << c.word;
        KvValueRelease(word);
        ASSERT_TRUE(screen.getBeepSound(sound));
        EXPECT_EQ(TestStringText(sound), c.after) << c.word;
        // Each getBeepSound call hands out a reference of its own, so it is released before the
        // variable is used again.
        KvValueRelease(sound);
    }
}

// A device with displays, as a platform gives them.
class DisplayScreen : public KvScreen {
public:
    // Stands in for the platform's query and counts how often the base class asks. The results are
    // written only once the array exists, so a failed allocation leaves them untouched. The array
    // passes to the caller with r_displays and is not freed here.
    bool fetchDisplays(bool, KvDisplayInfo *&r_displays, uint32_t &r_count) override {
        fetches += 1;
        KvDisplayInfo *displays = nullptr;
        if (!KvMemoryNewArray(list.size(), displays))
            return false;
        std::copy(list.begin(), list.end(), displays);
        r_displays = displays;
        r_count = uint32_t(list.size());
        return true;
    }
    // The base class answers false; true lets a fetched list be used again, which the fetch count
    // in the test below relies on.
    bool isDisplayCacheValid() override { return true; }

    std::vector<KvDisplayInfo> list;
    int fetches = 0;
};

TEST_F(ScreenTest, NearestDisplayByOverlapThenByCentre) {
    DisplayScreen displays;
    displays.list = {{0, {0, 0, 100, 100}, {0, 0, 100, 100}, 1.0f},
                     {1, {100, 0, 100, 100}, {100, 0, 100, 100}, 2.0f},
                     {2, {0, 300, 100, 100}, {0, 300, 100, 100}, 1.5f}};
    // Spans x 80 to 140: 20 units over display 0 and 40 over display 1, so the larger overlap
    // wins.
    const KvDisplayInfo *nearest = displays.getNearestDisplay({80, 10, 60, 20});
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->index, 1u);
    // Lies in the gap between y 100 and 300 and overlaps nothing, so centres decide. Its own is at
    // (20, 250), 200 above which display 0 is centred and 100 below which display 2 is, so 2 is
    // nearer.
    nearest = displays.getNearestDisplay({10, 240, 20, 20});
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->index, 2u);
    EXPECT_FLOAT_EQ(displays.getMaxPixelScale(), 2.0f);
    // The cache answers until the list is refreshed.
    EXPECT_EQ(displays.fetches, 1);
    // Set to the opposite of the expected answer, so the check shows that the refresh wrote it.
    // The same list fetched again is no change.
    bool changed = true;
    EXPECT_EQ(displays.refreshDisplays(changed), 3u);
    EXPECT_FALSE(changed);
    // Changes only the source; the screen notices at the next refresh.
    displays.list.pop_back();
    EXPECT_EQ(displays.refreshDisplays(changed), 2u);
    EXPECT_TRUE(changed);
    // TearDown clears only the fixture's own screen, so this one is cleared here.
    displays.clearDisplays();
}

TEST_F(ScreenTest, NoDisplaysGiveScaleOneAndNoNearest) {
    EXPECT_FLOAT_EQ(screen.getMaxPixelScale(), 1.0f);
    EXPECT_EQ(screen.getNearestDisplay({0, 0, 10, 10}), nullptr);
}

TEST_F(ScreenTest, MouseAndClickStacksConvertThroughTheStack) {
    auto *stack = new TestObject("stack 1", 1);
    screen.setMouseStack(stack, {5, 6});
    // The test object's conversion shifts x by 100: 5 is recorded as 105, and the query below
    // turns it back into 5.
    EXPECT_EQ(g_mousePosition.x, 105);
    KvPoint position;
    EXPECT_EQ(screen.queryMouseStack(position), stack);
    EXPECT_EQ(position.x, 5);
    screen.setClickStack(stack, {7, 8});
    // The screen does not keep the stack alive. The click was recorded as 107, and with no stack
    // left to convert it back, that is what the query returns.
    delete stack;
    // A stack that went away leaves the recorded position as it is.
    EXPECT_EQ(screen.queryClickStack(position), nullptr);
    EXPECT_EQ(position.x, 107);
    // Without a stack there is no conversion, so 9 goes in and comes out unchanged.
    screen.setMouseStack(nullptr, {9, 9});
    EXPECT_EQ(screen.queryMouseStack(position), nullptr);
    EXPECT_EQ(position.x, 9);
}

TEST_F(ScreenTest, ModalBreaksCallEveryLoopAndMarkIt) {
    int calls = 0;
    // The callback captures nothing and finds its counter through the context given with each
    // push.
    auto count = [](void *context) { *static_cast<int *>(context) += 1; };
    ASSERT_TRUE(screen.pushModalBreak(count, &calls));
    ASSERT_TRUE(screen.pushModalBreak(count, &calls));
    screen.breakModalLoops();
    EXPECT_EQ(calls, 2);
    // Breaking marks the entries but leaves them linked; each push still needs its own pop before
    // the list is empty.
    EXPECT_TRUE(screen.getModalBreaks()->broken);
    EXPECT_TRUE(screen.getModalBreaks()->next->broken);
    screen.popModalBreak();
    screen.popModalBreak();
    EXPECT_EQ(screen.getModalBreaks(), nullptr);
}

TEST_F(ScreenTest, MenuBarFallsBackToTheCurrentOne) {
    TestObject current("group \"current\"");
    // Only the current menu bar is set, and the reset in SetUp left no default, so the update has
    // to fall back to this one and record it as the default.
    KvObjectHandleAssign(g_currentMenubar, &current);
    screen.updateMenuBar(true);
    EXPECT_EQ(KvObjectHandleGet(g_defaultMenubar), &current);
    // Comparing the whole log also shows that the group received this one call and no other.
    EXPECT_EQ(current.log, (std::vector<std::string>{"resolveButtonMenus"}));
}

} // namespace
