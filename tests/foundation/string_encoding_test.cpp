// Text encodings: decoding bytes into strings and encoding them back, the
// refused codes, the buffer conversions and the normalised copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_encoding.h"
#include "tests/support/text_test_support.h"

using namespace text_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks with EXPECT, so a failed decode is reported with its encoding number and the calling test
// goes on.
Str Decode(const Bytes &bytes, KvTextEncoding encoding) {
    Str string;
    EXPECT_TRUE(KvStringCreateWithBytes(bytes.data(), uint32_t(bytes.size()), encoding, false, string.OutRef()))
        << "encoding " << encoding;
    return string;
}

// The conversion hands over a buffer that the caller owns, so the bytes are copied out before it
// is freed.
Bytes Encode(KvStringRef string, KvTextEncoding encoding) {
    uint8_t *bytes = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(KvStringConvertToBytes(string, encoding, false, bytes, count)) << "encoding " << encoding;
    Bytes result(bytes, bytes + count);
    KvMemoryDeallocate(bytes);
    return result;
}

// The length is looked at before the encoding: code 11 is refused for real input in
// RefusedCodesFailWithoutPendingError, but succeeds here with no bytes. The result is compared by
// pointer, so it must be the shared constant and not just some string of length zero.
TEST(StringEncoding, ZeroBytesGiveTheEmptyStringInEveryEncoding) {
    for (KvTextEncoding encoding : std::vector<KvTextEncoding>{0, 3, 4, 9, 11, 200}) {
        Str string;
        ASSERT_TRUE(KvStringCreateWithBytes(nullptr, 0, encoding, false, string.OutRef()));
        EXPECT_EQ(string.Get(), kKvEmptyString);
    }
}

// The expected text is a std::u16string and not a pointer, because one row contains U+0000 and
// needs an explicit length.
struct DecodeCase {
    Bytes bytes;
    KvTextEncoding encoding;
    std::u16string expected;
    bool native;
};

TEST(StringEncoding, DecodeTable) {
    // Malformed UTF-8 is dropped without failing the call: a stray 0xFF or continuation byte
    // vanishes, and a cut-off E2 82 is skipped while the 0x61 after it is kept. A surrogate
    // written as ED A0 80 is let through as a lone 0xD800. Leftover bytes that do not fill a unit
    // are ignored, such as the fifth byte in UTF-16 or the ninth in UTF-32. The ASCII code reads
    // 0x80 just as Mac Roman does.
    const DecodeCase cases[] = {
        {{0x61, 0xC3, 0xA9}, kKvTextEncodingUTF8, u"a\u00E9", true},
        {{0x61, 0xFF, 0x62}, kKvTextEncodingUTF8, u"ab", true},
        {{0xF0, 0x9F, 0x98, 0x80}, kKvTextEncodingUTF8, u"\U0001F600", false},
        {{0x61, 0xC3}, kKvTextEncodingUTF8, u"a", true},
        {{0xE2, 0x82, 0x61}, kKvTextEncodingUTF8, u"a", true},
        {{0x80, 0xBF, 0x41}, kKvTextEncodingUTF8, u"A", true},
        {{0xED, 0xA0, 0x80}, kKvTextEncodingUTF8, u"\xD800", false},
        {{0xCE, 0xB1}, kKvTextEncodingUTF8, u"\u03B1", false},
        // Plain ASCII, and a lead byte after whole words of it or in them.
        {{0x00, 0x7F}, kKvTextEncodingUTF8, std::u16string(u"\0\x7F", 2), true},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}, kKvTextEncodingUTF8, u"abcdefghij", true},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xC3, 0xA9}, kKvTextEncodingUTF8, u"abcdefgh\u00E9", true},
        {{'a', 'b', 'c', 0xCE, 0xB1, 'f', 'g', 'h', 'i'}, kKvTextEncodingUTF8, u"abc\u03B1fghi", false},
        {{0x00, 0x41}, kKvTextEncodingUTF16BE, u"A", true},
        {{0x41, 0x00, 0xB1, 0x03, 0x7A}, kKvTextEncodingUTF16LE, u"A\u03B1", false},
        {{0x00, 0xD8}, kKvTextEncodingUTF16LE, u"\xD800", false},
        {{0x00, 0xF6, 0x01, 0x00}, kKvTextEncodingUTF32LE, u"\U0001F600", false},
        {{0x00, 0x01, 0xF6, 0x00, 0x00, 0x00, 0x00, 0x41, 0x01}, kKvTextEncodingUTF32BE, u"\U0001F600A", false},
        {{0x41, 0x00, 0x00, 0x00}, kKvTextEncodingUTF32, u"A", true},
        {{0x61, 0x80}, kKvTextEncodingASCII, u"a\u00C4", true},
        {{0x61, 0x80}, kKvTextEncodingMacRoman, u"a\u00C4", true},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(Show(c.expected));
        Str string = Decode(c.bytes, c.encoding);
        EXPECT_EQ(Text(string), c.expected);
        // The storage form follows from the decoded characters and not from the encoding: U+00E9
        // from UTF-8 ends up native, alpha does not.
        EXPECT_EQ(KvStringIsNative(string), c.native);
    }
}

