// The abort key: the key that types "." in the selected keyboard layout,
// with Command, and with Shift exactly when the layout needs it.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/macos/engine/mac_abort_key.h"
#include "platform/macos/standin/keyboard_standin.h"

namespace {

// Virtual key codes name places on the keyboard, not characters. Key 43 types ";" on the French
// layout and "." with Shift, which is why that layout needs Shift.
constexpr uint16_t kCommand = 55, kRightCommand = 54, kShift = 56, kPeriodUS = 47, kSemicolonPlaceFR = 43;

// The held keys, the layout, the scanned key and the abort flag are all shared by the process, so
// each case has to put them back.
class MacAbortKeyTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Keys go up first so that nothing can raise the flag again, the read then clears it, and
        // the scan comes last so that it sees the "us" layout.
        release();
        KvPlatformGetAbortKeyPressed();
        KvStandinSelectKeyboardLayout("us", nullptr);
        KvPlatformScanAbortKey();
    }
    static void hold(std::initializer_list<uint16_t> keys) {
        for (uint16_t key : keys)
            KvStandinSetKeyState(key, true);
    }
    // Lifts every code from 0 to 127, so a case need not remember what it held.
    static void release() {
        for (uint16_t key = 0; key < 128; key++)
            KvStandinSetKeyState(key, false);
    }
    static void select(const char *layout) {
        ASSERT_TRUE(KvStandinSelectKeyboardLayout(layout, nullptr));
        // Selecting a layout does not scan it unless the watch is running, so the scan is made
        // here.
        KvPlatformScanAbortKey();
    }
};

TEST_F(MacAbortKeyTest, TheScanFindsThePeriodKeyOfTheLayout) {
    select("us");
    EXPECT_EQ(KvAbortKeyGetKeyCode(), kPeriodUS);
    EXPECT_FALSE(KvAbortKeyNeedsShift());
    select("fr");
    EXPECT_EQ(KvAbortKeyGetKeyCode(), kSemicolonPlaceFR);
    EXPECT_TRUE(KvAbortKeyNeedsShift());
}

TEST_F(MacAbortKeyTest, CommandAndThePeriodKeyAbortOnlyWithShiftAsTheLayoutNeedsIt) {
    struct Case {
        const char *layout;
        std::initializer_list<uint16_t> keys;
        bool aborts;
    };
    // Shift has to match both ways: held where "us" does not need it, or missing where "fr" does,
    // it prevents the abort.
    const Case cases[] = {
        {"us", {kCommand, kPeriodUS}, true},
        {"us", {kRightCommand, kPeriodUS}, true},
        {"us", {kCommand, kShift, kPeriodUS}, false},
        {"us", {kPeriodUS}, false},
        {"us", {kCommand}, false},
        {"fr", {kCommand, kSemicolonPlaceFR}, false},
        {"fr", {kCommand, kShift, kSemicolonPlaceFR}, true},
        {"fr", {kCommand, kShift, kPeriodUS}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " with " << c.keys.size() << " keys, first " << *c.keys.begin());
        select(c.layout);
        release();
        // Drops a flag left by an earlier row, which would otherwise be read as this row's result.
        KvPlatformGetAbortKeyPressed();
        hold(c.keys);
        EXPECT_EQ(KvAbortKeyTick(), c.aborts);
        // The flag is read with the keys already up, so it must have been kept since the tick.
        release();
        // The flag is read once.
        EXPECT_EQ(KvPlatformGetAbortKeyPressed(), c.aborts);
        EXPECT_FALSE(KvPlatformGetAbortKeyPressed());
    }
}

TEST_F(MacAbortKeyTest, SelectingAnotherLayoutMovesTheAbortKeyWhileTheWatchRuns) {
    select("us");
    ASSERT_TRUE(KvAbortKeyInitialize());
    EXPECT_EQ(KvAbortKeyGetKeyCode(), kPeriodUS);
    ASSERT_TRUE(KvStandinSelectKeyboardLayout("fr", nullptr));
    // No scan was asked for here; the running watch made it when the layout changed.
    EXPECT_EQ(KvAbortKeyGetKeyCode(), kSemicolonPlaceFR);
    EXPECT_TRUE(KvAbortKeyNeedsShift());
    KvAbortKeyFinalize();
    // Without the watch a new layout is no longer scanned.
    ASSERT_TRUE(KvStandinSelectKeyboardLayout("us", nullptr));
    EXPECT_EQ(KvAbortKeyGetKeyCode(), kSemicolonPlaceFR);
}

TEST_F(MacAbortKeyTest, TheWatchScansTheLayoutOnceTheMainThreadSeesCommandHeld) {
    select("us");
    // Selected before the watch observes layouts: not scanned yet.
    ASSERT_TRUE(KvStandinSelectKeyboardLayout("fr", nullptr));
    ASSERT_TRUE(KvAbortKeyInitialize());
    hold({kCommand, kShift, kSemicolonPlaceFR});
    // The scanned key is still 47 from "us", so holding 43 aborts nothing yet, though Command is
    // down.
    EXPECT_FALSE(KvAbortKeyTick());
    // The watch's own tick may raise the flag as soon as this has scanned.
    KvPlatformGetAbortKeyPressed();
    // The same held keys abort now, because reading the flag in between scanned the French layout.
    EXPECT_TRUE(KvAbortKeyTick());
    EXPECT_TRUE(KvPlatformGetAbortKeyPressed());
    KvAbortKeyFinalize();
}

TEST_F(MacAbortKeyTest, AnUnknownLayoutKeepsTheSelection) {
    select("fr");
    EXPECT_FALSE(KvStandinSelectKeyboardLayout("no-such-layout", nullptr));
    KvPlatformScanAbortKey();
    // The scan after the refused name still finds the French key.
    EXPECT_EQ(KvAbortKeyGetKeyCode(), kSemicolonPlaceFR);
}

} // namespace
