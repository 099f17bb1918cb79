// The file and stream modules' handlers, in a temporary folder.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "foundation/kv_data.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_system.h"
#include "modules/library/file_handlers.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

// Runs the file handlers against a real scratch folder and the stream handlers against the
// standard and in-memory streams. Each file test gets a new folder in SetUp, names paths inside it
// with Path and loses it in TearDown. The handlers return nothing: results arrive through out
// parameters, and a failure is left as the pending error, which Caught or CaughtReason takes. An
// error that a test leaves untaken fails it in the base TearDown.
class FileHandlers : public HandlerTest {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/halvex_file_handlers_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_folder = pattern;
    }

    void TearDown() override {
        HandlerTest::TearDown();
        std::string command = "rm -rf '" + m_folder + "'";
        // The recursive remove also clears whatever a test left behind when it stopped early at a
        // failed assertion.
        EXPECT_EQ(0, system(command.c_str()));
    }

    KvAutoString Path(const std::string &name) const { return Text((m_folder + "/" + name).c_str()); }

    std::string m_folder;
};

std::vector<std::string> Names(KvProperListRef entries) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < KvProperListGetLength(entries); i++)
        names.push_back(AsciiOf(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(entries, i))));
    // The system lists a directory in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileHandlers, ContentsAreWrittenReadAndReplaced) {
    KvAutoString file = Path("notes.bin");
    // The 0 and 255 bytes show that contents are treated as binary and do not end at a zero byte.
    KvFileExecSetContents(Bytes({1, 2, 0, 255}), file);
    KvAutoData contents;
    KvFileExecGetContents(file, contents.OutRef());
    ASSERT_TRUE(contents);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 0, 255}), BytesOf(contents));

    // One byte replaces four; a write that did not truncate would read back as 9, 2, 0, 255.
    KvFileExecSetContents(Bytes({9}), file);
    KvFileExecGetContents(file, contents.OutRef());
    ASSERT_TRUE(contents);
    EXPECT_EQ((std::vector<uint8_t>{9}), BytesOf(contents));

    KvFileExecDeleteFile(file);
    // Asks the system directly, so the check does not depend on the handlers under test.
    EXPECT_NE(0, access((m_folder + "/notes.bin").c_str(), F_OK));
}

TEST_F(FileHandlers, FoldersListTheirEntriesWithoutDotAndDotDot) {
    KvAutoString folder = Path("inner");
    KvFileExecCreateDirectory(folder);
    KvFileExecSetContents(Bytes({}), Path("inner/a"));
    KvFileExecCreateDirectory(Path("inner/sub"));
    KvAutoProperList entries;
    KvFileExecGetDirectoryEntries(folder, entries.OutRef());
    ASSERT_TRUE(entries);
    EXPECT_EQ((std::vector<std::string>{"a", "sub"}), Names(entries));

    KvFileExecDeleteDirectory(Path("inner/sub"));
    KvFileExecDeleteFile(Path("inner/a"));
    // An emptied folder must still give a list, one of length zero, and not a null reference.
    KvFileExecGetDirectoryEntries(folder, entries.OutRef());
    ASSERT_TRUE(entries);
    EXPECT_TRUE(Names(entries).empty());
    KvFileExecDeleteDirectory(folder);
    EXPECT_NE(0, access((m_folder + "/inner").c_str(), F_OK));
}

TEST_F(FileHandlers, FailuresLeaveTheSystemErrorAndNoValue) {
    KvAutoString missing = Path("missing");
    // A plain reference starting at null shows that the failed call stored nothing in it.
    KvDataRef contents = nullptr;
    KvFileExecGetContents(missing, contents);
    EXPECT_EQ(nullptr, contents);
    CaughtError caught = Caught();
    EXPECT_EQ("ombrelix.lang.FileIOError", caught.type);
    // Only the path is looked for, since the rest of the message may carry system wording.
    EXPECT_NE(std::string::npos, caught.message.find("missing")) << caught.message;

    KvProperListRef entries = nullptr;
    KvFileExecGetDirectoryEntries(missing, entries);
    EXPECT_EQ(nullptr, entries);
    EXPECT_EQ("ombrelix.lang.FileIOError", Caught().type);

    // Caught takes the error on each pass, so the second handler has to raise its own.
    for (void (*operation)(KvStringRef) : {KvFileExecDeleteFile, KvFileExecDeleteDirectory}) {
        operation(missing);
        EXPECT_EQ("ombrelix.lang.FileIOError", Caught().type);
    }
    // None of the parent folders exists, and writing must fail instead of creating them.
    KvFileExecSetContents(Bytes({1}), Path("no/such/folder/file"));
    EXPECT_EQ("ombrelix.lang.FileIOError", Caught().type);
}

class StreamHandlers : public HandlerTest {};

TEST_F(StreamHandlers, TheStandardStreamsAreTheSystemLayers) {
    KvAutoStream output;
    KvStreamExecGetStandardOutput(output.OutRef());
    KvAutoStream again;
    KvStreamExecGetStandardOutput(again.OutRef());
    ASSERT_TRUE(output);
    EXPECT_EQ(output.Get(), again.Get());
    KvAutoStream error;
    KvStreamExecGetStandardError(error.OutRef());
    ASSERT_TRUE(error);
    EXPECT_NE(output.Get(), error.Get());

    // The capture redirects the file descriptor, so it also catches writes to a stream that was
    // fetched before it began.
    testing::internal::CaptureStdout();
    KvStreamExecWriteToStream(Bytes({'h', 'i', '\n'}), output);
    EXPECT_EQ("hi\n", testing::internal::GetCapturedStdout());
}

TEST_F(StreamHandlers, WritesGoToWritableStreamsOnly) {
    KvAutoStream memory;
    ASSERT_TRUE(KvMemoryOutputStreamCreate(memory.OutRef()));
    KvStreamExecWriteToStream(Bytes({1, 2, 3}), memory);
    void *buffer = nullptr;
    size_t length = 0;
    // Finishing hands the buffer to the caller, who releases it with free.
    ASSERT_TRUE(KvMemoryOutputStreamFinish(memory, buffer, length));
    ASSERT_EQ(3u, length);
    EXPECT_EQ(0, memcmp("\1\2\3", buffer, 3));
    free(buffer);

    const uint8_t bytes[] = {1};
    KvAutoStream input;
    ASSERT_TRUE(KvMemoryInputStreamCreate(bytes, 1, input.OutRef()));
    KvStreamExecWriteToStream(Bytes({1}), input);
    EXPECT_EQ("stream is not writable", CaughtReason());
}

} // namespace
