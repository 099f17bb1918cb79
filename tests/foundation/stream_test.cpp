// Streams: the generic operations, the memory streams, typed reads and
// writes, value reads, and hostile counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_set.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the stream layer through memory input streams, memory output streams and streams built on
// small callback tables. A test either feeds literal bytes through an Input, or writes into an
// Output and takes the bytes back with Finish, so the encoding stands in the test as a plain byte
// list. The custom tables leave entries null to show how the generic operations behave when a
// stream lacks an ability. Their state sits in the extra bytes reserved by KvStreamCreate, except
// for the counter stream, which keeps its position in a global.
void NoDestroy(KvStreamRef) {}

// A read-only stream over bytes that cannot tell how many remain.
struct BlindState {
    // Borrowed, so the byte array must outlive the stream. The position stays at or below the
    // length, which BlindRead relies on.
    const uint8_t *bytes;
    size_t length;
    size_t position;
};
bool BlindRead(KvStreamRef stream, void *r_buffer, size_t count) {
    BlindState &state = *static_cast<BlindState *>(KvStreamGetExtraBytesPtr(stream));
    // The remaining size is found by subtraction, which cannot wrap because the position never
    // passes the length; adding count to the position could overflow for a huge count. A refused
    // read copies nothing and leaves the position where it was.
    if (state.length - state.position < count)
        return false;
    memcpy(r_buffer, state.bytes + state.position, count);
    state.position += count;
    return true;
}
// Entries are matched by place: destroy comes first, read fourth, tell and seek last. With the
// rest null, a reader of counts gets no remaining size to check them against and must find the end
// by a failing read.
const KvStreamCallbacks kBlindCallbacks = {NoDestroy, nullptr, nullptr, BlindRead, nullptr, nullptr,
                                           nullptr,   nullptr, nullptr, nullptr,   nullptr};

KvStreamRef StreamOverBlindly(const Bytes &bytes) {
    KvStreamRef stream = nullptr;
    // Creation takes just the size of the state, so the pointer, length and starting position are
    // filled in afterwards, before the stream is handed to a reader.
    EXPECT_TRUE(KvStreamCreate(&kBlindCallbacks, sizeof(BlindState), stream));
    *static_cast<BlindState *>(KvStreamGetExtraBytesPtr(stream)) = {bytes.data(), bytes.size(), 0};
    return stream;
}

// A stream over its own copy of the bytes, which it borrows; "blind" streams
// cannot tell how many bytes remain.
class Input {
public:
    // The stream is opened over m_bytes, not over the parameter, which was moved from and dies
    // when the constructor returns.
    explicit Input(Bytes bytes, bool blind = false) : m_bytes(std::move(bytes)) {
        if (blind)
            m_stream.Reset(StreamOverBlindly(m_bytes));
        else
            EXPECT_TRUE(KvMemoryInputStreamCreate(m_bytes.data(), m_bytes.size(), m_stream.OutRef()));
    }
    // A copied vector would have its own storage while the copied stream reference still pointed
    // into the first one, so copying is ruled out.
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    operator KvStreamRef() const { return m_stream; }

private:
    // Must stay declared before m_stream. Members are destroyed in reverse order, so the stream
    // goes first and does not outlive the bytes it borrows.
    Bytes m_bytes;
    KvAuto<KvStreamRef> m_stream;
};

KvAuto<KvStreamRef> Output() {
    KvAuto<KvStreamRef> stream;
    // gtest's ASSERT macros return without a value, so helpers that return something have to use
    // EXPECT.
    EXPECT_TRUE(KvMemoryOutputStreamCreate(stream.OutRef()));
    return stream;
}

// Takes the finished buffer, copies it into a vector and frees it, since finishing passes
// ownership to the caller. An empty stream yields a null buffer and length 0, which gives an empty
// vector and a harmless free of null.
Bytes Finish(KvStreamRef stream) {
    void *buffer = nullptr;
    size_t length = 0;
    EXPECT_TRUE(KvMemoryOutputStreamFinish(stream, buffer, length));
    Bytes bytes(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + length);
    free(buffer);
    return bytes;
}

