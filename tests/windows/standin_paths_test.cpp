// The stand-in's drive C: over the Linux tree, the command line and the
// environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/windows/standin/win_command_line.h"
#include "platform/windows/standin/win_posix.h"

// The path mapping in both directions. Either slash and either case of the drive letter will do,
// and a path without a drive counts as one on C:. Another drive, a server share, a drive without a
// slash after it and an empty path have no Linux counterpart.
TEST(StandinPaths, WindowsPathsNameTheLinuxTree) {
    struct Case {
        const char16_t *windows;
        bool maps;
        const char *posix;
    } cases[] = {
        {u"C:\\tmp\\x", true, "/tmp/x"},     {u"c:/tmp/x", true, "/tmp/x"},     {u"\\tmp\\x", true, "/tmp/x"},
        {u"\\\\?\\C:\\tmp", true, "/tmp"},   {u"rel\\a", true, "rel/a"},        {u"C:\\", true, "/"},
        {u"D:\\tmp", false, ""},             {u"\\\\server\\share", false, ""}, {u"C:tmp", false, ""},
        {u"\\\\?\\UNC\\s\\x", false, ""},    {u"", false, ""},
    };
    for (const Case &c : cases) {
        std::string posix;
        EXPECT_EQ(KvStandinPosixPath(c.windows, posix), c.maps) << KvStandinUtf8FromWide(c.windows);
        if (c.maps)
            EXPECT_EQ(posix, c.posix);
    }
    // On the way back an absolute path gains the drive, while a relative one just has its slashes
    // turned.
    EXPECT_EQ(KvStandinWindowsPath("/usr/bin"), u"C:\\usr\\bin");
    EXPECT_EQ(KvStandinWindowsPath("a/b"), u"a\\b");
}

TEST(StandinPaths, QuotedArgumentsSplitBackUnchanged) {
    // The hard cases are backslashes before a quote. The last argument needs quotes for its space,
    // and its final backslash would escape the closing quote if it were not doubled.
    const char16_t *arguments[] = {u"plain", u"two words", u"a\\b", u"ends in\\", u"say \"hi\"",
                                   u"\\\\\"", u"", u"tab\there", u"C:\\Program Files\\x\\"};
    // The first word is read by the simpler rules for a program name, so the arguments start at
    // split[1].
    std::u16string line = u"prog";
    for (const char16_t *argument : arguments)
        line += u" " + KvStandinQuoteArgument(argument);
    int count = 0;
    LPWSTR *split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, int(std::size(arguments)) + 1);
    EXPECT_EQ(std::u16string(split[0]), u"prog");
    for (size_t index = 0; index < std::size(arguments); index++)
        EXPECT_EQ(std::u16string(split[index + 1]), arguments[index]) << index;
    // The pointers and their strings are one block, freed by a single call.
    LocalFree(split);
}

TEST(StandinPaths, CommandLineToArgvReadsTheProgramWithoutEscapes) {
    int count = 0;
    LPWSTR *split = CommandLineToArgvW(u"\"C:\\My Programs\\run.exe\" a\\b \"c d\"  \\\\\"e\"", &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::u16string(split[0]), u"C:\\My Programs\\run.exe");
    EXPECT_EQ(std::u16string(split[1]), u"a\\b");
    EXPECT_EQ(std::u16string(split[2]), u"c d");
    // Two backslashes before a quote give one backslash, and the quote then opens a quoted part:
    // \\"e" reads as \e.
    EXPECT_EQ(std::u16string(split[3]), u"\\e");
    LocalFree(split);
}

TEST(StandinPaths, TheModulePathIsOnDriveC) {
    WCHAR buffer[4096];
    DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    ASSERT_GT(length, 3u);
    EXPECT_EQ(std::u16string(buffer, 3), u"C:\\");
    // Cut to the buffer, with the error Windows gives.
    WCHAR small[4];
    // Three characters and the NUL fill the buffer, and the return value is the buffer's size, not
    // the length of the path.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), u"C:\\");
}

TEST(StandinPaths, EnvironmentVariables) {
    EXPECT_NE(getenv("COMSPEC"), nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(u"KV_STANDIN_TEST", u"v\u00e9"));
    WCHAR buffer[16];
    // On success the length leaves out the NUL: two UTF-16 units. When the buffer is too small, as
    // below, the result is the size needed with the NUL, so 3.
    EXPECT_EQ(GetEnvironmentVariableW(u"KV_STANDIN_TEST", buffer, 16), 2u);
    EXPECT_EQ(std::u16string(buffer), u"v\u00e9");
    EXPECT_EQ(GetEnvironmentVariableW(u"KV_STANDIN_TEST", buffer, 2), 3u);
    // A null value removes the variable.
    ASSERT_TRUE(SetEnvironmentVariableW(u"KV_STANDIN_TEST", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"KV_STANDIN_TEST", buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));
    LPWSTR block = GetEnvironmentStringsW();
    bool sawComspec = false;
    // The block is a run of NUL-terminated entries closed by an empty one, so each step skips an
    // entry and its NUL.
    for (LPWSTR entry = block; *entry != 0; entry += std::u16string(entry).size() + 1)
        sawComspec = sawComspec || std::u16string(entry).rfind(u"COMSPEC=", 0) == 0;
    EXPECT_TRUE(sawComspec);
    FreeEnvironmentStringsW(block);
}
