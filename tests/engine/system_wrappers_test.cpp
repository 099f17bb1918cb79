// The engine's wrappers over the system interface: whole files, folder
// listings, the shell's result, path preparation and missing services.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "engine/core/system_wrappers.h"
#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "platform/macos/engine/mac_system.h"
#include "tests/support/engine_system_support.h"

namespace {

// The flag and the engine result are globals, so they are reset here and not just at the end of a
// test: a failed ASSERT leaves the test body early, and the next test would start with them still
// set.
class WholeFiles : public ScratchFolderTest {
protected:
    void TearDown() override {
        g_securityDisabled = 0;
        KvEngineResultClear();
        ScratchFolderTest::TearDown();
    }
    std::string Load(const std::string &name, bool expected = true) {
        KvAutoString path(MakeString(Path(name))), text;
        EXPECT_EQ(KvSysLoadTextFile(path, text.OutRef()), expected) << name;
        return text.Get() != nullptr ? Utf8(text) : "<none>";
    }
};

TEST_F(WholeFiles, TextLoadsFollowTheMarkAndEndLinesWithLineFeeds) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The UTF-16 rows give their length because a zero byte would otherwise end the literal: 8 is
    // two bytes of mark plus three units of two bytes, and 6 is the mark plus two units. The first
    // row shows that CR LF becomes one line feed, not two, and that a lone CR becomes one as well.
    const Case cases[] = {
        {"\xEF\xBB\xBF" "caf\xC3\xA9\r\nx\ry", "caf\xC3\xA9\nx\ny"},
        {std::string("\xFF\xFEh\0i\0\n\0", 8), "hi\n"},
        {std::string("\xFE\xFF\0o\0k", 6), "ok"},
        {"\x8E" "t\xE9", "\xC3\xA9t\xC3\x88"}, // Mac OS Roman without a mark
        {"", ""},
    };
    int index = 0;
    for (const Case &c : cases) {
        std::string name = "t" + std::to_string(index++);
        WriteFile(Path(name), c.bytes);
        // A leftover message is planted so that the empty result below proves that a successful
        // load clears it.
        KvEngineResultSetCString("stale");
        EXPECT_EQ(Load(name), c.text) << name;
        EXPECT_EQ(ResultText(), "") << name;
    }
}

TEST_F(WholeFiles, FailuresSayWhyInTheResult) {
    EXPECT_EQ(Load("missing", false), "<none>");
    EXPECT_EQ(ResultText(), "can't open file");

    WriteFile(Path("there"), "x");
    // The file exists and is readable, so the failures that follow come from this flag alone. They
    // give the same message as a missing file.
    g_securityDisabled = 1;
    KvEngineResultClear();
    EXPECT_EQ(Load("there", false), "<none>");
    EXPECT_EQ(ResultText(), "can't open file");
    KvAutoString path(MakeString(Path("there"))), text(MakeString("y"));
    EXPECT_FALSE(KvSysSaveTextFile(path, text));
    // The refused save must not have truncated or rewritten the file on its way to failing.
    EXPECT_EQ(ReadFile(Path("there")), "x");
    g_securityDisabled = 0;

    KvAutoString inMissingFolder(MakeString(Path("no/such/file")));
    KvEngineResultClear();
    EXPECT_FALSE(KvSysSaveTextFile(inMissingFolder, text));
    EXPECT_EQ(ResultText(), "can't open file");
    // A file without a sidecar has no resource fork.
    KvAutoString resource(MakeString(Path("there"))), fork;
    // The call returns true even though it leaves a message, so a caller learns of the absent fork
    // from the result and not from the return value.
    EXPECT_TRUE(KvSysLoadResourceFile(resource, fork.OutRef()));
    EXPECT_EQ(ResultText(), "can't open resource fork");
}

// Line feed and CR LF each become a single CR, and the two UTF-8 bytes of the accented letter
// become the one Mac OS Roman byte 8E.
TEST_F(WholeFiles, TextSavesUseTheTextFileLineEndingAndNativeBytes) {
    KvAutoString path(MakeString(Path("out.txt"))), text(MakeString("a\nb\r\nc\xC3\xA9"));
    // A message left by an earlier operation does not fail the save.
    KvEngineResultSetCString("can't open file");
    EXPECT_TRUE(KvSysSaveTextFile(path, text));
    EXPECT_EQ(ReadFile(Path("out.txt")), "a\rb\rc\x8E");
}

