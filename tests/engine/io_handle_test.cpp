// Memory, callback and file handles and the stack-file status wrappers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/io_handle.h"
#include "tests/support/engine_system_support.h"

namespace {

// Closes the handle when the test ends.
struct Handle {
    // Owned: the destructor closes it, so a KvIoHandle belongs in one Handle at a time.
    KvIoHandle *handle;
    explicit Handle(KvIoHandle *h) : handle(h) {}
    ~Handle() { KvIoHandleClose(handle); }
    KvIoHandle *operator->() const { return handle; }
    // Lets a Handle be passed straight to the wrapper functions, which take the plain pointer.
    operator KvIoHandle *() const { return handle; }
};

TEST(MemoryHandle, ShortReadCopiesWhatIsLeftAndReportsTheEnd) {
    const char bytes[] = "abcdefgh";
    // The length of 8 leaves out the literal's terminating zero.
    Handle handle(KvIoHandleCreateForReading(bytes, 8));
    ASSERT_TRUE(handle->seek(4, kKvSeekFromStart));
    char buffer[10] = {};
    uint32_t read = 99;
    // A short read still succeeds at this level: from offset 4 of 8 bytes, a request for 10 yields
    // 4, and the caller has to look at the count.
    EXPECT_TRUE(handle->read(buffer, 10, read));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_TRUE(handle->isExhausted());

    ASSERT_TRUE(handle->seek(4, kKvSeekFromStart));
    // Seeking back has to clear the exhausted state set by the short read.
    EXPECT_FALSE(handle->isExhausted());
    // This wrapper is all or nothing, so 4 bytes out of 10 are an error. KvIoHandleReadAvailable
    // reports the same shortage as end of file together with the count. Each attempt seeks first
    // so that it starts from the same offset.
    EXPECT_EQ(KvIoHandleRead(buffer, 10, handle), kKvIoStatusError);
    ASSERT_TRUE(handle->seek(4, kKvSeekFromStart));
    EXPECT_EQ(KvIoHandleReadAvailable(buffer, 10, handle, read), kKvIoStatusEndOfFile);
    EXPECT_EQ(read, 4u);
    ASSERT_TRUE(handle->seek(0, kKvSeekFromStart));
    EXPECT_EQ(KvIoHandleReadAvailable(buffer, 3, handle, read), kKvIoStatusNormal);
    EXPECT_EQ(read, 3u);
}

TEST(MemoryHandle, BorrowedBytesAreNeverWrittenTruncatedOrTaken) {
    char bytes[] = "keep";
    Handle handle(KvIoHandleCreateForReading(bytes, 4));
    EXPECT_FALSE(handle->write("xx", 2));
    EXPECT_EQ(KvIoHandleTruncate(handle), kKvIoStatusError);
    void *buffer = nullptr;
    size_t length = 0;
    // A taken buffer is released by its new owner, which cannot work for bytes that belong to the
    // caller, here an array on the stack.
    EXPECT_FALSE(handle->takeBuffer(buffer, length));
    EXPECT_STREQ(bytes, "keep");
    EXPECT_EQ(handle->getFileSize(), 4);
}

TEST(MemoryHandle, WritesGrowSeekAndTruncate) {
    Handle handle(KvIoHandleCreateForWriting());
    std::string expected;
    // Writing one byte at a time makes the buffer grow while it already holds data, and the
    // comparison below shows that growth keeps every earlier byte.
    for (int index = 0; index < 10000; index++) {
        char byte = static_cast<char>('a' + index % 26);
        ASSERT_EQ(KvIoHandleWrite(&byte, 1, 1, handle), kKvIoStatusNormal);
        expected.push_back(byte);
    }
    EXPECT_EQ(handle->tell(), 10000);
    EXPECT_EQ(handle->getFileSize(), 10000);
    // For a memory handle the native handle is the address of its bytes.
    EXPECT_EQ(std::string(static_cast<char *>(handle->getNativeHandle()), 10000), expected);

    // Seeking to the size is allowed, one further is not and changes nothing.
    EXPECT_EQ(KvIoHandleSeekEnd(handle, 0), kKvIoStatusNormal);
    EXPECT_EQ(KvIoHandleSeekCur(handle, 1), kKvIoStatusError);
    EXPECT_EQ(handle->tell(), 10000);
    EXPECT_EQ(KvIoHandleSeekSet(handle, -1), kKvIoStatusError);
    // Cut to 32 bits this offset would become 0 and look valid, so the range has to be checked on
    // the full 64-bit value.
    EXPECT_EQ(KvIoHandleSeekSet(handle, int64_t(1) << 32), kKvIoStatusError);
    EXPECT_EQ(handle->tell(), 10000);
    char buffer[4];
    uint32_t read = 7;
    // Reading at the end is a success with a count of 0. The starting value 7 proves that the
    // count is written even then.
    EXPECT_TRUE(handle->read(buffer, 4, read));
    EXPECT_EQ(read, 0u);

    // Truncation cuts at the current position, so the seek to 10 decides the new size and leaves
    // the position at the end.
    ASSERT_EQ(KvIoHandleSeekSet(handle, 10), kKvIoStatusNormal);
    EXPECT_EQ(KvIoHandleTruncate(handle), kKvIoStatusNormal);
    EXPECT_EQ(handle->getFileSize(), 10);
    EXPECT_TRUE(KvIoHandleIsAtEnd(handle));
}

TEST(MemoryHandle, WriteAtPatchesAndReturnsToThePosition) {
    Handle handle(KvIoHandleCreateForWriting());
    ASSERT_EQ(KvIoHandleWrite("0000body", 1, 8, handle), kKvIoStatusNormal);
    // The four bytes at offset 0 are overwritten in place, as when a length is filled in after the
    // body. The position goes back to 8, so later writes would still append.
    ASSERT_EQ(KvIoHandleWriteAt("LEN!", 4, 0, handle), kKvIoStatusNormal);
    EXPECT_EQ(handle->tell(), 8);
    EXPECT_EQ(std::string(static_cast<char *>(handle->getNativeHandle()), 8), "LEN!body");
    // Beyond the data: the seek fails and nothing is written.
    EXPECT_EQ(KvIoHandleWriteAt("x", 1, 100, handle), kKvIoStatusError);
    EXPECT_EQ(handle->getFileSize(), 8);
}

TEST(MemoryHandle, PutBackStepsBackOverTheLastByte) {
    const char bytes[] = "xy";
    Handle handle(KvIoHandleCreateForReading(bytes, 2));
    // At offset 0 there is no byte to step back over.
    EXPECT_EQ(KvIoHandlePutBack('x', handle), kKvIoStatusError);
    char byte = 0;
    ASSERT_EQ(KvIoHandleRead(&byte, 1, handle), kKvIoStatusNormal);
    // After the step back the next read gives 'x' again and not 'y'.
    EXPECT_EQ(KvIoHandlePutBack(byte, handle), kKvIoStatusNormal);
    ASSERT_EQ(KvIoHandleRead(&byte, 1, handle), kKvIoStatusNormal);
    EXPECT_EQ(byte, 'x');
}

TEST(MemoryHandle, TakeBufferHandsOverExactlyTheData) {
    // Kept as a plain pointer because taking the buffer consumes the handle and sets the pointer
    // to null. A Handle would still hold the old address and close it again.
    KvIoHandle *handle = KvIoHandleCreateForWriting();
    ASSERT_EQ(KvIoHandleWrite("hello", 1, 5, handle), kKvIoStatusNormal);
    void *buffer = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(KvIoHandleTakeBuffer(handle, buffer, length), kKvIoStatusNormal);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(std::string(static_cast<char *>(buffer), length), "hello");
    // The caller now owns the bytes and releases them with free, so a writable memory handle has
    // to allocate with the matching C functions.
    free(buffer);
}

TEST(IoWrappers, AbortFlagAndMissingArgumentsFailReads) {
    const char bytes[] = "abc";
    Handle handle(KvIoHandleCreateForReading(bytes, 3));
    char buffer[3];
    uint32_t read = 0;
    // The flag is global to the process. It has to be lowered again before the checks below, or
    // they would fail for the wrong reason, as would reads in later tests.
    g_abortScript = true;
    EXPECT_EQ(KvIoHandleRead(buffer, 1, handle), kKvIoStatusError);
    EXPECT_EQ(KvIoHandleReadAvailable(buffer, 1, handle, read), kKvIoStatusError);
    g_abortScript = false;
    EXPECT_EQ(KvIoHandleRead(nullptr, 1, handle), kKvIoStatusError);
    EXPECT_EQ(KvIoHandleRead(buffer, 1, nullptr), kKvIoStatusError);
    EXPECT_EQ(KvIoHandleWrite(buffer, 1, 1, nullptr), kKvIoStatusError);
    // All three bytes are still there, so none of the refused reads moved the position.
    EXPECT_EQ(KvIoHandleRead(buffer, 3, handle), kKvIoStatusNormal);
}

TEST(IoWrappers, WritingToStandardInputSucceedsWithoutWriting) {
    ASSERT_NE(g_stdinHandle, nullptr);
    EXPECT_EQ(KvIoHandleWrite("ignored", 1, 7, g_stdinHandle), kKvIoStatusNormal);
}

// Reading and seeking move the position, while skipping only adds to its own total. That lets the
// test tell which callback a relative seek went through.
struct CallbackSource {
    std::string bytes;
    size_t position = 0;
    int64_t skipped = 0;
};

// Copies the smaller of the request and what is left, and reports end of file only when the
// request was cut. After 3 of the 7 bytes in "section", a request for 16 gives 4 and end of file.
// The position must not lie past the end, because the unsigned subtraction would wrap to a huge
// remainder.
KvIoStatus SourceRead(void *context, void *buffer, uint32_t count, uint32_t &r_read) {
    CallbackSource &source = *static_cast<CallbackSource *>(context);
    size_t left = source.bytes.size() - source.position;
    r_read = static_cast<uint32_t>(count < left ? count : left);
    memcpy(buffer, source.bytes.data() + source.position, r_read);
    source.position += r_read;
    return r_read < count ? kKvIoStatusEndOfFile : kKvIoStatusNormal;
}

int64_t SourceTell(void *) {
    return int64_t(5) << 32; // positions beyond 32 bits pass through unchanged
}

int SourceSeek(void *context, int64_t offset) {
    static_cast<CallbackSource *>(context)->position = static_cast<size_t>(offset);
    return 0;
}

int SourceSkip(void *context, int64_t offset) {
    static_cast<CallbackSource *>(context)->skipped += offset;
    return 0;
}

TEST(CallbackHandle, ReadsSeeksAndSkipsThroughTheCallbacks) {
    static const KvIoCallbacks kCallbacks = {SourceRead, SourceTell, SourceSeek, SourceSkip};
    // Declared before the handle so that it is destroyed after it, as the handle's callbacks work
    // on this object.
    CallbackSource source{"section"};
    Handle handle(KvIoHandleCreateWithCallbacks(&kCallbacks, &source));
    char buffer[16];
    uint32_t read = 0;
    EXPECT_EQ(KvIoHandleReadAvailable(buffer, 3, handle, read), kKvIoStatusNormal);
    EXPECT_EQ(std::string(buffer, 3), "sec");
    EXPECT_EQ(KvIoHandleReadAvailable(buffer, 16, handle, read), kKvIoStatusEndOfFile);
    EXPECT_EQ(KvIoHandleSeekSet(handle, 1), kKvIoStatusNormal);
    EXPECT_EQ(source.position, 1u);
    // A relative seek goes to the skip callback with the distance as given, and the source's
    // position stays at 1.
    EXPECT_EQ(KvIoHandleSeekCur(handle, 9), kKvIoStatusNormal);
    EXPECT_EQ(source.skipped, 9);
    // The callback set has no entry for seeking from the end, writing or asking the size. The
    // first two fail, the size reads as 0, and a flush succeeds as there is nothing to do.
    EXPECT_EQ(KvIoHandleSeekEnd(handle, 0), kKvIoStatusError);
    EXPECT_EQ(KvIoHandleTell(handle), int64_t(5) << 32);
    EXPECT_EQ(KvIoHandleWrite("x", 1, 1, handle), kKvIoStatusError);
    EXPECT_EQ(KvIoHandleGetSize(handle), 0);
    EXPECT_EQ(KvIoHandleFlush(handle), kKvIoStatusNormal);
}

TEST(ByteOrderMark, DetectsEachMarkInOrder) {
    struct Case {
        std::string bytes;
        KvFileEncoding encoding;
        uint32_t mark;
    };
    // The first row also begins with the two-byte UTF-16 little-endian mark, so the four-byte mark
    // has to be tried first. Two of the three UTF-8 mark bytes count as no mark. Strings built
    // with a length keep their zero bytes, which a plain literal would end at.
    const Case cases[] = {
        {std::string("\xFF\xFE\x00\x00\x41\x00", 6), kKvFileEncodingUtf32LE, 4},
        {std::string("\x00\x00\xFE\xFF", 4), kKvFileEncodingUtf32BE, 4},
        {"\xFE\xFF\x00\x41", kKvFileEncodingUtf16BE, 2},
        {std::string("\xFF\xFE\x41\x00", 4), kKvFileEncodingUtf16LE, 2},
        {"\xEF\xBB\xBFx", kKvFileEncodingUtf8, 3},
        {"\xEF\xBB\x41", kKvFileEncodingNative, 0},
        {"\xFF", kKvFileEncodingNative, 0},
        {"", kKvFileEncodingNative, 0},
    };
    for (const Case &c : cases) {
        // The odd starting value shows that the mark length is written in every case, as 0 when
        // there is no mark.
        uint32_t mark = 99;
        EXPECT_EQ(KvTextDetectByteOrderMark(c.bytes.data(), c.bytes.size(), mark), c.encoding) << c.bytes.size();
        EXPECT_EQ(mark, c.mark);
    }
}

TEST(ByteOrderMark, HandleFormLooksAtTheStartAndKeepsThePosition) {
    const char bytes[] = "\xEF\xBB\xBFtext";
    Handle handle(KvIoHandleCreateForReading(bytes, 7));
    // Offset 5 lies inside the text, so the mark is found only if detection goes to the start, and
    // it then has to come back to 5.
    ASSERT_EQ(KvIoHandleSeekSet(handle, 5), kKvIoStatusNormal);
    uint32_t mark = 0;
    EXPECT_EQ(KvIoHandleDetectByteOrderMark(handle, mark), kKvFileEncodingUtf8);
    EXPECT_EQ(mark, 3u);
    EXPECT_EQ(handle->tell(), 5);
}

TEST(FileEncoding, MapsToTheFoundationEncodings) {
    EXPECT_EQ(KvFileEncodingToStringEncoding(kKvFileEncodingUtf8), kKvTextEncodingUTF8);
    EXPECT_EQ(KvFileEncodingToStringEncoding(kKvFileEncodingUtf16BE), kKvTextEncodingUTF16BE);
    EXPECT_EQ(KvFileEncodingToStringEncoding(kKvFileEncodingUtf32LE), kKvTextEncodingUTF32LE);
    // A value outside the known encodings falls back to the native one.
    EXPECT_EQ(KvFileEncodingToStringEncoding(99), KvTextEncodingGetNative());
}

class SysOpenFile : public ScratchFolderTest {};

TEST_F(SysOpenFile, AppendStartsAtTheEndAndReadMapsOrStreams) {
    WriteFile(Path("data"), std::string(100, 'z'));
    KvAutoString path(MakeString(Path("data")));
    {
        // The inner block closes this handle before the file is opened again, so the appended byte
        // is in the file when the readers look at its size.
        Handle append(KvSysOpenFile(path, kKvOpenAppend, false, false, 0));
        ASSERT_NE(append.handle, nullptr);
        EXPECT_EQ(append->tell(), 100);
        EXPECT_EQ(KvIoHandleWrite("!", 1, 1, append), kKvIoStatusNormal);
    }
    // Mapped and streamed reading must behave alike. Starting at offset 99 of 101 bytes leaves the
    // last 'z' and the appended '!'.
    for (bool map : {true, false}) {
        Handle read(KvSysOpenFile(path, kKvOpenRead, map, false, 99));
        ASSERT_NE(read.handle, nullptr);
        EXPECT_EQ(read->getFileSize(), 101);
        EXPECT_EQ(read->tell(), 99);
        char bytes[2];
        EXPECT_EQ(KvIoHandleRead(bytes, 2, read), kKvIoStatusNormal);
        EXPECT_EQ(std::string(bytes, 2), "z!");
    }
    KvAutoString missing(MakeString(Path("missing")));
    // A missing file gives a null handle, so callers have to test the result before using it.
    EXPECT_EQ(KvSysOpenFile(missing, kKvOpenRead, true, false, 0), nullptr);
}

} // namespace
