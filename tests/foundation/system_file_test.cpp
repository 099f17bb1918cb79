// Whole files, folders, file types and the file errors, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_system.h"
#include "tests/support/system_test_support.h"

namespace {

// Runs the file calls against real files in a scratch folder and compares the results with what
// the operating system reports. The success tests write, list, type and delete entries; the
// failure tests make a call return false, then catch the pending error and check its text, type
// and details. Replacing a file goes through a temporary file beside the target, so several tests
// also list the folder afterwards to see that nothing was left there. The fixture adds a file type
// query to the path, read, write and listing helpers that it inherits.
class SystemFileTest : public SystemFilesTest {
protected:
    // A failed query is recorded as a test failure but does not stop the caller, so type starts at
    // 0 to keep the returned value defined.
    KvSFileType Type(const std::string &path, bool follow) {
        KvAuto<KvStringRef> file(MakeString(path));
        KvSFileType type = 0;
        EXPECT_TRUE(KvSFileGetType(file, follow, type));
        return type;
    }
};

TEST_F(SystemFileTest, ContentsWrittenAreReadBackAndReplacedWhole) {
    // The explicit length keeps the bytes after the embedded NUL. It counts the 25 characters
    // written here plus the literal's own terminator, so the content also ends in a zero byte.
    std::string bytes("line one\nline two\0binary\xFF", 26);
    ASSERT_TRUE(Write(Path("a.bin"), bytes));
    std::string read;
    ASSERT_TRUE(Read(Path("a.bin"), read));
    EXPECT_EQ(read, bytes);

    // The second content is shorter, 5 bytes over 26, so a write that left the old tail in place
    // would show up in the next read.
    ASSERT_TRUE(Write(Path("a.bin"), "short"));
    ASSERT_TRUE(Read(Path("a.bin"), read));
    EXPECT_EQ(read, "short");
    // No temporary file is left beside the target.
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{"a.bin"});
}