size_t Tell(KvStreamRef stream) {
    size_t position = 0;
    EXPECT_TRUE(KvStreamTell(stream, position));
    return position;
}

std::string NativeText(KvStringRef string) {
    // One byte is set aside per unit of the string, which fits text whose characters take one
    // native byte each, such as the "abc" it is used for.
    std::string text(KvStringGetLength(string), '\0');
    KvStringGetNativeChars(string, KvIndexRange{0, 0xFFFFFFFFu}, text.data());
    return text;
}

// The memory output stream's state as the stream layer lays it out.
struct OutputState {
    // CapacityOf casts the stream's extra bytes to this struct, so the order and widths of the
    // fields must follow the real state. A change there would still compile here and simply read
    // the wrong number.
    uint8_t *buffer;
    uint64_t length;
    uint64_t capacity;
};

uint64_t CapacityOf(KvStreamRef stream) {
    return static_cast<OutputState *>(KvStreamGetExtraBytesPtr(stream))->capacity;
}

TEST(MemoryInputStream, ReadsAtTheEnd) {
    Bytes bytes = {1, 2};
    Input stream(bytes);
    uint8_t buffer[2];
    ASSERT_TRUE(KvStreamRead(stream, buffer, 2));
    // With both bytes consumed, a read of zero bytes still succeeds, while a read of one byte
    // fails and leaves the position at 2.
    EXPECT_TRUE(KvStreamRead(stream, buffer, 0));
    EXPECT_FALSE(KvStreamRead(stream, buffer, 1));
    bool finished = false;
    ASSERT_TRUE(KvStreamGetCallbacks(stream)->isFinished(stream, finished));
    EXPECT_TRUE(finished);
    EXPECT_EQ(Tell(stream), 2u);
}

TEST(MemoryInputStream, ShortReadsAndSkipsMoveNothing) {
    Bytes bytes = {1, 2, 3};
    Input stream(bytes);
    uint8_t buffer[4];
    EXPECT_FALSE(KvStreamRead(stream, buffer, 4));
    // Skipping follows the same rule as reading: 4 of 3 bytes is refused whole instead of stopping
    // at the end, yet skipping exactly 3 is allowed and leaves the position at the length.
    EXPECT_FALSE(KvStreamSkip(stream, 4));
    EXPECT_EQ(Tell(stream), 0u);
    EXPECT_TRUE(KvStreamSkip(stream, 3));
    EXPECT_EQ(Tell(stream), 3u);
}

TEST(MemoryInputStream, MarkAndReset) {
    Bytes bytes(10, 7);
    Input stream(bytes);
    ASSERT_TRUE(KvStreamSeek(stream, 5));
    // The mark is accepted although its argument, 1234, is far larger than the 5 bytes left.
    // Reading 3 bytes moves the position from 5 to 8, and the reset brings it back to 5.
    ASSERT_TRUE(KvStreamMark(stream, 1234));
    uint8_t buffer[3];
    ASSERT_TRUE(KvStreamRead(stream, buffer, 3));
    ASSERT_TRUE(KvStreamReset(stream));
    EXPECT_EQ(Tell(stream), 5u);
}

TEST(MemoryInputStream, SeeksPastTheEnd) {
    Bytes bytes(4, 0);
    Input stream(bytes);
    // A position beyond the end is legal. At 14 in a 4-byte stream the bytes available must come
    // out as 0, not as 4 - 14 wrapped round to a huge unsigned number.
    ASSERT_TRUE(KvStreamSeek(stream, 14));
    EXPECT_EQ(Tell(stream), 14u);
    size_t available = 99;
    ASSERT_TRUE(KvStreamGetAvailableForRead(stream, available));
    EXPECT_EQ(available, 0u);
    uint8_t byte;
    EXPECT_FALSE(KvStreamRead(stream, &byte, 1));
    // Some positions are still too large to accept. The refused seek must leave the old position,
    // 14, and a later seek back to 3 makes the last byte readable again.
    EXPECT_FALSE(KvStreamSeek(stream, size_t(1) << 63));
    EXPECT_EQ(Tell(stream), 14u);
    ASSERT_TRUE(KvStreamSeek(stream, 3));
    EXPECT_TRUE(KvStreamRead(stream, &byte, 1));
}

