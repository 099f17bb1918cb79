// halvex-mac's child processes: the shell, started programs and their pipes.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <vector>
#include <string>
#include <unistd.h>

#include "engine/core/io_handle.h"
#include "engine/core/process_list.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "platform/macos/engine/mac_processes.h"
#include "tests/support/engine_system_support.h"

namespace {

// Starts real child processes through the system interface and checks their output, exit codes and
// entries in the process list. Shell() runs a command to its end in one call, while Start() leaves
// a child running whose entry is then followed by its index. An entry's process id turns 0 only
// when checkProcesses() has reaped the child, so the waiting helpers call it again and again. The
// last two tests need no child: they check how a command line is split and which variables a child
// is given.
KvSystemInterface &System() {
    return *g_systemInterface;
}

struct ShellRun {
    bool done;
    std::string output;
    int32_t exitCode;
};

ShellRun Shell(const std::string &command) {
    KvAutoString text(MakeString(command));
    KvAutoData output;
    // The exit code starts at a value that none of the tests expects, so one that was never set is
    // noticed.
    ShellRun run = {false, "", -99};
    run.done = System().shell(text, output.OutRef(), run.exitCode);
    // The data may be null after the call; the output then stays empty.
    if (output.Get() != nullptr)
        run.output.assign(reinterpret_cast<const char *>(KvDataGetBytePtr(output)), KvDataGetLength(output));
    return run;
}

// Errors the shell raised, as the script core would see them.
std::vector<uint32_t> s_raised;
void RecordError(uint32_t code, KvStringRef) {
    s_raised.push_back(code);
}

class MacProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        s_raised.clear();
        // Without this hook the errors would not be recorded; TearDown takes it out again.
        g_raiseExecutionError = RecordError;
    }
    void TearDown() override {
        // Children that a test left running are ended here, so that the next test doesn't find
        // their entries.
        System().killAllProcesses();
        g_raiseExecutionError = nullptr;
        KvSystemGlobalSetString(g_shellCommand, KvSTR("/bin/sh"));
        KvEngineResultClear();
    }
    // The index of the entry started last.
    uint32_t Start(const std::string &command, uint32_t mode) {
        // The answer is true even for a refused start, which adds no entry. The index returned is
        // then not that of a new child, so tests of refused starts don't use this helper.
        EXPECT_TRUE(System().startProcess(KvNAME(command.c_str()), nullptr, mode, false));
        return KvProcessListCount() - 1;
    }
    // Waits (bounded) until the system has reaped the entry.
    static bool WaitForExit(uint32_t index) {
        // At most 1000 tries with 10 ms between them, about ten seconds.
        for (int tries = 0; tries < 1000; tries++) {
            System().checkProcesses();
            if (KvProcessListAt(index).processId == 0)
                return true;
            usleep(10000);
        }
        return false;
    }
    static std::string ReadAll(uint32_t index) {
        std::string text;
        // Each pass takes up to 256 bytes, and it sleeps only when nothing came. The loop ends
        // early when the child is reaped and its pipe is read to the end; either alone could lose
        // output that is still on its way.
        for (int tries = 0; tries < 1000; tries++) {
            char bytes[256];
            uint32_t count = 0;
            KvIoHandleReadAvailable(bytes, sizeof bytes, KvProcessListAt(index).input, count);
            text.append(bytes, count);
            System().checkProcesses();
            if (KvProcessListAt(index).processId == 0 && KvIoHandleIsAtEnd(KvProcessListAt(index).input))
                break;
            if (count == 0)
                usleep(10000);
        }
        return text;
    }
};

TEST_F(MacProcesses, ShellMergesOutputAndErrorAndGivesTheExitCode) {
    ShellRun run = Shell("echo out; echo err >&2; exit 4");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, "out\nerr\n");
    EXPECT_EQ(run.exitCode, 4);
    run = Shell("true");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(s_raised.empty());
}

