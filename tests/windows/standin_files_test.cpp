// Files, folders, pipes and processes through the stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_processes.h"

namespace {

class StandinFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv_standin_XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and is copied to m_folder only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { system(("rm -rf " + m_folder).c_str()); }
    // An empty name gives the folder itself with a trailing separator, which lets a test append
    // "*" for a search.
    std::u16string Windows(const std::string &name) const { return KvStandinWindowsPath(m_folder + "/" + name); }

    std::string m_folder;
};

// CREATE_ALWAYS replaces earlier content, and strlen leaves the terminator out, so the file size
// equals the visible text. A failed ASSERT leaves only this helper; the calling test runs on.
void WriteText(const std::u16string &path, const char *text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text, DWORD(strlen(text)), &written, nullptr));
    CloseHandle(file);
}

} // namespace

TEST_F(StandinFiles, ReadWriteSeekAndSize) {
    std::u16string path = Windows("a.txt");
    WriteText(path, "hello world");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    DWORD high = 1;
    EXPECT_EQ(GetFileSize(file, &high), 11u);
    EXPECT_EQ(high, 0u);
    // From offset 6 just 5 of the 11 bytes remain, so the 16-byte read comes back short and still
    // succeeds.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "world");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u); // the end of a file reads 0 bytes, successfully
    // SetEndOfFile cuts at the file pointer, so the seek must come first; "hello" remains.
    SetFilePointer(file, 5, nullptr, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 5u);
    CloseHandle(file);
    // Opening a missing file for reading fails with the Windows code.
    EXPECT_EQ(CreateFileW(Windows("none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(StandinFiles, AttributesFoldersAndMoves) {
    std::u16string folder = Windows("sub");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    // The backslash must act as a folder separator: the ERROR_DIR_NOT_EMPTY below depends on this
    // file landing inside sub.
    std::u16string file = Windows("sub\\f.txt");
    WriteText(file, "x");
    // FILE_ATTRIBUTE_NORMAL is only valid alone, so the whole value is compared here instead of
    // one masked bit.
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD(FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIR_NOT_EMPTY));
    // A move onto an existing file needs the replace flag.
    std::u16string other = Windows("g.txt");
    WriteText(other, "y");
    EXPECT_FALSE(MoveFileExW(file.c_str(), other.c_str(), MOVEFILE_COPY_ALLOWED));
    // This move also empties sub, which is why the same RemoveDirectoryW call that failed above
    // succeeds below.
    ASSERT_TRUE(MoveFileExW(file.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
    EXPECT_FALSE(DeleteFileW(Windows("").c_str())); // a folder is no file
    EXPECT_TRUE(DeleteFileW(other.c_str()));
}

TEST_F(StandinFiles, SearchesListDotEntriesButNotAtTheRoot) {
    WriteText(Windows("one.txt"), "1");
    WriteText(Windows("two.dat"), "22");
    // A set, because the order in which a search lists its entries is not fixed.
    std::set<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((Windows("") + u"*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // FindFirstFileW has already filled data with the first entry, so the body must run before the
    // first FindNextFileW.
    do {
        names.insert(data.cFileName);
        if (std::u16string(data.cFileName) == u"two.dat")
            EXPECT_EQ(data.nFileSizeLow, 2u);
    } while (FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(search);
    EXPECT_EQ(names, (std::set<std::u16string>{u".", u"..", u"one.txt", u"two.dat"}));
    search = FindFirstFileW(u"C:\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        EXPECT_NE(std::u16string(data.cFileName), u"..");
    while (FindNextFileW(search, &data));
    FindClose(search);
}

TEST_F(StandinFiles, OneDriveAndTheFolderCalls) {
    char drives[8];
    // The count takes in "C:\" and its own null, 4 characters, but not the second null that ends
    // the list. The comparison of 5 characters below checks both nulls.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof drives, drives), 4u);
    EXPECT_EQ(std::string(drives, 5), std::string("C:\\\0", 5));
    WCHAR buffer[1024];
    ASSERT_TRUE(SetCurrentDirectoryW(Windows("").c_str()));
    DWORD length = GetCurrentDirectoryW(1024, buffer);
    EXPECT_EQ(std::u16string(buffer, length), KvStandinWindowsPath(m_folder));
    // The result means two things: on success the length without the terminator, with too small a
    // buffer the size needed including it, hence length + 1.
    EXPECT_EQ(GetCurrentDirectoryW(2, buffer), length + 1);
    // Leaves the temporary folder before TearDown deletes it, so later tests do not run in a
    // folder that is gone.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\"));
    DWORD sectors, bytes, freeClusters, total;
    EXPECT_TRUE(GetDiskFreeSpaceA(nullptr, &sectors, &bytes, &freeClusters, &total));
}

TEST_F(StandinFiles, ShellFormAndPlainCommandLines) {
    // In the shell form /C turns into -c and all between the outermost quotes becomes one
    // argument, inner quotes kept. A plain line is split at spaces instead, with quotes grouping
    // words and then dropped.
    auto shell = KvStandinCommandArguments(u"/bin/sh /C \"echo \"a b\"\"");
    EXPECT_EQ(shell, (std::vector<std::string>{"/bin/sh", "-c", "echo \"a b\""}));
    auto plain = KvStandinCommandArguments(u"prog \"a b\" c\\d");
    EXPECT_EQ(plain, (std::vector<std::string>{"prog", "a b", "c\\d"}));
    EXPECT_TRUE(KvStandinCommandArguments(u"").empty());
}

TEST_F(StandinFiles, ChildrenRunWithPipesAndExitCodes) {
    // TRUE makes both pipe handles inheritable; the child needs that to write to the end it gets
    // as its output.
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION information = {};
    // CreateProcessW takes a writable command line, so the text sits in a string of its own and
    // not in a literal.
    std::u16string line = u"/bin/sh /C \"echo out; echo err >&2; exit 3\"";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &information));
    // While the parent holds a write end the pipe never breaks, and the read loop below would wait
    // forever.
    CloseHandle(writeEnd);
    CloseHandle(information.hThread);
    // Waiting before reading works only because the 8 bytes of output fit in the pipe; a child
    // that filled it would block and never exit.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, INFINITE), DWORD(WAIT_OBJECT_0));
    std::string output;
    char buffer[64];
    DWORD read = 0;
    // The loop ends on a failing read, not on one of 0 bytes: once the child is gone and the pipe
    // is drained, ReadFile reports ERROR_BROKEN_PIPE.
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr))
        output.append(buffer, read);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
    EXPECT_EQ(output, "out\nerr\n");
    DWORD available = 1;
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(information.hProcess);
    CloseHandle(readEnd);

    // A program that is not there fails to start.
    std::u16string missing = u"kv-no-such-program-here";
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr,
                                &information));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(StandinFiles, TerminateEndsARunningChild) {
    PROCESS_INFORMATION information = {};
    std::u16string line = u"sleep 30";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &information));
    // A timeout of 0 only polls, so WAIT_TIMEOUT says the child is still running.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 0), DWORD(WAIT_TIMEOUT));
    DWORD code = 0;
    GetExitCodeProcess(information.hProcess, &code);
    EXPECT_EQ(code, DWORD(STILL_ACTIVE));
    ASSERT_TRUE(TerminateProcess(information.hProcess, 7));
    // Polling with 0 again demands that the child's end is visible as soon as TerminateProcess
    // returns. The 7 passed there becomes the exit code.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 0), DWORD(WAIT_OBJECT_0));
    GetExitCodeProcess(information.hProcess, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(information.hProcess);
    CloseHandle(information.hThread);
}
