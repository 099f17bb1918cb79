// halvex-mac's files, folders, paths, devices and system queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "engine/core/io_handle.h"
#include "foundation/kv_proper_list.h"
#include "platform/macos/engine/mac_serial.h"
#include "platform/macos/engine/mac_system.h"
#include "tests/support/engine_system_support.h"

namespace {

// Three runs of digits joined by dots, as "6.1.0".
bool IsDottedVersion(const std::string &text) {
    // Counts the runs of digits: "6.1.0" gives 3 and passes, while "6.1" gives 2 and an empty text
    // gives 0, and both fail.
    int parts = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        // The cast matters because isdigit() is undefined for negative values, which a plain char
        // may hold.
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
            i++;
        // No digit where a run should start, as in ".6" or at the second dot of "6..1".
        if (i == start)
            return false;
        parts++;
        // The increment inside the condition steps over the dot. If that reaches the end, the text
        // closed with a dot, as in "6.1.", and is refused.
        if (i < text.size() && (text[i] != '.' || ++i == text.size()))
            return false;
    }
    return parts == 3;
}

KvSystemInterface &System() {
    return *g_systemInterface;
}

bool Exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // A null value removes the variable for the test's duration. The old value is copied at once,
    // since the pointer from getenv() may not outlast the setenv() below.
    ScopedVariable(const char *name, const char *value) : m_name(name) {
        const char *old = getenv(name);
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    // Tells a variable that was unset from one that was set to an empty text, so that the
    // destructor restores the right one of the two.
    bool m_had = false;
};

// Closes the handle at the end of its scope. The tests use inner blocks for this, so that a file
// is closed before it is opened again or read back. Pass it by reference, as each copy would close
// the same handle.
struct Handle {
    KvIoHandle *handle;
    explicit Handle(KvIoHandle *h) : handle(h) {}
    ~Handle() { KvIoHandleClose(handle); }
    KvIoHandle *operator->() const { return handle; }
    operator KvIoHandle *() const { return handle; }
};

class MacFiles : public ScratchFolderTest {
protected:
    // The engine's result is shared by the whole process, so an error text left by one test would
    // otherwise be seen by the next.
    void TearDown() override {
        KvEngineResultClear();
        ScratchFolderTest::TearDown();
    }
    std::string Special(const char *name) {
        KvAutoString path;
        // The call succeeds even for a name it doesn't know and then gives an empty path, so the
        // tests compare the path and not just the answer.
        EXPECT_TRUE(System().getSpecialFolder(KvNAME(name), path.OutRef())) << name;
        return Utf8(path);
    }
};

