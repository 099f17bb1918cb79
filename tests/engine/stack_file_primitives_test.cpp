// Byte layouts of the stack-file primitives and typed values, their round
// trips, the charset translation, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/stack_file_charset.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/stack_file_values.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_set.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// Default read state for tests that need neither charset translation nor a stated end of input.
// Tests that depend on either one build their own state.
const KvStackFileReadState kPlain;

KvAutoValue Integer(int32_t value) {
    KvNumberRef number;
    EXPECT_TRUE(KvNumberCreateWithInteger(value, number));
    return KvAutoValue(number);
}

KvAutoValue Real(double value) {
    KvNumberRef number;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return KvAutoValue(number);
}

// Takes an extra reference, so that shared constants and names can sit in the same holder type as
// freshly created values without the holder giving up a reference it never had.
KvAutoValue Retained(KvValueRef value) {
    KvAutoValue held;
    held.Retain(value);
    return held;
}

// Builds the array in the order given, with the keys turned into names. The keys decide which form
// the writer picks: "1" and "2" make a sequence, while "1" and "3" leave a gap and are written
// keyed.
KvAutoValue ArrayOf(std::initializer_list<std::pair<const char *, KvValueRef>> pairs) {
    KvArrayRef array;
    EXPECT_TRUE(KvArrayCreateMutable(array));
    for (const auto &pair : pairs)
        EXPECT_TRUE(KvArrayStoreValue(array, true, KvNAME(pair.first), pair.second));
    return KvAutoValue(array);
}

// Writes one value into memory and returns the bytes produced, including those that went out
// before a failure. Pass r_status when the outcome matters, because the bytes alone do not tell a
// partial write from a complete one.
Bytes WrittenValue(KvValueRef value, KvIoStatus *r_status = nullptr) {
    return WrittenBytes([&](KvIoHandle *handle) { return KvIoWriteValue(value, handle); }, r_status);
}

// Copies the double in the host's own byte order. Expected layouts built from this therefore pin
// reals to native order, unlike the integers, which are expected big-endian.
Bytes RealBytes(double value) {
    Bytes bytes(8);
    memcpy(bytes.data(), &value, 8);
    return bytes;
}

// Builds the result from the byte count rather than a terminator, and copies the bytes before the
// converted buffer is freed.
std::string Text(KvStringRef string) {
    char *bytes = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvStringConvertToUTF8(string, bytes, count));
    std::string text(bytes, count);
    KvMemoryDeallocate(bytes);
    return text;
}

