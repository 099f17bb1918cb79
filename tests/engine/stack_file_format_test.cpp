/*
 * Checks the binary stack file format from single header digits up to files saved on disk. The
 * reading tests build a file as bytes from a header, a fixed middle part and records, and read it
 * through a memory handle. FakeStackServices supplies the stacks and counts those created and
 * destroyed, so a failed read can be checked for leftovers; reader and saver are not handed it, so
 * it has to exist while they run. The saving tests write into a scratch folder, look at the bytes,
 * the mode and the folder's names, and read files back with the same reader.
 */
#include "engine/core/stack_file_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/core/memory_io_handle.h"
#include "tests/support/stack_file_doubles.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// Takes the characters as bytes without a closing zero, so the text "abc" is a file of three
// bytes.
Bytes Text(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// Pads the script text with zeros to the fixed header length. The line end is a parameter so that
// a header whose line feeds became CR LF can be made at the same total length.
Bytes ShellHeader(const std::string &lineEnd) {
    std::string text = "#!/bin/sh" + lineEnd + "# Talvorin 2.4 stack" + lineEnd + "exec kv $0 \"$@\"" + lineEnd;
    Bytes header = Text(text);
    header.resize(kKvStackFileShellHeaderLength, 0);
    return header;
}

// A whole file: header, charset, type, empty string, then the records.
Bytes StackFile(const Bytes &header, const Bytes &records) {
    // Adds no final byte; a complete file needs the 0 after its last record to come with the
    // records.
    return Concat({header, {1, 2, 0, 0}, records});
}

// The double's record of a stack named "Demo" for version 7000 and up.
const Bytes kDemoRecord = {3, 0, 4, 'D', 'e', 'm', 'o', 1};

// The four digits stand for thousands, hundreds, tens and ones, and letters go on after 9: A is
// 10, so "0A00" gives 1000, and a is 36, so "a000" gives 36000. The letters in front must match
// exactly, including their case.
TEST(StackFileFormatTest, ParsesVersionDigits) {
    struct Case {
        const char *header;
        bool parsed;
        uint32_t version;
    } cases[] = {
        {"ZORA8100", true, 8100}, {"ZORA8200", true, 8200}, {"ZORA7500", true, 7500}, {"ZORA2700", true, 2700},
        {"ZORA0A00", true, 1000}, {"ZORAa000", true, 36000}, {"ZORA81-0", false, 0}, {"ZORB8100", false, 0},
        {"zora8100", false, 0},
    };
    for (const Case &c : cases) {
        uint32_t version = 0;
        EXPECT_EQ(KvStackFileParseVersion(c.header, version), c.parsed) << c.header;
        if (c.parsed) {
            EXPECT_EQ(version, c.version) << c.header;
        }
    }
}

// A version goes down to the nearest one that has a header, so 8099 becomes 8000 and 6999 becomes
// 5500; anything above 8100 becomes 8100. 2400 stays as it is and has the long script header
// instead of eight characters.
TEST(StackFileFormatTest, ClampsVersionsAndWritesTheirHeaders) {
    struct Case {
        uint32_t version, clamped;
        const char *header;
    } cases[] = {
        {9000, 8100, "ZORA8100"}, {8100, 8100, "ZORA8100"}, {8099, 8000, "ZORA8000"}, {7500, 7000, "ZORA7000"},
        {6999, 5500, "ZORA5500"}, {5499, 2700, "ZORA2700"}, {2700, 2700, "ZORA2700"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KvStackFileClampVersion(c.version), c.clamped) << c.version;
        const char *bytes;
        uint32_t length;
        KvStackFileGetHeader(c.version, bytes, length);
        EXPECT_EQ(std::string(bytes, length), c.header) << c.version;
    }
    EXPECT_EQ(KvStackFileClampVersion(2400), 2400u);
    const char *bytes;
    uint32_t length;
    KvStackFileGetHeader(2400, bytes, length);
    ASSERT_EQ(length, 255u);
    EXPECT_EQ(std::string(bytes, 31), "#!/bin/sh\n# Talvorin 2.4 stack\n");
    EXPECT_EQ(bytes[254], '\0');
    uint32_t version = 0;
    // Reads the header just produced, so writer and reader must agree on its text and its length
    // of 255.
    ReadHandle handle(Bytes(bytes, bytes + length));
    EXPECT_EQ(KvStackFileReadHeader(handle, version), kKvStackFileHeaderFound);
    EXPECT_EQ(version, 2400u);
}

// On success the handle must stand right after the header, at 8 or 255, because the rest of the
// file is read from there. Plain text counts as no header, whatever its length, while a script
// header with CR LF is reported as damaged.
TEST(StackFileFormatTest, ReadsHeaders) {
    struct Case {
        const char *label;
        Bytes bytes;
        KvStackFileHeaderResult result;
        uint32_t version;
        int64_t position;
    } cases[] = {
        {"newest", Text("ZORA8100rest"), kKvStackFileHeaderFound, 8100, 8},
        {"shell LF", ShellHeader("\n"), kKvStackFileHeaderFound, 2400, 255},
        {"shell CR LF", ShellHeader("\r\n"), kKvStackFileHeaderDamaged, 0, 0},
        {"shorter than a header", Text("abc"), kKvStackFileHeaderNone, 0, 0},
        {"text shorter than the shell header", Text("script \"A\"\n"), kKvStackFileHeaderNone, 0, 0},
        {"long text", Repeat('x', 400), kKvStackFileHeaderNone, 0, 0},
    };
    for (const Case &c : cases) {
        ReadHandle handle(c.bytes);
        uint32_t version = 0;
        EXPECT_EQ(KvStackFileReadHeader(handle, version), c.result) << c.label;
        if (c.result == kKvStackFileHeaderFound) {
            EXPECT_EQ(version, c.version) << c.label;
            EXPECT_EQ(handle.position(), c.position) << c.label;
        }
    }
}

// A request of -1 leaves the choice to the stack's minimum: up to 7000 gives 7000, and 7001
// already gives 8100. An explicit 7000 stands even against a minimum of 8000, and an explicit 8000
// comes out as 7000.
TEST(StackFileFormatTest, ChoosesTheSaveVersion) {
    struct Case {
        int32_t requested;
        uint32_t minimum, chosen;
    } cases[] = {
        {-1, 7000, 7000}, {-1, 2400, 7000}, {-1, 7001, 8100}, {-1, 8100, 8100},
        {8000, 5500, 7000}, {5500, 2400, 5500}, {7000, 8000, 7000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KvStackFileChooseSaveVersion(c.requested, c.minimum), c.chosen) << c.requested << "/" << c.minimum;
}

// Damage is placed at each stage in turn: the header, the bytes after it, the first tag, inside
// the record, and the final byte. Text without a header is not a failure but a result of its own,
// with no error expected.
TEST(StackFileFormatTest, ReadsBinaryFilesAndReportsDamage) {
    FakeStackServices services;
    struct Case {
        const char *label;
        Bytes bytes;
        KvStackFileReadResult result;
        const char *error;
    } cases[] = {
        {"good", StackFile(Text("ZORA8100"), Concat({kDemoRecord, {0}})), kKvStackFileReadStack, nullptr},
        {"version 7500", StackFile(Text("ZORA7500"), Concat({kDemoRecord, {0}})), kKvStackFileReadStack, nullptr},
        {"newer", StackFile(Text("ZORA8200"), Concat({kDemoRecord, {0}})), kKvStackFileReadFailed,
         kKvStackErrorNewerVersion},
        {"line ends converted", ShellHeader("\r\n"), kKvStackFileReadFailed, kKvStackErrorTransfer},
        {"truncated after the header", Text("ZORA8100\x01"), kKvStackFileReadFailed, kKvStackErrorCorrupted},
        {"first tag not a stack", StackFile(Text("ZORA8100"), {4, 0}), kKvStackFileReadFailed,
         kKvStackErrorCorrupted},
        {"record damaged", StackFile(Text("ZORA8100"), {3, 0, 1, 'D', 0xEE, 0}), kKvStackFileReadFailed,
         kKvStackErrorCorrupted},
        {"truncated record", StackFile(Text("ZORA8100"), {3, 0, 9, 'D'}), kKvStackFileReadFailed,
         kKvStackErrorCorrupted},
        {"no final byte", StackFile(Text("ZORA8100"), kDemoRecord), kKvStackFileReadFailed, kKvStackErrorCorrupted},
        {"wrong final byte", StackFile(Text("ZORA8100"), Concat({kDemoRecord, {9}})), kKvStackFileReadFailed,
         kKvStackErrorCorrupted},
        {"plain text", Text("script \"Demo\"\n"), kKvStackFileReadNotBinary, nullptr},
    };
    for (const Case &c : cases) {
        // The counts start at 0 for every case, so the comparison below speaks of this read alone:
        // a stack created before the damage was found must have been destroyed by the reader.
        services.created = services.destroyed = 0;
        ReadHandle handle(c.bytes);
        KvObject *stack = nullptr;
        const char *error = nullptr;
        KvAutoString path(MakeString("/stacks/demo.kv"));
        EXPECT_EQ(KvStackFileReadBinary(handle, path, nullptr, stack, error), c.result) << c.label;
        if (c.result == kKvStackFileReadStack) {
            ASSERT_NE(stack, nullptr) << c.label;
            EXPECT_EQ(StackName(stack), "Demo");
            EXPECT_EQ(Utf8(services.getFileName(stack)), "/stacks/demo.kv");
            // After a successful read the stack belongs to the caller, which gives it back through
            // the services.
            services.destroyStack(stack);
        } else {
            EXPECT_EQ(stack, nullptr) << c.label;
            EXPECT_EQ(services.created, services.destroyed) << c.label;
        }
        // Cases without an expected error leave the variable unchecked.
        if (c.error != nullptr) {
            EXPECT_STREQ(error, c.error) << c.label;
        }
    }
}

// Records after the main one are read as substacks for as long as the tag is 3; the 0 ends them,
// leaving "A" and "B". The version from the header reaches the loaded stack as 8100. The path may
// be null.
TEST(StackFileFormatTest, ReadsSubstacksUntilTheFirstOtherTag) {
    FakeStackServices services;
    ReadHandle handle(StackFile(Text("ZORA8100"), Concat({kDemoRecord, {3, 0, 1, 'A', 3, 0, 1, 'B', 0}})));
    KvObject *stack = nullptr;
    const char *error = nullptr;
    ASSERT_EQ(KvStackFileReadBinary(handle, nullptr, nullptr, stack, error), kKvStackFileReadStack);
    EXPECT_EQ(FakeStackServices::Fake(stack)->substacks, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(FakeStackServices::Fake(stack)->loadedVersion, 8100u);
    services.destroyStack(stack);
}

// Gives each saving test a scratch folder and its own services, with helpers to make, save and
// load a stack. The tests destroy the stacks they make or load.
class StackFileSaveTest : public ScratchFolderTest {
protected:
    FakeStackServices services;

    // The minimum version set here is what Save later asks the services for, and so decides the
    // header when no version is requested.
    FakeStack *MakeStack(const char *name, uint32_t minimumVersion) {
        KvObject *stack = nullptr;
        services.createStack(stack);
        stack->setName(KvNAME(name));
        FakeStackServices::Fake(stack)->minimumVersion = minimumVersion;
        return FakeStackServices::Fake(stack);
    }
    // A version of -1 means no request, as most tests want; the version is chosen before the saver
    // is called.
    KvIoStatus Save(FakeStack *stack, const std::string &path, int32_t version) {
        KvAutoString target(MakeString(path));
        return KvStackFileSaveBinary(stack, target,
                                     KvStackFileChooseSaveVersion(version, services.getMinimumVersion(stack)));
    }
    // Reads the whole file into memory first. The caller owns the stack it gets, and has to expect
    // null when the read failed.
    KvObject *Load(const std::string &path) {
        std::string bytes = ReadFile(path);
        ReadHandle handle(Bytes(bytes.begin(), bytes.end()));
        KvObject *stack = nullptr;
        const char *error = nullptr;
        EXPECT_EQ(KvStackFileReadBinary(handle, nullptr, nullptr, stack, error), kKvStackFileReadStack);
        return stack;
    }
};

// A minimum of 2400 or 7000 is saved as 7000, and 8000 as 8100. All rounds use the same path, so
// the later ones replace an existing file, and at the end the folder must hold that file alone.
TEST_F(StackFileSaveTest, SavesTheVersionTheStackNeedsAndReadsItBack) {
    struct Case {
        uint32_t minimum;
        const char *header;
    } cases[] = {{7000, "ZORA7000"}, {2400, "ZORA7000"}, {8000, "ZORA8100"}};
    for (const Case &c : cases) {
        FakeStack *stack = MakeStack("Saved", c.minimum);
        stack->substacks = {"Sub"};
        std::string path = Path("saved.kv");
        ASSERT_EQ(Save(stack, path, -1), kKvIoStatusNormal) << ResultText();
        EXPECT_EQ(Utf8(stack->fileName), path);
        std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes.substr(0, 8), c.header);
        // The length is given because the text holds zero bytes and would otherwise end at the
        // first.
        EXPECT_EQ(bytes.substr(8, 4), std::string("\x01\x02\x00\x00", 4));
        EXPECT_EQ(bytes.back(), '\0');
        KvObject *loaded = Load(path);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(StackName(loaded), "Saved");
        EXPECT_EQ(FakeStackServices::Fake(loaded)->substacks, std::vector<std::string>{"Sub"});
        services.destroyStack(loaded);
        services.destroyStack(stack);
    }
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{"saved.kv"});
}

// A plain create asks for 0666, and the mask 027 takes bits away: 0666 without 027 is 0640. A file
// written elsewhere first and then moved into place must end up with the same mode.
TEST_F(StackFileSaveTest, NewFileGetsThePlainCreateMode) {
    mode_t old = umask(027);
    FakeStack *stack = MakeStack("Mode", 8100);
    KvIoStatus status = Save(stack, Path("mode.kv"), -1);
    // The old mask comes back before the first ASSERT, which could otherwise leave the test with
    // the mask still changed for the whole process.
    umask(old);
    ASSERT_EQ(status, kKvIoStatusNormal);
    struct stat info;
    ASSERT_EQ(stat(Path("mode.kv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    services.destroyStack(stack);
}

// The double fails during the write, after the target already exists. The old content must remain,
// the folder must hold no other file, and the stack must not take on the name of a file it was not
// saved to.
TEST_F(StackFileSaveTest, FailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    WriteFile(Path("kept.kv"), "old content");
    FakeStack *stack = MakeStack("Kept", 8100);
    stack->failSave = true;
    EXPECT_EQ(Save(stack, Path("kept.kv"), -1), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorWrite);
    EXPECT_EQ(ReadFile(Path("kept.kv")), "old content");
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{"kept.kv"});
    EXPECT_EQ(stack->fileName.Get(), nullptr);
    services.destroyStack(stack);
}

// A backup from earlier stands in the way of a new one under the same name. After the save both
// the old content and the "~" file are gone.
TEST_F(StackFileSaveTest, ReplacesAnOldFileAndItsOldBackup) {
    WriteFile(Path("over.kv"), "old content");
    WriteFile(Path("over.kv~"), "older backup");
    FakeStack *stack = MakeStack("Over", 8100);
    ASSERT_EQ(Save(stack, Path("over.kv"), -1), kKvIoStatusNormal);
    EXPECT_EQ(ReadFile(Path("over.kv")).substr(0, 8), "ZORA8100");
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string>{"over.kv"});
    services.destroyStack(stack);
}

// An existing target that may not be written gives the permission error, and a target in a folder
// that does not exist gives the open error.
TEST_F(StackFileSaveTest, RefusesTargetsThatMayNotBeWritten) {
    ASSERT_EQ(mkdir(Path("folder.kv").c_str(), 0755), 0);
    FakeStack *stack = MakeStack("Refused", 8100);
    EXPECT_EQ(Save(stack, Path("folder.kv"), -1), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorNoPermission);
    // The superuser can write a file despite mode 0444, so this case is left out when the tests
    // run as root.
    if (geteuid() != 0) {
        WriteFile(Path("locked.kv"), "locked");
        ASSERT_EQ(chmod(Path("locked.kv").c_str(), 0444), 0);
        EXPECT_EQ(Save(stack, Path("locked.kv"), -1), kKvIoStatusError);
        EXPECT_EQ(ResultText(), kKvStackErrorNoPermission);
        EXPECT_EQ(ReadFile(Path("locked.kv")), "locked");
    }
    EXPECT_EQ(Save(stack, Path("missing/x.kv"), -1), kKvIoStatusError);
    EXPECT_EQ(ResultText(), kKvStackErrorOpen);
    services.destroyStack(stack);
}

} // namespace
