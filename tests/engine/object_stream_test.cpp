// Record headers, scalars, strings and block framing of the object streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/object_stream.h"
#include "engine/core/stack_file_charset.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_memory.h"
#include "tests/support/stack_file_test_support.h"

namespace {

const KvStackFileReadState kPlain;

// Runs the writer over a fresh output stream and returns the bytes that reached the handle. The
// flush comes before the capture ends, as buffered bytes would otherwise be missing. It also runs
// after a failed write, and the writer's own error then wins over the flush status.
Bytes Streamed(const std::function<KvIoStatus(KvObjectOutputStream &)> &writer) {
    return WrittenBytes([&](KvIoHandle *handle) {
        KvObjectOutputStream stream(handle);
        KvIoStatus status = writer(stream);
        KvIoStatus flushed = stream.flush();
        return status != kKvIoStatusNormal ? status : flushed;
    });
}

// The converted buffer belongs to the caller, so it is freed here once copied; the copy takes its
// length from count, not from a terminator.
std::string NativeText(KvStringRef string) {
    char *chars = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvStringConvertToNative(string, chars, count));
    std::string text(chars, count);
    KvMemoryDeallocate(chars);
    return text;
}

// The short header is one big-endian word, length << 8 | tag, with the top bit clear: tag 3 and
// length 10 give 0x00000A03. It needs a tag up to 255 and a length up to 0x7FFFFF. Otherwise the
// top bit is set and a second word carries the rest, the length's upper eight bits above the tag's
// upper 24. Tag 0x1234 with length 5 gives 0x80000534, then 0x00000012; length 0x800000 puts
// 0x01000000 in the second word.
TEST(RecordHeader, UsesTheShortFormWheneverItFits) {
    struct Case {
        uint32_t tag, length;
        Bytes bytes;
    } cases[] = {
        {3, 10, {0x00, 0x00, 0x0A, 0x03}},
        {0x1234, 5, {0x80, 0x00, 0x05, 0x34, 0x00, 0x00, 0x00, 0x12}},
        {1, 0x800000, {0x80, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}},
        {255, 0x7FFFFF, {0x7F, 0xFF, 0xFF, 0xFF}},
        {0xFFFFFFFF, 0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        Bytes bytes = Streamed([&](KvObjectOutputStream &s) { return s.writeTag(c.tag, c.length); });
        EXPECT_EQ(bytes, c.bytes);
        ReadHandle input(bytes);
        KvObjectInputStream stream(input, uint32_t(bytes.size()), false, kPlain);
        uint32_t tag = 0, length = 0, size = 0;
        ASSERT_EQ(stream.readTag(tag, length, size), kKvIoStatusNormal);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(size, bytes.size());
    }
    // The two words hold 23 + 8 = 31 length bits, so 0x80000000 is the first length that does not
    // fit. Streamed returns bytes only, hence the status is copied out in the lambda.
    KvIoStatus status = kKvIoStatusNormal;
    Streamed([&](KvObjectOutputStream &s) { return status = s.writeTag(1, 0x80000000u); });
    EXPECT_EQ(status, kKvIoStatusError);
}

TEST(Scalars, AreBigEndianAndRealsKeepTheirBits) {
    Bytes bytes = Streamed([](KvObjectOutputStream &s) {
        s.writeUInt16(0x0102);
        s.writeUInt64(0x0102030405060708ull);
        s.writeFloat64(1.0);
        s.writeColor(KvColor{1, 2, 3});
        return s.writeFloat64(-0.1);
    });
    // Bytes 0-1 are the 16-bit value, 2-9 the 64-bit one, 10-17 the bits of 1.0 and 18-23 the
    // color as three 16-bit components. The eight bytes of -0.1 follow and are checked by reading
    // them back.
    Bytes expected = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3};
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + expected.size()), expected);
    ReadHandle input(bytes);
    KvObjectInputStream stream(input, uint32_t(bytes.size()), false, kPlain);
    uint16_t word;
    uint64_t wide;
    double one, tenth;
    KvColor color;
    stream.readUInt16(word);
    stream.readUInt64(wide);
    stream.readFloat64(one);
    stream.readColor(color);
    ASSERT_EQ(stream.readFloat64(tenth), kKvIoStatusNormal);
    EXPECT_EQ(wide, 0x0102030405060708ull);
    EXPECT_EQ(one, 1.0);
    // -0.1 has no exact binary form, so plain equality holds only if all 64 bits come back
    // unchanged.
    EXPECT_EQ(tenth, -0.1);
    EXPECT_EQ(color.green, 2);
    uint8_t byte;
    EXPECT_EQ(stream.readUInt8(byte), kKvIoStatusEndOfFile);
}

// The flag picks the form: true writes a four-byte big-endian count and then the characters, false
// writes the characters and a zero byte. "ab" therefore measures 4 + 2 = 6 or 2 + 1 = 3. A null
// string is written like an empty one.
TEST(ObjectStreamStrings, HaveACountedAndAZeroTerminatedForm) {
    EXPECT_EQ(Streamed([](KvObjectOutputStream &s) { return s.writeString(kKvEmptyString, false); }), Bytes{0});
    EXPECT_EQ(Streamed([](KvObjectOutputStream &s) { return s.writeString(nullptr, false); }), Bytes{0});
    EXPECT_EQ(Streamed([](KvObjectOutputStream &s) { return s.writeString(KvSTR("ab"), true); }),
              (Bytes{0, 0, 0, 2, 'a', 'b'}));
    EXPECT_EQ(KvObjectOutputStream::measureString(KvSTR("ab"), true), 6u);
    EXPECT_EQ(KvObjectOutputStream::measureString(KvSTR("ab"), false), 3u);

    ReadHandle input({0, 'x', 0});
    KvObjectInputStream stream(input, 3, false, kPlain);
    KvAutoString empty, x;
    ASSERT_EQ(stream.readString(empty.OutRef(), false), kKvIoStatusNormal);
    ASSERT_EQ(stream.readString(x.OutRef(), false), kKvIoStatusNormal);
    EXPECT_TRUE(KvStringIsEmpty(empty));
    EXPECT_EQ(NativeText(x), "x");
}

