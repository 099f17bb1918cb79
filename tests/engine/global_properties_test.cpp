// The engine-wide property table: the search by code, effective and keyed
// flags, and the script and execution settings read and written through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/object_double.h"
#include "../support/text_test_support.h"
#include "engine/core/engine_globals.h"
#include "engine/core/pixel_scale.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/core/random.h"
#include "engine/core/system_globals.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/objects/model/global_properties.h"
#include "engine/script/exec/interface_dialogs.h"
#include "engine/objects/model/interface_settings.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/objects/model/paint_settings.h"
#include "engine/script/core/script_errors.h"
#include "engine/objects/model/script_settings.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/test_theme.h"

namespace {

// Gives each test a newly set up script state, one execution context and open security. The
// settings are globals, so they are reset before the test as well as after it, and Get and Set
// below reach them the way a script would, by property name.
class GlobalPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal, so the test body, which needs the script state, is not run.
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        KvScriptSettingsReset();
        g_securityDisabled = 0;
        g_secureMode = false;
        g_recursionLimit = 400000;
    }
    void TearDown() override {
        KvScriptSettingsReset();
        g_securityDisabled = 0;
        g_secureMode = false;
        // The mappings are released and the pointer cleared, so the next test finds none and
        // nothing is released twice.
        KvValueRelease(g_libraryMappings);
        g_libraryMappings = nullptr;
        // The variables are taken down while the script state still exists; SetUp created that
        // state first, so it goes last.
        KvScriptVariablesFinalize();
        KvScriptStateFinalize();
    }

    // An unknown name records a failure and yields id 0, so the caller goes on and the message
    // says which name was missing.
    static KvPropertyId Code(const char *name) {
        KvPropertyId id = 0;
        EXPECT_TRUE(KvGlobalPropertyFindCode(name, id)) << name;
        return id;
    }

    // The context an access runs in, with no status or error left over.
    KvExecutionContext &freshContext(KvExecutionContext *in) {
        // Without a context of the caller's own, the fixture's is used; tests that compare
        // contexts pass theirs in.
        KvExecutionContext &ctx = in != nullptr ? *in : context;
        ctx.status = kKvEngineStatusNormal;
        // The error list is shared between contexts. Without clearing it, FirstErrorCode could
        // report an error from an earlier access.
        g_executionErrors->clear();
        return ctx;
    }

    // The key as a name; none without a key.
    static KvNameRef KeyName(const char *key) {
        // A null result makes the access unkeyed. Otherwise the caller owns the name, which Get
        // and Set hand to a KvAutoName.
        KvNameRef name = nullptr;
        if (key != nullptr) {
            EXPECT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key), uint32_t(strlen(key)),
                                                    name));
        }
        return name;
    }

    // The property's text, "<code>" of the first error when the read fails.
    std::string Get(const char *name, bool effective = false, const char *key = nullptr, KvExecutionContext *in = nullptr) {
        // Clears the old status and errors, reads the property, then converts the value to text,
        // so that numbers, booleans and colours are compared in the form a script sees.
        KvExecutionContext &ctx = freshContext(in);
        KvAutoName keyName(KeyName(key));
        KvAutoTaggedValue value;
        if (!KvGlobalPropertyGet(ctx, Code(name), effective, keyName, *value))
            return "<" + FirstErrorCode() + ">";
        // Take ends the holder's ownership, because the coercion below works on the bare kind and
        // slot.
        KvTaggedValue taken = value.Take();
        KvTaggedValueSlot out;
        out.bits = 0;
        if (!ctx.coerceTaggedValue(taken.kind, taken.slot, kKvTaggedValueKindString, out))
            return "<not text>";
        // The holder takes over the converted string and releases it once it has been copied.
        KvAutoString string(static_cast<KvStringRef>(out.valueRef));
        return Narrow(string);
    }

    // Empty on success, else the first error code.
    std::string Set(const char *name, const char *text, bool effective = false, const char *key = nullptr,
                    KvExecutionContext *in = nullptr) {
        // The value is passed as text whatever the property's type, so these cases also cover its
        // conversion to a number, boolean or colour.
        KvExecutionContext &ctx = freshContext(in);
        KvAutoName keyName(KeyName(key));
        KvStringRef string = nullptr;
        EXPECT_TRUE(KvStringCreateWithCString(text, string));
        KvTaggedValue value;
        KvTaggedValueSetFromValueRef(value, string);
        bool done = KvGlobalPropertySet(ctx, Code(name), effective, keyName, value);
        // The value is still the caller's after the set, whether that worked or not, and is
        // released on both paths.
        KvTaggedValueRelease(value);
        // The code has to be read here: the next Get or Set clears the list.
        return done ? "" : FirstErrorCode();
    }

    // Cuts each UTF-16 unit down to a char, which is enough for the ASCII texts compared here;
    // other characters would not survive.
    static std::string Narrow(KvStringRef string) {
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    // The error text begins with its code, followed by a comma, so "448,12" would give "448". A
    // text without a comma is returned whole, and an empty or unavailable one as "none".
    static std::string FirstErrorCode() {
        KvAutoString text;
        if (!g_executionErrors->copyText(text.OutRef()))
            return "none";
        std::string all = Narrow(text);
        return all.empty() ? "none" : all.substr(0, all.find(','));
    }

    KvExecutionContext context{};
};

