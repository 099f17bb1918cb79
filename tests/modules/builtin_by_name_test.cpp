// Builtin records the build checked and gave their names: a first use reads
// and links only the record asked for and the records its dependencies
// name; walks read the rest, and every answer is that of reading them all.
// Run in a process of its own, where every record carries its names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_record.h"
#include "tests/modules/builtin_test_records.h"
#include "tools/module/module_text.h"

namespace {

using namespace builtin_test_records;

const char *const kUsesFirst[] = {"T.First"};
const char *const kUsesSecond[] = {"t.second"};
const char *const kUsesMissing[] = {"t.missing"};

KvScriptBuiltinModule Named(const std::string &text, const char *name, const char *const *dependencies = nullptr,
                            uint32_t count = 0, bool (*start)(void) = nullptr, void (*stop)(void) = nullptr) {
    KvScriptBuiltinModule record = Record(text, start, stop);
    record.checkedByBuild = true;
    record.moduleName = name;
    record.dependencyNames = dependencies;
    record.dependencyCount = count;
    return record;
}

std::string ErrorMessage() {
    KvAutoError error;
    if (!KvErrorCatch(error.OutRef()))
        return "";
    return KvStringToStdUtf8(KvErrorGetMessage(error));
}

// A module from text, read as a peer's would be; the caller releases it.
bool ReadText(const std::string &text, KvScriptModuleRef &r_module) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(KvModuleAssemble(text, "peer.hma", bytes, error)) << error;
    KvAutoData data;
    return KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()) &&
           KvScriptCreateModuleFromData(data, r_module);
}

} // namespace

// Registered oldest first: first, second (using first), third (using second),
// lone, broken (using a module no record brings).
class BuiltinByName : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static KvScriptBuiltinModule first =
            Named("module t.first\nend module\n", "t.first", nullptr, 0, Start, Stop);
        static KvScriptBuiltinModule second =
            Named("module t.second\n  use t.first\nend module\n", "t.second", kUsesFirst, 1);
        static KvScriptBuiltinModule third =
            Named("module t.third\n  use t.second\nend module\n", "t.third", kUsesSecond, 1);
        static KvScriptBuiltinModule lone = Named("module t.lone\nend module\n", "t.lone");
        static KvScriptBuiltinModule broken =
            Named("module t.broken\n  use t.missing\nend module\n", "t.broken", kUsesMissing, 1);
        s_records = {&first, &second, &third, &lone, &broken};
        for (KvScriptBuiltinModule *record : s_records)
            KvScriptRegisterBuiltinModule(record);
    }
    void SetUp() override {
        s_starts = s_stops = 0;
        ASSERT_TRUE(KvScriptInitialize());
    }
    void TearDown() override {
        KvScriptFinalize();
        EXPECT_EQ(KvScriptGetFirstLoadedModule(), nullptr);
    }
    static std::vector<bool> Read() {
        std::vector<bool> read;
        for (KvScriptBuiltinModule *record : s_records)
            read.push_back(record->module != nullptr);
        return read;
    }
    static std::vector<KvScriptBuiltinModule *> s_records;
};
std::vector<KvScriptBuiltinModule *> BuiltinByName::s_records;

// The dependencies' names are followed caselessly and transitively; the
// initialiser that ran at start is not run again.
TEST_F(BuiltinByName, ALookupReadsTheRecordAndWhatItsDependenciesName) {
    EXPECT_EQ(s_starts, 1);
    EXPECT_EQ(Read(), (std::vector<bool>{false, false, false, false, false}));
    KvScriptModuleRef found = nullptr;
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("T.Third"), found));
    EXPECT_EQ(found, s_records[2]->module);
    EXPECT_EQ(Read(), (std::vector<bool>{true, true, true, false, false}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Usable(*s_records[i]));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    EXPECT_EQ(s_starts, 1);
    // A name no record brings reads nothing.
    EXPECT_FALSE(KvScriptLookupModule(KvNAME("t.nothing"), found));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    EXPECT_EQ(Read(), (std::vector<bool>{true, true, true, false, false}));
}