TEST_F(MacFiles, SpecialFoldersComeFromTheXdgUserFolders) {
    std::string home = Path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/.config").c_str(), 0755), 0);
    // Only the desktop is named here, so the documents folder has to come from its default under
    // the home folder.
    WriteFile(home + "/.config/user-dirs.dirs", "# made by the test\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    ScopedVariable homeVariable("HOME", home.c_str());
    // With both variables unset, the defaults below the test's home folder apply, whatever the
    // user's own session has set.
    ScopedVariable config("XDG_CONFIG_HOME", nullptr), data("XDG_DATA_HOME", nullptr);
    // The slash at the end is deliberate: the expected temporary folder comes back without it.
    ScopedVariable temporary("TMPDIR", (Folder() + "/").c_str());

    // A folder type asks the system's domain: nothing is created.
    EXPECT_EQ(Special("docs"), home + "/Documents");
    // Checked before the table below, whose "Documents" entry does create the folder.
    EXPECT_FALSE(Exists(home + "/Documents"));

    // Names come in mixed letter case. The last two are unknown, one of them with the four
    // characters of a folder type, and both give an empty path.
    const std::pair<const char *, std::string> cases[] = {
        {"desktop", home + "/Schreibtisch"},
        {"fonts", home + "/.local/share/fonts"},
        {"preferences", home + "/.config"},
        {"temporary", Folder()},
        {"system", "/usr"},
        {"HOME", home},
        {"Documents", home + "/Documents"},
        {"support", home + "/.local/share"},
        {"ENGINE", "/opt/halvex/bin"},
        {"resources", "/opt/halvex/bin"},
        {"nothing", ""},
        {"abcd", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Special(c.first), c.second) << c.first;
    // By name the user's own folders are made when missing.
    EXPECT_TRUE(Exists(home + "/Documents"));
    EXPECT_TRUE(Exists(home + "/.local/share"));
    // The desktop's path was given out above, but the folder is not made.
    EXPECT_FALSE(Exists(home + "/Schreibtisch"));

    // Once set, the variable replaces the .local/share folder under home: fonts now lie in
    // data/fonts of the scratch folder.
    ScopedVariable dataHome("XDG_DATA_HOME", Path("data").c_str());
    EXPECT_EQ(Special("fonts"), Path("data") + "/fonts");
}

TEST_F(MacFiles, ResolvePathExpandsHomeFoldersAndFollowsLinks) {
    // With a null buffer getcwd() allocates one of the right size, which has to be freed here.
    char *current = getcwd(nullptr, 0);
    std::string folder = current;
    free(current);
    // In the root folder, joining "/" and "/rel/a" would give "//rel/a", so the prefix is empty
    // there.
    std::string prefix = folder == "/" ? "" : folder;
    // The expected home folder comes from the user's password entry, which also gives the name for
    // the "~name" form.
    struct passwd *user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    std::string home = user->pw_dir;
    ASSERT_EQ(symlink(Folder().c_str(), Path("link").c_str()), 0);
    // The scratch folder may itself lie behind a link, so the expected target is its real path and
    // not Folder() as written.
    char *real = realpath(Folder().c_str(), nullptr);
    std::string target = real;
    free(real);

    // An unknown user's "~name" is no error: it is taken as an ordinary relative name in the
    // current folder. An empty path gives the current folder itself.
    const std::pair<std::string, std::string> cases[] = {
        {"~", home},
        {"~/x", home + "/x"},
        {"~" + std::string(user->pw_name) + "/y", home + "/y"},
        {"~nosuchhalvexuser/x", prefix + "/~nosuchhalvexuser/x"},
        {"", folder},
        {"rel/a", prefix + "/rel/a"},
        {"/abs", "/abs"},
        {Path("link"), target},
    };
    for (const auto &c : cases) {
        KvAutoString path(MakeString(c.first)), resolved;
        ASSERT_TRUE(System().resolvePath(path, resolved.OutRef())) << c.first;
        EXPECT_EQ(Utf8(resolved), c.second) << c.first;
    }
}

TEST_F(MacFiles, ExistenceAndPathForms) {
    WriteFile(Path("f"), "x");
    KvAutoString file(MakeString(Path("f"))), folder(MakeString(Folder())), empty(MakeString("")), out;
    // Files and folders exclude each other: a folder doesn't count as an existing file, nor a file
    // as a folder, and an empty path is neither.
    EXPECT_TRUE(System().fileExists(file));
    EXPECT_FALSE(System().folderExists(file));
    EXPECT_TRUE(System().folderExists(folder));
    EXPECT_FALSE(System().fileExists(folder));
    EXPECT_FALSE(System().fileExists(empty));
    EXPECT_FALSE(System().folderExists(empty));
    ASSERT_TRUE(System().pathToNative(empty, out.OutRef()));
    EXPECT_EQ(Utf8(out), "");
    ASSERT_TRUE(System().pathFromNative(file, out.OutRef()));
    EXPECT_EQ(Utf8(out), Path("f"));
}

TEST_F(MacFiles, AliasesAreMissingAsTheirTextsSay) {
    WriteFile(Path("f"), "x");
    KvAutoString file(MakeString(Path("f"))), missing(MakeString(Path("m"))), target;
    // An existing plain file and a missing one both fail, and only the result text tells them
    // apart.
    EXPECT_FALSE(System().resolveAlias(file, target.OutRef()));
    EXPECT_EQ(ResultText(), "can't get alias");
    EXPECT_FALSE(System().resolveAlias(missing, target.OutRef()));
    EXPECT_EQ(ResultText(), "file not found");
    EXPECT_FALSE(System().createAlias(file, missing));
    // The refused alias must not leave an empty file behind either.
    EXPECT_FALSE(Exists(Path("m")));
}

TEST_F(MacFiles, OpenModesCreateTruncateOrKeep) {
    KvAutoString path(MakeString(Path("f")));
    // Opening for reading never makes the file, while update mode in the next block does.
    EXPECT_EQ(System().openFileEx(path, kKvOpenRead, true), nullptr);
    EXPECT_FALSE(Exists(Path("f")));
    {
        Handle update(System().openFileEx(path, kKvOpenUpdate, false));
        ASSERT_NE(update.handle, nullptr);
        EXPECT_EQ(KvIoHandleWrite("abc", 1, 3, update), kKvIoStatusNormal);
    }
    {
        // Update mode keeps what the file holds: the three bytes from the block before are still
        // there to read.
        Handle update(System().openFileEx(path, kKvOpenUpdate, false));
        char bytes[3];
        ASSERT_EQ(KvIoHandleRead(bytes, 3, update), kKvIoStatusNormal);
        EXPECT_EQ(std::string(bytes, 3), "abc");
        EXPECT_EQ(KvIoHandleSync(update), kKvIoStatusNormal);
        // Reading three bytes left the position at the end, so the byte is added after "abc" and
        // not written over it.
        EXPECT_EQ(KvIoHandleWrite("d", 1, 1, update), kKvIoStatusNormal);
    }
    EXPECT_EQ(ReadFile(Path("f")), "abcd");
    { Handle readWrite(System().openFile(path, kKvOpenReadWrite)); }
    // Opening in read-write mode and closing at once is enough to empty the file, unlike update
    // mode.
    EXPECT_EQ(ReadFile(Path("f")), "");
    {
        Handle write(System().openFileEx(path, kKvOpenWrite, false));
        EXPECT_EQ(KvIoHandleWrite("0123456789", 1, 10, write), kKvIoStatusNormal);
        EXPECT_EQ(KvIoHandleSeekSet(write, 4), kKvIoStatusNormal);
        // Truncation cuts at the current position: ten bytes are written, the seek goes to 4, and
        // bytes 0 to 3 remain.
        EXPECT_EQ(KvIoHandleTruncate(write), kKvIoStatusNormal);
        EXPECT_EQ(KvIoHandleFlush(write), kKvIoStatusNormal);
        // The size is asked for while the handle is still open; the file is read by its path only
        // after the block has closed it.
        EXPECT_EQ(write->getFileSize(), 4);
    }
    EXPECT_EQ(ReadFile(Path("f")), "0123");
}

TEST_F(MacFiles, StreamReadsPutBackOnceAndReportTheEnd) {
    WriteFile(Path("f"), "xy");
    KvAutoString path(MakeString(Path("f")));
    Handle read(System().openFileEx(path, kKvOpenRead, false));
    ASSERT_NE(read.handle, nullptr);
    char byte = 0;
    ASSERT_EQ(KvIoHandleRead(&byte, 1, read), kKvIoStatusNormal);
    // The byte put back need not be the one read: 'q' takes the place of 'x'. There is room for
    // one only, so the next attempt fails.
    EXPECT_EQ(KvIoHandlePutBack('q', read), kKvIoStatusNormal);
    EXPECT_EQ(KvIoHandlePutBack('r', read), kKvIoStatusError);
    char bytes[4];
    uint32_t count = 0;
    // Four bytes are asked for and two are left, the 'q' put back and the 'y' of the file. The end
    // is reported together with the bytes, so a caller must use the count even then.
    EXPECT_EQ(KvIoHandleReadAvailable(bytes, 4, read, count), kKvIoStatusEndOfFile);
    EXPECT_EQ(std::string(bytes, count), "qy");
    void *buffer = nullptr;
    size_t length = 0;
    EXPECT_FALSE(read->takeBuffer(buffer, length));
}

TEST(MacPipes, NonBlockingReadWithoutDataGivesNothing) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Only the reading end is non-blocking; without this the first read below would wait for data
    // for ever.
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    Handle input(System().openStdFile(ends[0], 0));
    Handle output(System().openStdFile(ends[1], 1));
    char bytes[8];
    // Starts at a wrong value, so that the 0 expected below must come from the read.
    uint32_t count = 7;
    EXPECT_TRUE(input->read(bytes, 8, count));
    EXPECT_EQ(count, 0u);
    // An empty pipe whose writing end is open has not ended; more may come, as the next lines
    // show.
    EXPECT_FALSE(input->isExhausted());
    EXPECT_EQ(KvIoHandleWrite("hi", 1, 2, output), kKvIoStatusNormal);
    // There is no flush between the write and this read, so the bytes must have gone to the pipe
    // at once.
    EXPECT_TRUE(input->read(bytes, 8, count));
    EXPECT_EQ(std::string(bytes, count), "hi");
    // The second argument was 0 and 1 above; 7 is refused with a null handle.
    EXPECT_EQ(System().openStdFile(ends[1], 7), nullptr);
}

// A pseudo-terminal stands in for a serial port.
class MacSerial : public ::testing::Test {
protected:
    void SetUp() override {
        // The slave side can be opened only after grantpt() and unlockpt(). O_NOCTTY keeps the
        // terminal from becoming the process's controlling one.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        // Copied into a string, since ptsname() may return a buffer that a later call overwrites.
        m_slave = ptsname(m_master);
    }
    void TearDown() override {
        close(m_master);
        // Takes back the setting, which is global, so that the next test starts from the default.
        KvSystemGlobalSetString(g_serialControlString, nullptr);
    }
    // Opens the slave side and returns the settings the device then has; they stay all zero if the
    // open failed. r_handle must come in empty, as what it held would be replaced without being
    // closed.
    struct termios Open(const char *control, Handle &r_handle) {
        if (control != nullptr) {
            KvAutoString setting(MakeString(control));
            // Has to be set before the device is opened, because the settings are read back right
            // after the open.
            KvSystemGlobalSetString(g_serialControlString, setting);
        }
        KvAutoString path(MakeString(m_slave));
        r_handle.handle = System().openDevice(path, kKvOpenUpdate);
        struct termios settings = {};
        EXPECT_NE(r_handle.handle, nullptr);
        if (r_handle.handle != nullptr)
            tcgetattr(fileno(static_cast<FILE *>(r_handle->getNativeHandle())), &settings);
        return settings;
    }
    int m_master = -1;
    std::string m_slave;
};

TEST_F(MacSerial, ControlSettingSetsSpeedParityDataAndStopBits) {
    Handle handle(nullptr);
    // A pseudo-terminal keeps eight data bits without parity whatever is asked.
    struct termios settings = Open("baud=19200 parity=O data=7 stop=2 colour=red plain", handle);
    EXPECT_EQ(cfgetispeed(&settings), B19200);
    EXPECT_EQ(cfgetospeed(&settings), B19200);
    // Only speed and stop bits can be checked on this device; parity and data bits are covered by
    // the test of KvMacApplySerialControl, which needs no device.
    EXPECT_NE(settings.c_cflag & CSTOPB, 0u);

    EXPECT_EQ(KvIoHandleWrite("ping", 1, 4, handle), kKvIoStatusNormal);
    char bytes[8] = {};
    ssize_t got = read(m_master, bytes, sizeof bytes);
    // A failed read gives -1, which is turned into an empty text so that the comparison fails
    // cleanly.
    EXPECT_EQ(std::string(bytes, got > 0 ? size_t(got) : 0), "ping");
}

TEST_F(MacSerial, DefaultIsNineThousandSixHundredEightNoneOne) {
    Handle handle(nullptr);
    struct termios settings = Open(nullptr, handle);
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    // The mask covers all three settings at once: with no parity and one stop bit, only the eight
    // data bits remain set.
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CSIZE), tcflag_t(CS8));
    KvAutoString missing(MakeString("/dev/no-such-port"));
    EXPECT_EQ(System().openDevice(missing, kKvOpenRead), nullptr);
    KvAutoList list;
    // The devices found depend on the machine, so just the success of the call is checked.
    EXPECT_TRUE(System().listSerialDevices(list.OutRef()));
}