TEST_F(GlobalPropertiesTest, EveryRowCarriesTheCodeOfItsKeyword) {
    // Goes through the table by index, so a new row is checked without being added here.
    for (uint32_t i = 0; i < KvGlobalPropertyTableCount(); i++) {
        const KvGlobalPropertyRow &row = KvGlobalPropertyTableGet(i);
        KvPropertyId id = 0;
        ASSERT_TRUE(KvGlobalPropertyFindCode(row.name, id)) << row.name;
        // The code stored in the row must equal the one found through its name, otherwise a
        // script's word would reach another property.
        EXPECT_EQ(row.info.id, id) << row.name;
        EXPECT_EQ(row.info.chunkMode, kKvPropertyChunkModeObject) << row.name;
        // Expects the effective flag on stacklimit and on no other row; a further row with an
        // effective form has to be added to this condition.
        EXPECT_EQ(row.info.hasEffective, id == Code("stacklimit")) << row.name;
    }
    // Synonyms share one code, so either spelling reaches the same row.
    EXPECT_EQ(Code("itemdel"), Code("itemdelimiter"));
    KvPropertyId id = 0;
    EXPECT_FALSE(KvGlobalPropertyFindCode("put", id));
}

TEST_F(GlobalPropertiesTest, ContextSettingsReadAndWriteTheRunningContext) {
    // The text read back is listed apart from the one written because it can differ: "TRUE"
    // returns as "true".
    struct Case {
        const char *name;
        const char *initial;
        const char *written;
        const char *readBack;
    } cases[] = {
        {"itemdelimiter", ",", ";", ";"},
        {"columndelimiter", "\t", "|", "|"},
        {"linedelimiter", "\n", "\r", "\r"},
        {"rowdelimiter", "\n", "#", "#"},
        {"casesensitive", "false", "true", "true"},
        {"formsensitive", "false", "TRUE", "true"},
        {"centurycutoff", "35", "50", "50"},
        {"convertoctals", "false", "true", "true"},
        {"wholematches", "false", "true", "true"},
        {"usesystemdate", "false", "true", "true"},
        {"useunicode", "false", "true", "true"},
        {"numberformat", "0.######", "0.00", "0.00"},
        {"numberformat", "0.######", "00.0##", "00.0##"},
    };
    for (const Case &c : cases) {
        // A context for each case: numberformat appears twice and has to start from its initial
        // value both times.
        KvExecutionContext fresh{};
        KvExecutionContextInit(fresh, nullptr, nullptr, nullptr);
        EXPECT_EQ(Get(c.name, false, nullptr, &fresh), c.initial) << c.name;
        EXPECT_EQ(Set(c.name, c.written, false, nullptr, &fresh), "") << c.name;
        EXPECT_EQ(Get(c.name, false, nullptr, &fresh), c.readBack) << c.name;
    }
}

TEST_F(GlobalPropertiesTest, ContextSettingsStayWithTheirContext) {
    KvExecutionContext other{};
    KvExecutionContextInit(other, nullptr, nullptr, nullptr);
    // No context is given, so these writes go to the fixture's, and the other context must keep
    // its initial values.
    EXPECT_EQ(Set("itemdel", ";"), "");
    EXPECT_EQ(Set("casesensitive", "true"), "");
    EXPECT_EQ(Set("numberformat", "0.00"), "");
    EXPECT_TRUE(context.isCaseSensitive());
    // The format "0.00" has two places after the point, and both are zeros, so both are forced.
    EXPECT_EQ(context.numberFormatTrailing, 2);
    EXPECT_EQ(context.numberFormatForce, 2);
    EXPECT_EQ(Get("itemdelimiter", false, nullptr, &other), ",");
    EXPECT_EQ(Get("casesensitive", false, nullptr, &other), "false");
    EXPECT_EQ(Get("numberformat", false, nullptr, &other), "0.######");
}

