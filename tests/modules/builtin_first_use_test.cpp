// Builtin records the build checked: start runs their natives only, and the
// first ask for a module reads and links them all, with the answers start
// would have given. Run in a process of its own, where every record is
// checked.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_record.h"
#include "tests/modules/builtin_test_records.h"

namespace {

using namespace builtin_test_records;

KvScriptBuiltinModule Checked(const std::string &text, bool (*start)(void) = nullptr, void (*stop)(void) = nullptr) {
    KvScriptBuiltinModule record = Record(text, start, stop);
    record.checkedByBuild = true;
    return record;
}

} // namespace

class BuiltinFirstUse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static KvScriptBuiltinModule first = Checked("module t.first\nend module\n", Start, Stop);
        static KvScriptBuiltinModule second = Checked("module t.second\n  use t.first\nend module\n");
        static KvScriptBuiltinModule broken = Checked("module t.broken\n  use t.missing\nend module\n");
        s_first = &first;
        s_second = &second;
        s_broken = &broken;
        for (KvScriptBuiltinModule *record : {s_first, s_second, s_broken})
            KvScriptRegisterBuiltinModule(record);
    }
    static KvScriptBuiltinModule *s_first, *s_second, *s_broken;
};
KvScriptBuiltinModule *BuiltinFirstUse::s_first = nullptr;
KvScriptBuiltinModule *BuiltinFirstUse::s_second = nullptr;
KvScriptBuiltinModule *BuiltinFirstUse::s_broken = nullptr;

// Each way of asking reads them all, linked as start linked them; the
// initialiser that ran at start is not run again.
TEST_F(BuiltinFirstUse, StartRunsTheNativesAndAnyAskReadsTheModules) {
    const std::vector<std::function<void()>> asks = {
        [] {
            KvScriptModuleRef found = nullptr;
            EXPECT_TRUE(KvScriptLookupModule(KvNAME("T.Second"), found));
        },
        [] { EXPECT_NE(KvScriptGetFirstLoadedModule(), nullptr); },
        [] { EXPECT_TRUE(KvScriptForEachBuiltinModule([](void *, KvScriptModuleRef) { return true; }, nullptr)); },
    };
    for (const auto &ask : asks) {
        s_starts = s_stops = 0;
        ASSERT_TRUE(KvScriptInitialize());
        EXPECT_EQ(s_starts, 1);
        EXPECT_EQ(s_first->module, nullptr);
        ask();
        EXPECT_EQ(Listed(), "t.first t.second t.broken");
        EXPECT_TRUE(Usable(*s_first));
        EXPECT_TRUE(Usable(*s_second));
        EXPECT_FALSE(Usable(*s_broken));
        EXPECT_EQ(KvErrorPeek(), nullptr);
        EXPECT_EQ(s_starts, 1);
        KvScriptFinalize();
        EXPECT_EQ(s_stops, 1);
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
    }
}

TEST_F(BuiltinFirstUse, AStartNeverAskedStillStopsTheNatives) {
    s_starts = s_stops = 0;
    ASSERT_TRUE(KvScriptInitialize());
    KvScriptFinalize();
    EXPECT_EQ(s_starts, 1);
    EXPECT_EQ(s_stops, 1);
    EXPECT_EQ(s_first->module, nullptr);
}

// The asker's pending error is not the reads' or links' to clear.
TEST_F(BuiltinFirstUse, AnErrorPendingAtTheAskOutlivesIt) {
    ASSERT_TRUE(KvScriptInitialize());
    KvErrorThrowGeneric(KvSTR("held"));
    KvErrorRef held = KvErrorPeek();
    EXPECT_NE(KvScriptGetFirstLoadedModule(), nullptr);
    EXPECT_FALSE(Usable(*s_broken));
    EXPECT_EQ(KvErrorPeek(), held);
    KvErrorReset();
    KvScriptFinalize();
}

// Newest registered, so read first: the records after it stay unread, the
// error is the ask's, and a later ask finds the modules that were read.
TEST_F(BuiltinFirstUse, ADamagedRecordIsReportedByTheFirstAsk) {
    static KvScriptBuiltinModule damaged = Checked("module t.mended\nend module\n");
    damaged.bytecode = kDamaged;
    damaged.size = sizeof kDamaged;
    KvScriptRegisterBuiltinModule(&damaged);
    s_starts = s_stops = 0;
    ASSERT_TRUE(KvScriptInitialize());
    KvScriptModuleRef found = nullptr;
    EXPECT_FALSE(KvScriptLookupModule(KvNAME("t.first"), found));
    KvAutoError error;
    ASSERT_TRUE(KvErrorCatch(error.OutRef()));
    EXPECT_EQ(KvStringToStdUtf8(KvErrorGetMessage(error)), "error reading module");
    EXPECT_EQ(Listed(), "");
    EXPECT_FALSE(KvScriptLookupModule(KvNAME("t.first"), found));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    KvScriptFinalize();
    // Never read, its initialiser ran at start all the same.
    EXPECT_EQ(s_stops, 1);
}
