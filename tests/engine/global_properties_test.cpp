// The engine-wide property table: the search by code, effective and keyed
// flags, and the script and execution settings read and written through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/text_test_support.h"
#include "engine/core/engine_globals.h"
#include "engine/core/random.h"
#include "engine/core/system_globals.h"
#include "engine/script/execution_context.h"
#include "engine/script/global_properties.h"
#include "engine/script/keyword_tables.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_settings.h"
#include "engine/script/script_state.h"
#include "engine/script/script_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

class GlobalPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        KvValueRelease(g_libraryMappings);
        g_libraryMappings = nullptr;
        KvScriptVariablesFinalize();
        KvScriptStateFinalize();
    }

    static KvPropertyId Code(const char *name) {
        KvPropertyId id = 0;
        EXPECT_TRUE(KvGlobalPropertyFindCode(name, id)) << name;
        return id;
    }

    // The context an access runs in, with no status or error left over.
    KvExecutionContext &freshContext(KvExecutionContext *in) {
        KvExecutionContext &ctx = in != nullptr ? *in : context;
        ctx.status = kKvEngineStatusNormal;
        g_executionErrors->clear();
        return ctx;
    }

    // The key as a name; none without a key.
    static KvNameRef KeyName(const char *key) {
        KvNameRef name = nullptr;
        if (key != nullptr) {
            EXPECT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key), uint32_t(strlen(key)),
                                                    name));
        }
        return name;
    }

    // The property's text, "<code>" of the first error when the read fails.
    std::string Get(const char *name, bool effective = false, const char *key = nullptr, KvExecutionContext *in = nullptr) {
        KvExecutionContext &ctx = freshContext(in);
        KvAutoName keyName(KeyName(key));
        KvAutoTaggedValue value;
        if (!KvGlobalPropertyGet(ctx, Code(name), effective, keyName, *value))
            return "<" + FirstErrorCode() + ">";
        KvTaggedValue taken = value.Take();
        KvTaggedValueSlot out;
        out.bits = 0;
        if (!ctx.coerceTaggedValue(taken.kind, taken.slot, kKvTaggedValueKindString, out))
            return "<not text>";
        KvAutoString string(static_cast<KvStringRef>(out.valueRef));
        return Narrow(string);
    }

    // Empty on success, else the first error code.
    std::string Set(const char *name, const char *text, bool effective = false, const char *key = nullptr,
                    KvExecutionContext *in = nullptr) {
        KvExecutionContext &ctx = freshContext(in);
        KvAutoName keyName(KeyName(key));
        KvStringRef string = nullptr;
        EXPECT_TRUE(KvStringCreateWithCString(text, string));
        KvTaggedValue value;
        KvTaggedValueSetFromValueRef(value, string);
        bool done = KvGlobalPropertySet(ctx, Code(name), effective, keyName, value);
        KvTaggedValueRelease(value);
        return done ? "" : FirstErrorCode();
    }

    static std::string Narrow(KvStringRef string) {
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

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
    for (uint32_t i = 0; i < KvGlobalPropertyTableCount(); i++) {
        const KvGlobalPropertyRow &row = KvGlobalPropertyTableGet(i);
        KvPropertyId id = 0;
        ASSERT_TRUE(KvGlobalPropertyFindCode(row.name, id)) << row.name;
        EXPECT_EQ(row.info.id, id) << row.name;
        EXPECT_EQ(row.info.chunkMode, kKvPropertyChunkModeObject) << row.name;
        EXPECT_EQ(row.info.hasEffective, id == Code("stacklimit")) << row.name;
    }
    EXPECT_EQ(Code("itemdel"), Code("itemdelimiter"));
    KvPropertyId id = 0;
    EXPECT_FALSE(KvGlobalPropertyFindCode("put", id));
}

TEST_F(GlobalPropertiesTest, ContextSettingsReadAndWriteTheRunningContext) {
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
    EXPECT_EQ(Set("itemdel", ";"), "");
    EXPECT_EQ(Set("casesensitive", "true"), "");
    EXPECT_EQ(Set("numberformat", "0.00"), "");
    EXPECT_TRUE(context.isCaseSensitive());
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
    EXPECT_EQ(g_securityDisabled, kKvSecurityAllCategories & ~3u);
    EXPECT_EQ(Set("securitypermissions",
                  "disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,"
                  "external,extension"),
              "");
    EXPECT_EQ(Get("securitypermissions"), "disk,network");
    EXPECT_EQ(Get("securitycategories"),
              "disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,external,"
              "extension");
    EXPECT_EQ(Set("securitycategories", "disk"), "448");

    EXPECT_EQ(Set("securemode", "true"), "");
    EXPECT_EQ(Set("securemode", "false"), "");
    EXPECT_EQ(Get("securemode"), "true");
    EXPECT_EQ(Get("securitypermissions"), "");
    EXPECT_TRUE(g_secureMode);
}