TEST_F(GlobalPropertiesTest, SecurityOnlyNarrows) {
    EXPECT_EQ(Get("securemode"), "false");
    EXPECT_EQ(Set("securitypermissions", "disk,network"), "");
    EXPECT_EQ(Get("securitypermissions"), "disk,network");
    // A set bit disables a category. Permitting disk and network leaves the two lowest bits clear
    // and sets the others.
    EXPECT_EQ(g_securityDisabled, kKvSecurityAllCategories & ~3u);
    // Asking for everything back is accepted without an error but returns nothing: a write can
    // take categories away, not restore them.
    EXPECT_EQ(Set("securitypermissions",
                  "disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,"
                  "external,extension"),
              "");
    EXPECT_EQ(Get("securitypermissions"), "disk,network");
    // The list of categories is not narrowed along with the permissions, and cannot be written.
    EXPECT_EQ(Get("securitycategories"),
              "disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,external,"
              "extension");
    EXPECT_EQ(Set("securitycategories", "disk"), "448");

    EXPECT_EQ(Set("securemode", "true"), "");
    // Leaving secure mode reports no error and has no effect. Secure mode also withdraws the disk
    // and network permissions left over from above.
    EXPECT_EQ(Set("securemode", "false"), "");
    EXPECT_EQ(Get("securemode"), "true");
    EXPECT_EQ(Get("securitypermissions"), "");
    EXPECT_TRUE(g_secureMode);
}

TEST_F(GlobalPropertiesTest, RecursionLimitIsKeptInsideTheStack) {
    EXPECT_EQ(Get("recursionlimit"), "400000");
    // A limit of 1 is raised to the larger of 65536 and three times the stack in use.
    EXPECT_EQ(Set("recursionlimit", "1"), "");
    // Measured in this function, while the set measured its own, possibly different, stack depth;
    // the 4096 added below allows for that.
    uint32_t floor = std::max<uint32_t>(65536, 3 * KvScriptSettingsStackInUse());
    EXPECT_GE(g_recursionLimit, 65536u);
    EXPECT_LE(g_recursionLimit, floor + 4096);
    EXPECT_EQ(Set("recursionlimit", "100000000"), "");
    // The upper bound is the 8388608-byte stack less a reserve of 65536, which is 8323072.
    EXPECT_EQ(g_recursionLimit, 8388608u - 65536u);

    // The clamp with the stack use passed in, free of the real stack: nothing in use gives 65536,
    // 100000 in use gives 3 x 100000, and a limit in between is unchanged.
    EXPECT_EQ(KvScriptSettingsClampRecursionLimit(1, 0), 65536u);
    EXPECT_EQ(KvScriptSettingsClampRecursionLimit(1, 100000), 300000u);
    EXPECT_EQ(KvScriptSettingsClampRecursionLimit(500000, 0), 500000u);
}

// The plain property returns what was written, 4194304, while the effective one goes on reporting
// 8388608. Writing the effective form is refused and alters nothing.
TEST_F(GlobalPropertiesTest, TheEffectiveStackLimitHasItsOwnReadOnlyRow) {
    EXPECT_EQ(Set("stacklimit", "4194304"), "");
    EXPECT_EQ(Get("stacklimit"), "4194304");
    EXPECT_EQ(Get("stacklimit", true), "8388608");
    EXPECT_EQ(Set("stacklimit", "1", true), "448");
    EXPECT_EQ(Get("stacklimit", true), "8388608");
    // Rows without the flag answer either reading.
    EXPECT_EQ(Get("itemdelimiter", true), ",");
}

TEST_F(GlobalPropertiesTest, WordsWithoutARowFailToReadAndWrite) {
    // Code finds each of these words, so they are known to the lookup; the access itself is what
    // fails, with one code for reading and another for writing.
    for (const char *name : {"lockcolormap", "privatecolors", "editscripts", "colorworld", "allowkeyinfield",
                             "remapcolor", "allowfieldredraw"}) {
        EXPECT_EQ(Get(name), "<456>") << name;
        EXPECT_EQ(Set(name, "true"), "448") << name;
    }
}

TEST_F(GlobalPropertiesTest, ReadOnlyAndFixedRows) {
    // An error of "448" marks a row that refuses writes. An empty one marks a row that accepts the
    // write and discards it, so in both groups the second read must equal the first.
    struct Case {
        const char *name;
        const char *value;
        const char *setError;
    } cases[] = {
        {"scriptexecutionerrors", "", "448"},
        {"scriptparsingerrors", "", "448"},
        {"stacksinuse", "", "448"},
        {"loadedextensions", "", "448"},
        {"errormode", "", ""},
        {"outputlineendings", "crlf", ""},
        {"outputtextencoding", "windows-1252", ""},
        {"sessionsavepath", "", ""},
        {"sessionlifetime", "0", ""},
        {"sessioncookiename", "", ""},
        {"sessionid", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Get(c.name), c.value) << c.name;
        // Three rows get a word suited to them, different from the value they report, and the
        // others "7", so a write that was stored would show in the next read.
        const char *written = std::string(c.name) == "errormode" ? "quiet"
                              : std::string(c.name) == "outputlineendings" ? "lf"
                              : std::string(c.name) == "outputtextencoding" ? "utf-8"
                                                                             : "7";
        EXPECT_EQ(Set(c.name, written), c.setError) << c.name;
        EXPECT_EQ(Get(c.name), c.value) << c.name;
    }
}