// Whatever was read first, a walk lists every module where reading them all
// at the first ask would have: a peer's modules, then the builtin ones
// oldest registered first.
TEST_F(BuiltinByName, AWalkReadsTheRestInTheOrderOfOneRead) {
    KvScriptModuleRef found = nullptr;
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.lone"), found));
    KvScriptModuleRef peer = nullptr;
    ASSERT_TRUE(ReadText("module p.peer\nend module\n", peer));
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.second"), found));
    EXPECT_EQ(Listed(), "p.peer t.first t.second t.third t.lone t.broken");
    EXPECT_EQ(Read(), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_TRUE(Usable(*s_records[3]));
    EXPECT_FALSE(Usable(*s_records[4]));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    KvScriptReleaseModule(peer);
}

// A record that cannot link is found all the same, unusable, its error
// gone, as at start.
TEST_F(BuiltinByName, ARecordThatCannotLinkIsFoundUnusable) {
    KvScriptModuleRef found = nullptr;
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.broken"), found));
    EXPECT_EQ(found, s_records[4]->module);
    EXPECT_FALSE(Usable(*s_records[4]));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    EXPECT_EQ(Read(), (std::vector<bool>{false, false, false, false, true}));
}

// A peer's module meets the builtin names before their records are read:
// it cannot take one, and one that uses a record reads it as it links.
TEST_F(BuiltinByName, APeersModuleMeetsTheWaitingRecords) {
    KvScriptModuleRef module = nullptr;
    EXPECT_FALSE(ReadText("module T.Lone\nend module\n", module));
    EXPECT_EQ(ErrorMessage(), "module already loaded");
    EXPECT_EQ(Read(), (std::vector<bool>{false, false, false, false, false}));
    ASSERT_TRUE(ReadText("module p.user\n  use t.second\nend module\n", module));
    EXPECT_EQ(Read(), (std::vector<bool>{false, false, false, false, false}));
    ASSERT_TRUE(KvScriptLinkModule(module));
    EXPECT_EQ(Read(), (std::vector<bool>{true, true, false, false, false}));
    KvScriptReleaseModule(module);
}

// The asker's pending error is not the reads' or links' to clear.
TEST_F(BuiltinByName, AnErrorPendingAtTheAskOutlivesIt) {
    KvErrorThrowGeneric(KvSTR("held"));
    KvErrorRef held = KvErrorPeek();
    KvScriptModuleRef found = nullptr;
    EXPECT_TRUE(KvScriptLookupModule(KvNAME("t.broken"), found));
    EXPECT_EQ(KvErrorPeek(), held);
    KvErrorReset();
}

// Stop frees the modules read and stops the natives of the records never
// read; a second start waits again.
TEST_F(BuiltinByName, StopFreesOnlyWhatWasRead) {
    KvScriptModuleRef found = nullptr;
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.lone"), found));
    KvScriptFinalize();
    EXPECT_EQ(s_stops, 1);
    EXPECT_EQ(Read(), (std::vector<bool>{false, false, false, false, false}));
    ASSERT_TRUE(KvScriptInitialize());
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.first"), found));
    EXPECT_EQ(Read(), (std::vector<bool>{true, false, false, false, false}));
    KvScriptFinalize();
    EXPECT_EQ(s_stops, 2);
    ASSERT_TRUE(KvScriptInitialize());
}

// Newest registered, a damaged record is reported by the ask that needs it,
// and only by that one; it is not read again, and stop still runs its
// finaliser.
TEST_F(BuiltinByName, ADamagedRecordIsReportedByTheAskThatNeedsIt) {
    static const char *const kUsesDamaged[] = {"t.damaged"};
    static KvScriptBuiltinModule damaged =
        Named("module t.damaged\nend module\n", "t.damaged", nullptr, 0, nullptr, Stop);
    static KvScriptBuiltinModule user = Named("module t.user\n  use t.damaged\nend module\n", "t.user", kUsesDamaged, 1);
    damaged.bytecode = kDamaged;
    damaged.size = sizeof kDamaged;
    KvScriptFinalize();
    KvScriptRegisterBuiltinModule(&damaged);
    KvScriptRegisterBuiltinModule(&user);
    s_stops = 0;
    ASSERT_TRUE(KvScriptInitialize());
    KvScriptModuleRef found = nullptr;
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.first"), found));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    EXPECT_FALSE(KvScriptLookupModule(KvNAME("t.user"), found));
    EXPECT_EQ(ErrorMessage(), "error reading module");
    // Registered after it, so read before it, the user is read and cannot
    // link; a later ask finds it so.
    ASSERT_NE(user.module, nullptr);
    EXPECT_FALSE(Usable(user));
    ASSERT_TRUE(KvScriptLookupModule(KvNAME("t.user"), found));
    EXPECT_EQ(found, user.module);
    EXPECT_FALSE(KvScriptLookupModule(KvNAME("t.damaged"), found));
    EXPECT_EQ(KvErrorPeek(), nullptr);
    EXPECT_EQ(Listed(), "t.first t.second t.third t.lone t.broken t.user");
    KvScriptFinalize();
    EXPECT_EQ(s_stops, 2);
    ASSERT_TRUE(KvScriptInitialize());
}