TEST(MemoryInputStream, AbsentCallbacksFailWithoutAnError) {
    Bytes bytes = {1};
    Input stream(bytes);
    EXPECT_TRUE(KvStreamIsReadable(stream));
    EXPECT_TRUE(KvStreamIsMarkable(stream));
    EXPECT_TRUE(KvStreamIsSeekable(stream));
    EXPECT_FALSE(KvStreamIsWritable(stream));
    size_t available = 0;
    // An operation without a callback reports plain false. Callers therefore cannot count on a
    // pending error to explain such a failure.
    EXPECT_FALSE(KvStreamWrite(stream, "x", 1));
    EXPECT_FALSE(KvStreamGetAvailableForWrite(stream, available));
    EXPECT_FALSE(KvErrorIsPending());
}

// A stream over a counter that has tell and seek but no skip.
size_t g_seekPosition = 0;
// These two callbacks share the global because the stream is created with zero extra bytes and so
// has no state of its own.
bool CounterTell(KvStreamRef, size_t &r_position) {
    r_position = g_seekPosition;
    return true;
}
bool CounterSeek(KvStreamRef, size_t position) {
    g_seekPosition = position;
    return true;
}

TEST(Stream, SkipFallsBackOnTellAndSeek) {
    // The tables are declared before the streams that use them, so they are destroyed after them.
    // The stream keeps a pointer to its table, as the next test checks by comparing addresses.
    const KvStreamCallbacks seekable = {NoDestroy, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr,   nullptr, nullptr, CounterTell, CounterSeek};
    const KvStreamCallbacks bare = {NoDestroy, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,   nullptr, nullptr, nullptr, nullptr};
    KvAuto<KvStreamRef> stream;
    ASSERT_TRUE(KvStreamCreate(&seekable, 0, stream.OutRef()));
    g_seekPosition = 40;
    // With no skip callback, the skip is made from a tell and a seek: 40 + 2 = 42. The bare table
    // has neither, so there the skip fails.
    ASSERT_TRUE(KvStreamSkip(stream, 2));
    EXPECT_EQ(g_seekPosition, 42u);

    KvAuto<KvStreamRef> unskippable;
    ASSERT_TRUE(KvStreamCreate(&bare, 0, unskippable.OutRef()));
    EXPECT_FALSE(KvStreamSkip(unskippable, 1));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(Stream, StateBytesStartZeroed) {
    const KvStreamCallbacks bare = {NoDestroy, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,   nullptr, nullptr, nullptr, nullptr};
    KvAuto<KvStreamRef> stream;
    ASSERT_TRUE(KvStreamCreate(&bare, 64, stream.OutRef()));
    EXPECT_EQ(KvStreamGetCallbacks(stream), &bare);
    const uint8_t *state = static_cast<const uint8_t *>(KvStreamGetExtraBytesPtr(stream));
    EXPECT_EQ(Bytes(state, state + 64), Bytes(64, 0));
}

// Streams compare and hash by identity: two empty output streams differ, the hash is that of the
// pointer, and a copy is the same object with one more reference, which the test has to release.
// Asking for a description fails.
TEST(Stream, IsItsOwnValue) {
    auto first = Output();
    auto second = Output();
    EXPECT_EQ(KvValueGetTypeInfo(first), kKvStreamTypeInfo);
    EXPECT_EQ(KvStreamTypeInfo(), kKvStreamTypeInfo);
    EXPECT_TRUE(KvValueIsEqualTo(first, first));
    EXPECT_FALSE(KvValueIsEqualTo(first, second));
    EXPECT_TRUE(KvValueIsUnique(first));
    EXPECT_EQ(KvValueHash(first), KvHashPointer(first.Get()));
    KvStringRef description = nullptr;
    EXPECT_FALSE(KvValueCopyDescription(first, description));
    KvValueRef copy = nullptr;
    ASSERT_TRUE(KvValueCopy(first, copy));
    EXPECT_EQ(copy, first.Get());
    KvValueRelease(copy);
}

TEST(MemoryOutputStream, GrowsInSteps) {
    auto stream = Output();
    ASSERT_TRUE(KvStreamWrite(stream, "x", 1));
    EXPECT_EQ(CapacityOf(stream), 65536u);
    // 1 + 65535 bytes fill the 65536 exactly, so there is no growth yet; the next single byte adds
    // a further 65536.
    ASSERT_TRUE(KvStreamWrite(stream, Bytes(65535, 1).data(), 65535));
    EXPECT_EQ(CapacityOf(stream), 65536u);
    ASSERT_TRUE(KvStreamWrite(stream, "y", 1));
    EXPECT_EQ(CapacityOf(stream), 131072u);

    auto large = Output();
    // The same 65536 bytes written at once into an empty stream give 131072. The capacity thus
    // depends on how the writes were divided, not just on their total.
    ASSERT_TRUE(KvStreamWrite(large, Bytes(65536, 1).data(), 65536));
    EXPECT_EQ(CapacityOf(large), 131072u);
}

TEST(MemoryOutputStream, FinishHandsOverAndEmpties) {
    auto stream = Output();
    ASSERT_TRUE(KvStreamWrite(stream, "abc", 3));
    EXPECT_EQ(Finish(stream), (Bytes{'a', 'b', 'c'}));
    // The odd starting values show that a second finish really writes its outputs: it succeeds
    // with null and 0. The stream stays usable, and "d" is then stored without the earlier "abc".
    void *buffer = reinterpret_cast<void *>(1);
    size_t length = 9;
    EXPECT_TRUE(KvMemoryOutputStreamFinish(stream, buffer, length));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 0u);
    ASSERT_TRUE(KvStreamWrite(stream, "d", 1));
    EXPECT_EQ(Finish(stream), Bytes{'d'});
}