TEST_F(SystemFileTest, NewFilesGetReadAndWriteForAllLessTheCreationMask) {
    // The mask is set here so that the result does not depend on the environment: 0666 less 022 is
    // 0644.
    mode_t previous = umask(022);
    ASSERT_TRUE(Write(Path("made"), "x"));
    umask(previous);
    struct stat status;
    ASSERT_EQ(stat(Path("made").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(SystemFileTest, EmptyFileAndNamedPipeAreReadToTheirEnd) {
    ASSERT_TRUE(Write(Path("empty"), ""));
    // Starting from a non-empty string shows whether reading an empty file really clears the
    // output.
    std::string read = "stale";
    ASSERT_TRUE(Read(Path("empty"), read));
    EXPECT_EQ(read, "");

    // More than one chunk arrives through the pipe.
    std::string sent(10000, 'p');
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own
    // thread while Read opens the other end here. The close gives the reader its end of file;
    // without it Read would go on waiting.
    std::thread writer([&] {
        int fd = open(Path("pipe").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, sent.data(), sent.size()), ssize_t(sent.size()));
        close(fd);
    });
    // The result is kept and checked after the join. A failing ASSERT returns from the test at
    // once, and destroying a thread that is still joinable ends the process.
    bool ok = Read(Path("pipe"), read);
    writer.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(read, sent);
}

TEST_F(SystemFileTest, FolderListingsNeverHoldDotEntries) {
    KvAuto<KvStringRef> sub(MakeString(Path("sub")));
    ASSERT_TRUE(KvSFileCreateDirectory(sub));
    EXPECT_EQ(Entries(Path("sub")), std::vector<std::string>{});
    ASSERT_TRUE(Write(Path("sub/b"), "b"));
    ASSERT_TRUE(Write(Path("sub/\xC3\xA9t\xC3\xA9"), "e"));
    // The extra parentheses stop the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(Entries(Path("sub")), (std::vector<std::string>{"b", "\xC3\xA9t\xC3\xA9"}));

    // Both files go first, because deleting a folder that still has entries fails.
    KvAuto<KvStringRef> file(MakeString(Path("sub/b")));
    ASSERT_TRUE(KvSFileDelete(file));
    KvAuto<KvStringRef> other(MakeString(Path("sub/\xC3\xA9t\xC3\xA9")));
    ASSERT_TRUE(KvSFileDelete(other));
    ASSERT_TRUE(KvSFileDeleteDirectory(sub));
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{});
}

TEST_F(SystemFileTest, FileTypesWithAndWithoutFollowingLinks) {
    ASSERT_TRUE(Write(Path("file"), "f"));
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink(Path("folder").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(symlink(Path("file").c_str(), Path("file-link").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    struct Case {
        const char *name;
        bool follow;
        KvSFileType type;
    };
    // The same link is queried twice: unfollowed it is a link, followed it has the type of its
    // target. A pipe is neither a regular file, a folder nor a link, so it is reported as other.
    const Case cases[] = {
        {"file", false, kKvSFileTypeRegular},       {"folder", false, kKvSFileTypeDirectory},
        {"link", false, kKvSFileTypeSymbolicLink},  {"link", true, kKvSFileTypeDirectory},
        {"file-link", false, kKvSFileTypeSymbolicLink}, {"file-link", true, kKvSFileTypeRegular},
        {"fifo", true, kKvSFileTypeOther},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Type(Path(c.name), c.follow), c.type);
    }
}

TEST_F(SystemFileTest, CurrentFolderAndAbsolutePaths) {
    KvAuto<KvStringRef> current;
    ASSERT_TRUE(KvSFileGetCurrentDirectory(current.OutRef()));
    char expected[4096];
    ASSERT_NE(getcwd(expected, sizeof expected), nullptr);
    EXPECT_EQ(Utf8(current), expected);

    // The first entry spells out std::pair because the list's element type is deduced from it. A
    // drive letter has no special meaning here, so "c:/x" counts as relative.
    for (auto [text, absolute] : {std::pair{"/x", true}, {"x/y", false}, {"c:/x", false}}) {
        KvAuto<KvStringRef> path(MakeString(text));
        EXPECT_EQ(KvSFilePathIsAbsolute(path), absolute) << text;
    }
}

// The message of the error a failing call leaves pending.
struct FailureCase {
    const char *what;
    // Returns the result of the failing call itself, so false is expected, and leaves the error
    // pending for the loop to catch.
    std::function<bool()> call;
    std::string message;
    std::string type_name;
};

TEST_F(SystemFileTest, EachFailingCallThrowsItsOwnText) {
    // These entries must exist before the cases run: "exists" serves the create-new and listing
    // cases, and "full" with its one file serves the two folder cases.
    ASSERT_TRUE(Write(Path("exists"), "old"));
    ASSERT_EQ(mkdir(Path("full").c_str(), 0755), 0);
    ASSERT_TRUE(Write(Path("full/inside"), "x"));
    const std::string kIO = "ombrelix.lang.FileIOError";
    // Gives a fresh string on each call, which the case hands to a KvAuto to release.
    auto path = [&](const std::string &name) { return MakeString(Path(name)); };
    std::vector<FailureCase> cases = {
        {"missing file",
         [&] {
             KvAuto<KvDataRef> data;
             KvAuto<KvStringRef> p(path("missing"));
             return KvSFileGetContents(p, data.OutRef());
         },
         "Failed to open file '" + Path("missing") + "': No such file or directory", kIO},
        {"create new over an existing file",
         [&] {
             KvAuto<KvStreamRef> stream;
             KvAuto<KvStringRef> p(path("exists"));
             return KvSFileCreateStream(p, kKvSFileOpenWrite | kKvSFileOpenCreateNew, stream.OutRef());
         },
         "Failed to open file '" + Path("exists") + "': File exists", kIO},
        {"delete a missing file",
         [&] {
             KvAuto<KvStringRef> p(path("missing"));
             return KvSFileDelete(p);
         },
         "Failed to delete file " + Path("missing") + ": No such file or directory", kIO},
        {"create an existing folder",
         [&] {
             KvAuto<KvStringRef> p(path("full"));
             return KvSFileCreateDirectory(p);
         },
         "Failed to create directory " + Path("full") + ": File exists", kIO},
        {"delete a folder that is not empty",
         [&] {
             KvAuto<KvStringRef> p(path("full"));
             return KvSFileDeleteDirectory(p);
         },
         "Failed to delete directory " + Path("full") + ": Directory not empty", kIO},
        {"list a file",
         [&] {
             KvAuto<KvProperListRef> list;
             KvAuto<KvStringRef> p(path("exists"));
             return KvSFileGetDirectoryEntries(p, list.OutRef());
         },
         "Failed to get entries of directory " + Path("exists") + ": Not a directory", kIO},
        {"type of a missing file",
         [&] {
             // Left unset on purpose of the case: the call fails, so its value is not read.
             KvSFileType type;
             KvAuto<KvStringRef> p(path("missing"));
             return KvSFileGetType(p, true, type);
         },
         "Failed to stat " + Path("missing") + ": No such file or directory", kIO},
        {"a path holding a NUL",
         [&] {
             KvAuto<KvDataRef> data;
             // The length of 3 keeps the NUL inside the path; built from the pointer alone, the
             // string would be just "a". The expected message is measured with sizeof for the same
             // reason, less one for the terminator.
             KvAuto<KvStringRef> p(MakeString(std::string("a\0b", 3)));
             return KvSFileGetContents(p, data.OutRef());
         },
         std::string("No valid native path representation for path 'a\0b'",
                     sizeof "No valid native path representation for path 'a\0b'" - 1), "ombrelix.lang.InvalidFilenameError"},
        {"an empty path",
         [&] {
             // An empty path is reported as an invalid filename, with no system error text, unlike
             // the missing file above.
             KvAuto<KvStringRef> p(MakeString(""));
             return KvSFileDelete(p);
         },
         "No valid native path representation for path ''", "ombrelix.lang.InvalidFilenameError"},
    };
    for (FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call());
        // Catching takes the error before the next case runs, so a message cannot be credited to
        // the wrong call.
        CaughtError error = CatchError();
        ASSERT_TRUE(error.caught);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.type_name, c.type_name);
    }
    // The failed create-new call must not have truncated or changed the file it was refused.
    std::string kept;
    ASSERT_TRUE(Read(Path("exists"), kept));
    EXPECT_EQ(kept, "old");
}

// The returned value is borrowed: the callers do not release it, so use it while the error that
// holds the info array is alive. An absent key gives nullptr. The name made for the lookup is
// released here whether or not the key is found.
KvValueRef InfoValue(KvArrayRef info, const char *key) {
    KvNameRef name = nullptr;
    EXPECT_TRUE(KvNameCreateWithNativeChars(key, uint32_t(strlen(key)), name));
    KvValueRef value = nullptr;
    bool found = KvArrayFetchValue(info, true, name, value);
    KvValueRelease(name);
    return found ? value : nullptr;
}

TEST_F(SystemFileTest, ErrorsCarryPathDescriptionAndCode) {
    KvAuto<KvDataRef> data;
    KvAuto<KvStringRef> missing(MakeString(Path("missing")));
    ASSERT_FALSE(KvSFileGetContents(missing, data.OutRef()));
    KvErrorRef caught = nullptr;
    ASSERT_TRUE(KvErrorCatch(caught));
    // The caught error is handed to KvAuto for release, while the info array read from it is not,
    // so the error has to outlive the lookups below.
    KvAuto<KvErrorRef> error(caught);
    KvArrayRef info = KvErrorGetInfo(error);
    ASSERT_NE(info, nullptr);
    KvValueRef path = InfoValue(info, "path");
    KvValueRef description = InfoValue(info, "description");
    KvValueRef code = InfoValue(info, "error_code");
    // The three values are checked together before the casts, since a missing key gives nullptr.
    ASSERT_TRUE(path != nullptr && description != nullptr && code != nullptr);
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(path)), Path("missing"));
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(description)), "No such file or directory");
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(code)), ENOENT);
}

