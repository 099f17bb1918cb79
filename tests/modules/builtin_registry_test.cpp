// The builtin module registry: records registered once, read and linked by
// start, released by stop; a record that cannot be read fails start.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_record.h"
#include "tests/modules/builtin_test_records.h"

namespace {

using namespace builtin_test_records;

// The names of the records' modules in registry order, of this file's only.
std::vector<std::string> Walk() {
    std::vector<std::string> names;
    KvScriptForEachBuiltinModule(
        [](void *context, KvScriptModuleRef module) {
            std::string name = KvStringToStdUtf8(KvNameGetString(KvScriptGetNameOfModule(module)));
            if (name.rfind("t.", 0) == 0)
                static_cast<std::vector<std::string> *>(context)->push_back(name);
            return true;
        },
        &names);
    return names;
}

bool IsListed(KvScriptModuleRef module) {
    for (KvScriptModuleRef at = KvScriptGetFirstLoadedModule(); at != nullptr; at = KvScriptGetNextLoadedModule(at))
        if (at == module)
            return true;
    return false;
}

} // namespace

// Registered once for the whole program, as the compiled records are; the
// tests run in order in one process.
class BuiltinRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static KvScriptBuiltinModule first = Record("module t.first\nend module\n", Start, Stop);
        static KvScriptBuiltinModule second = Record("module t.second\n  use t.first\nend module\n");
        static KvScriptBuiltinModule broken = Record("module t.broken\n  use t.missing\nend module\n");
        s_records = {&first, &second, &broken};
        for (KvScriptBuiltinModule *record : s_records)
            KvScriptRegisterBuiltinModule(record);
    }
    static std::vector<KvScriptBuiltinModule *> s_records;
};
std::vector<KvScriptBuiltinModule *> BuiltinRegistry::s_records;

TEST_F(BuiltinRegistry, StartReadsAndLinksEveryRecordNewestFirst) {
    s_starts = 0;
    ASSERT_TRUE(KvScriptInitialize());
    EXPECT_EQ(Walk(), (std::vector<std::string>{"t.broken", "t.second", "t.first"}));
    KvScriptBuiltinModule &first = *s_records[0], &second = *s_records[1], &broken = *s_records[2];
    ASSERT_NE(first.module, nullptr);
    EXPECT_EQ(first.module->initializer, Start);
    EXPECT_EQ(first.module->finalizer, Stop);
    EXPECT_EQ(s_starts, 1);
    EXPECT_NE(first.module->flags & kKvScriptModuleFlagUsable, 0);
    EXPECT_NE(second.module->flags & kKvScriptModuleFlagUsable, 0);
    // A module that cannot link stays unusable; start still succeeds and
    // leaves no error behind.
    EXPECT_EQ(broken.module->flags & kKvScriptModuleFlagUsable, 0);
    EXPECT_EQ(KvErrorPeek(), nullptr);
    KvScriptFinalize();
}

TEST_F(BuiltinRegistry, RegisteringTwiceChangesNothing) {
    // The first record registered has no link; registering it again once
    // made the list a ring.
    for (KvScriptBuiltinModule *record : s_records)
        KvScriptRegisterBuiltinModule(record);
    KvScriptRegisterBuiltinModule(s_records[0]);
    EXPECT_EQ(s_records[0]->next, nullptr);
    ASSERT_TRUE(KvScriptInitialize());
    EXPECT_EQ(Walk(), (std::vector<std::string>{"t.broken", "t.second", "t.first"}));
    KvScriptFinalize();
}

TEST_F(BuiltinRegistry, StopReleasesEveryModuleAndStartsAgain) {
    for (int round = 0; round < 2; ++round) {
        s_stops = 0;
        ASSERT_TRUE(KvScriptInitialize());
        KvScriptModuleRef first = s_records[0]->module;
        EXPECT_TRUE(IsListed(first));
        KvScriptFinalize();
        EXPECT_EQ(s_stops, 1);
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
        for (KvScriptBuiltinModule *record : s_records)
            EXPECT_EQ(record->module, nullptr);
        EXPECT_TRUE(Walk().empty());
    }
}

TEST_F(BuiltinRegistry, ADamagedRecordFailsStartUntilMended) {
    static KvScriptBuiltinModule damaged = Record("module t.mended\nend module\n");
    const uint8_t *good = damaged.bytecode;
    size_t size = damaged.size;
    damaged.bytecode = kDamaged;
    damaged.size = sizeof kDamaged;
    KvScriptRegisterBuiltinModule(&damaged);
    EXPECT_FALSE(KvScriptInitialize());
    KvErrorReset();
    EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
    for (KvScriptBuiltinModule *record : s_records)
        EXPECT_EQ(record->module, nullptr);
    // A record cut short fails the same way.
    damaged.bytecode = good;
    damaged.size = size - 1;
    EXPECT_FALSE(KvScriptInitialize());
    KvErrorReset();
    damaged.size = size;
    ASSERT_TRUE(KvScriptInitialize());
    EXPECT_NE(damaged.module, nullptr);
    KvScriptFinalize();
}

// Among records registered at run time, one the build checked is read at
// start too: the list and the start's errors stay those of one read.
TEST_F(BuiltinRegistry, ACheckedRecordAmongOthersIsReadAtStart) {
    static KvScriptBuiltinModule checked = Record("module t.checked\nend module\n");
    checked.checkedByBuild = true;
    KvScriptRegisterBuiltinModule(&checked);
    ASSERT_TRUE(KvScriptInitialize());
    EXPECT_NE(checked.module, nullptr);
    EXPECT_NE(s_records[0]->module, nullptr);
    KvScriptFinalize();
}
