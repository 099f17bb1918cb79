// The foundation's system layer over Win32: whole files replaced through a
// file beside the target, folders and file types, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_system.h"
#include "tests/support/system_test_support.h"

namespace {

class WinSystemFiles : public SystemFilesTest {
  protected:
    // A drive C: path of a scratch file.
    std::string WinPath(const std::string &name) { return "C:" + Path(name); }
};

TEST_F(WinSystemFiles, WholeFilesAreReplacedWithNothingLeftBeside) {
    // Binary: CR LF and NUL come back as written.
    std::string bytes("one\r\ntwo\0three\xFF", 15);
    // The explicit length of 15 counts the NUL: 3 letters, CR LF, 3 letters, NUL, 5 letters and
    // the 0xFF byte. Without it the string would end after "two".
    ASSERT_TRUE(Write(WinPath("a.bin"), bytes));
    std::string read;
    ASSERT_TRUE(Read(WinPath("a.bin"), read));
    EXPECT_EQ(read, bytes);
    // Five bytes over fifteen: a write that did not cut the old file off would leave its tail
    // behind in the read below.
    ASSERT_TRUE(Write(WinPath("a.bin"), "short"));
    ASSERT_TRUE(Read(WinPath("a.bin"), read));
    EXPECT_EQ(read, "short");
    // The exact listing would also show any helper file that the two writes had left in the
    // folder.
    EXPECT_EQ(Entries(WinPath("")), std::vector<std::string>{"a.bin"});
    // Backslashes name the same file.
    std::string backslashed = WinPath("a.bin");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ASSERT_TRUE(Read(backslashed, read));
    EXPECT_EQ(read, "short");
}

TEST_F(WinSystemFiles, FailuresAreReportedAndTouchNothing) {
    struct Case {
        const char *name;
        std::string path;
    } cases[] = {
        {"a missing folder", WinPath("missing/a.txt")},
        {"another drive", "D:\\a.txt"},
    };
    // Both paths fail for reading and for writing, and each failure has to raise an error of its
    // own, so the error is collected after each call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Write(c.path, "x"));
        EXPECT_TRUE(CatchError().caught);
        std::string read;
        EXPECT_FALSE(Read(c.path, read));
        EXPECT_TRUE(CatchError().caught);
    }
    // The failed write into missing/ must not have created that folder either.
    EXPECT_TRUE(Entries(WinPath("")).empty());
}

TEST_F(WinSystemFiles, FoldersAndTypes) {
    KvAuto<KvStringRef> folder(MakeString(WinPath("sub")));
    ASSERT_TRUE(KvSFileCreateDirectory(folder));
    ASSERT_TRUE(Write(WinPath("sub/f.txt"), "f"));
    EXPECT_EQ(Entries(WinPath("sub")), std::vector<std::string>{"f.txt"});
    struct Case {
        std::string path;
        KvSFileType type;
    } cases[] = {
        {WinPath("sub"), kKvSFileTypeDirectory},
        {WinPath("sub/f.txt"), kKvSFileTypeRegular},
    };
    // Both entries exist by now: the folder was created and the file written above.
    for (const Case &c : cases) {
        KvAuto<KvStringRef> path(MakeString(c.path));
        KvSFileType type = 99;
        EXPECT_TRUE(KvSFileGetType(path, true, type)) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
    }
    // A path that doesn't exist is a failure with an error, not a type of its own.
    KvAuto<KvStringRef> missing(MakeString(WinPath("none")));
    KvSFileType type = 0;
    EXPECT_FALSE(KvSFileGetType(missing, true, type));
    EXPECT_TRUE(CatchError().caught);
    KvAuto<KvStringRef> file(MakeString(WinPath("sub/f.txt")));
    // The file goes first, since Win32 removes a directory only when it is empty.
    ASSERT_TRUE(KvSFileDelete(file));
    ASSERT_TRUE(KvSFileDeleteDirectory(folder));
    EXPECT_TRUE(Entries(WinPath("")).empty());
}

} // namespace