TEST(MacSerialControl, ItemsChangeOnlyWhatTheyName) {
    struct Case {
        const char *control;
        speed_t speed;
        tcflag_t parity, size, stop;
    };
    // Letter case doesn't matter in keys or values. Even parity sets PARENB alone, odd parity adds
    // PARODD, and a stop value of 1.5 gives one stop bit. In the third row no value is usable, so
    // the starting settings stay.
    const Case cases[] = {
        {"baud=19200 parity=O data=7 stop=2", B19200, PARENB | PARODD, CS7, CSTOPB},
        {"BAUD=4800 Parity=even DATA=6 stop=1.5", B4800, PARENB, CS6, 0},
        {"baud=123 parity=x data=9 stop=3 colour=red plain", B9600, 0, CS8, 0},
        {"parity=n stop=1", B9600, 0, CS8, 0},
    };
    for (const Case &c : cases) {
        // Starts at 9600 baud and eight data bits with no other flag, so that an item which
        // changes more than it names shows up.
        struct termios settings = {};
        cfsetispeed(&settings, B9600);
        cfsetospeed(&settings, B9600);
        settings.c_cflag |= CS8;
        KvMacApplySerialControl(c.control, settings);
        EXPECT_EQ(cfgetispeed(&settings), c.speed) << c.control;
        EXPECT_EQ(cfgetospeed(&settings), c.speed) << c.control;
        EXPECT_EQ(settings.c_cflag & (PARENB | PARODD), c.parity) << c.control;
        EXPECT_EQ(settings.c_cflag & CSIZE, c.size) << c.control;
        EXPECT_EQ(settings.c_cflag & CSTOPB, c.stop) << c.control;
    }
}

