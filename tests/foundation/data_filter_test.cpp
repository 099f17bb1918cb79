// Base64, gzip and URL filters: exact bytes, and malformed input failing
// without an error of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the Base64, gzip and URL filters over tables of inputs and compares the results with exact
// expected bytes or characters. Small helpers carry data between standard containers and the
// library's data and string objects, and others wrap a filter call and expect it to succeed.
// Decompress is the exception: it passes a refusal back, so that malformed members can be tested.
// The gzip tests compress a sample first and then alter the resulting bytes by position, relying
// on a ten-byte header and an eight-byte trailer.
KvAuto<KvDataRef> Data(const Bytes &bytes) {
    KvAuto<KvDataRef> data;
    EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
    return data;
}

Bytes BytesOf(KvDataRef data) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    return Bytes(bytes, bytes + KvDataGetLength(data));
}

KvAutoString String(const std::u16string &units) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithChars(units.data(), uint32_t(units.size()), string.OutRef()));
    return string;
}

std::u16string Units(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    // The range runs far past the end to ask for the whole string. The buffer holds just the
    // string's length, so the call has to stop there.
    KvStringGetChars(string, KvIndexRange{0, 0xFFFFFFFFu}, units.data());
    return units;
}

// Widens byte by byte, which is right only for ASCII.
std::u16string Widen(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string Base64(const Bytes &bytes) {
    KvAutoString text;
    EXPECT_TRUE(KvDataFilterBase64Encode(Data(bytes), text.OutRef()));
    return Units(text);
}

Bytes FromBase64(const std::u16string &text) {
    KvAuto<KvDataRef> data;
    EXPECT_TRUE(KvDataFilterBase64Decode(String(text), data.OutRef()));
    return BytesOf(data);
}

Bytes Compress(const Bytes &bytes) {
    KvAuto<KvDataRef> data;
    EXPECT_TRUE(KvDataFilterGzipCompress(Data(bytes), data.OutRef()));
    return BytesOf(data);
}

// Decompresses; false (and no error) when the filter refuses.
bool Decompress(const Bytes &member, Bytes &r_bytes) {
    KvAuto<KvDataRef> data;
    bool done = KvDataFilterGzipDecompress(Data(member), data.OutRef());
    // Checked on success and on refusal alike: a filter that refuses reports it through its result
    // alone.
    EXPECT_FALSE(KvErrorIsPending());
    // On refusal r_bytes keeps what it held before.
    if (done)
        r_bytes = BytesOf(data);
    return done;
}

Bytes Text(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// Fills the buffer from a generator with a fixed seed, so each run sees the same bytes. Only the
// letters a to g occur, which leaves the data easy to compress. The unsigned state wraps on
// overflow, as intended for such a generator.
Bytes Sample(size_t length) {
    Bytes bytes(length);
    uint32_t state = 12345;
    for (auto &byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = uint8_t((state >> 16) % 7 + 'a');
    }
    return bytes;
}

TEST(Base64, Encodes) {
    // 54 input bytes make 72 characters, a full line, and a newline follows each full line even
    // when nothing comes after it. The 55th byte then starts a new line as "AA==".
    const struct {
        Bytes input;
        std::string output;
    } cases[] = {
        {{}, ""},
        {Text("abc"), "YWJj"},
        {Text("ab"), "YWI="},
        {Text("a"), "YQ=="},
        {{0xFB, 0xFF}, "+/8="},
        {Bytes(54, 0), std::string(72, 'A') + "\n"},
        {Bytes(55, 0), std::string(72, 'A') + "\nAA=="},
        {Bytes(108, 0), std::string(72, 'A') + "\n" + std::string(72, 'A') + "\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Base64(c.input), Widen(c.output)) << c.output;
}

TEST(Base64, Decodes) {
    // Spaces and newlines are skipped, while padding or a null character ends the decoding, so
    // "YQ==YWJj" yields just "a". Missing padding is accepted, but a lone "Y" carries only 6 bits
    // and gives no byte. The explicit length of 9 keeps the characters after the null in the
    // input.
    const struct {
        std::u16string input;
        Bytes output;
    } cases[] = {
        {u"", {}},
        {u"YW Jj", Text("abc")},
        {u"YWI", Text("ab")},
        {u"YQ==YWJj", Text("a")},
        {u"YWJj\nYWJj", Text("abcabc")},
        {u"Y", {}},
        {u"YW\u4E00Jj", Text("abc")}, // no native form: its "?" is skipped
        {std::u16string(u"YWJj\0YWJj", 9), Text("abc")},
        {u"+/8=", {0xFB, 0xFF}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FromBase64(c.input), c.output);
}

TEST(Base64, RoundTrips) {
    // 300 bytes are five full lines of 54 and 30 bytes more, so decoding has to pass over line
    // breaks. As 7 is odd, the first 256 products cover every byte value.
    Bytes bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    EXPECT_EQ(FromBase64(Base64(bytes)), bytes);
}

TEST(Gzip, EmptyDataMakesTheFixedMember) {
    Bytes member = Compress({});
    // Ten header bytes, an empty deflate stream of two bytes (03 00), then a zero checksum and a
    // zero length: 20 bytes in all.
    EXPECT_EQ(member, (Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    KvAuto<KvDataRef> data;
    ASSERT_TRUE(KvDataFilterGzipDecompress(Data(member), data.OutRef()));
    // Compares pointers: empty output must be the shared empty data object, not a new one of
    // length zero.
    EXPECT_EQ(data.Get(), kKvEmptyData);
}

TEST(Gzip, TrailerHoldsCrcAndLength) {
    Bytes input = Sample(5000);
    Bytes member = Compress(input);
    // 18 is the header plus the trailer, so a longer member has a stream in between, and the
    // slices below stay in range.
    ASSERT_GT(member.size(), 18u);
    EXPECT_EQ(Bytes(member.begin(), member.begin() + 10), (Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03}));
    // Computed with zlib directly, so the trailer is checked against a value that does not come
    // from the filter.
    uint32_t crc = uint32_t(::crc32(0, input.data(), uInt(input.size())));
    size_t end = member.size();
    // Both trailer fields are stored low byte first: 5000 is 0x1388, hence 88 13 00 00.
    EXPECT_EQ(Bytes(member.begin() + end - 8, member.end()),
              (Bytes{uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24), 0x88, 0x13, 0, 0}));
    Bytes output;
    ASSERT_TRUE(Decompress(member, output));
    EXPECT_EQ(output, input);
}

TEST(Gzip, Detection) {
    Bytes member = Compress(Text("hello"));
    // Detection needs ten bytes and looks at the header alone: the last case sets flags 2, 4, 8
    // and 16 (0x1E) with no fields behind them and still counts as gzip. Flag 0x20 is reserved and
    // turns it down.
    const struct {
        const char *name;
        Bytes bytes;
        bool detected;
    } cases[] = {
        {"member", member, true},
        {"nine bytes", {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0}, false},
        {"reserved flag", {0x1F, 0x8B, 0x08, 0x20, 0, 0, 0, 0, 0, 3}, false},
        {"other method", {0x1F, 0x8B, 0x07, 0, 0, 0, 0, 0, 0, 3}, false},
        {"all known flags", {0x1F, 0x8B, 0x08, 0x1E, 0, 0, 0, 0, 0, 3}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvDataFilterGzipIsCompressed(Data(c.bytes)), c.detected) << c.name;
}

// Re-frames a member's deflate stream behind a header with optional fields.
Bytes WithHeaderFields(const Bytes &member, uint8_t flags, const Bytes &fields) {
    Bytes framed = {0x1F, 0x8B, 0x08, flags, 0, 0, 0, 0, 0, 3};
    framed.insert(framed.end(), fields.begin(), fields.end());
    // Compress writes no optional fields, so the stream starts at byte 10. The trailer comes along
    // unchanged, as it covers the data and not the header.
    framed.insert(framed.end(), member.begin() + 10, member.end());
    return framed;
}

TEST(Gzip, SkipsOptionalHeaderFields) {
    Bytes input = Text("optional fields");
    Bytes member = Compress(input);
    // The fields must follow in the order extra, name, comment, header checksum, whatever the
    // order of the flag bits. In "all", the bytes 1, 0 give an extra field of one byte, 'x', then
    // come "n" and "c" with their terminators and two checksum bytes.
    const struct {
        const char *name;
        uint8_t flags;
        Bytes fields;
    } cases[] = {
        {"extra of 4", 4, {4, 0, 'x', 'x', 'x', 'x'}},
        {"name", 8, {'f', '.', 't', 0}},
        {"comment", 16, {'h', 'i', 0}},
        {"header crc", 2, {0xAB, 0xCD}},
        {"all", 4 | 8 | 16 | 2, {1, 0, 'x', 'n', 0, 'c', 0, 0xAB, 0xCD}},
    };
    for (const auto &c : cases) {
        Bytes output;
        ASSERT_TRUE(Decompress(WithHeaderFields(member, c.flags, c.fields), output)) << c.name;
        EXPECT_EQ(output, input) << c.name;
    }
}

// Corrupt or truncated members fail instead of passing zero-filled data as a
// success; a lying length field sets no memory aside.
TEST(Gzip, RejectsMalformedMembers) {
    Bytes input = Sample(2000);
    Bytes member = Compress(input);
    size_t end = member.size();

    // Works on a copy, so every case starts from the intact member and differs from it in one
    // place.
    auto withByte = [&](size_t at, uint8_t value) {
        Bytes changed = member;
        changed[at] = value;
        return changed;
    };
    // Rewrites the last four bytes low byte first. A size of 2001 is 0x7D1 and is stored as D1 07
    // 00 00.
    auto withSize = [&](uint32_t size) {
        Bytes changed = member;
        for (int i = 0; i < 4; ++i)
            changed[end - 4 + i] = uint8_t(size >> (8 * i));
        return changed;
    };
    // Keeps the first half and puts the genuine trailer back behind it, so the checksum and length
    // fields are those of the full data and only the stream is cut short.
    Bytes truncated(member.begin(), member.begin() + long(end / 2));
    truncated.insert(truncated.end(), member.end() - 8, member.end());
    Bytes emptyMember = Compress({});

    // Flipping a bit of the checksum guarantees a different value. 0xFF at byte 10 sets the first
    // block's type to 3, which deflate reserves. The extra field claims 65535 bytes where 8
    // remain, and the unterminated name runs to the end of the input. 17 bytes is one less than
    // header and trailer need together.
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"bad crc", withByte(end - 8, uint8_t(member[end - 8] ^ 1))},
        {"stated size too large", withSize(uint32_t(input.size() + 1))},
        {"stated size too small", withSize(uint32_t(input.size() - 1))},
        {"stated size zero", withSize(0)},
        {"stated size huge", withSize(0xFFFFFFFF)},
        {"truncated stream", truncated},
        {"corrupt stream", withByte(10, 0xFF)},
        {"empty member with a crc", [&] {
             Bytes changed = emptyMember;
             // Byte 12 is the first checksum byte, after ten of header and two of stream. Empty
             // data has checksum 0, so 1 cannot match.
             changed[12] = 1;
             return changed;
         }()},
        {"no trailer", Bytes(member.begin(), member.begin() + 17)},
        {"extra past the end", {0x1F, 0x8B, 0x08, 4, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"name without end", {0x1F, 0x8B, 0x08, 8, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        {"not gzip", Text("plain text, long enough")},
        {"ten bytes", {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3}},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that no case sees the output of an earlier one.
        Bytes output;
        EXPECT_FALSE(Decompress(c.bytes, output)) << c.name;
    }
}

std::u16string UrlEncode(const std::u16string &text) {
    KvAutoString encoded;
    EXPECT_TRUE(KvDataFilterUrlEncode(String(text), encoded.OutRef()));
    return Units(encoded);
}

std::u16string UrlDecode(const std::u16string &text) {
    KvAutoString decoded;
    EXPECT_TRUE(KvDataFilterUrlDecode(String(text), decoded.OutRef()));
    return Units(decoded);
}

TEST(UrlFilter, Encodes) {
    // Letters, digits and * - . _ stay as they are, a space becomes a plus, and the rest is
    // escaped byte by byte as UTF-8. A newline is written as a carriage return and line feed pair,
    // while a lone carriage return stays single. The last input is a surrogate pair, which must be
    // joined into one character before it gives its four bytes.
    const struct {
        std::u16string input;
        std::u16string output;
    } cases[] = {
        {u"", u""},
        {u"a b~", u"a+b%7E"},
        {u"\n", u"%0D%0A"},
        {u"\r", u"%0D"},
        {u"AZaz09*-._", u"AZaz09*-._"},
        {u"\u00E9", u"%C3%A9"},
        {u"a/b?c=d&e", u"a%2Fb%3Fc%3Dd%26e"},
        {u"\U0001F600", u"%F0%9F%98%80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlEncode(c.input), c.output);
}

TEST(UrlFilter, Decodes) {
    // Line endings come out as one newline, whether they arrive escaped or plain. Hex digits may
    // be in either case. A missing or invalid digit counts as zero: "%4" is 0x40, an at sign,
    // "%G1" is 1, and a percent sign at the very end gives a null character, hence the explicit
    // length of 4.
    const struct {
        std::u16string input;
        std::u16string output;
    } cases[] = {
        {u"", u""},
        {u"%0D%0A", u"\n"},
        {u"%41", u"A"},
        {u"a+b", u"a b"},
        {u"%c3%a9", u"\u00E9"},
        {u"a\r\nb", u"a\nb"},
        {u"a\rb", u"a\nb"},
        {u"%4", u"@"},
        {u"%G1", u"\x01"},
        {u"100%", std::u16string(u"100\0", 4)},
        {u"%7E%20", u"~ "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UrlDecode(c.input), c.output);
}

TEST(UrlFilter, RoundTripsText) {
    // Mixes what the encoder changes: a newline that travels as two escaped characters and returns
    // as one, spaces, a literal percent sign and letters of two UTF-8 bytes.
    std::u16string text = u"line one\nline two: \u00E9t\u00E9 & 100% ~";
    EXPECT_EQ(UrlDecode(UrlEncode(text)), text);
}

} // namespace
