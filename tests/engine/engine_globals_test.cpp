/*
 * Checks the engine-wide settings: the values a reset gives, the ones left for later steps to
 * fill, the release of object handles, the settings computed from others, and the registration of
 * hooks. The fixture spoils a few globals and resets before each test, then resets again
 * afterwards, so tests may write globals freely. What a test attaches by hand, such as a theme or
 * a hook table, it also detaches itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/theme.h"
#include "engine/services/sockets/net_socket.h"
#include "engine/core/screen.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "tests/support/object_double.h"

namespace {

// The value is read through a function because the settings have different types and some exist
// only behind a getter. Each result is converted to double, so one table and one comparison serve
// them all.
struct DefaultCase {
    const char *property;
    std::function<double()> read;
    double expected;
};

std::string Text(KvStringRef string) {
    return TestStringText(string);
}

bool SameColor(const KvColor &a, const KvColor &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

class EngineGlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Disturb what the reset must restore.
        g_idleRate = 1;
        // The spoiled values differ from the defaults (tool 7 against 1, exit code 3 against 0),
        // so a reset that missed one of them would show up.
        g_currentTool = 7;
        g_lockMessages = true;
        g_quitFlag = true;
        g_exitCode = 3;
        KvEngineResetGlobals();
    }
    // Puts back what the test body changed, so that the order of the tests does not matter.
    void TearDown() override { KvEngineResetGlobals(); }

    // As a member it is in place before SetUp and until after TearDown, so it covers both resets.
    TestSystemInterface system;
};

TEST_F(EngineGlobalsTest, ResetGivesEverySettingItsDefault) {
    // Some rows are tied together: idleticks is computed from idlerate, 200 * 60 / 1000 = 12, so
    // changing one default changes the other. The socket timeout is held in seconds, though its
    // setter takes milliseconds.
    const DefaultCase cases[] = {
        {"idlerate", [] { return g_idleRate; }, 200},
        {"idleticks", [] { return KvEngineGetIdleTicks(); }, 12},
        {"blinkrate", [] { return g_blinkRate; }, 600},
        {"effectrate", [] { return g_effectRate; }, 2000},
        {"movespeed", [] { return g_moveSpeed; }, 200},
        {"tooltipdelay", [] { return g_tooltipDelay; }, 500},
        {"doubleclickdelta", [] { return g_doubleClickDelta; }, 4},
        {"doubleclickinterval", [] { return g_doubleClickInterval; }, 250},
        {"repeatrate", [] { return g_repeatRate; }, 50},
        {"repeatdelay", [] { return g_repeatDelay; }, 250},
        {"typingrate", [] { return g_typingRate; }, 100},
        {"syncrate", [] { return g_syncRate; }, 20},
        {"dragdelta", [] { return g_dragDelta; }, 4},
        {"sockettimeoutinterval (seconds)", [] { return g_socketTimeoutInterval; }, 10.0},
        {"recursionlimit", [] { return g_recursionLimit; }, 400000},
        {"screengamma", [] { return g_screenGamma; }, 2.2},
        {"extendkey", [] { return g_extendKey; }, 5},
        {"jpegquality", [] { return g_jpegQuality; }, 100},
        {"paintcompression", [] { return g_paintCompression; }, 6},
        {"stackfileversion", [] { return g_stackFileVersion; }, 8100},
        {"lookandfeel", [] { return KvEngineGetLookAndFeel(); }, 2},
        {"userlevel", [] { return g_userLevel; }, 8},
        {"selectionmode", [] { return g_selectionMode; }, 1},
        {"tool", [] { return g_currentTool; }, 1},
        {"previous tool", [] { return g_previousTool; }, 1},
        {"brush", [] { return g_brush; }, 108},
        {"spray", [] { return g_spray; }, 134},
        {"eraser", [] { return g_eraser; }, 102},
        {"roundradius", [] { return g_roundRadius; }, 15},
        {"arcangle", [] { return g_arcAngle; }, 360},
        {"slices", [] { return g_slices; }, 16},
        {"polysides", [] { return g_polySides; }, 4},
        {"gridsize", [] { return g_gridSize; }, 4},
        {"multispace", [] { return g_multiSpace; }, 1},
        {"penpattern", [] { return g_penPattern; }, 136},
        {"brushpattern", [] { return g_brushPattern; }, 136},
        {"qtidlerate", [] { return g_qtIdleRate; }, 50},
        {"recordrate", [] { return g_recordRate; }, 22.05},
        {"recordchannels", [] { return g_recordChannels; }, 1},
        {"recordsamplesize", [] { return g_recordSampleSize; }, 8},
        {"recordformat", [] { return g_recordFormat; }, 0},
        {"tooltip time", [] { return g_tooltipTime; }, 5000},
        {"tooltip font size", [] { return g_tooltipFontSize; }, 12},
        {"focus border", [] { return g_focusBorderWidth; }, 2},
        {"selection handle size", [] { return g_selectionHandleSize; }, 8},
        {"size unit", [] { return g_sizeUnit; }, 8},
        {"minimum stack size", [] { return g_minimumStackSize; }, 32},
        {"duplicate offset", [] { return g_duplicateOffset; }, 32},
        {"scrollbar width", [] { return g_scrollbarWidth; }, 20},
        {"wait cap", [] { return g_waitCap; }, 60.0},
        {"exit code", [] { return g_exitCode; }, 0},
        {"wait depth", [] { return g_waitDepth; }, 0},
        {"linesize", [] { return g_lineSize; }, 0},
        {"startangle", [] { return g_startAngle; }, 0},
        {"dragspeed", [] { return g_dragSpeed; }, 0},
    };
    // The integers here fit exactly in a double, and the check allows for rounding in fractions
    // such as 2.2 and 22.05.
    for (const DefaultCase &c : cases)
        EXPECT_DOUBLE_EQ(c.read(), c.expected) << c.property;
}

TEST_F(EngineGlobalsTest, ResetSetsFlagsAndTexts) {
    // Holds addresses and not values, so each flag is read in the loop, and the name beside it
    // tells which one failed.
    const std::pair<const char *, bool *> on[] = {
        {"grid", &g_grid}, {"underlinelinks", &g_underlineLinks}, {"allowinterrupts", &g_allowInterrupts},
        {"pointerfocus", &g_pointerFocus}, {"raisemenus", &g_raiseMenus}, {"raisepalettes", &g_raisePalettes},
        {"activatepalettes", &g_activatePalettes}, {"proportionalthumbs", &g_proportionalThumbs},
        {"twelvehourtime", &g_twelveHourTime}, {"blindtyping", &g_blindTyping}, {"powerkeys", &g_powerKeys},
        {"navigationarrows", &g_navigationArrows}, {"textarrows", &g_textArrows},
        {"usermodify", &g_userModify}, {"allowinlineinput", &g_allowInlineInput}, {"dontuseqt", &g_dontUseQt},
        {"dontuseqteffects", &g_dontUseQtEffects}, {"systemfileselector", &g_systemFileSelector},
        {"systemcolorselector", &g_systemColorSelector}, {"systemprintselector", &g_systemPrintSelector},
        {"native-stack check", &g_checkNativeStack}, {"memory mapping", &g_useMemoryMapping},
    };
    for (const auto &c : on)
        EXPECT_TRUE(*c.second) << c.first;
    // The rows "lockmessages" and "quit" were set to true in SetUp, so they show that the reset
    // really clears a flag.
    const std::pair<const char *, bool *> off[] = {
        {"lockmessages", &g_lockMessages}, {"lockmenus", &g_lockMenus}, {"lockrecent", &g_lockRecent},
        {"lockcursor", &g_lockCursor}, {"lockerrordialogs", &g_lockErrorDialogs}, {"securemode", &g_secureMode},
        {"explicitvariables", &g_explicitVariables}, {"hidepalettes", &g_hidePalettes},
        {"raisewindows", &g_raiseWindows}, {"showinvisibles", &g_showInvisibles}, {"quit", &g_quitFlag},
        {"centered", &g_centered}, {"filled", &g_filled}, {"roundends", &g_roundEnds},
    };
    for (const auto &c : off)
        EXPECT_FALSE(*c.second) << c.first;
    // The count and the array go together: no dashes means a count of zero and no array.
    EXPECT_EQ(g_dashCount, 0);
    EXPECT_EQ(g_dashes, nullptr);

    EXPECT_TRUE(SameColor(g_hiliteColor, {0, 0, 0x8080}));
    EXPECT_TRUE(SameColor(g_accentColor, {0, 0, 0x8080}));
    EXPECT_TRUE(SameColor(g_linkColor, {0, 0, 0xEFBE}));
    EXPECT_TRUE(SameColor(g_linkHiliteColor, {0xFFFF, 0, 0}));
    EXPECT_TRUE(SameColor(g_linkVisitedColor, {0x5144, 0x1861, 0x8038}));
    // Multiplying by 257 widens an 8-bit channel to 16 bits by repeating its byte: 255 becomes
    // 0xFFFF and 207 becomes 0xCFCF.
    EXPECT_TRUE(SameColor(g_tooltipBackground, {255 * 257, 255 * 257, 207 * 257}));
    // The trailing space belongs to the value, which is four characters long.
    EXPECT_STREQ(g_recordCompression, "raw ");
    EXPECT_STREQ(g_recordInput, "dflt");
    EXPECT_EQ(Text(g_tooltipFont), "Helvetica");
    EXPECT_EQ(TestNameText(g_logMessage), "log");
    // Compares references and not text, so each of these must be the shared empty string itself
    // and not null.
    for (KvStringRef text : {g_httpProxy, g_ftpProxy, g_httpHeaders, g_shellCommand})
        EXPECT_EQ(text, kKvEmptyString);
}

TEST_F(EngineGlobalsTest, PlatformValuesWaitForOpenAndTheDisplayDevice) {
    // Engine open sets these; the reset leaves them unset.
    EXPECT_EQ(g_screen, nullptr);
    EXPECT_EQ(g_dispatcher, nullptr);
    EXPECT_EQ(g_fileType, nullptr);
    EXPECT_EQ(g_stackFileType, nullptr);
    EXPECT_EQ(g_serialControlString, nullptr);
    EXPECT_EQ(g_randomSeed, 0);
    // The display device gives the drawing colours theirs.
    g_brushColor = {1, 2, 3};
    // Like the brush colour above, given a value that is not its default, so the colours checked
    // below can only come from what follows.
    g_accentColor = {4, 5, 6};
    // Constructing the screen is enough to set the colours: the brush goes from {1, 2, 3} to white
    // and the accent returns to the same blue as the hilite colour.
    KvScreen screen;
    EXPECT_TRUE(SameColor(g_penColor, {0, 0, 0}));
    EXPECT_TRUE(SameColor(g_selectionHandleColor, {0, 0, 0}));
    EXPECT_TRUE(SameColor(g_brushColor, {0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_TRUE(SameColor(g_accentColor, {0, 0, 0x8080}));
    EXPECT_TRUE(SameColor(g_hiliteColor, {0, 0, 0x8080}));
}

TEST_F(EngineGlobalsTest, ResetReleasesHeldHandles) {
    auto *stack = new TestObject("stack 1", 1);
    KvObjectHandleAssign(g_defaultStack, stack);
    KvObjectHandleAssign(g_focusedObject, stack);
    // One reference is the object's own, and each of the two globals adds one.
    EXPECT_EQ(stack->getHandle()->getReferenceCount(), 3u);
    KvEngineResetGlobals();
    EXPECT_EQ(g_defaultStack, nullptr);
    EXPECT_EQ(g_focusedObject, nullptr);
    // Only the object's own reference is left, so the reset released the globals' references and
    // did not merely set them to null.
    EXPECT_EQ(stack->getHandle()->getReferenceCount(), 1u);
    // The handles do not own the object, so it outlives the reset and the test deletes it.
    delete stack;
}

TEST_F(EngineGlobalsTest, DerivedSettings) {
    // Ticks are sixtieths of a second and the rate is in milliseconds: 30 * 1000 / 60 = 500.
    KvEngineSetIdleTicks(30);
    EXPECT_EQ(g_idleRate, 500u);
    // Zero ticks would give a rate of 0, so the result is raised to 1.
    KvEngineSetIdleTicks(0);
    EXPECT_EQ(g_idleRate, 1u);
    // The argument is in milliseconds and is stored in seconds. Half a millisecond is raised to
    // the minimum of one, 0.001, while 2500 becomes 2.5.
    KvEngineSetSocketTimeoutInterval(0.5);
    EXPECT_DOUBLE_EQ(g_socketTimeoutInterval, 0.001);
    KvEngineSetSocketTimeoutInterval(2500);
    EXPECT_DOUBLE_EQ(g_socketTimeoutInterval, 2.5);
    g_lookAndFeel = kKvLookWindows95;
    EXPECT_EQ(KvEngineGetLookAndFeel(), 5u);
    KvTheme theme;
    // While a theme is set it decides the answer: 1 is returned although g_lookAndFeel still holds
    // the Windows 95 look.
    g_theme = &theme;
    EXPECT_EQ(KvEngineGetLookAndFeel(), 1u);
    // The theme is a local that is gone before TearDown runs, so the global must not still point
    // at it then.
    g_theme = nullptr;
}

bool CanHandleAll(KvNameRef) {
    return true;
}
// Writes a status of its own, so the test can see that this handler ran and that its status
// reached the caller.
bool HandleAll(KvNameRef, KvValueRef, uint32_t &r_status) {
    r_status = 7;
    return true;
}
bool CanHandleNone(KvNameRef) {
    return false;
}
// Refuses and leaves the status alone, so a 7 seen by the caller cannot come from here.
bool HandleNone(KvNameRef, KvValueRef, uint32_t &) {
    return false;
}

TEST_F(EngineGlobalsTest, HooksAnswerFalseUntilOneIsRegistered) {
    uint32_t status = 0;
    // With nothing registered, each question is answered with false and is not an error.
    EXPECT_FALSE(KvEngineHookCanHandle(kKvEmptyName));
    EXPECT_FALSE(KvEngineHookHandle(kKvEmptyName, nullptr, status));
    void *type = nullptr;
    EXPECT_FALSE(KvEngineHookLookupNativeControlType(kKvEmptyName, type));

    // Static, so the addresses stay valid for as long as the tables are registered. The same
    // address is used later to unregister them.
    static const KvEngineHookGlobalHandlerTable none = {CanHandleNone, HandleNone};
    static const KvEngineHookGlobalHandlerTable all = {CanHandleAll, HandleAll};
    ASSERT_TRUE(KvEngineHookRegister(kKvEngineHookGlobalHandler, &all));
    ASSERT_TRUE(KvEngineHookRegister(kKvEngineHookGlobalHandler, &none));
    // One table refuses and the other accepts, and the answer is true: a refusal does not end the
    // search while another table may still accept.
    EXPECT_TRUE(KvEngineHookCanHandle(kKvEmptyName));
    EXPECT_TRUE(KvEngineHookHandle(kKvEmptyName, nullptr, status));
    EXPECT_EQ(status, 7u);
    // Kinds are kept apart.
    EXPECT_FALSE(KvEngineHookLookupNativeControlType(kKvEmptyName, type));
    // Removes just the table given. The refusing one stays registered, so the answer turns false
    // although a hook is still there.
    KvEngineHookUnregister(kKvEngineHookGlobalHandler, &all);
    EXPECT_FALSE(KvEngineHookCanHandle(kKvEmptyName));
    // Takes off the last table, so that no hook from this test is left for others.
    KvEngineHookUnregister(kKvEngineHookGlobalHandler, &none);
}

} // namespace