TEST(MacQueries, TemporaryNamesAreFreshAndAbsent) {
    KvAutoString first, second;
    ASSERT_TRUE(System().getTemporaryFileName(first.OutRef()));
    // The first name was never used for a file, and still the second call must give another one.
    ASSERT_TRUE(System().getTemporaryFileName(second.OutRef()));
    EXPECT_NE(Utf8(first), Utf8(second));
    EXPECT_NE(Utf8(first).find("/tmp." + std::to_string(getpid()) + "."), std::string::npos);
    EXPECT_FALSE(Exists(Utf8(first)));
}

TEST(MacQueries, IdentityEnvironmentAndInterfaces) {
    KvAutoString text;
    ASSERT_TRUE(System().getOSVersion(text.OutRef()));
    EXPECT_TRUE(IsDottedVersion(Utf8(text))) << Utf8(text);
    ASSERT_TRUE(System().getAddress(text.OutRef()));
    std::string address = Utf8(text);
    // The part before the colon depends on the machine, so the comparison starts at the colon.
    EXPECT_EQ(address.substr(address.find(':')), ":/opt/halvex/bin/halvex-mac");
    ASSERT_TRUE(System().getMachine(text.OutRef()));
    EXPECT_FALSE(Utf8(text).empty());
    EXPECT_EQ(System().getProcessId(), uint32_t(getpid()));
    EXPECT_EQ(System().queryInterface(kKvSystemServiceWindows), nullptr);
    KvAutoString unset(MakeString("HALVEX_SURELY_UNSET"));
    EXPECT_FALSE(System().getEnv(unset, text.OutRef()));
    KvAutoList volumes;
    ASSERT_TRUE(System().listVolumes(volumes.OutRef()));
    KvAutoString volumeText;
    ASSERT_TRUE(KvListCopyAsString(volumes, volumeText.OutRef()));
    // The line breaks added at both ends let the search match "/" as a whole line, even as the
    // first or last, and not as part of a longer path.
    EXPECT_NE(("\n" + Utf8(volumeText) + "\n").find("\n/\n"), std::string::npos);
    EXPECT_GT(System().getFreeDiskSpace(), 0.0);
}