TEST_F(MacProcesses, ShellReturnsLargeOutputWhole) {
    // 100 KB is more than a pipe usually holds, so the output has to be read while the child is
    // still writing.
    ShellRun run = Shell("head -c 102400 /dev/zero | tr '\\0' x");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, std::string(102400, 'x'));
}

TEST_F(MacProcesses, ShellFeedsALongScriptWhileItsOutputFlows) {
    std::string script, expected;
    std::string line(60, 'y');
    for (int index = 0; index < 6000; index++) {
        // Each line is 66 bytes of script and 61 of output, so 6000 lines make 396,000 bytes in
        // and 366,000 out. If all input were written before any output was read, both sides could
        // end up waiting for each other.
        script += "echo " + line + "\n";
        expected += line + "\n";
    }
    ShellRun run = Shell(script);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, expected);
}

TEST_F(MacProcesses, ShellGivesUpOnAChildThatKeepsRunning) {
    // The child closes its output and error and sleeps on, so the output ends long before the
    // process does. The call still counts as done, with -1 for the exit code it couldn't get.
    ShellRun run = Shell("exec >&- 2>&-; sleep 30");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.exitCode, -1);
}

TEST_F(MacProcesses, ShellThatCannotStartEndsWith255) {
    KvAutoString missing(MakeString("/no/such/shell"));
    // The setting is global; TearDown puts the usual shell back.
    KvSystemGlobalSetString(g_shellCommand, missing);
    ShellRun run = Shell("echo never");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitCode, 255);
}

TEST_F(MacProcesses, ReadModeGivesTheChildsOutput) {
    // The second echo goes to the error stream, which read mode merges into the same input.
    uint32_t index = Start("sh -c \"echo one two; echo three >&2\"", kKvProcessModeRead);
    EXPECT_EQ(ResultText(), "");
    ASSERT_NE(KvProcessListAt(index).input, nullptr);
    EXPECT_EQ(KvProcessListAt(index).output, nullptr);
    EXPECT_EQ(ReadAll(index), "one two\nthree\n");
    EXPECT_EQ(KvProcessListAt(index).exitCode, 0);
    // Ended and read to the end: the next check removes it.
    EXPECT_EQ(KvOpenProcessesCheck(), index);
}

TEST_F(MacProcesses, WriteAndUpdateModesFeedTheChild) {
    // A writable array, because mkstemp() replaces the X characters in place. Only the name is
    // needed, so the descriptor is closed at once.
    char pattern[] = "/tmp/halvex-process-XXXXXX";
    int descriptor = mkstemp(pattern);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    uint32_t writer = Start(std::string("sh -c \"cat > ") + pattern + "\"", kKvProcessModeWrite);
    ASSERT_NE(KvProcessListAt(writer).output, nullptr);
    EXPECT_EQ(KvProcessListAt(writer).input, nullptr);
    EXPECT_EQ(KvIoHandleWrite("abc", 1, 3, KvProcessListAt(writer).output), kKvIoStatusNormal);
    // Closing ends the input of cat, which then writes out its file and exits. The entry itself
    // stays in the list, so its exit can still be waited for.
    System().closeProcess(static_cast<uint16_t>(writer));
    EXPECT_EQ(KvProcessListAt(writer).mode, int32_t(kKvProcessModeNeither));
    ASSERT_TRUE(WaitForExit(writer));
    EXPECT_EQ(ReadFile(pattern), "abc");
    unlink(pattern);

    uint32_t echo = Start("cat", kKvProcessModeUpdate);
    ASSERT_NE(KvProcessListAt(echo).input, nullptr);
    ASSERT_NE(KvProcessListAt(echo).output, nullptr);
    EXPECT_EQ(KvIoHandleWrite("ping\n", 1, 5, KvProcessListAt(echo).output), kKvIoStatusNormal);
    // Only the writing side is closed: cat sees the end of its input, while its answer can still
    // be read.
    KvIoHandleClose(KvProcessListAt(echo).output);
    EXPECT_EQ(ReadAll(echo), "ping\n");
}

