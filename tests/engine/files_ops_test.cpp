// The Files operations from inside: a full open-file list, position and
// encoding texts, and reads over memory handles in every encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine/core/memory_io_handle.h"
#include "engine/core/open_resources.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "tests/support/engine_system_support.h"

namespace {

// Each test gets a started script state, a fresh context and a temporary folder of its own. The
// open-file list is global, so whatever a test leaves in it has to be closed before the script
// state is finalized.
class FilesOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        char pattern[] = "/tmp/files_ops_XXXXXX";
        // mkdtemp overwrites the X's in place, so pattern has to be a writable array, and folder
        // can be copied from it only after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        while (g_openFileCount > 0) {
            // The entry being closed is where this name was read from, so the loop holds a
            // reference of its own for as long as the close call needs the name.
            KvAutoName name(static_cast<KvNameRef>(KvValueRetain(g_openFiles[g_openFileCount - 1].name)));
            KvOpenFilesClose(name);
        }
        // rmdir takes only an empty folder, so the one file a test may have created goes first.
        // The result is ignored because the file need not exist.
        std::remove((folder + "/a.txt").c_str());
        rmdir(folder.c_str());
        KvScriptStateFinalize();
    }

    // The returned reference belongs to the caller, who either keeps it in a KvAutoName or hands
    // it to a list entry.
    KvNameRef name(const std::string &text) {
        KvNameRef result = nullptr;
        EXPECT_TRUE(KvNameCreateAndRelease(MakeString(text.c_str()), result));
        return result;
    }

    // Adds an entry over the bytes as if opened for read in the encoding.
    void addMemoryFile(const std::string &fileName, const std::string &bytes, KvFileEncoding encoding) {
        KvIoHandle *handle = new KvMemoryIoHandle(bytes.data(), bytes.size());
        stored.push_back(bytes);
        // An entry for reading has null as its second handle; the update entries of the full-list
        // test put one handle in both places.
        ASSERT_TRUE(KvOpenFilesAppend({name(fileName), handle, nullptr, kKvFilesModeRead, encoding}));
    }

    KvExecutionContext context{};
    std::string folder;
    std::vector<std::string> stored;
};

TEST_F(FilesOpsTest, AFullListRefusesAnotherOpenAndKeepsItsEntries) {
    // Appends UINT16_MAX entries, m0 to m65534, and each must be accepted, so that the refusal
    // below can only concern entry number 65536.
    for (uint32_t index = 0; index < UINT16_MAX; index++) {
        KvIoHandle *handle = new KvMemoryIoHandle();
        ASSERT_TRUE(KvOpenFilesAppend({name("m" + std::to_string(index)), handle, handle, kKvFilesModeUpdate,
                                       kKvFileEncodingNative}));
    }
    KvAutoName extra(name("one more"));
    // A refused entry stays with the test, so its name is held by extra instead of being passed
    // straight from name().
    EXPECT_FALSE(KvOpenFilesAppend({extra, nullptr, nullptr, kKvFilesModeRead, kKvFileEncodingNative}));
    KvAutoName path(name(folder + "/a.txt"));
    KvFilesExecOpenFile(context, path, kKvFilesModeWrite, kKvFileEncodingText);
    // The refusal reaches the script as a result text. The context must not be failed by it, so
    // the script could go on.
    EXPECT_EQ(ResultText(), "can't open that file");
    EXPECT_EQ(g_openFileCount, UINT16_MAX);
    EXPECT_FALSE(context.isFailed());
}

TEST_F(FilesOpsTest, PositionTextsOutsideAFileOffsetAreRefused) {
    // Positions count from 1 when reading and are turned into offsets from 0: "3.9" drops its
    // fraction and gives 2, while "1" and "0" both give 0. When writing, "1" stays 1. A negative
    // text counts back from the end, with the distance stored as a positive offset. Both 64-bit
    // limits are refused: the lower one would need the offset 9223372036854775808, one more than
    // int64_t holds.
    struct Case {
        const char *text;
        bool forRead;
        bool parsed;
        KvFilesPosition::Kind kind;
        int64_t offset;
    } cases[] = {
        {"1", true, true, KvFilesPosition::kFromStart, 0},
        {"0", true, true, KvFilesPosition::kFromStart, 0},
        {"1", false, true, KvFilesPosition::kFromStart, 1},
        {"3.9", true, true, KvFilesPosition::kFromStart, 2},
        {"-3", true, true, KvFilesPosition::kFromEnd, 3},
        {"-3.9", false, true, KvFilesPosition::kFromEnd, 3},
        {"EOF", true, true, KvFilesPosition::kEnd, 0},
        {"\x04", false, true, KvFilesPosition::kEnd, 0},
        {"9223372036854775807", true, false, KvFilesPosition::kCurrent, 0},
        {"-9223372036854775808", false, false, KvFilesPosition::kCurrent, 0},
        {"1e30", true, false, KvFilesPosition::kCurrent, 0},
        {"inf", false, false, KvFilesPosition::kCurrent, 0},
        {"nan", false, false, KvFilesPosition::kCurrent, 0},
        {"abc", true, false, KvFilesPosition::kCurrent, 0},
    };
    for (const Case &c : cases) {
        KvAutoString text(MakeString(c.text));
        KvFilesPosition position{};
        EXPECT_EQ(KvFilesParsePosition(context, text, c.forRead, position), c.parsed) << c.text;
        // For refused texts only the return value counts; the kind and offset in those rows are
        // not compared.
        if (c.parsed) {
            EXPECT_EQ(position.kind, c.kind) << c.text;
            EXPECT_EQ(position.offset, c.offset) << c.text;
        }
    }
}