TEST(MacQueries, LaunchingRefusesMissingFilesAndOptionLikeUrls) {
    KvAutoString missing(MakeString("/no/such/document"));
    KvEngineResultClear();
    System().launchDocument(missing);
    EXPECT_EQ(ResultText(), "can't open file");
    // A marker text: if launchUrl() set or cleared the result for this argument, the comparison
    // below would show it.
    KvEngineResultSetCString("unchanged");
    KvAutoString option(MakeString("--help"));
    System().launchUrl(option);
    EXPECT_EQ(ResultText(), "unchanged");
    KvEngineResultClear();
}

class MacDns : public ScratchFolderTest {};

TEST_F(MacDns, NameserverLinesGiveOneServerALine) {
    // The second server's line has a space in front, a keyword in capitals, a tab and an extra
    // word, and still gives its address. The comment and the search line give nothing.
    WriteFile(Path("resolv.conf"), "# comment\nnameserver 10.0.0.1\nsearch example\n NAMESERVER\t10.0.0.2 extra\n");
    KvAutoString path(MakeString(Path("resolv.conf"))), text;
    KvAutoList list;
    ASSERT_TRUE(KvMacReadDnsServers(path, list.OutRef()));
    ASSERT_TRUE(KvListCopyAsString(list, text.OutRef()));
    EXPECT_EQ(Utf8(text), "10.0.0.1\n10.0.0.2");
    KvAutoString missing(MakeString(Path("none")));
    // A missing file counts as success with an empty list, which replaces the two servers from
    // before, and leaves no error in the result.
    ASSERT_TRUE(KvMacReadDnsServers(missing, list.OutRef()));
    ASSERT_TRUE(KvListCopyAsString(list, text.OutRef()));
    EXPECT_EQ(Utf8(text), "");
    EXPECT_EQ(KvEngineResultGet(), nullptr);
}