TEST_F(WholeFiles, BinaryRoundTripKeepsEveryByte) {
    // The bytes are ones a text load or save would change: a zero, a CR LF pair and a UTF-16 mark.
    // The explicit 5 keeps the leading zero from ending the string at length 0.
    std::string bytes("\0\r\n\xFF\xFE", 5);
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), 5, data.OutRef()));
    KvAutoString path(MakeString(Path("b")));
    ASSERT_TRUE(KvSysSaveBinaryFile(path, data));
    EXPECT_EQ(ReadFile(Path("b")), bytes);
    KvAutoData loaded;
    ASSERT_TRUE(KvSysLoadBinaryFile(path, loaded.OutRef()));
    EXPECT_TRUE(KvDataIsEqualTo(loaded, data));
}

class FolderListing : public ScratchFolderTest {
protected:
    // The last argument chooses the encoding behind the percent escapes in detailed lines; the
    // plain lists in these tests leave it at its default.
    std::string List(bool files, bool details, bool utf8 = true) {
        KvAutoString folder(MakeString(Folder())), list;
        EXPECT_TRUE(KvSysListFolder(folder, files, details, utf8, list.OutRef()));
        return Utf8(list);
    }
};

TEST_F(FolderListing, NamesAndDetailsOfFilesAndFolders) {
    WriteFile(Path("a b.txt"), "twelve bytes");
    // chmod ignores the umask, so the 777 expected below is certain. The mode given to mkdir is
    // masked, but 0755 passes unchanged through the usual 022.
    ASSERT_EQ(chmod(Path("a b.txt").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    EXPECT_EQ(List(true, false), "a b.txt");
    EXPECT_EQ(List(false, false), "..\nsub");
    std::string line = List(true, true);
    // The space in the name is written as a plus, and 12 is the length of "twelve bytes". The
    // fields in the middle are not compared; the line is checked from its start and from its last
    // eight characters.
    EXPECT_EQ(line.rfind("a+b.txt,12,,", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 8), ",,,,777,") << line;
    std::string folders = List(false, true);
    // The parent entry comes first and stands bare on its line, without the comma-separated fields
    // that follow "sub".
    EXPECT_EQ(folders.rfind("..\nsub,", 0), 0u) << folders;
    EXPECT_EQ(folders.substr(folders.size() - 8), ",,,,755,") << folders;
}

TEST_F(FolderListing, DetailedNamesAreEncodedAsUtf8OrNativeBytes) {
    WriteFile(Path("\xC3\xA9 1.txt"), "");
    // The same letter is two escaped bytes in UTF-8 and one in the native encoding, and the 0
    // after the name is the size of the empty file.
    EXPECT_EQ(List(true, true, true).rfind("%C3%A9+1.txt,0,,", 0), 0u);
    EXPECT_EQ(List(true, true, false).rfind("%8E+1.txt,0,,", 0), 0u);
    KvAutoString missing(MakeString(Path("none"))), list;
    EXPECT_FALSE(KvSysListFolder(missing, true, false, true, list.OutRef()));
}

TEST_F(FolderListing, WithoutASystemInterfaceFailsWithAResult) {
    KvSystemInterface *saved = g_systemInterface;
    // The pointer is global, so nothing between here and the restore may leave the test early. The
    // expectations wait until the interface is back.
    g_systemInterface = nullptr;
    KvEngineResultClear();
    KvAutoString list;
    bool listed = KvSysListFolder(nullptr, true, false, true, list.OutRef());
    g_systemInterface = saved;
    EXPECT_FALSE(listed);
    EXPECT_EQ(ResultText(), "can't list folders: no system interface");
    KvEngineResultClear();
}

class FileWrappers : public ScratchFolderTest {
protected:
    void TearDown() override {
        KvEngineResultClear();
        ScratchFolderTest::TearDown();
    }
};

// The steps build on one another, and their order matters: the file moves from f/x to y, back to
// f/x and to y again, and the folder can be deleted at the end because f/x is gone by then.
TEST_F(FileWrappers, FoldersFilesAndRenames) {
    KvAutoString folder(MakeString(Path("f"))), file(MakeString(Path("f/x"))), moved(MakeString(Path("y")));
    KvAutoString empty(MakeString(""));
    EXPECT_TRUE(KvSysCreateFolder(folder));
    EXPECT_TRUE(KvSysFileOrFolderExists(folder, false));
    // The second argument asks for a file when true and a folder when false, so an existing folder
    // is not found as a file.
    EXPECT_FALSE(KvSysFileOrFolderExists(folder, true));
    EXPECT_FALSE(KvSysFileOrFolderExists(empty, false));
    WriteFile(Path("f/x"), "1");
    EXPECT_TRUE(KvSysFileOrFolderExists(file, true));
    // The folder still holds x, and a folder with contents is not deleted.
    EXPECT_FALSE(KvSysDeleteFolder(folder));
    EXPECT_TRUE(KvSysRenameFile(file, moved));
    EXPECT_TRUE(KvSysBackupFile(moved, file));
    EXPECT_TRUE(KvSysUnbackupFile(file, moved));
    EXPECT_EQ(ReadFile(Path("y")), "1");
    EXPECT_FALSE(KvSysIsWriteProtected(moved));
    EXPECT_TRUE(KvSysDeleteFileWithCString(Path("y").c_str()));
    // The call above already removed y, so a second deletion has nothing to delete and fails.
    EXPECT_FALSE(KvSysDeleteFile(moved));
    EXPECT_TRUE(KvSysDeleteFolder(folder));
}

TEST_F(FileWrappers, RelativePathsAreTakenFromTheCurrentFolder) {
    KvAutoString before;
    ASSERT_TRUE(KvSysGetCurrentFolder(before.OutRef()));
    KvAutoString scratch(MakeString(Folder()));
    ASSERT_TRUE(KvSysSetCurrentFolder(scratch));
    // "made" does not exist yet, so the system could not walk through it to reach "..". The
    // creation works because the path is reduced to "made" before the folder is made.
    KvAutoString relative(MakeString("./made/../made")), current;
    EXPECT_TRUE(KvSysCreateFolder(relative));
    ASSERT_TRUE(KvSysGetCurrentFolder(current.OutRef()));
    EXPECT_EQ(Utf8(current), Folder());
    // The current folder belongs to the whole process. It is put back before the scratch folder
    // goes away, so that later tests do not start in a removed folder.
    EXPECT_TRUE(KvSysSetCurrentFolder(before));
    struct stat status;
    EXPECT_EQ(stat(Path("made").c_str(), &status), 0);
}

// The returned status tells whether the command ran, while the command's own exit code arrives as
// text in the engine result. Exit 0 clears the result to null instead of storing "0", which the
// second command shows because "3" was there before it.
TEST(SystemWrappers, ShellResultIsTheExitStatus) {
    KvAutoString failing(MakeString("printf 'a\\r\\nb'; exit 3")), output;
    ASSERT_EQ(KvSysShell(failing, output.OutRef()), kKvIoStatusNormal);
    EXPECT_EQ(Utf8(output), "a\nb");
    EXPECT_EQ(ResultText(), "3");
    KvAutoString fine(MakeString("true"));
    ASSERT_EQ(KvSysShell(fine, output.OutRef()), kKvIoStatusNormal);
    EXPECT_EQ(Utf8(output), "");
    EXPECT_EQ(KvEngineResultGet(), nullptr);
}

TEST(SystemWrappers, UmaskIsReadWithoutChangingIt) {
    int32_t previous = KvSysSetUmask(027);
    EXPECT_EQ(KvSysGetUmask(), 027);
    // POSIX umask can be read only by setting it, so a reader has to put the old mask back. The
    // second read would show a mask that the first had left changed.
    EXPECT_EQ(KvSysGetUmask(), 027);
    KvSysSetUmask(previous);
}

TEST(SystemWrappers, EnvironmentSetGetAndUnset) {
    KvAutoString name(MakeString("HALVEX_WRAPPER_TEST")), value(MakeString("v\xC3\xA9")), read;
    KvSysSetEnv(name, value);
    ASSERT_TRUE(KvSysGetEnv(name, read.OutRef()));
    EXPECT_EQ(Utf8(read), "v\xC3\xA9");
    KvSysUnsetEnv(name);
    EXPECT_FALSE(KvSysGetEnv(name, read.OutRef()));
}

bool StackFile(KvStringRef &r_filename) {
    r_filename = MakeString("/stacks/main/app.kv");
    return true;
}

TEST(SystemWrappers, ResourcesFolderFromTheSpecialFolderOrTheStack) {
    KvAutoString folder;
    ASSERT_TRUE(KvEngineGetResourcesFolder(true, folder.OutRef()));
    EXPECT_EQ(Utf8(folder), "/opt/halvex/bin");
    // Without a filename hook the call still succeeds and gives an empty folder. With the hook
    // installed, the last component is cut from "/stacks/main/app.kv" to give "/stacks/main".
    ASSERT_TRUE(KvEngineGetResourcesFolder(false, folder.OutRef()));
    EXPECT_EQ(Utf8(folder), "");
    g_defaultStackFilename = StackFile;
    ASSERT_TRUE(KvEngineGetResourcesFolder(false, folder.OutRef()));
    EXPECT_EQ(Utf8(folder), "/stacks/main");
    // The hook is a global and is removed again so that later tests do not see this stack.
    g_defaultStackFilename = nullptr;
}

// halvex-mac's system interface as a platform without sub-interfaces has it.
class WithoutServices : public KvMacSystem {
public:
    // Null for every service id makes each optional service look absent, while the rest of
    // KvMacSystem keeps working.
    void *queryInterface(int32_t) override { return nullptr; }
};

TEST(SystemServices, MissingServicesAnswerNotSupported) {
    WithoutServices system;
    KvSystemInterface *previous = g_systemInterface;
    // The global points at a local object until the restore at the end. The checks are EXPECT and
    // not ASSERT, so a failure still reaches that restore.
    g_systemInterface = &system;
    KvAutoString file(MakeString("/x")), type(MakeString("TEXT")), id(MakeString("128")), value, error;
    // A missing service does not make the call itself fail: it returns true and reports through
    // what the call has to offer, here the error string, below the failed flag with its value, and
    // further on the engine result.
    EXPECT_TRUE(KvSysGetResource(file, type, id, value.OutRef(), error.OutRef()));
    EXPECT_EQ(Utf8(error), "not supported");
    KvAutoValue registry;
    KvAutoString registryType;
    EXPECT_TRUE(KvSysQueryRegistry(file, registry.OutRef(), registryType.OutRef(), error.OutRef()));
    EXPECT_EQ(Utf8(error), "not supported");
    bool failed = false;
    EXPECT_TRUE(KvSysMciSendString(file, value.OutRef(), failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(Utf8(value), "not supported");

    KvEngineResultClear();
    // Without the service the application counts as being in the foreground, though the result
    // still carries the message.
    EXPECT_TRUE(KvSysIsForegroundApplication());
    EXPECT_EQ(ResultText(), "not supported");
    KvEngineResultClear();
    KvSysSendAppleEvent(file, file, nullptr, false);
    EXPECT_EQ(ResultText(), "not supported");
    KvEngineResultClear();
    // These two do nothing and leave no message, unlike the Apple event above.
    KvSysResetTime();
    KvSysCopyResourceFork(file, file);
    EXPECT_EQ(KvEngineResultGet(), nullptr);
    // A resource URL is empty, and the statement goes on.
    KvAutoString fork;
    EXPECT_TRUE(KvSysLoadResourceFile(file, fork.OutRef()));
    EXPECT_EQ(ResultText(), "not supported");
    KvEngineResultClear();
    EXPECT_TRUE(KvSysSaveResourceFile(file, kKvEmptyData));
    EXPECT_EQ(ResultText(), "not supported");
    g_systemInterface = previous;
}

} // namespace