TEST_F(GlobalPropertiesTest, RecursionLimitIsKeptInsideTheStack) {
    EXPECT_EQ(Get("recursionlimit"), "400000");
    EXPECT_EQ(Set("recursionlimit", "1"), "");
    uint32_t floor = std::max<uint32_t>(65536, 3 * KvScriptSettingsStackInUse());
    EXPECT_GE(g_recursionLimit, 65536u);
    EXPECT_LE(g_recursionLimit, floor + 4096);
    EXPECT_EQ(Set("recursionlimit", "100000000"), "");
    EXPECT_EQ(g_recursionLimit, 8388608u - 65536u);

    EXPECT_EQ(KvScriptSettingsClampRecursionLimit(1, 0), 65536u);
    EXPECT_EQ(KvScriptSettingsClampRecursionLimit(1, 100000), 300000u);
    EXPECT_EQ(KvScriptSettingsClampRecursionLimit(500000, 0), 500000u);
}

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
    for (const char *name : {"lockcolormap", "privatecolors", "editscripts", "colorworld", "allowkeyinfield",
                             "remapcolor", "allowfieldredraw"}) {
        EXPECT_EQ(Get(name), "<456>") << name;
        EXPECT_EQ(Set(name, "true"), "448") << name;
    }
}

TEST_F(GlobalPropertiesTest, ReadOnlyAndFixedRows) {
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
        const char *written = std::string(c.name) == "errormode" ? "quiet"
                              : std::string(c.name) == "outputlineendings" ? "lf"
                              : std::string(c.name) == "outputtextencoding" ? "utf-8"
                                                                             : "7";
        EXPECT_EQ(Set(c.name, written), c.setError) << c.name;
        EXPECT_EQ(Get(c.name), c.value) << c.name;
    }
}

TEST_F(GlobalPropertiesTest, TheLibraryMappingIsKeyedOnly) {
    EXPECT_EQ(Get("zorlibrarymapping"), "<456>");
    EXPECT_EQ(Set("zorlibrarymapping", "x"), "448");
    EXPECT_EQ(Get("zorlibrarymapping", false, "zip"), "<907>");
    EXPECT_EQ(Set("zorlibrarymapping", "./zip.so", false, "zip"), "");
    EXPECT_EQ(Get("zorlibrarymapping", false, "ZIP"), "./zip.so");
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
    g_allowInterrupts = true;
    g_explicitVariables = false;
    g_preserveVariables = false;
    KvValueRelease(g_scriptTextFont);
    g_scriptTextFont = nullptr;
    g_scriptTextSize = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(Get(c.name), c.initial) << c.name;
        EXPECT_EQ(Set(c.name, c.written), "") << c.name;
        EXPECT_EQ(Get(c.name), c.written) << c.name;
    }
    EXPECT_EQ(Set("scripttextsize", "70000"), std::to_string(kKvScriptErrorNumberOutOfRange));
    EXPECT_EQ(Set("tracestack", "no such stack"), "454");
    EXPECT_EQ(Set("logmessage", "myLog"), "");
    EXPECT_EQ(Get("logmessage"), "myLog");
    KvScriptVariable *dialog = KvScriptVariableFindGlobalByCString("Kvdialogdata");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Narrow(static_cast<KvStringRef>(dialog->getValueRef())), "chosen");
    g_explicitVariables = false;
    g_preserveVariables = false;
    KvValueRelease(g_scriptTextFont);
    g_scriptTextFont = nullptr;
    g_scriptTextSize = 0;
    g_allowInterrupts = true;
}

TEST_F(GlobalPropertiesTest, SettingTheRandomSeedRestartsTheSequence) {
    EXPECT_EQ(Set("randomseed", "4711"), "");
    EXPECT_EQ(Get("randomseed"), "4711");
    double first = KvRandomNext();
    EXPECT_EQ(Set("randomseed", "4711"), "");
    EXPECT_EQ(KvRandomNext(), first);
}

} // namespace