TEST_F(GlobalPropertiesTest, TheLibraryMappingIsKeyedOnly) {
    // Without a key the property can be neither read nor written; with a key that has no mapping
    // the read fails with a different code, 907.
    EXPECT_EQ(Get("zorlibrarymapping"), "<456>");
    EXPECT_EQ(Set("zorlibrarymapping", "x"), "448");
    EXPECT_EQ(Get("zorlibrarymapping", false, "zip"), "<907>");
    EXPECT_EQ(Set("zorlibrarymapping", "./zip.so", false, "zip"), "");
    // The key is found whatever its case: stored as "zip", read as "ZIP".
    EXPECT_EQ(Get("zorlibrarymapping", false, "ZIP"), "./zip.so");
    // Writing an empty text removes the mapping, so the key is unknown again instead of giving an
    // empty path.
    EXPECT_EQ(Set("zorlibrarymapping", "", false, "zip"), "");
    EXPECT_EQ(Get("zorlibrarymapping", false, "zip"), "<907>");
}

TEST_F(GlobalPropertiesTest, EngineValuesAreStoredAndRead) {
    struct Case {
        const char *name;
        const char *initial;
        const char *written;
    } cases[] = {
        {"allowinterrupts", "true", "false"}, {"explicitvariables", "false", "true"},
        {"preservevariables", "false", "true"}, {"hcimportstat", "", "imported"},
        {"scripttextfont", "", "Courier"},     {"scripttextsize", "0", "12"},
        {"zorruntimebehaviour", "0", "3"},     {"traceabort", "false", "true"},
        {"tracedelay", "500", "20"},           {"tracereturn", "true", "false"},
        {"traceuntil", "65535", "3"},          {"messagemessages", "false", "true"},
        {"dialogdata", "", "chosen"},          {"tracestack", "", ""},
    };
    // Set directly to match the initial column, whatever an earlier test left behind; the same
    // globals are put back at the end.
    g_allowInterrupts = true;
    g_explicitVariables = false;
    g_preserveVariables = false;
    // The old font reference is released before the pointer is cleared, as it would otherwise be
    // lost.
    KvValueRelease(g_scriptTextFont);
    g_scriptTextFont = nullptr;
    g_scriptTextSize = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(Get(c.name), c.initial) << c.name;
        EXPECT_EQ(Set(c.name, c.written), "") << c.name;
        EXPECT_EQ(Get(c.name), c.written) << c.name;
    }
    // The size is held in 16 bits, so 70000, above 65535, is refused as out of range and not cut
    // down.
    EXPECT_EQ(Set("scripttextsize", "70000"), std::to_string(kKvScriptErrorNumberOutOfRange));
    // The trace stack has to name an existing stack; the empty text written in the loop was
    // accepted.
    EXPECT_EQ(Set("tracestack", "no such stack"), "454");
    EXPECT_EQ(Set("logmessage", "myLog"), "");
    EXPECT_EQ(Get("logmessage"), "myLog");
    // The dialog data is the engine's own variable, outside the global list.
    EXPECT_EQ(KvScriptVariableFindGlobalByCString("Kvdialogdata"), nullptr);
    KvScriptVariable *dialog = KvInterfaceGetDialogDataVariable();
    // Fatal, because the next line uses the pointer.
    ASSERT_NE(dialog, nullptr);
    // The loop wrote "chosen" through the property, and the variable must hold that same text.
    EXPECT_EQ(Narrow(static_cast<KvStringRef>(dialog->getValueRef())), "chosen");
    g_explicitVariables = false;
    g_preserveVariables = false;
    KvValueRelease(g_scriptTextFont);
    g_scriptTextFont = nullptr;
    g_scriptTextSize = 0;
    g_allowInterrupts = true;
}

// Writing the same seed again must restart the sequence, not carry on with it. Both numbers come
// from the same calculation, so they are compared exactly.
TEST_F(GlobalPropertiesTest, SettingTheRandomSeedRestartsTheSequence) {
    EXPECT_EQ(Set("randomseed", "4711"), "");
    EXPECT_EQ(Get("randomseed"), "4711");
    double first = KvRandomNext();
    EXPECT_EQ(Set("randomseed", "4711"), "");
    EXPECT_EQ(KvRandomNext(), first);
}

} // namespace