// The temporary file is made beside the target, so a missing folder fails
// there and leaves nothing behind.
TEST_F(SystemFileTest, WriteIntoMissingFolderFailsAtTheTemporaryFile) {
    ASSERT_FALSE(Write(Path("nowhere/target"), "x"));
    std::string message = CatchError().message;
    // The temporary name is the target path, a dot and a part the test does not predict, so the
    // message is compared at its start and its end.
    std::string prefix = "Failed to create temporary file '" + Path("nowhere/target") + ".";
    std::string suffix = "': No such file or directory";
    // Without this check a short message would make the unsigned subtraction below wrap round, and
    // substr would throw for a position past the end.
    ASSERT_GE(message.size(), prefix.size() + suffix.size()) << message;
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
    EXPECT_EQ(Entries(Folder()), std::vector<std::string>{});
}

// A failed write into a folder the process may not write: the target keeps
// its bytes and nothing is left beside it. Root may write anywhere, so the
// case then runs in a child that has given up root.
TEST_F(SystemFileTest, WriteIntoReadOnlyFolderFailsAndKeepsTheTarget) {
    // The child that has given up root needs search permission on the scratch folder to reach what
    // is inside it.
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("ro").c_str(), 0755), 0);
    ASSERT_TRUE(Write(Path("ro/target"), "old"));
    ASSERT_EQ(chmod(Path("ro/target").c_str(), 0644), 0);
    // This has to follow the first write, because an ordinary user could no longer create the
    // target here. Making a file needs write permission on the folder, whatever the mode of the
    // target.
    ASSERT_EQ(chmod(Path("ro").c_str(), 0555), 0);

    // The outcome is returned as text so that it can also travel through a pipe. An unexpected
    // success gives "succeeded", which then fails the checks on the message.
    auto attempt = [&]() -> std::string {
        if (Write(Path("ro/target"), "new"))
            return "succeeded";
        return CatchError().message;
    };
    std::string message;
    if (geteuid() != 0) {
        message = attempt();
    } else {
        int channel[2];
        // The child works on its own copy of memory, so its message has to come back through a
        // pipe.
        ASSERT_EQ(pipe(channel), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            // The group goes first, because a process that has given up the root user may no
            // longer change its group. Setting the real, effective and saved ids together leaves
            // no root id to return to.
            std::string text = setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0
                                   ? attempt()
                                   : "could not give up root";
            ssize_t written = write(channel[1], text.data(), text.size());
            // Leaving through _exit keeps the child from running the rest of the test and the exit
            // handlers it inherited. A status of 1 tells the parent that the message was cut
            // short.
            _exit(written == ssize_t(text.size()) ? 0 : 1);
        }
        // The parent's own write end must be closed first, or the read loop below would never see
        // the end of the pipe.
        close(channel[1]);
        char buffer[1024];
        ssize_t got;
        while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
            message.append(buffer, size_t(got));
        close(channel[0]);
        int status = 0;
        // Waiting comes after the pipe is drained, so the child cannot be stuck writing while the
        // parent waits for it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string prefix = "Failed to create temporary file '" + Path("ro/target") + ".";
    std::string suffix = "': Permission denied";
    ASSERT_GE(message.size(), prefix.size() + suffix.size()) << message;
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);

    std::string kept;
    ASSERT_TRUE(Read(Path("ro/target"), kept));
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(Entries(Path("ro")), std::vector<std::string>{"target"});
}

} // namespace