TEST_F(FilesOpsTest, EncodingNamesMapToStreamEncodings) {
    // Names match whatever their case and with a hyphen, an underscore or nothing between the
    // parts, as in "utf_16" and "UTF16LE". The table expects error 843 for MacRoman, ISO-8859-1
    // and ASCII, and 842 for the made-up "klingon".
    struct Case {
        const char *name;
        KvFileEncoding encoding; // 0: refused
        uint16_t error;
    } cases[] = {
        {"UTF-8", kKvFileEncodingUtf8, 0},       {"utf_16", kKvFileEncodingUtf16, 0},
        {"UTF16LE", kKvFileEncodingUtf16LE, 0},  {"utf-16be", kKvFileEncodingUtf16BE, 0},
        {"UTF-32", kKvFileEncodingUtf32, 0},     {"utf32le", kKvFileEncodingUtf32LE, 0},
        {"UTF-32BE", kKvFileEncodingUtf32BE, 0}, {"Native", kKvFileEncodingNative, 0},
        {"CP-1252", kKvFileEncodingNative, 0},   {"Binary", kKvFileEncodingBinary, 0},
        {"MacRoman", 0, 843},                    {"ISO-8859-1", 0, 843},
        {"ASCII", 0, 843},                       {"klingon", 0, 842},
    };
    for (const Case &c : cases) {
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        // Errors gather in a global list, and the check below reads only the start of its text, so
        // a refusal from an earlier row must not be left in it.
        g_executionErrors->clear();
        KvAutoString text(MakeString(c.name));
        KvFileEncoding encoding = 99;
        bool parsed = KvFilesParseEncodingName(context, text, encoding);
        EXPECT_EQ(parsed, c.encoding != 0) << c.name;
        if (parsed) {
            EXPECT_EQ(encoding, c.encoding) << c.name;
        } else {
            KvAutoString errors;
            ASSERT_TRUE(g_executionErrors->copyText(errors.OutRef()));
            // The error text begins with its number, so three characters are enough to tell 842
            // from 843.
            EXPECT_EQ(Utf8(errors).substr(0, 3), std::to_string(c.error)) << c.name;
        }
    }
}

// A count far beyond the data (4e9 code points) reads what is there.
TEST_F(FilesOpsTest, ReadsOfTheWholeFileEndWithEndOfFileInEveryEncoding) {
    // Byte strings with zeros in them are given an explicit length, because a plain literal would
    // end at its first zero byte.
    struct Case {
        KvFileEncoding encoding;
        std::string bytes;
    } cases[] = {
        {kKvFileEncodingNative, "ab\rc"},
        {kKvFileEncodingUtf8, "ab\r\xc3\xa9"},
        {kKvFileEncodingUtf16LE, std::string("a\0b\0\r\0", 6)},
        {kKvFileEncodingUtf16BE, std::string("\0a\0b\0\r", 6)},
        {kKvFileEncodingUtf32BE, std::string("\0\0\0a\0\0\0b", 8)},
        {kKvFileEncodingBinary, std::string("\x00\xff", 2)},
    };
    for (const Case &c : cases) {
        addMemoryFile("mem", c.bytes, c.encoding);
        KvAutoName file(name("mem"));
        KvFilesExecReadFromFileUntil(context, false, file, {KvFilesPosition::kCurrent, 0}, nullptr,
                                     kKvFilesNoTimeout, kKvFilesTimeSeconds);
        EXPECT_EQ(ResultText(), "eof") << c.encoding;
        // The read before this one has used up the file, so this one starts again from offset 0.
        // The count still fits 32 bits, but at four bytes for each code point it stands for 16e9
        // bytes, which does not.
        KvFilesExecReadFromFileFor(context, false, file, {KvFilesPosition::kFromStart, 0}, 4000000000u,
                                   kKvFilesUnitCodepoint, kKvFilesNoTimeout, kKvFilesTimeSeconds);
        EXPECT_EQ(ResultText(), "eof") << c.encoding;
        // Each round adds its file under the same name, so the entry has to be gone before the
        // next encoding is tried.
        KvFilesExecCloseFile(context, file);
        EXPECT_EQ(ResultText(), "");
    }
}

} // namespace