// Lengths up to 0x3FFF take two bytes, high byte first. From 0x4000 on, the first two bytes hold
// the low 15 bits with the top bit set as a marker, and the next two hold the rest. For 0x12345
// the low 15 bits are 0x2345, which becomes A3 45 with the marker, and 0x12345 >> 15 is 2, giving
// 00 02.
TEST(CompactLength, WritesTheShortAndLongForms) {
    struct Case {
        uint32_t length;
        Bytes bytes;
    } cases[] = {
        {0, {0x00, 0x00}},
        {0x3FFF, {0x3F, 0xFF}},
        {0x4000, {0xC0, 0x00, 0x00, 0x00}},
        {0x12345, {0xA3, 0x45, 0x00, 0x02}},
        {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(WrittenBytes([&](KvIoHandle *h) { return KvIoWriteCompactLength(c.length, h); }), c.bytes);
        // Reading the expected bytes rather than the written ones keeps the reader's check
        // independent of the writer.
        ReadHandle input(c.bytes);
        uint32_t length = 0;
        EXPECT_EQ(KvIoReadCompactLength(length, input), kKvIoStatusNormal);
        EXPECT_EQ(length, c.length);
    }
}

TEST(CompactLength, ReadsALongFormWrittenByOthersAndRefusesTooLongLengths) {
    // The marker bit is dropped from 80 05, leaving 5, and the second half adds 1 << 15, so the
    // length is 0x8005.
    ReadHandle input({0x80, 0x05, 0x00, 0x01});
    uint32_t length = 0;
    EXPECT_EQ(KvIoReadCompactLength(length, input), kKvIoStatusNormal);
    EXPECT_EQ(length, 0x8005u);
    KvIoStatus status;
    // The long form has room for 15 + 16 = 31 bits, so 0x80000000 is the first length that does
    // not fit. It must fail before a byte goes out, or a reader would take the fragment for a
    // length.
    EXPECT_TRUE(WrittenBytes([](KvIoHandle *h) { return KvIoWriteCompactLength(0x80000000u, h); }, &status).empty());
    EXPECT_EQ(status, kKvIoStatusError);
}

TEST(Integers, AreBigEndianAndRealsAndColoursKeepTheirForms) {
    Bytes bytes = WrittenBytes([](KvIoHandle *h) {
        KvIoWriteUInt16(0x1234, h);
        KvIoWriteInt32(-2, h);
        KvIoWriteReal64(7.0, h);
        return KvIoWriteColor(KvColor{0x0102, 0x0304, 0x0506}, h);
    });
    // The word and the integer appear high byte first, with -2 as FF FF FF FE. The real keeps its
    // host form, and the colour is three 16-bit components in a row, also high byte first.
    EXPECT_EQ(bytes, Concat({{0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE}, RealBytes(7.0), {1, 2, 3, 4, 5, 6}}));
    ReadHandle input(bytes);
    uint16_t word;
    int32_t integer;
    double real;
    KvColor color;
    ASSERT_EQ(KvIoReadUInt16(word, input), kKvIoStatusNormal);
    ASSERT_EQ(KvIoReadInt32(integer, input), kKvIoStatusNormal);
    ASSERT_EQ(KvIoReadReal64(real, input), kKvIoStatusNormal);
    ASSERT_EQ(KvIoReadColor(color, input), kKvIoStatusNormal);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(integer, -2);
    EXPECT_EQ(real, 7.0);
    EXPECT_EQ(color.blue, 0x0506);
    uint8_t byte;
    // The four values use up 2 + 4 + 8 + 6 = 20 bytes, so one more read must report the end of the
    // input. This shows that the readers together consumed exactly what was written.
    EXPECT_EQ(KvIoReadUInt8(byte, input), kKvIoStatusEndOfFile);
}

// The stored length counts the terminator, so "abc" has length 4. Empty and null text are both a
// bare zero length with no terminator byte. A field size of 3 is not supported and writes nothing.
// With a one-byte field the length stops at 255, so of 300 characters 254 are kept and the
// terminator takes the last place.
TEST(StackFileCStrings, HaveOneTwoAndFourByteLengthFields) {
    std::string long_text(300, 'x');
    struct Case {
        const char *text;
        uint8_t size;
        Bytes bytes;
    } cases[] = {
        {"abc", 2, {0x00, 0x04, 'a', 'b', 'c', 0x00}},
        {"", 2, {0x00, 0x00}},
        {nullptr, 1, {0x00}},
        {"ab", 4, {0, 0, 0, 3, 'a', 'b', 0}},
        {"ab", 3, {}},
        {long_text.c_str(), 1, Concat({{0xFF}, Repeat('x', 254), {0x00}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(none)" : c.text);
        EXPECT_EQ(WrittenBytes([&](KvIoHandle *h) { return KvIoWriteCString(c.text, h, c.size); }), c.bytes);
    }
}

TEST(StackFileCStrings, ReadBackZeroTerminatedWhateverTheStoredTerminator) {
    // The length 4 covers 'Z' in the terminator's place. The reader must overwrite that last byte
    // with zero instead of relying on the file.
    ReadHandle input({0x04, 'a', 'b', 'c', 'Z', 0x00});
    char *text = nullptr;
    ASSERT_EQ(KvIoReadCString(text, input, 1, kPlain), kKvIoStatusNormal);
    EXPECT_STREQ(text, "abc");
    KvMemoryDeallocate(text);
    // Reuses the pointer that was just freed, so the check for null below also proves that a zero
    // length resets the output.
    ASSERT_EQ(KvIoReadCString(text, input, 1, kPlain), kKvIoStatusNormal);
    EXPECT_EQ(text, nullptr);

    ReadHandle raw({0x00, 0x02, 'h', 'i'});
    char *bytes = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(KvIoReadCStringRaw(bytes, count, raw, 2, false, false, kPlain), kKvIoStatusNormal);
    ASSERT_EQ(count, 2u);
    // The raw form returns both stored characters, and one further zero byte lies beyond the
    // reported count. Callers can thus treat the buffer as a C string although the input held no
    // terminator.
    EXPECT_EQ(bytes[2], '\0');
    KvMemoryDeallocate(bytes);
}

// The field claims 0xFFFFFFF0 bytes while one is left. Comparing the length with the remaining
// input gives an error instead of an end-of-file status, and the output stays null.
TEST(StackFileCStrings, RefuseALengthBeyondTheInputBeforeAllocating) {
    ReadHandle input({0xFF, 0xFF, 0xFF, 0xF0, 'a'});
    char *text = nullptr;
    EXPECT_EQ(KvIoReadCString(text, input, 4, kPlain), kKvIoStatusError);
    EXPECT_EQ(text, nullptr);
}

TEST(StackFileStrings, RoundTripInEachForm) {
    KvAutoString text;
    // The text mixes ASCII, a two-byte and a three-byte UTF-8 character, so a form limited to
    // single bytes could not bring it back unchanged.
    ASSERT_TRUE(KvStringCreateWithCString("caf\xc3\xa9 \xe2\x82\xac", text.OutRef()));
    struct Form {
        bool utf8;
        bool encoded16;
    } forms[] = {{true, false}, {false, true}};
    for (const Form &form : forms) {
        Bytes bytes = WrittenBytes([&](KvIoHandle *h) {
            return form.utf8 ? KvIoWriteString(text, h, true, 0) : KvIoWriteStringEncoded(text, h, true, 2);
        });
        ReadHandle input(bytes);
        KvAutoString back;
        KvIoStatus status = form.utf8 ? KvIoReadString(back.OutRef(), input, true, 0, kPlain)
                                      : KvIoReadStringEncoded(back.OutRef(), input, true, 2, kPlain);
        // Each form has to be read by its matching reader with the same length-field size, since
        // these calls pass the size in and do not find it in the data.
        ASSERT_EQ(status, kKvIoStatusNormal);
        EXPECT_EQ(Text(back), Text(text));
    }
    // The length 3 covers one leading zero byte and the two bytes of the 16-bit unit for 'A',
    // stored here low byte first.
    Bytes utf16 = WrittenBytes([&](KvIoHandle *h) { return KvIoWriteStringEncoded(KvSTR("A"), h, true, 1); });
    EXPECT_EQ(utf16, (Bytes{0x03, 0x00, 'A', 0x00}));
}

// A file charset of 0 sends the byte 0x80 through the Windows-to-Mac table and yields 0xF0, while
// 1 leaves it alone. The ASCII letter behind it must survive either way.
TEST(Charset, TranslatesNativeTextFromTheOtherPlayerOnly) {
    // Written natively as the byte 0x80 followed by plain ASCII.
    Bytes native = {0x00, 0x03, 0x80, 'a', 0x00};
    struct Case {
        uint8_t fileCharset;
        uint8_t expected;
    } cases[] = {{0, kKvTranslateWindowsToMac[0x80]}, {1, 0x80}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileCharset);
        KvStackFileReadState state = KvStackFileReadState::ForFileCharset(c.fileCharset);
        ReadHandle input(native);
        char *text = nullptr;
        ASSERT_EQ(KvIoReadCString(text, input, 2, state), kKvIoStatusNormal);
        EXPECT_EQ(uint8_t(text[0]), c.expected);
        EXPECT_EQ(text[1], 'a');
        KvMemoryDeallocate(text);
    }
    EXPECT_EQ(kKvTranslateWindowsToMac[0x80], 0xF0);
    EXPECT_EQ(kKvTranslateMacToWindows[0x80], 0xC4);
    EXPECT_EQ(kKvTranslateMacToWindows[0x41], 0x41);

    // UTF-8 text is never translated.
    KvStackFileReadState other = KvStackFileReadState::ForFileCharset(0);
    // Uses the same file charset that changed native text above. The bytes C3 84 form one
    // character, and mapping them one by one would break the sequence.
    ReadHandle utf8({0x00, 0x02, 0xC3, 0x84});
    KvAutoString back;
    ASSERT_EQ(KvIoReadString(back.OutRef(), utf8, true, 0, other), kKvIoStatusNormal);
    EXPECT_EQ(Text(back), "\xc3\x84");
}

// Checks each value in both directions: the written bytes must match the listed layout, and
// reading them must give an equal value. Empty values have tags of their own and no payload. A
// sequence stores its elements without keys, so its keys follow from their position, while the
// keyed form stores each key before its element.
TEST(TypedValues, HaveOneByteExactFormPerTag) {
    KvAutoValue one = Retained(KvNAME("ab"));
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("\x01\x02"), 2, data.OutRef()));
    KvAutoValue sequence = ArrayOf({{"1", KvSTR("a")}, {"2", KvSTR("b")}});
    KvAutoValue keyed = ArrayOf({{"1", KvSTR("a")}, {"3", KvSTR("b")}});
    KvAutoValue seven = Integer(7);
    KvValueRef elements[] = {kKvTrue, seven};
    KvAutoProperList list;
    ASSERT_TRUE(KvProperListCreate(elements, 2, list.OutRef()));
    // Holds the same number as the integer case, so the two rows show that the number's
    // representation selects tag 3 or 4, not its numeric value.
    KvAutoValue realSeven = Real(7.0);
    struct Case {
        const char *label;
        KvValueRef value;
        Bytes bytes;
    } cases[] = {
        {"null", kKvNull, {0}},
        {"false", kKvFalse, {1}},
        {"true", kKvTrue, {2}},
        {"integer", seven, {3, 0, 0, 0, 7}},
        {"real", realSeven, Concat({{4}, RealBytes(7.0)})},
        {"empty name", kKvEmptyName, {5}},
        {"name", one, {6, 0, 2, 'a', 'b'}},
        {"empty string", kKvEmptyString, {7}},
        {"string", KvSTR("hi"), {8, 0, 2, 'h', 'i'}},
        {"empty data", kKvEmptyData, {9}},
        {"data", data, {10, 0, 0, 0, 2, 1, 2}},
        {"empty array", kKvEmptyArray, {11}},
        {"sequence", sequence, {12, 0, 0, 0, 2, 8, 0, 1, 'a', 8, 0, 1, 'b'}},
        {"empty list", kKvEmptyProperList, {14}},
        {"list", list, {15, 0, 0, 0, 2, 2, 3, 0, 0, 0, 7}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = WrittenValue(c.value);
        EXPECT_EQ(bytes, c.bytes);
        ReadHandle input(bytes);
        KvAutoValue back;
        ASSERT_EQ(KvIoReadValue(back.OutRef(), input, kPlain), kKvIoStatusNormal);
        EXPECT_TRUE(KvValueIsEqualTo(back, c.value));
        // The reader must stop exactly behind the value. Elements of a collection follow each
        // other without separators, so one byte too many or too few would shift everything after
        // it.
        EXPECT_EQ(input.position(), int64_t(bytes.size()));
    }
    Bytes keyedBytes = WrittenValue(keyed);
    // The tag and the count take 5 bytes. Each pair adds a key of 2 + 1 bytes and a string of 1 +
    // 2 + 1 bytes, which makes 19. Checking the size and tag alone keeps the test independent of
    // the order in which the pairs are written.
    ASSERT_EQ(keyedBytes.size(), 5u + 2 * (3 + 4));
    EXPECT_EQ(keyedBytes[0], 13);
    ReadHandle input(keyedBytes);
    KvAutoValue back;
    ASSERT_EQ(KvIoReadValue(back.OutRef(), input, kPlain), kKvIoStatusNormal);
    EXPECT_TRUE(KvValueIsEqualTo(back, keyed));
}

TEST(TypedValues, EmptyTagsReadBackAsTheSharedConstants) {
    struct Case {
        uint8_t tag;
        KvValueRef constant;
    } cases[] = {{0, kKvNull},       {1, kKvFalse},      {2, kKvTrue},       {5, kKvEmptyName},
                 {7, kKvEmptyString}, {9, kKvEmptyData}, {11, kKvEmptyArray}, {14, kKvEmptyProperList}};
    for (const Case &c : cases) {
        ReadHandle input({c.tag});
        KvAutoValue back;
        ASSERT_EQ(KvIoReadValue(back.OutRef(), input, kPlain), kKvIoStatusNormal);
        // Compares pointers, not contents, so an equal but separately allocated empty value would
        // fail. The cast makes a failure print the tag as a number instead of a character.
        EXPECT_EQ(back.Get(), c.constant) << int(c.tag);
    }
}

// The key " 1" could pass for the index 1 in a lenient number parse. Written as a sequence it
// would come back as "1", so the keyed form is needed to keep the space.
TEST(TypedValues, AnArrayWhoseKeysOnlyLookLikeIndicesIsWrittenKeyed) {
    KvAutoValue odd = ArrayOf({{" 1", KvSTR("a")}, {"2", KvSTR("b")}});
    KvIoStatus status;
    Bytes bytes = WrittenValue(odd, &status);
    ASSERT_EQ(status, kKvIoStatusNormal);
    EXPECT_EQ(bytes[0], 13);
    ReadHandle input(bytes);
    KvAutoValue back;
    ASSERT_EQ(KvIoReadValue(back.OutRef(), input, kPlain), kKvIoStatusNormal);
    KvValueRef element;
    EXPECT_TRUE(KvArrayFetchValue(static_cast<KvArrayRef>(back.Get()), true, KvNAME(" 1"), element));
}

TEST(TypedValues, KindsWithoutATagAreNotWritten) {
    KvAutoSet set;
    ASSERT_TRUE(KvSetCreateSingleton(3, set.OutRef()));
    KvIoStatus status;
    EXPECT_TRUE(WrittenValue(set, &status).empty());
    EXPECT_EQ(status, kKvIoStatusError);
    // Inside a collection the enclosing bytes stay written.
    KvAutoValue holder = ArrayOf({{"1", set}});
    EXPECT_FALSE(WrittenValue(holder, &status).empty());
    EXPECT_EQ(status, kKvIoStatusError);
    // Clears the error state so that nothing raised by the refused writes is carried into later
    // tests.
    KvErrorReset();
}

TEST(TypedValues, DamagedInputFailsCleanly) {
    // Builds 300 one-element lists inside each other around a null. The bytes are well formed, so
    // the nesting depth alone must cause the refusal.
    Bytes deep;
    for (int i = 0; i < 300; ++i)
        deep.insert(deep.end(), {15, 0, 0, 0, 1});
    deep.push_back(0);
    // The status depends on where the damage shows. A count or length larger than the remaining
    // input is an error at once: a list of 3 with 2 bytes left cannot hold its elements. A list of
    // 1 with 2 bytes left passes that check, and then its integer runs out after one of four
    // bytes, which is an end of file.
    struct Case {
        const char *label;
        Bytes bytes;
        KvIoStatus status;
    } cases[] = {
        {"unknown tag", {16}, kKvIoStatusError},
        {"huge data", {10, 0xFF, 0xFF, 0xFF, 0xFF, 1}, kKvIoStatusError},
        {"huge array", {13, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 'a', 0}, kKvIoStatusError},
        {"huge string", {8, 0xFF, 0xFF, 0xFF, 0xFF}, kKvIoStatusError},
        {"count beyond the input", {15, 0, 0, 0, 3, 0, 0}, kKvIoStatusError},
        {"short element", {15, 0, 0, 0, 1, 3, 0}, kKvIoStatusEndOfFile},
        {"short integer", {3, 0, 0}, kKvIoStatusEndOfFile},
        {"empty input", {}, kKvIoStatusEndOfFile},
        {"too deep", deep, kKvIoStatusError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ReadHandle input(c.bytes);
        KvValueRef value = nullptr;
        EXPECT_EQ(KvIoReadValue(value, input, kPlain), c.status);
        // A failed read must hand out nothing, even when it had already started on a collection.
        EXPECT_EQ(value, nullptr);
    }
    KvErrorReset();
}

// The writer has to stop at excessive depth as the reader does. Otherwise a stack could be saved
// that can no longer be opened.
TEST(TypedValues, NestingTooDeepToReadIsNotWritten) {
    KvAutoValue value = Retained(KvSTR("leaf"));
    for (int i = 0; i < 300; ++i) {
        // Borrows the current value for building the next list. The holder may be reset only after
        // that list exists, because resetting drops the reference held here.
        KvValueRef element = value;
        KvAutoProperList list;
        ASSERT_TRUE(KvProperListCreate(&element, 1, list.OutRef()));
        value.Reset(list.Take());
    }
    KvIoStatus status;
    WrittenValue(value, &status);
    EXPECT_EQ(status, kKvIoStatusError);
}

// A handle over a capsule-like stream: it reports no size.
struct Stream {
    Bytes bytes;
    size_t position = 0;
};

// Copies what is left when fewer bytes remain than were asked for, and reports end of file
// together with the short count. For instance, asking for 4 with 3 left delivers 3 bytes.
KvIoStatus StreamRead(void *context, void *buffer, uint32_t count, uint32_t &r_read) {
    Stream &stream = *static_cast<Stream *>(context);
    size_t left = stream.bytes.size() - stream.position;
    r_read = static_cast<uint32_t>(std::min<size_t>(count, left));
    memcpy(buffer, stream.bytes.data() + stream.position, r_read);
    stream.position += r_read;
    return r_read < count ? kKvIoStatusEndOfFile : kKvIoStatusNormal;
}

int64_t StreamTell(void *context) {
    return int64_t(static_cast<Stream *>(context)->position);
}

// Fills both seek slots of the callback table. It moves nothing and returns 1 whatever is asked,
// so the position changes through reads alone.
int StreamSeek(void *, int64_t) {
    return 1;
}

const KvIoCallbacks kStreamCallbacks = {StreamRead, StreamTell, StreamSeek, StreamSeek};

TEST(TypedValues, ReadFromAStreamThatReportsNoSize) {
    Stream stream;
    stream.bytes = WrittenValue(KvSTR("packaged"));
    KvIoHandle *handle = KvIoHandleCreateWithCallbacks(&kStreamCallbacks, &stream);
    KvStackFileReadState state;
    // The handle cannot supply a size, so the state carries the end that lengths are checked
    // against.
    state.end = int64_t(stream.bytes.size());
    KvAutoValue back;
    EXPECT_EQ(KvIoReadValue(back.OutRef(), handle, state), kKvIoStatusNormal);
    EXPECT_TRUE(KvValueIsEqualTo(back, KvSTR("packaged")));
    KvIoHandleClose(handle);

    // Without a known end a false length fails at the end of the data.
    Stream lying;
    lying.bytes = {10, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    handle = KvIoHandleCreateWithCallbacks(&kStreamCallbacks, &lying);
    KvValueRef value = nullptr;
    // The data claims 0x7FFFFFFF bytes and has 3. With no end to compare against, the shortage
    // shows up while reading, hence end of file here and not the error that a sized handle gives.
    EXPECT_EQ(KvIoReadValue(value, handle, KvStackFileReadState()), kKvIoStatusEndOfFile);
    EXPECT_EQ(value, nullptr);
    KvIoHandleClose(handle);
}

TEST(ReadLine, CutsAtTheLineFeedAndLeavesTheHandleAfterIt) {
    ReadHandle input({'a', 'b', '\n', 'c', 'd'});
    char buffer[16];
    ASSERT_EQ(KvIoReadLine(buffer, sizeof buffer, input), kKvIoStatusNormal);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(input.position(), 3);
    // The last line has no line feed, yet its text must still be delivered. The read after it
    // finds nothing, reports the end and leaves an empty string instead of the old "cd".
    KvIoReadLine(buffer, sizeof buffer, input);
    EXPECT_STREQ(buffer, "cd");
    EXPECT_EQ(KvIoReadLine(buffer, sizeof buffer, input), kKvIoStatusEndOfFile);
    EXPECT_STREQ(buffer, "");

    ReadHandle longLine({'a', 'b', 'c', 'd', 'e'});
    // Four bytes leave room for three characters and the terminator, so "abcde" is cut to "abc".
    char small[4];
    KvIoReadLine(small, sizeof small, longLine);
    EXPECT_STREQ(small, "abc");

    char untouched = 'q';
    // A buffer size of zero has no room even for a terminator, so the call must not write and
    // still reports success.
    EXPECT_EQ(KvIoReadLine(&untouched, 0, longLine), kKvIoStatusNormal);
    EXPECT_EQ(untouched, 'q');
}

TEST(RemainingData, HoldsEverythingFromThePosition) {
    // 70000 bytes do not fit a 16-bit count, so a length cut to 16 bits would show. The multiplier
    // 7 makes the pattern repeat only after 256 bytes, which exposes smaller shifts.
    Bytes bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    ReadHandle input(bytes);
    KvIoHandleSeekSet(input, 10);
    KvAutoData data;
    ASSERT_EQ(KvIoReadRemainingData(data.OutRef(), input), kKvIoStatusNormal);
    // Starting at position 10 leaves 70000 - 10 = 69990 bytes.
    ASSERT_EQ(KvDataGetLength(data), 69990u);
    EXPECT_EQ(memcmp(KvDataGetBytePtr(data), bytes.data() + 10, 69990), 0);
}

} // namespace