TEST(MacTextConvert, UnicodeToAndFromLanguageCodePages) {
    const char16_t unicode[] = u"a\u00E9\u0416"; // the last has no Mac OS Roman form
    char bytes[8] = {};
    // Lengths are in bytes: three UTF-16 units make 6. Without an output buffer the call only
    // tells the size to provide, here one byte a character, and 12 for the other target below.
    EXPECT_EQ(System().textConvert(unicode, 6, nullptr, 0, 17, 0), 3u);
    EXPECT_EQ(System().textConvert(unicode, 6, nullptr, 0, 17, 2), 12u);
    ASSERT_EQ(System().textConvert(unicode, 6, bytes, sizeof bytes, 17, 0), 3u);
    // The second character becomes the single byte 8E of Mac OS Roman, and the third, which has no
    // form there, becomes a question mark.
    EXPECT_EQ(std::string(bytes, 3), "a\x8E?");
    char16_t back[4] = {};
    ASSERT_EQ(System().textConvert("\x8E", 1, back, sizeof back, 0, 17), 2u);
    EXPECT_EQ(back[0], u'\u00E9');
    // No converter for the Arabic script here.
    EXPECT_EQ(System().textConvert(unicode, 6, bytes, sizeof bytes, 17, 5), 0u);
    EXPECT_EQ(System().textConvert(bytes, 2, back, sizeof back, 0, 1), 0u);
}

TEST(MacTextConvert, CodePagesDecodeToUtf16) {
    char16_t out[8] = {};
    uint32_t capacity = sizeof out, written = 0;
    // The code page number is passed with 65536 added. Byte 82 of page 850 is the same letter as
    // byte 8E of Mac OS Roman, so the cases below expect the same character.
    ASSERT_TRUE(System().textConvertToUnicode(65536 + 850, "\x82", 1, out, capacity, written));
    // The count is in bytes: one UTF-16 unit is 2.
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(out[0], u'\u00E9');
    ASSERT_TRUE(System().textConvertToUnicode(1024 + 0, "\x8E", 1, out, capacity, written));
    EXPECT_EQ(out[0], u'\u00E9');
    ASSERT_TRUE(System().textConvertToUnicode(65536 + 10000 + 0, "\x8E", 1, out, capacity, written));
    EXPECT_EQ(out[0], u'\u00E9');
    // A number without a known encoding is no failure; the call succeeds and writes nothing.
    ASSERT_TRUE(System().textConvertToUnicode(77, "x", 1, out, capacity, written));
    EXPECT_EQ(written, 0u);
    ASSERT_TRUE(System().textConvertToUnicode(65536 + 1252, "", 0, out, capacity, written));
    EXPECT_EQ(written, 0u);
    uint32_t small = 2;
    EXPECT_FALSE(System().textConvertToUnicode(65536 + 1252, "abc", 3, out, small, written));
    // When the buffer is too small the count tells the size wanted: four bytes for each of the
    // three input bytes, which is more than the 6 their UTF-16 form takes.
    EXPECT_EQ(written, 12u);
}

} // namespace
