// File streams and the standard streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/kv_data.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_system.h"
#include "tests/support/system_test_support.h"

namespace {

// Put and Get go through the whole-file calls, so a test can prepare a file and check the result
// without relying on the stream it is testing.
class SystemStreamTest : public ScratchFolderTest {
protected:
    // The returned stream goes straight into a KvAuto in the tests. ASSERT can't be used in a
    // function that returns a value, so a failure is recorded by EXPECT together with the caught
    // message, and execution goes on.
    KvStreamRef Open(const std::string &name, KvSFileOpenFlags flags) {
        KvAuto<KvStringRef> path(MakeString(Path(name)));
        KvStreamRef stream = nullptr;
        EXPECT_TRUE(KvSFileCreateStream(path, flags, stream)) << CatchError().message;
        return stream;
    }
    void Put(const std::string &name, const std::string &bytes) {
        KvAuto<KvStringRef> path(MakeString(Path(name)));
        KvAuto<KvDataRef> data;
        ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()),
                                          data.OutRef()));
        // A failed ASSERT leaves only Put; the calling test carries on with its next line.
        ASSERT_TRUE(KvSFileSetContents(path, data));
    }
    std::string Get(const std::string &name) {
        KvAuto<KvStringRef> path(MakeString(Path(name)));
        KvAuto<KvDataRef> data;
        EXPECT_TRUE(KvSFileGetContents(path, data.OutRef()));
        // Pointer and length are passed together, so zero bytes in the file don't cut the string
        // short.
        return std::string(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
    }
    static std::string ReadText(KvStreamRef stream, size_t count) {
        std::string text(count, '\0');
        EXPECT_TRUE(KvStreamRead(stream, text.data(), count)) << CatchError().message;
        return text;
    }
};

TEST_F(SystemStreamTest, ReadsStartWhereTheStreamStands) {
    Put("text", "first\r\nsecond");
    KvAuto<KvStreamRef> stream(Open("text", kKvSFileOpenRead));
    // Binary: the line ending comes through as it is.
    EXPECT_EQ(ReadText(stream, 7), "first\r\n");
    size_t position = 0;
    ASSERT_TRUE(KvStreamTell(stream, position));
    // Five letters plus the carriage return and line feed make 7.
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(ReadText(stream, 6), "second");
    // Seek takes an offset from the start of the stream: 1 is the "i" of "first", so four bytes
    // give "irst".
    ASSERT_TRUE(KvStreamSeek(stream, 1));
    EXPECT_EQ(ReadText(stream, 4), "irst");
}

TEST_F(SystemStreamTest, ReadingPastTheEndThrowsEndOfFileAndKeepsTheBuffer) {
    Put("short", "abc");
    KvAuto<KvStreamRef> stream(Open("short", kKvSFileOpenRead));
    // The dashes make a partial read visible: if the three bytes on hand were copied before the
    // failure, the buffer would hold "abc--".
    char buffer[5] = {'-', '-', '-', '-', '-'};
    EXPECT_FALSE(KvStreamRead(stream, buffer, 5));
    CaughtError error = CatchError();
    EXPECT_EQ(error.type_name, "com.ombrelix.stream.EndOfFileError");
    EXPECT_EQ(error.message, "Reached end of file while reading from stream");
    EXPECT_EQ(std::string(buffer, 5), "-----");
    bool finished = false;
    ASSERT_TRUE(KvStreamGetCallbacks(stream)->isFinished(stream, finished));
    // The failed read leaves the stream finished, although no bytes were handed over.
    EXPECT_TRUE(finished);
}