namespace {

// The platform table holds plain function pointers, which cannot carry state, so CountChange
// counts in this variable.
int s_scaleChanges = 0;

// The display device of these tests: counts backdrop changes, answers the
// polygon points and displays it is given.
class SettingsScreen : public KvScreen {
public:
    // Read when polysides is written; a test changes maxPoints to move the upper limit.
    uint16_t getMaxPoints() override { return maxPoints; }
    void configureBackdrop(const KvColor &, KvImageBitmap *) override { backdropConfigurations += 1; }
    // Builds a new array from scales on each call and passes it out through r_displays. The
    // displays share one 800 by 600 area and differ in index and scale.
    bool fetchDisplays(bool, KvDisplayInfo *&r_displays, uint32_t &r_count) override {
        r_count = uint32_t(scales.size());
        r_displays = nullptr;
        // Having no displays is a success with a null array, not a failure.
        if (r_count == 0)
            return true;
        void *block = nullptr;
        // The array leaves this function, so it comes from the engine's allocator and not from
        // new.
        if (!KvMemoryAllocate(sizeof(KvDisplayInfo) * r_count, &block))
            return false;
        r_displays = static_cast<KvDisplayInfo *>(block);
        for (uint32_t i = 0; i < r_count; i++)
            r_displays[i] = KvDisplayInfo{i, {0, 0, 800, 600}, {0, 0, 800, 600}, scales[i]};
        return true;
    }

    uint16_t maxPoints = 32767;
    uint32_t backdropConfigurations = 0;
    std::vector<float> scales;
};

class EngineSettingsTest : public GlobalPropertiesTest {
protected:
    void SetUp() override {
        // The base setup comes first, then the engine globals are reset, so the tests start from
        // initial settings whatever ran before.
        GlobalPropertiesTest::SetUp();
        KvEngineResetGlobals();
    }
    void TearDown() override {
        // The display list is cleared while the screen still exists, and g_screen is set to null
        // before the resets that follow, so they do not meet a deleted device.
        if (screen != nullptr) {
            screen->clearDisplays();
            delete screen;
        }
        g_screen = nullptr;
        // The platform tables are local variables of their test and are gone by now, so the engine
        // must not keep pointing at one.
        KvPixelScaleUsePlatform(nullptr);
        KvThemeUninstall();
        KvEngineResetGlobals();
        // The base teardown ends the script state and therefore comes last.
        GlobalPropertiesTest::TearDown();
    }

    // The device the test's settings talk to, until the test ends.
    SettingsScreen &useScreen() {
        // To be called at most once in a test: the member holds one pointer, and TearDown deletes
        // that one.
        screen = new SettingsScreen();
        g_screen = screen;
        return *screen;
    }