TEST(TypedStream, WritesBigEndian) {
    // Negative integers are written in two's complement, high byte first, so -2 ends in FE after
    // FF bytes. The double is its IEEE 754 bits: 2.5 is 1.25 times 2, giving the leading bytes 40
    // 04.
    const struct {
        const char *name;
        bool (*write)(KvStreamRef);
        Bytes bytes;
    } cases[] = {
        {"int8 -1", [](KvStreamRef s) { return KvStreamWriteInt8(s, -1); }, {0xFF}},
        {"uint16", [](KvStreamRef s) { return KvStreamWriteUInt16(s, 0x1234); }, {0x12, 0x34}},
        {"int16 -2", [](KvStreamRef s) { return KvStreamWriteInt16(s, -2); }, {0xFF, 0xFE}},
        {"int32 -2", [](KvStreamRef s) { return KvStreamWriteInt32(s, -2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint32", [](KvStreamRef s) { return KvStreamWriteUInt32(s, 0x01020304); }, {1, 2, 3, 4}},
        {"int64 -2", [](KvStreamRef s) { return KvStreamWriteInt64(s, -2); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint64", [](KvStreamRef s) { return KvStreamWriteUInt64(s, 0x0102030405060708); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"double 2.5", [](KvStreamRef s) { return KvStreamWriteDouble(s, 2.5); }, {0x40, 0x04, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        auto stream = Output();
        ASSERT_TRUE(c.write(stream)) << c.name;
        EXPECT_EQ(Finish(stream), c.bytes) << c.name;
    }
}

TEST(TypedStream, ReadsBigEndian) {
    // The 23 bytes are laid out in the order of the reads below: 4 for -2, 2 for 0x1234, 1 for
    // -128, 8 for 2.5 and 8 for -3. Changing one read shifts those after it, and the last read
    // must find nothing left.
    Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x80, 0x40, 0x04, 0, 0, 0, 0, 0, 0,
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD};
    Input stream(bytes);
    int32_t int32 = 0;
    uint16_t uint16 = 0;
    int8_t int8 = 0;
    double real = 0;
    int64_t int64 = 0;
    ASSERT_TRUE(KvStreamReadInt32(stream, int32));
    ASSERT_TRUE(KvStreamReadUInt16(stream, uint16));
    ASSERT_TRUE(KvStreamReadInt8(stream, int8));
    ASSERT_TRUE(KvStreamReadDouble(stream, real));
    ASSERT_TRUE(KvStreamReadInt64(stream, int64));
    EXPECT_EQ(int32, -2);
    EXPECT_EQ(uint16, 0x1234);
    EXPECT_EQ(int8, -128);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(int64, -3);
    uint8_t byte = 0;
    EXPECT_FALSE(KvStreamReadUInt8(stream, byte));
}

// A tagged value is one tag byte followed by its payload. Tag 3 carries a four-byte big-endian
// integer, so 0 0 1 0 is 256; tags 4 and 5 carry a four-byte length and then the characters. Tags
// 0, 1 and 2 stand alone. Pointer comparisons show that the empty string, names and constants come
// back as the shared objects.
TEST(StreamValueRead, TaggedValues) {
    {
        Input stream({3, 0, 0, 1, 0});
        KvAutoValue value;
        ASSERT_TRUE(KvStreamReadValue(stream, value.OutRef()));
        ASSERT_EQ(KvValueGetTypeCode(value), kKvValueTypeCodeNumber);
        EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value.Get())), 256);
    }
    {
        Input stream({4, 0, 0, 0, 0});
        KvAutoValue value;
        ASSERT_TRUE(KvStreamReadValue(stream, value.OutRef()));
        EXPECT_EQ(value.Get(), static_cast<KvValueRef>(kKvEmptyString));
    }
    {
        Input stream({5, 0, 0, 0, 2, 'h', 'i'});
        KvAutoValue value;
        ASSERT_TRUE(KvStreamReadValue(stream, value.OutRef()));
        EXPECT_EQ(value.Get(), static_cast<KvValueRef>(KvNAME("hi")));
    }
    const struct {
        uint8_t tag;
        KvValueRef constant;
    } constants[] = {{0, kKvNull}, {1, kKvTrue}, {2, kKvFalse}};
    for (const auto &c : constants) {
        Input stream({c.tag});
        KvAutoValue value;
        ASSERT_TRUE(KvStreamReadValue(stream, value.OutRef()));
        EXPECT_EQ(value.Get(), c.constant);
    }
    // Four zero bytes follow the tag so that the failure comes from the unknown tag and not from
    // short input.
    for (uint8_t tag : {7, 100, 255}) {
        Input stream({tag, 0, 0, 0, 0});
        KvAutoValue value;
        EXPECT_FALSE(KvStreamReadValue(stream, value.OutRef())) << int(tag);
        EXPECT_FALSE(KvErrorIsPending());
    }
}

TEST(StreamValueRead, BooleansNumbersAndStrings) {
    // Without a value tag the formats differ. A boolean is one byte, and 9 counts as true. A
    // number starts with its own kind byte, 0 before a four-byte integer and 1 before an
    // eight-byte double, which a value under tag 3 does not have. The string is a four-byte
    // length, 3, and its characters.
    Input stream({0, 9, 0, 0, 0, 0, 7, 1, 0x40, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'});
    KvBooleanRef falseValue = nullptr, trueValue = nullptr;
    ASSERT_TRUE(KvStreamReadBoolean(stream, falseValue));
    ASSERT_TRUE(KvStreamReadBoolean(stream, trueValue));
    EXPECT_EQ(falseValue, kKvFalse);
    EXPECT_EQ(trueValue, kKvTrue);
    KvValueRelease(falseValue);
    KvValueRelease(trueValue);

    KvAuto<KvNumberRef> integer, real;
    ASSERT_TRUE(KvStreamReadNumber(stream, integer.OutRef()));
    ASSERT_TRUE(KvStreamReadNumber(stream, real.OutRef()));
    EXPECT_TRUE(KvNumberIsInteger(integer));
    EXPECT_EQ(KvNumberFetchAsInteger(integer), 7);
    EXPECT_FALSE(KvNumberIsInteger(real));
    EXPECT_EQ(KvNumberFetchAsReal(real), 2.5);

    KvAutoString string;
    ASSERT_TRUE(KvStreamReadString(stream, string.OutRef()));
    EXPECT_EQ(NativeText(string), "abc");
}

TEST(StreamValueRead, Arrays) {
    {
        Input stream({0, 0, 0, 0});
        KvAuto<KvArrayRef> array;
        ASSERT_TRUE(KvStreamReadArray(stream, array.OutRef()));
        EXPECT_EQ(array.Get(), kKvEmptyArray);
    }
    // Keys "k" and "K" are different entries under case-sensitive matching.
    Input stream({0, 0, 0, 2, 0, 0, 0, 1, 'k', 1, 0, 0, 0, 1, 'K', 3, 0, 0, 0, 5});
    // After the count of 2, an entry is a key length, the key's characters and a tagged value: "k"
    // with tag 1 for true, then "K" with tag 3 and the integer 5.
    KvAuto<KvArrayRef> array;
    ASSERT_TRUE(KvStreamReadArray(stream, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 2u);
    EXPECT_FALSE(KvArrayIsMutable(array));
    KvValueRef value = nullptr;
    ASSERT_TRUE(KvArrayFetchValue(array, true, KvNAME("k"), value));
    EXPECT_EQ(value, static_cast<KvValueRef>(kKvTrue));
    ASSERT_TRUE(KvArrayFetchValue(array, true, KvNAME("K"), value));
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)), 5);
}

TEST(StreamValueRead, SetsTakeTheirWordsAsTheyLie) {
    uint32_t word = 0;
    uint8_t *raw = reinterpret_cast<uint8_t *>(&word);
    raw[0] = 0x05; // indices 0 and 2 on a little-endian host
    // The count of words is big-endian, but the word itself is taken in host order. 0x05 is binary
    // 101, so bits 0 and 2 are set when the first byte is the lowest.
    Input stream({0, 0, 0, 1, raw[0], raw[1], raw[2], raw[3]});
    KvAuto<KvSetRef> set;
    ASSERT_TRUE(KvStreamReadSet(stream, set.OutRef()));
    EXPECT_TRUE(KvSetContainsIndex(set, 0));
    EXPECT_FALSE(KvSetContainsIndex(set, 1));
    EXPECT_TRUE(KvSetContainsIndex(set, 2));

    Input empty({0, 0, 0, 0});
    KvAuto<KvSetRef> none;
    ASSERT_TRUE(KvStreamReadSet(empty, none.OutRef()));
    EXPECT_TRUE(KvSetIsEmpty(none));
}


// Counts far beyond the input fail as short reads, with no error and without
// setting aside memory for them, whether or not the stream can tell its size.
TEST(StreamValueRead, HostileCountsFailCleanly) {
    // The counts exceed the data both hugely and by a little. 0xFFFFFFFF four-byte set words would
    // need more bytes than 32 bits can express, while the short string lacks one character and the
    // partial set has 2 of the 4 bytes of its word.
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"string", {4, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}},
        {"name", {5, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}},
        {"set", {6, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}},
        {"short string", {4, 0, 0, 0, 3, 'a', 'b'}},
        {"set of a partial word", {6, 0, 0, 0, 1, 1, 2}},
    };
    for (const auto &c : cases) {
        for (bool blind : {false, true}) {
            Input stream(c.bytes, blind);
            KvAutoValue value;
            EXPECT_FALSE(KvStreamReadValue(stream, value.OutRef())) << c.name << (blind ? " blind" : "");
            EXPECT_FALSE(KvErrorIsPending()) << c.name;
        }
    }
    for (bool blind : {false, true}) {
        // The first entry, "k" with a null value, is complete. The read fails at the second of the
        // claimed 0xFFFFFFFF entries, so a partly built array has to be given up.
        Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'k', 0};
        Input stream(bytes, blind);
        KvAuto<KvArrayRef> array;
        EXPECT_FALSE(KvStreamReadArray(stream, array.OutRef()));
        EXPECT_FALSE(KvErrorIsPending());
    }
}

TEST(StreamValueRead, FailedArrayReadsReleaseWhatTheyBuilt) {
    // The second entry's value has an unknown tag.
    Input stream({0, 0, 0, 2, 0, 0, 0, 1, 'a', 4, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 'b', 9});
    // The first entry, "a" with the string "x", reads well, so the failure on tag 9 comes when
    // there is already something to release. The output must stay null instead of exposing the
    // half-filled array.
    KvAuto<KvArrayRef> array;
    EXPECT_FALSE(KvStreamReadArray(stream, array.OutRef()));
    EXPECT_EQ(array.Get(), nullptr);
}

} // namespace