TEST_F(MacProcesses, NeitherModeAndMissingPrograms) {
    uint32_t quiet = Start("sh -c \"exit 7\"", kKvProcessModeNeither);
    EXPECT_EQ(KvProcessListAt(quiet).input, nullptr);
    EXPECT_EQ(KvProcessListAt(quiet).output, nullptr);
    ASSERT_TRUE(WaitForExit(quiet));
    EXPECT_EQ(KvProcessListAt(quiet).exitCode, 7);

    // The start succeeds; the child that cannot run ends with 255.
    uint32_t missing = Start("/no/such/program --flag", kKvProcessModeRead);
    EXPECT_EQ(ResultText(), "");
    ASSERT_TRUE(WaitForExit(missing));
    // The failure happens in the child, after the start has been reported as good, so the exit
    // code is the only sign of it.
    EXPECT_EQ(KvProcessListAt(missing).exitCode, 255);
}

TEST_F(MacProcesses, RefusedStartsLeaveTheirTextInTheResult) {
    uint32_t count = KvProcessListCount();
    EXPECT_TRUE(System().startProcess(KvNAME("cat"), nullptr, kKvProcessModeRead, true));
    EXPECT_EQ(ResultText(), "not opened");
    EXPECT_TRUE(System().startProcess(KvNAME("/no/such/Viewer.app"), nullptr, kKvProcessModeNeither, false));
    EXPECT_EQ(ResultText(), "no such program");
    KvAutoString document(MakeString("/no/such/document"));
    EXPECT_TRUE(System().startProcess(KvNAME("/bin/true"), document, kKvProcessModeNeither, false));
    EXPECT_EQ(ResultText(), "no such document");
    // All three starts answered true, so the result text and the unchanged count are what tells of
    // the refusal.
    EXPECT_EQ(KvProcessListCount(), count);
}

TEST_F(MacProcesses, KillingNeedsAProcessId) {
    uint32_t sleeper = Start("sleep 30", kKvProcessModeRead);
    // For the system's kill(), 0 means the caller's own process group and -1 every process it may
    // signal, so neither must be passed on. The sleeper must survive both calls.
    System().killProcess(0, SIGTERM);
    System().killProcess(-1, SIGTERM);
    System().checkProcesses();
    EXPECT_NE(KvProcessListAt(sleeper).processId, 0);
    System().killProcess(KvProcessListAt(sleeper).processId, SIGTERM);
    EXPECT_TRUE(WaitForExit(sleeper));

    Start("sleep 30", kKvProcessModeRead);
    Start("sleep 30", kKvProcessModeUpdate);
    System().killAllProcesses();
    // The list is empty at once, without a wait for the children to be reaped.
    EXPECT_EQ(KvProcessListCount(), 0u);
}

TEST(MacCommandLine, SplitsAtWhiteSpaceAndKeepsQuotedArguments) {
    struct Case {
        const char *line, *second;
        std::vector<std::string> arguments;
    };
    // A quote left open runs to the end of the line. With a second text the line is not split at
    // all: "open this" stays one argument and the second text follows as another.
    const Case cases[] = {
        {"prog a  b", "", {"prog", "a", "b"}},
        {"prog \"a b\" c", "", {"prog", "a b", "c"}},
        {"  \"/path with/space\"\targ ", "", {"/path with/space", "arg"}},
        {"prog \"unterminated", "", {"prog", "unterminated"}},
        {"open this", "doc name", {"open this", "doc name"}},
        {"", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvMacSplitCommandLine(c.line, c.second), c.arguments) << c.line;
}

TEST(MacCommandLine, ChildEnvironmentNamesEachVariableOnce) {
    std::vector<std::string> environment = KvMacChildEnvironment();
    std::set<std::string> names;
    for (const std::string &variable : environment)
        EXPECT_TRUE(names.insert(variable.substr(0, variable.find('='))).second) << variable;
    EXPECT_FALSE(environment.empty());
}

} // namespace