    // Stays null in tests that do not call useScreen, and TearDown then has nothing to delete.
    SettingsScreen *screen = nullptr;
};

// Reads each row straight after the reset, with no device set up here. A changed default in the
// engine has to be changed in this list too; the image cache limit, for instance, is 256 x 1048576
// bytes.
TEST_F(EngineSettingsTest, EachRowStartsFromItsInitialValue) {
    const std::pair<const char *, const char *> cases[] = {
        // interface and appearance
        {"lookandfeel", "Motif"}, {"backdrop", "none"}, {"accentcolor", "0,0,128"}, {"hilitecolor", "0,0,128"},
        {"linkcolor", "0,0,239"}, {"linkhilitecolor", "255,0,0"}, {"linkvisitedcolor", "81,24,128"},
        {"selectionhandlecolor", "0,0,0"}, {"underlinelinks", "true"}, {"showinvisibles", "false"},
        {"proportionalthumbs", "true"}, {"selectgroupedcontrols", "false"}, {"relayergroupedcontrols", "false"},
        {"selectionmode", "intersect"}, {"systemappearance", "light"}, {"screenmouseloc", "0,0"},
        {"screengamma", "2.2"}, {"windowboundingrect", "0,0,0,0"}, {"defaultstack", ""}, {"defaultmenubar", ""},
        {"menubar", ""}, {"editbackground", "false"}, {"lockmenus", "false"}, {"lockerrordialogs", "false"},
        {"iconmenu", ""}, {"statusicon", "0"}, {"statusiconmenu", ""}, {"statusicontooltip", ""}, {"icon", "0"},
        {"raisewindows", "false"}, {"usermodify", "true"}, {"userlevel", "8"}, {"systemfileselector", "true"},
        {"systemcolorselector", "true"}, {"systemprintselector", "true"}, {"allowinlineinput", "true"},
        {"bufferhiddenimages", "false"}, {"paintcompression", "rle"}, {"jpegquality", "100"},
        {"imagecachelimit", "268435456"}, {"imagecacheusage", "0"}, {"colordialogcolors", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"},
        {"buffermode", "millions"}, {"colormap", "fixed"}, {"editmenus", "true"}, {"multieffect", "false"},
        {"longwindowtitles", "false"}, {"blindtyping", "true"}, {"powerkeys", "true"}, {"textarrows", "true"},
        {"navigationarrows", "true"}, {"pointerfocus", "true"}, {"raisemenus", "true"},
        {"activatepalettes", "true"}, {"raisepalettes", "true"}, {"screennopixmaps", "false"},
        {"lowresolutiontimers", "false"}, {"emacskeybindings", "false"}, {"hidepalettes", "false"},
        {"hidebackdrop", "false"}, {"dontusens", "false"}, {"screensharedmemory", "false"},
        {"screenvcsharedmemory", "false"}, {"extendkey", "5"},
        // input, timing, locks and cursors
        {"idlerate", "200"}, {"idleticks", "12"}, {"blinkrate", "600"}, {"repeatrate", "50"},
        {"repeatdelay", "250"}, {"typingrate", "100"}, {"syncrate", "20"}, {"effectrate", "2000"},
        {"doubleclickinterval", "250"}, {"doubleclickdelta", "4"}, {"tooltipdelay", "500"}, {"dragdelta", "4"},
        {"dragspeed", "0"}, {"movespeed", "200"}, {"lockmessages", "false"}, {"lockrecent", "false"},
        {"lockmoves", "false"}, {"lockcursor", "false"}, {"cursor", ""}, {"defaultcursor", "0"},
        // paint tools
        {"tool", "browse tool"}, {"brush", "8"}, {"spray", "34"}, {"eraser", "2"}, {"brushcolor", "0,0,0"},
        {"pencolor", "0,0,0"}, {"brushpattern", ""}, {"penpattern", ""}, {"fillback", ""}, {"penback", ""},
        {"filled", "false"}, {"linesize", "0"}, {"penwidth", "0"}, {"polysides", "4"}, {"roundradius", "15"},
        {"startangle", "0"}, {"arcangle", "360"}, {"roundends", "false"}, {"dashes", ""}, {"centered", "false"},
        {"grid", "true"}, {"gridsize", "4"}, {"slices", "16"}, {"multiple", "false"}, {"multispace", "1"},
        {"textalign", ""}, {"textfont", ""}, {"textstyle", ""}, {"printtextsize", ""},
        // files, network, media; platform texts come with engine open
        {"filetype", ""}, {"stackfiletype", ""}, {"stackfileversion", "8.1"}, {"stackfiles", ""},
        {"shellcommand", ""}, {"hideconsolewindows", "false"}, {"serialcontrolstring", ""},
        {"twelvehourtime", "true"}, {"ftpproxy", ""}, {"httpproxy", ""}, {"httpheaders", ""},
        {"sockettimeoutinterval", "10000"}, {"allowdatagrambroadcasts", "false"}, {"sslcertificates", ""},
        {"defaultnetworkinterface", ""}, {"urlresponse", ""}, {"beeploudness", "0"}, {"beepsound", ""},
        {"soundchannel", "0"}, {"videoclipplayer", ""}, {"dontuseqt", "true"}, {"dontuseqteffects", "true"},
        {"qtidlerate", "50"}, {"recording", "false"}, {"recordsamplesize", "8"}, {"recordchannels", "1"},
        {"recordrate", "22.05"}, {"recordcompression", "raw "}, {"recordinput", "dflt"}, {"recordformat", "0"},
        {"availableprinters", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Get(c.first), c.second) << c.first;
}

TEST_F(EngineSettingsTest, ReadOnlyRowsRefuseWritesAndFixedAnswersStay) {
    // The value written does not matter for these rows: the write itself must be refused.
    for (const char *name : {"systemappearance", "imagecacheusage", "engine", "home", "documents", "desktop",
                             "temporary", "urlresponse", "availableprinters", "systempixelscale", "screenpixelscale",
                             "screenpixelscales", "textalign", "printrectangle", "printpaperrectangle",
                             "printpagenumber", "printerfeatures"})
        EXPECT_EQ(Set(name, "1"), "448") << name;
    const std::pair<const char *, const char *> fixed[] = {
        {"buffermode", "millions"}, {"colormap", "fixed"}, {"editmenus", "true"}, {"multieffect", "false"},
        {"usermodify", "true"}, {"recording", "false"}, {"stackfiles", ""}, {"fillback", ""},
        {"penback", ""}, {"textfont", ""}, {"textheight", ""}, {"textsize", ""}, {"textstyle", ""},
        {"printtextalign", ""}, {"printtextfont", ""}, {"printtextheight", ""}, {"printtextsize", ""},
        {"printtextstyle", ""}, {"menubar", ""},
    };
    for (const auto &c : fixed) {
        // Writes the opposite boolean, or "false" where the fixed value is not a boolean, so a
        // write that took effect would show in the read after it.
        const char *written = std::string(c.second) == "false" ? "true" : "false";
        EXPECT_EQ(Set(c.first, written), "") << c.first;
        EXPECT_EQ(Get(c.first), c.second) << c.first;
    }
    // The interfaces are read-only and list the loopback address.
    EXPECT_NE(Get("networkinterfaces").find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(Set("networkinterfaces", "1"), "448");
    // The recent cards are read-only, and none is recorded yet.
    for (const char *name : {"recentcards", "recentnames"}) {
        EXPECT_EQ(Get(name), "") << name;
        EXPECT_EQ(Set(name, "1"), "448") << name;
    }
}

TEST_F(EngineSettingsTest, PolygonSidesFollowTheDevice) {
    SettingsScreen &screen = useScreen();
    // Values are clamped without an error: below 3 they become 3, and 40000 drops to the device's
    // 32767.
    const std::pair<const char *, const char *> cases[] = {
        {"2", "3"}, {"0", "3"}, {"20", "20"}, {"32767", "32767"}, {"40000", "32767"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Set("polysides", c.first), "") << c.first;
        EXPECT_EQ(Get("polysides"), c.second) << c.first;
    }
    // With the device's limit below the minimum, the minimum of 3 wins.
    screen.maxPoints = 1;
    EXPECT_EQ(Set("polysides", "20"), "");
    EXPECT_EQ(Get("polysides"), "3");
    // The limit itself is allowed: 3500 sides pass a limit of 3500.
    EXPECT_EQ(KvPaintClampPolySides(3500, 3500), 3500);
}

TEST_F(EngineSettingsTest, AnUnchangedBackdropLeavesTheDeviceAlone) {
    SettingsScreen &screen = useScreen();
    EXPECT_EQ(Set("backdrop", "blue"), "");
    // A name that differs only in case counts as unchanged, so the device is configured once for
    // both writes.
    EXPECT_EQ(Set("backdrop", "BLUE"), "");
    EXPECT_EQ(screen.backdropConfigurations, 1u);
    // The same colour as blue in another spelling is a change: the device is configured again and
    // the new text is what reads back.
    EXPECT_EQ(Set("backdrop", "0,0,255"), "");
    EXPECT_EQ(screen.backdropConfigurations, 2u);
    EXPECT_EQ(Get("backdrop"), "0,0,255");
    EXPECT_EQ(Set("backdrop", "none"), "");
    // An empty text means the same as "none", so the count stays at three.
    EXPECT_EQ(Set("backdrop", ""), "");
    EXPECT_EQ(screen.backdropConfigurations, 3u);
}

TEST_F(EngineSettingsTest, TheNativeLookKeepsItsThemeAndFallsBackWithoutOne) {
    TestThemeScope scope;
    // The factory delivers no theme at first, so asking for the native look reports no error and
    // leaves "Windows 95" in place.
    g_testThemeSwitches.factoryGivesNone = true;
    EXPECT_EQ(Set("lookandfeel", "Windows 95"), "");
    EXPECT_EQ(Set("lookandfeel", "Appearance Manager"), "");
    EXPECT_EQ(Get("lookandfeel"), "Windows 95");

    // A theme that fails to load changes nothing and is deleted.
    g_testThemeSwitches.factoryGivesNone = false;
    g_testThemeSwitches.loads = false;
    EXPECT_EQ(Set("lookandfeel", "Appearance Manager"), "");
    EXPECT_EQ(Get("lookandfeel"), "Windows 95");
    EXPECT_EQ(g_testThemeCounts.made, 1);
    // The theme that failed to load is deleted at once, and g_theme stays null.
    EXPECT_EQ(g_testThemeCounts.deleted, 1);
    EXPECT_EQ(g_theme, nullptr);

    // A native theme is made once and kept by a second request.
    g_testThemeSwitches.loads = true;
    EXPECT_EQ(Set("lookandfeel", "Appearance Manager"), "");
    // Kept to show that the second request reuses the theme: the pointer stays the same and the
    // count of themes made stays at 2, the failed one included.
    KvTheme *first = g_theme;
    EXPECT_EQ(Set("lookandfeel", "Appearance Manager"), "");
    EXPECT_EQ(g_theme, first);
    EXPECT_EQ(g_testThemeCounts.made, 2);
    EXPECT_EQ(Get("lookandfeel"), "Appearance Manager");
    // The stored look is still Windows 95; the property answers "Appearance Manager" while a
    // native theme is installed.
    EXPECT_EQ(g_lookAndFeel, kKvLookWindows95);

    // Another look drops the theme: unloaded and deleted once.
    EXPECT_EQ(Set("lookandfeel", "Motif"), "");
    EXPECT_EQ(g_theme, nullptr);
    // One unload against two deletions: the theme that failed to load was deleted without being
    // unloaded.
    EXPECT_EQ(g_testThemeCounts.unloaded, 1);
    EXPECT_EQ(g_testThemeCounts.deleted, 2);
    EXPECT_EQ(Get("lookandfeel"), "Motif");

    // A theme of no native family is replaced by a new one.
    g_testThemeSwitches.id = 3;
    EXPECT_EQ(Set("lookandfeel", "Appearance Manager"), "");
    KvTheme *plain = g_theme;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Set("lookandfeel", "Appearance Manager"), "");
    // The counts show the replacement, not the pointers: the first theme is deleted, and its
    // address could be used again for the second.
    EXPECT_NE(g_theme, nullptr);
    EXPECT_EQ(g_testThemeCounts.made, 4);
    EXPECT_EQ(g_testThemeCounts.deleted, 3);
}

TEST_F(EngineSettingsTest, TheErrorDialogWriterIsReleasedWithTheLocks) {
    // A local object standing for the script's owner; writing the property records it as the one
    // that locked the dialogs.
    TestObject writer("stack 1", 1);
    context.object = &writer;
    EXPECT_EQ(Set("lockerrordialogs", "true"), "");
    EXPECT_EQ(KvObjectHandleGet(g_errorDialogObject), &writer);
    EXPECT_EQ(Get("lockerrordialogs"), "true");
    // The commands and the property work on the same lock: each change made through a command
    // shows in the next read.
    KvEngineExecUnlockErrorDialogs(context);
    EXPECT_EQ(Get("lockerrordialogs"), "false");
    KvEngineExecLockErrorDialogs(context);
    EXPECT_EQ(Get("lockerrordialogs"), "true");
    KvLockStateReset(false);
    EXPECT_EQ(Get("lockerrordialogs"), "false");
    // Resetting the locks lets go of the recorded object as well; a leftover handle would still
    // name an object that no longer holds a lock.
    EXPECT_EQ(KvObjectHandleGet(g_errorDialogObject), nullptr);
    // The writer is destroyed at the end of this body, before TearDown runs, so the context must
    // not keep pointing at it.
    context.object = nullptr;
}

// A platform that keeps its scale and its scaling, as the Windows player does.
bool Yes() { return true; }
bool No() { return false; }
double One() { return 1.0; }
double Two() { return 2.0; }
void Nothing() {}
// Counts the notifications sent when the scale changes; it has no other effect.
void CountChange() { s_scaleChanges += 1; }

TEST_F(EngineSettingsTest, PixelScaleFollowsWhatThePlatformAllows) {
    // The two No answers make this platform refuse both a new scale and switching scaling off,
    // each with its own error.
    const KvPixelScalePlatform fixed = {Nothing, Yes, No, No, One, One, CountChange};
    KvPixelScaleUsePlatform(&fixed);
    // Has to follow the choice of platform: the starting scale comes from it, 1 here and 2 with
    // the table further down.
    KvPixelScaleInitialize();
    // Zero is rejected as a value before the platform's refusal is considered, hence 801 and not
    // the 803 that follows.
    EXPECT_EQ(Set("pixelscale", "0"), "801");
    EXPECT_EQ(Set("pixelscale", "2"), "803");
    EXPECT_EQ(Set("usepixelscaling", "false"), "804");
    EXPECT_EQ(Get("pixelscale"), "1");
    EXPECT_EQ(Get("usepixelscaling"), "true");

    const KvPixelScalePlatform open = {Nothing, Yes, Yes, Yes, Two, One, CountChange};
    KvPixelScaleUsePlatform(&open);
    // Cleared before the second start, so the total below covers everything from there on.
    s_scaleChanges = 0;
    KvPixelScaleInitialize();
    EXPECT_EQ(Get("pixelscale"), "2");
    EXPECT_EQ(Set("pixelscale", "1.5"), "");
    EXPECT_EQ(Get("pixelscale"), "1.5");
    EXPECT_DOUBLE_EQ(KvPixelScaleGetLogicalToDeviceFactor(), 1.5);
    EXPECT_EQ(Set("usepixelscaling", "false"), "");
    EXPECT_EQ(Get("pixelscale"), "1");
    // Off, the scale cannot be set; on again it is the default.
    EXPECT_EQ(Set("pixelscale", "3"), "");
    EXPECT_EQ(Get("pixelscale"), "1");
    EXPECT_EQ(Set("usepixelscaling", "true"), "");
    EXPECT_EQ(Get("pixelscale"), "2");
    // The three changes are the write of 1.5, switching off, from 1.5 to 1, and switching on, from
    // 1 to 2. The write of 3 while off and the initialisation add nothing.
    EXPECT_EQ(s_scaleChanges, 3);
}

TEST_F(EngineSettingsTest, ScreenPixelScalesHaveOneLinePerDisplay) {
    SettingsScreen &screen = useScreen();
    // Without displays the list is empty, while the single scale still answers 1.
    EXPECT_EQ(Get("screenpixelscales"), "");
    EXPECT_EQ(Get("screenpixelscale"), "1");
    screen.scales = {2.0f, 1.0f, 1.5f};
    // Drops the display list obtained by the reads above, so that the next one fetches the new
    // scales.
    screen.clearDisplays();
    // The list gives six decimals for each display, in the device's order; the single scale is
    // printed short, as "2".
    EXPECT_EQ(Get("screenpixelscales"), "2.000000\n1.000000\n1.500000");
    EXPECT_EQ(Get("screenpixelscale"), "2");
}

} // namespace
