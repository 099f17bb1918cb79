/*
 * Evaluates "there is" expressions about files, folders and processes against the real file system
 * and a real child process. Each test gets a new scratch folder that holds one file and one
 * subfolder and is also the current folder, so absolute and relative names reach the same entries.
 * Evaluate returns the result or the error as text. Permissions are a global that a test sets and
 * the teardown resets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "foundation/kv_name.h"
#include "engine/script/core/execution_context.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::ExpressionTest;

// "there is a file" and "there is a folder" against a scratch folder, through
// the engine's system interface.
class OperatorsFilesTest : public ExpressionTest {
protected:
    void SetUp() override {
        ExpressionTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/halvex-there-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        WriteFile(folder + "/a file", "x");
        ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(getcwd(saved, sizeof saved), saved);
        ASSERT_EQ(chdir(folder.c_str()), 0);
    }
    void TearDown() override {
        // The flags are global and would otherwise go on refusing access in later tests.
        g_securityDisabled = 0;
        // The process leaves the folder before it is removed, and the contents go first because
        // rmdir takes only empty folders.
        EXPECT_EQ(chdir(saved), 0);
        unlink((folder + "/a file").c_str());
        rmdir((folder + "/sub").c_str());
        rmdir(folder.c_str());
        ExpressionTest::TearDown();
    }
    std::string Quoted(const std::string &name) const { return "\"" + folder + "/" + name + "\""; }

    std::string folder;
    char saved[4096];
};

TEST_F(OperatorsFilesTest, FilesAndFolders) {
    const struct {
        std::string text;
        const char *expected;
    } cases[] = {
        {"there is a file " + Quoted("a file"), "true"},
        {"there is a file " + Quoted("sub"), "false"},
        {"there is a folder " + Quoted("sub"), "true"},
        {"there is a directory " + Quoted("a file"), "false"},
        {"there is a url " + Quoted("sub"), "true"},
        {"there is no file " + Quoted("missing"), "true"},
        {"there is not a folder " + Quoted("sub"), "false"},
        // Relative paths start at the current folder.
        {"there is a file \"a file\"", "true"},
        {"there is a folder \"sub/\"", "true"},
        {"there is a file \"sub/../a file\"", "true"},
        {"there is a file empty", "false"},
        {"there is a file " + Quoted("a file") + " and there is a folder " + Quoted("sub"), "true"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Evaluate(c.text), c.expected) << c.text;
}

TEST_F(OperatorsFilesTest, RefusedPermissions) {
    g_securityDisabled = kKvSecurityDisk | kKvSecurityProcess;
    EXPECT_EQ(Evaluate("there is a file " + Quoted("a file")), "execution error 679");
    // The refusal is not negated: "there is no" gives the error too, not "true".
    EXPECT_EQ(Evaluate("there is no folder " + Quoted("sub")), "execution error 679");
    EXPECT_EQ(Evaluate("there is a process \"sh\""), "execution error 681");
}

TEST_F(OperatorsFilesTest, ProcessesAreThoseTheEngineOpened) {
    EXPECT_EQ(Evaluate("there is a process \"cat\""), "false");
    ASSERT_TRUE(KvSysStartProcess(KvNAME("cat"), nullptr, kKvProcessModeRead, false));
    EXPECT_EQ(Evaluate("there is a process \"cat\""), "true");
    EXPECT_EQ(Evaluate("there is no process \"cat\""), "false");
    // The test started a real child process and has to end it itself.
    KvSysKillAllProcesses();
}

} // namespace