TEST(StringEncoding, EncodeTable) {
    // Characters the target lacks become '?', one per code unit, so U+1F600 gives two in Mac
    // Roman. The ASCII code is strict when encoding: U+00E9 becomes '?', although decoding accepts
    // high bytes. Lone surrogates pass into UTF-8 and UTF-32 as they are, including a high one at
    // the very end of the text.
    const struct {
        std::u16string text;
        KvTextEncoding encoding;
        Bytes expected;
    } cases[] = {
        {u"A", kKvTextEncodingUTF16BE, {0x00, 0x41}},
        {u"A", kKvTextEncodingUTF16LE, {0x41, 0x00}},
        {u"\U0001F600", kKvTextEncodingUTF32LE, {0x00, 0xF6, 0x01, 0x00}},
        {u"\U0001F600", kKvTextEncodingUTF32BE, {0x00, 0x01, 0xF6, 0x00}},
        {u"\U0001F600", kKvTextEncodingUTF8, {0xF0, 0x9F, 0x98, 0x80}},
        {u"a\xDC00", kKvTextEncodingUTF8, {0x61, 0xED, 0xB0, 0x80}},
        {u"\u00E9", kKvTextEncodingUTF8, {0xC3, 0xA9}},
        {u"\u00E9x", kKvTextEncodingASCII, {'?', 'x'}},
        {u"\u00E9\u03B1", kKvTextEncodingMacRoman, {0x8E, '?'}},
        {u"\U0001F600", kKvTextEncodingMacRoman, {'?', '?'}},
        {u"a\xDC00", kKvTextEncodingUTF32LE, {0x61, 0, 0, 0, 0x00, 0xDC, 0, 0}},
        {u"a\xD800", kKvTextEncodingUTF32LE, {0x61, 0, 0, 0, 0x00, 0xD8, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Show(c.text));
        EXPECT_EQ(Encode(Chars(c.text), c.encoding), c.expected);
    }
}

// The sample mixes code points of one, two, three and four UTF-8 bytes and ends with U+10FFFF, the
// highest there is. The codes that name no byte order must read back the order they write.
TEST(StringEncoding, UnicodeRoundTripsInBothByteOrders) {
    const std::u16string text = u"a\u00E9\u03B1\U0001F600\u4E2D\U0010FFFF";
    for (KvTextEncoding encoding : std::vector<KvTextEncoding>{kKvTextEncodingUTF8, kKvTextEncodingUTF16LE, kKvTextEncodingUTF16BE,
                                    kKvTextEncodingUTF16, kKvTextEncodingUTF32LE, kKvTextEncodingUTF32BE,
                                    kKvTextEncodingUTF32}) {
        SCOPED_TRACE(encoding);
        Bytes bytes = Encode(Chars(text), encoding);
        EXPECT_EQ(Text(Decode(bytes, encoding)), text);
    }
}

// A high surrogate followed by an ordinary character makes UTF-32 conversion fail, unlike one that
// ends the text, which the encode table accepts. No error is raised, so callers must check the
// result. The literal is split to keep 'b' out of the hex escape.
TEST(StringEncoding, HighSurrogateWithoutLowFailsUtf32WithoutError) {
    Str text = Chars(u"a\xD800" u"b");
    uint8_t *bytes = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(KvStringConvertToBytes(text, kKvTextEncodingUTF32BE, false, bytes, count));
    EXPECT_FALSE(KvErrorIsPending());
    uint32_t *codepoints = nullptr;
    EXPECT_FALSE(KvStringConvertToUTF32(text, codepoints, count));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(StringEncoding, RefusedCodesFailWithoutPendingError) {
    Str text = Native("abc");
    const Bytes bytes = {0x61};
    // Windows-1252 is refused here because the Mac player is in effect; the next test decodes with
    // it under the Windows player. Creating a string, converting to bytes and encoding to data
    // must all agree with KvTextEncodingIsSupported.
    for (KvTextEncoding encoding : std::vector<KvTextEncoding>{kKvTextEncodingWindows1252, kKvTextEncodingISO8859_1, 11, 0xFFFFFFFF}) {
        SCOPED_TRACE(encoding);
        EXPECT_FALSE(KvTextEncodingIsSupported(encoding));
        Str decoded;
        EXPECT_FALSE(KvStringCreateWithBytes(bytes.data(), 1, encoding, false, decoded.OutRef()));
        uint8_t *out = nullptr;
        uint32_t count = 0;
        EXPECT_FALSE(KvStringConvertToBytes(text, encoding, false, out, count));
        KvDataRef data = nullptr;
        EXPECT_FALSE(KvStringEncode(text, encoding, false, data));
        EXPECT_FALSE(KvErrorIsPending());
    }
}

TEST(StringEncoding, WindowsRefusesMacRomanAndUsesWindows1252) {
    PlayerScope windows(kKvPlatformRecordWin);
    EXPECT_EQ(KvTextEncodingGetNative(), kKvTextEncodingWindows1252);
    Str decoded;
    const Bytes bytes = {0x80, 0x41};
    EXPECT_FALSE(KvStringCreateWithBytes(bytes.data(), 2, kKvTextEncodingMacRoman, false, decoded.OutRef()));
    EXPECT_FALSE(KvErrorIsPending());
    // Byte 0x80 is the euro sign in Windows-1252 but A diaeresis in Mac Roman, so it shows which
    // table was used, in both directions.
    Str euro = Decode(bytes, kKvTextEncodingWindows1252);
    EXPECT_EQ(Text(euro), u"\u20ACA");
    EXPECT_EQ(Encode(euro, kKvTextEncodingWindows1252), bytes);
    uint32_t *codepoints = nullptr;
    uint32_t count = 0;
    // The same byte held in a native string has to go through the player's table as well: it
    // widens to 0x20AC and not to 0x80.
    ASSERT_TRUE(KvStringConvertToUTF32(Native("\x80"), codepoints, count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(codepoints[0], 0x20ACu);
    KvMemoryDeallocate(codepoints);
}

TEST(StringEncoding, DataAndReleaseForms) {
    KvDataRef data = nullptr;
    ASSERT_TRUE(KvStringEncode(Chars(u"\u03B1b"), kKvTextEncodingUTF16BE, false, data));
    // Two units of two bytes each; a byte order mark would have made it 6.
    EXPECT_EQ(KvDataGetLength(data), 4u);
    Str decoded;
    // The data object is given up to this call, so the test does not release it afterwards.
    ASSERT_TRUE(KvStringDecodeAndRelease(data, kKvTextEncodingUTF16BE, false, decoded.OutRef()));
    EXPECT_EQ(Text(decoded), u"\u03B1b");

    uint8_t *buffer = nullptr;
    // The buffer comes from KvMemoryAllocate because the call below takes it over and the test
    // never frees it. It has no terminator: the count of 3 is all that bounds it.
    ASSERT_TRUE(KvMemoryAllocate(3, reinterpret_cast<void **>(&buffer)));
    memcpy(buffer, "xyz", 3);
    Str adopted;
    ASSERT_TRUE(KvStringCreateWithBytesAndRelease(buffer, 3, kKvTextEncodingASCII, false, adopted.OutRef()));
    EXPECT_EQ(Text(adopted), u"xyz");

    // Each byte becomes the code unit of the same value, with no encoding table in between: 0xE9
    // gives U+00E9, where Mac Roman would give E grave. The result stays in Unicode storage
    // although its characters are in the native set. The data is only read, so it is released
    // here.
    KvDataRef bytes = nullptr;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("\x41\xE9"), 2, bytes));
    Str widened;
    ASSERT_TRUE(KvStringCreateFromDataBytes(bytes, widened.OutRef()));
    EXPECT_EQ(Text(widened), u"A\u00E9");
    EXPECT_FALSE(KvStringIsNative(widened));
    KvValueRelease(bytes);
}

TEST(StringEncoding, BufferConversions) {
    Str text = Chars(u"a\u00E9\u03B1");
    KvNativeChar *native = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(KvStringConvertToNative(text, native, count));
    // Reads one byte past the count to prove that a terminator follows the text and is not
    // counted.
    EXPECT_EQ(std::string(native, count + 1), std::string("a\x8E?\0", 4));
    KvMemoryDeallocate(native);
    ASSERT_TRUE(KvStringConvertToAscii(text, native, count));
    // Plain ASCII has no U+00E9, so it turns into '?' here, while the native conversion above
    // keeps it as 0x8E.
    EXPECT_EQ(std::string(native, count), "a??");
    KvMemoryDeallocate(native);

    KvUnichar *wide = nullptr;
    // No count is returned, so the terminator is the only mark of the end. The buffer then passes
    // to KvStringCreateWithWStringAndRelease and must not be freed here.
    ASSERT_TRUE(KvStringConvertToWString(text, wide));
    EXPECT_EQ(std::u16string(wide), u"a\u00E9\u03B1");
    Str back;
    ASSERT_TRUE(KvStringCreateWithWStringAndRelease(wide, back.OutRef()));
    EXPECT_EQ(Text(back), u"a\u00E9\u03B1");

    char *utf8 = nullptr;
    ASSERT_TRUE(KvStringConvertToUTF8(text, utf8, count));
    EXPECT_EQ(std::string(utf8, count + 1), std::string("a\xC3\xA9\xCE\xB1\0", 6));
    KvMemoryDeallocate(utf8);

    // The first byte is the length. The 'd' lies beyond it and must not be read into the string.
    const uint8_t pascal[] = {3, 'a', 'b', 'c', 'd'};
    Str fromPascal;
    ASSERT_TRUE(KvStringCreateWithPascalString(pascal, fromPascal.OutRef()));
    EXPECT_EQ(Text(fromPascal), u"abc");
}

// Decomposing works on a native source although U+0301 is not a native character, and composing
// the result gives a string that is native again. The ligature U+FB01 is split by both
// compatibility forms, even the composing one.
TEST(StringEncoding, NormalisedCopies) {
    Str accented = Chars(u"\u00E9");
    ASSERT_TRUE(KvStringIsNative(accented));
    Str decomposed;
    ASSERT_TRUE(KvStringNormalizedCopyNFD(accented, decomposed.OutRef()));
    EXPECT_EQ(Text(decomposed), u"e\u0301");
    Str composed;
    ASSERT_TRUE(KvStringNormalizedCopyNFC(decomposed, composed.OutRef()));
    EXPECT_TRUE(KvStringIsNative(composed));
    EXPECT_EQ(Text(composed), u"\u00E9");

    Str ligature;
    ASSERT_TRUE(KvStringNormalizedCopyNFKD(Chars(u"\uFB01"), ligature.OutRef()));
    EXPECT_EQ(Text(ligature), u"fi");
    ASSERT_TRUE(KvStringNormalizedCopyNFKC(Chars(u"\uFB01"), ligature.OutRef()));
    EXPECT_EQ(Text(ligature), u"fi");

    char *cstring = nullptr;
    // The text is composed before it is encoded: e + U+0301 becomes U+00E9, which Mac Roman holds
    // as 0x8E. Without that step the accent alone would have no native byte.
    ASSERT_TRUE(KvStringNormalizeAndConvertToCString(Unicode(u"e\u0301x"), cstring));
    EXPECT_STREQ(cstring, "\x8Ex");
    KvMemoryDeallocate(cstring);
}

} // namespace