TEST(ObjectStreamStrings, ANativeStringLongerThanTheBufferReadsAcrossRefills) {
    // The single byte written before the text shifts it by one, so the 'A' at index 16383 lands at
    // stream offset 16384 and the 'Z' at 40000, just before the terminator. A slip at a refill
    // would move or lose one of them.
    std::string text(40000, 'q');
    text[16383] = 'A';
    text[39999] = 'Z';
    KvAutoString string;
    ASSERT_TRUE(KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string.OutRef()));
    Bytes bytes = Streamed([&](KvObjectOutputStream &s) {
        s.writeUInt8(7);
        s.writeString(string, false);
        return s.writeString(string, true);
    });
    ReadHandle input(bytes);
    KvObjectInputStream stream(input, uint32_t(bytes.size()), false, kPlain);
    uint8_t seven;
    KvAutoString native, utf8;
    stream.readUInt8(seven);
    ASSERT_EQ(stream.readString(native.OutRef(), false), kKvIoStatusNormal);
    ASSERT_EQ(stream.readString(utf8.OutRef(), true), kKvIoStatusNormal);
    EXPECT_EQ(NativeText(native), text);
    EXPECT_EQ(NativeText(utf8), text);
}

// Charset 0 sends byte 0x80 through kKvTranslateWindowsToMac, while charset 1 leaves it as it is.
TEST(ObjectStreamStrings, ATranslatedStringMapsTheOtherPlayersText) {
    Bytes bytes = {0x80, 'a', 0};
    struct Case {
        uint8_t charset;
        uint8_t expected;
    } cases[] = {{0, kKvTranslateWindowsToMac[0x80]}, {1, 0x80}};
    for (const Case &c : cases) {
        ReadHandle input(bytes);
        KvObjectInputStream stream(input, 3, false, KvStackFileReadState::ForFileCharset(c.charset));
        KvAutoString text;
        ASSERT_EQ(stream.readTranslatedString(text.OutRef()), kKvIoStatusNormal);
        EXPECT_EQ(uint8_t(NativeText(text)[0]), c.expected);
    }
}

TEST(ObjectStreamStrings, ACountBeyondTheBlockIsRefused) {
    // The count claims 0x7FFFFFFF bytes where two remain. The read has to stop at the block's
    // limit and leave the reference null, so there is nothing to release.
    ReadHandle input({0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b'});
    KvObjectInputStream stream(input, 6, false, kPlain);
    KvStringRef string = nullptr;
    EXPECT_EQ(stream.readString(string, true), kKvIoStatusEndOfFile);
    EXPECT_EQ(string, nullptr);
}

TEST(Records, SkipToEndFindsTheNextHeaderOrReportsOverreading) {
    Bytes bytes = Streamed([](KvObjectOutputStream &s) {
        s.writeTag(1, 6);
        s.writeUInt32(0xAABBCCDD);
        s.writeUInt16(0xEEFF);
        return s.writeTag(2, 0);
    });
    ReadHandle input(bytes);
    KvObjectInputStream stream(input, uint32_t(bytes.size()), false, kPlain);
    uint32_t tag, length, size;
    ASSERT_EQ(stream.readTag(tag, length, size), kKvIoStatusNormal);
    // The mark goes right after the header, because skipToEnd counts the length from it: one body
    // byte is read, the other five are skipped.
    stream.mark();
    uint8_t first;
    stream.readUInt8(first);
    ASSERT_EQ(stream.skipToEnd(length), kKvIoStatusNormal);
    ASSERT_EQ(stream.readTag(tag, length, size), kKvIoStatusNormal);
    EXPECT_EQ(tag, 2u);

    ReadHandle again(bytes);
    KvObjectInputStream overread(again, uint32_t(bytes.size()), false, kPlain);
    overread.readTag(tag, length, size);
    overread.mark();
    uint64_t eight;
    // Eight bytes overrun the six-byte body but fit in the ten left in the stream, so it is
    // skipToEnd that finds the position past the record's end.
    overread.readUInt64(eight);
    EXPECT_EQ(overread.skipToEnd(length), kKvIoStatusError);
}

TEST(Blocks, FlushLeavesTheHandleJustAfterTheBlock) {
    Bytes block(50000, 0x11);
    // The extra 0xAB lies past the stream's 50000-byte limit. Flush must put the handle exactly
    // there, however far buffering had moved it, so that the next reader starts at 0xAB; the
    // stream itself is then at its end.
    Bytes bytes = Concat({block, {0xAB}});
    ReadHandle input(bytes);
    KvObjectInputStream stream(input, uint32_t(block.size()), false, kPlain);
    uint32_t word;
    stream.readUInt32(word);
    ASSERT_EQ(stream.flush(), kKvIoStatusNormal);
    EXPECT_EQ(input.position(), int64_t(block.size()));
    uint8_t byte;
    EXPECT_EQ(stream.readUInt8(byte), kKvIoStatusEndOfFile);
}

TEST(Blocks, AWriteLargerThanTheBufferArrivesWhole) {
    Bytes payload(40000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i);
    Bytes bytes = Streamed([&](KvObjectOutputStream &s) { return s.write(payload.data(), uint32_t(payload.size())); });
    EXPECT_EQ(bytes, payload);
}

} // namespace