TEST_F(SystemStreamTest, OpenModesTruncateAppendOrUpdate) {
    Put("file", "0123456789");
    {
        // Opening for both keeps the old bytes. The read takes offsets 0 and 1, the write replaces
        // "23" at 2 and 3, and the next read goes on with "45" at 4. The block ends the stream's
        // life before Get looks at the file.
        KvAuto<KvStreamRef> update(Open("file", kKvSFileOpenRead | kKvSFileOpenWrite));
        EXPECT_EQ(ReadText(update, 2), "01");
        // Turning from reading to writing and back at the current position.
        ASSERT_TRUE(KvStreamWrite(update, "ab", 2));
        EXPECT_EQ(ReadText(update, 2), "45");
    }
    EXPECT_EQ(Get("file"), "01ab456789");
    {
        // Append keeps the ten bytes and puts the new one after them.
        KvAuto<KvStreamRef> append(Open("file", kKvSFileOpenWrite | kKvSFileOpenAppend));
        ASSERT_TRUE(KvStreamWrite(append, "!", 1));
    }
    EXPECT_EQ(Get("file"), "01ab456789!");
    {
        // Write alone drops the old contents: eleven bytes become three, with no tail left from
        // the longer text.
        KvAuto<KvStreamRef> write(Open("file", kKvSFileOpenWrite));
        ASSERT_TRUE(KvStreamWrite(write, "new", 3));
    }
    EXPECT_EQ(Get("file"), "new");
    {
        KvAuto<KvStreamRef> fresh(Open("fresh", kKvSFileOpenWrite | kKvSFileOpenCreateNew));
        ASSERT_TRUE(KvStreamWrite(fresh, "n", 1));
    }
    EXPECT_EQ(Get("fresh"), "n");
}

TEST_F(SystemStreamTest, NeitherReadNorWriteFailsWithNothingPending) {
    KvAuto<KvStringRef> path(MakeString(Path("never")));
    KvAuto<KvStreamRef> stream;
    // False without a pending error is a result of its own here, so a caller can't count on
    // finding a message. The access check shows that no file was made either.
    EXPECT_FALSE(KvSFileCreateStream(path, kKvSFileOpenAppend, stream.OutRef()));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_EQ(access(Path("never").c_str(), F_OK), -1);
}

TEST(SystemStandardStreams, AreCachedPerStreamAndUnbuffered) {
    KvAuto<KvStreamRef> output, again, input, error;
    ASSERT_TRUE(KvSStreamGetStandardOutput(output.OutRef()));
    ASSERT_TRUE(KvSStreamGetStandardOutput(again.OutRef()));
    ASSERT_TRUE(KvSStreamGetStandardInput(input.OutRef()));
    ASSERT_TRUE(KvSStreamGetStandardError(error.OutRef()));
    // Pointer equality, not value equality: asking twice gives the same stream object.
    EXPECT_EQ(output.Get(), again.Get());
    EXPECT_NE(output.Get(), input.Get());
    EXPECT_NE(output.Get(), error.Get());
    EXPECT_TRUE(KvStreamIsWritable(output));
    EXPECT_TRUE(KvStreamIsReadable(input));
}

// A child whose standard input comes from a file and whose standard output
// goes to a pipe copies its input through the stream values: the read starts
// at the file's current position and the bytes reach the pipe at once.
TEST_F(SystemStreamTest, RedirectedStandardStreamsCarryBytesFromTheCurrentPosition) {
    Put("input", "skipped:payload");
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    // The child must not run gtest assertions, since their results would stay in its copy of the
    // process. It folds each step into ok and reports through its exit status.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(Path("input").c_str(), O_RDONLY);
        // "skipped:" is 8 bytes long, so the seek leaves "payload", whose 7 bytes fill the array
        // exactly. dup2 shares the file offset, so standard input starts there as well.
        bool ok = fd >= 0 && lseek(fd, 8, SEEK_SET) == 8 && dup2(fd, STDIN_FILENO) >= 0 &&
                  dup2(channel[1], STDOUT_FILENO) >= 0;
        KvStreamRef in = nullptr, out = nullptr;
        char bytes[7];
        ok = ok && KvSStreamGetStandardInput(in) && KvSStreamGetStandardOutput(out) &&
             KvStreamRead(in, bytes, sizeof bytes) && KvStreamWrite(out, bytes, sizeof bytes);
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which could otherwise put test output into the pipe. It also means that bytes still held
        // in a user-space buffer would be lost, so their arrival shows that the write went
        // straight out.
        _exit(ok ? 0 : 1);
    }
    // The parent has to drop its own write end, or the read loop would never see end of file and
    // would hang.
    close(channel[1]);
    std::string received;
    char buffer[64];
    ssize_t got;
    // A pipe may deliver the bytes in several pieces, so the loop appends until read returns 0.
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
        received.append(buffer, size_t(got));
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(received, "payload");
}

} // namespace
