/*
 * Checks the low-level text helpers from C strings up to whole encodings: building, comparing,
 * searching and splitting C strings, the tokenizer, counted character spans, conversion between
 * UTF-8, UTF-16 and single-byte sets, charset lookups, and URL and Base64 coding. Most calls hand
 * their result back through an out parameter and return success, so a test asserts the call first
 * and then reads the result. Pieces and Take copy such a result into std::string and free it,
 * while Span lends out a literal without owning it. Tests that touch errno or the system's
 * converter run on a fixture that creates the system interface first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/c_strings.h"
#include "engine/core/c_string_tokenize.h"
#include "engine/core/char_spans.h"
#include "engine/core/charsets.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/text_codings.h"
#include "engine/core/text_transcode.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// Takes over the array: the strings are copied before KvCStringArrayDelete frees them, so the
// caller's pointer is stale afterwards and may just be used as an output again.
std::vector<std::string> Pieces(char **array, uint32_t count) {
    std::vector<std::string> pieces(array, array + count);
    KvCStringArrayDelete(array, count);
    return pieces;
}

std::string Take(char *string) {
    std::string text = string != nullptr ? string : "<none>";
    KvCStringDelete(string);
    return text;
}

// Borrows the text without copying it. The length comes from strlen, so a span made here cannot
// hold a NUL.
KvCharSpan Span(const char *text) {
    return KvCharSpan{text, uint32_t(strlen(text))};
}

// The platform's system interface for the tests that reach it.
class WithSystemInterface : public testing::Test {
protected:
    void SetUp() override { KvSysCreateSystemInterface(); }
    // Finalizing comes before the delete, as it still concerns the interface. Clearing the global
    // keeps later tests from meeting a dangling pointer.
    void TearDown() override {
        KvSysFinalize();
        delete g_systemInterface;
        g_systemInterface = nullptr;
    }
};

} // namespace

TEST(CStrings, CreationAppendingAndFormatting) {
    // Starts as a non-null marker that is never dereferenced, so the null below proves that the
    // clone wrote its output.
    char *clone = reinterpret_cast<char *>(1);
    ASSERT_TRUE(KvCStringClone(nullptr, clone));
    EXPECT_EQ(clone, nullptr);

    // Appending to null starts a new string, and appending null leaves it as it is.
    char *string = nullptr;
    ASSERT_TRUE(KvCStringAppend(string, "ab"));
    ASSERT_TRUE(KvCStringAppend(string, nullptr));
    // Source and target are the same buffer. The old text has to be read correctly even if the
    // buffer is moved to grow, which turns "ab" into "abab".
    ASSERT_TRUE(KvCStringAppend(string, string));
    ASSERT_TRUE(KvCStringAppendFormat(string, "-%d-%s", 42, "x"));
    EXPECT_EQ(Take(string), "abab-42-x");

    ASSERT_TRUE(KvCStringCreateWithChars("hello", 3, string));
    EXPECT_EQ(Take(string), "hel");

    // The format asks for one decimal and a width of 5 padded with zeros: 3.14159 becomes 3.1 and
    // then "003.1".
    ASSERT_TRUE(KvCStringFormat(string, "%s=%05.1f", "pi", 3.14159));
    EXPECT_EQ(Take(string), "pi=003.1");

    char *items = nullptr;
    // The last argument marks the first item, which gets no separator before it. The later ones
    // put a comma or a newline ahead of their text.
    ASSERT_TRUE(KvCStringAppendItem(items, "a", true));
    ASSERT_TRUE(KvCStringAppendItem(items, "b", false));
    ASSERT_TRUE(KvCStringAppendLine(items, "c", false));
    EXPECT_EQ(Take(items), "a,b\nc");
}

TEST(CStrings, Comparisons) {
    // Null compares as an empty string.
    EXPECT_TRUE(KvCStringIsEqual(nullptr, ""));
    EXPECT_FALSE(KvCStringIsEqual("a", "A"));
    EXPECT_TRUE(KvCStringIsEqualCaseless("Hello", "hELLO"));
    EXPECT_FALSE(KvCStringIsEqualCaseless("Hello", "Hell"));
    EXPECT_TRUE(KvCStringIsEqualN("abcx", "abcy", 3));
    EXPECT_FALSE(KvCStringIsEqualN("abcx", "abcy", 4));
    // A count beyond the end stops at the terminator, so equal strings still match, while "ab" and
    // "abc" differ in their third byte.
    EXPECT_TRUE(KvCStringIsEqualN("ab", "ab", 10));
    EXPECT_FALSE(KvCStringIsEqualN("ab", "abc", 10));
    EXPECT_TRUE(KvCStringIsEqualCaselessN("ABcx", "abCY", 3));

    EXPECT_TRUE(KvCStringBeginsWith("stack.kv", "stack"));
    EXPECT_FALSE(KvCStringBeginsWith("st", "stack"));
    EXPECT_TRUE(KvCStringBeginsWithCaseless("STACK.kv", "stack"));
    EXPECT_TRUE(KvCStringEndsWith("stack.kv", ".kv"));
    // A suffix longer than the text cannot match, although the text is the end of the suffix here.
    EXPECT_FALSE(KvCStringEndsWith("kv", "a.kv"));
    EXPECT_TRUE(KvCStringEndsWithCaseless("stack.KV", ".kv"));

    EXPECT_EQ(KvCStringLength(nullptr), 0u);
    EXPECT_TRUE(KvCStringIsEmpty(nullptr));
    EXPECT_TRUE(KvCStringIsEmpty(""));
    EXPECT_FALSE(KvCStringIsEmpty(" "));
}

TEST(CStrings, CaselessThreeWayComparison) {
    EXPECT_EQ(KvCStringCompareCaseless("Hello", "hELLO"), 0);
    EXPECT_LT(KvCStringCompareCaseless("abc", "ABD"), 0);
    // The result is the difference of the lowered bytes, not merely a sign, so 'd' against 'C'
    // gives 1.
    EXPECT_EQ(KvCStringCompareCaseless("abd", "ABC"), 'd' - 'c');
    // A common end is 0; a shorter string ends first.
    EXPECT_EQ(KvCStringCompareCaseless("", ""), 0);
    // The terminator counts as 0, so the result is 0 - 'c', which is -99.
    EXPECT_EQ(KvCStringCompareCaseless("ab", "abc"), -'c');
    // Exactly n bytes, an embedded NUL compared like any byte.
    EXPECT_EQ(KvCStringCompareCaselessN("AB\0x", "ab\0y", 3), 0);
    EXPECT_LT(KvCStringCompareCaselessN("AB\0x", "ab\0y", 4), 0);
    EXPECT_EQ(KvCStringCompareCaselessN("a", "b", 0), 0);
}

TEST(CStrings, Searches) {
    // Starts at a value that none of the searches below can find, so an offset left unwritten
    // would show.
    uint32_t offset = 99;
    EXPECT_FALSE(KvCStringFirstIndexOfChar(nullptr, 'a', offset));
    EXPECT_TRUE(KvCStringFirstIndexOfChar("banana", 'a', offset));
    EXPECT_EQ(offset, 1u);
    EXPECT_TRUE(KvCStringLastIndexOfChar("banana", 'a', offset));
    EXPECT_EQ(offset, 5u);
    EXPECT_FALSE(KvCStringLastIndexOfChar("banana", 'z', offset));
    // "an" occurs in "banana" at 1 and 3, which the first and the last search must tell apart.
    EXPECT_TRUE(KvCStringFirstIndexOf("banana", "an", offset));
    EXPECT_EQ(offset, 1u);
    EXPECT_TRUE(KvCStringLastIndexOf("banana", "an", offset));
    EXPECT_EQ(offset, 3u);
    EXPECT_FALSE(KvCStringLastIndexOf("an", "banana", offset));
    EXPECT_TRUE(KvCStringContains("banana", "nan"));
    EXPECT_FALSE(KvCStringContains(nullptr, "nan"));

    EXPECT_TRUE(KvCStringIsDigits("123"));
    EXPECT_FALSE(KvCStringIsDigits("12x"));
    // An empty string has no character that is not a digit and passes, whereas null is refused.
    // This is unlike the comparisons above, where the two are equal.
    EXPECT_TRUE(KvCStringIsDigits(""));
    EXPECT_FALSE(KvCStringIsDigits(nullptr));
}

TEST(CStrings, SplitJoinAndArguments) {
    char **array;
    uint32_t count;
    // A trailing separator opens one more, empty piece, so two commas give three pieces.
    ASSERT_TRUE(KvCStringSplit("a,b,", ',', array, count));
    EXPECT_EQ(Pieces(array, count), (std::vector<std::string>{"a", "b", ""}));
    ASSERT_TRUE(KvCStringSplit("", ',', array, count));
    EXPECT_EQ(Pieces(array, count), (std::vector<std::string>{""}));
    // Null gives no pieces and a null array, in contrast to the empty string, which gives one
    // empty piece.
    ASSERT_TRUE(KvCStringSplit(nullptr, ',', array, count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(array, nullptr);

    // A space inside quotes does not split, and the quotes stay part of the argument. Leading
    // spaces produce no empty argument, and an unclosed quote runs to the end of the text.
    ASSERT_TRUE(KvCStringSplitArguments("a \"b c\" d", array, count));
    EXPECT_EQ(Pieces(array, count), (std::vector<std::string>{"a", "\"b c\"", "d"}));
    ASSERT_TRUE(KvCStringSplitArguments("  x \"open", array, count));
    EXPECT_EQ(Pieces(array, count), (std::vector<std::string>{"x", "\"open"}));

    char *pieces[] = {const_cast<char *>("x"), const_cast<char *>(""), const_cast<char *>("yz")};
    char *joined;
    ASSERT_TRUE(KvCStringJoin(pieces, 3, '/', joined));
    EXPECT_EQ(Take(joined), "x//yz");
    ASSERT_TRUE(KvCStringJoin(pieces, 0, '/', joined));
    EXPECT_EQ(Take(joined), "");
}

TEST(CStrings, TokenizeKeepsOneScanAndEmptyTokens) {
    char text[] = "a,,b;c";
    std::vector<std::string> tokens;
    // The first call passes the text and later ones pass null to go on with the same scan. Unlike
    // strtok, two separators in a row give an empty token between them, as the ",," here does.
    for (char *token = KvCStringTokenize(text, ",;"); token != nullptr; token = KvCStringTokenize(nullptr, ",;"))
        tokens.push_back(token);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b", "c"}));
    // The scan ended, so continuing gives nothing.
    EXPECT_EQ(KvCStringTokenize(nullptr, ","), nullptr);
}

TEST_F(WithSystemInterface, TokenizeWithoutAScanReportsInvalidArgument) {
    char text[] = "x";
    // With no separator in it the whole text is the first token and the scan is over, so the next
    // call with null has nothing to continue.
    EXPECT_STREQ(KvCStringTokenize(text, ","), "x");
    // Reset first, so the 22 found below must come from the tokenizer's call.
    KvSysSetErrno(0);
    EXPECT_EQ(KvCStringTokenize(nullptr, ","), nullptr);
    EXPECT_EQ(KvSysGetErrno(), 22);
}

TEST(CharSpans, FindSplitAndLower) {
    uint32_t offset = 99;
    // The text to look for comes first and the text searched second. An empty one is not found,
    // nor is one longer than the text searched. The last argument asks for an exact match of case.
    EXPECT_FALSE(KvCharSpanFind(Span(""), Span("abc"), offset, true));
    EXPECT_FALSE(KvCharSpanFind(Span("abcd"), Span("abc"), offset, true));
    EXPECT_FALSE(KvCharSpanFind(Span("BC"), Span("abc"), offset, true));
    EXPECT_TRUE(KvCharSpanFind(Span("BC"), Span("abc"), offset, false));
    EXPECT_EQ(offset, 1u);
    EXPECT_TRUE(KvCharSpanFind(Span("c"), Span("abc"), offset, true));
    EXPECT_EQ(offset, 2u);

    char lowered[6];
    KvCharSpanToLower(Span("AbC-Z"), lowered);
    // The length is given because no terminator is written by the test or expected from the call.
    EXPECT_EQ(std::string(lowered, 5), "abc-z");

    KvCharSpan head, rest;
    // Splits at the first separator and leaves it out of both parts, so the later '=' stays in the
    // rest. Without a separator everything goes to the head and the rest is empty.
    KvCharSpanSplitAt(Span("key=value=x"), '=', false, head, rest);
    EXPECT_EQ(std::string(head.chars, head.length), "key");
    EXPECT_EQ(std::string(rest.chars, rest.length), "value=x");
    KvCharSpanSplitAt(Span("plain"), '=', false, head, rest);
    EXPECT_EQ(head.length, 5u);
    EXPECT_EQ(rest.length, 0u);

    const KvUnichar wide[] = {u'a', u'=', u'b'};
    KvCharSpan wide_span{reinterpret_cast<const char *>(wide), sizeof wide};
    KvCharSpanSplitAt(wide_span, u'=', true, head, rest);
    // Span lengths stay in bytes for wide text too: one 16-bit unit on either side is a length of
    // 2.
    EXPECT_EQ(head.length, 2u);
    EXPECT_EQ(rest.length, 2u);

    const char *cursor = " \t x";
    uint32_t length = 4;
    // Pointer and length move together: three blanks are skipped, so 4 - 3 = 1 character is left.
    KvCharsSkipSpace(cursor, length);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(*cursor, 'x');
}

TEST(CharSpans, SeekChar) {
    const KvNativeChar text[] = "abcabc";
    const KvNativeChar *cursor = text;
    uint32_t length = 6;
    // The cursor stops on the character found, not after it, so 6 - 2 = 4 characters remain,
    // counting the 'c' itself. A failed search moves neither value.
    EXPECT_TRUE(KvCharsSeekChar(cursor, length, 'c', false));
    EXPECT_EQ(cursor, text + 2);
    EXPECT_EQ(length, 4u);
    // Only within the length given.
    cursor = text;
    length = 2;
    EXPECT_FALSE(KvCharsSeekChar(cursor, length, 'c', false));
    EXPECT_EQ(cursor, text);
    EXPECT_EQ(length, 2u);
    // Wide: whole 16-bit units, stepping two bytes; an odd last byte is never read.
    const char16_t units[] = u"xy\u0163z";
    const KvNativeChar *wide = reinterpret_cast<const KvNativeChar *>(units);
    cursor = wide;
    length = 8;
    // The character searched for is the third unit and so starts at byte 4, leaving 8 - 4 = 4
    // bytes.
    EXPECT_TRUE(KvCharsSeekChar(cursor, length, 0x0163, true));
    EXPECT_EQ(cursor, wide + 4);
    EXPECT_EQ(length, 4u);
    cursor = wide;
    // Five bytes hold two whole units and half of the third. The 'z' starts at byte 6, beyond the
    // length given.
    length = 5;
    EXPECT_FALSE(KvCharsSeekChar(cursor, length, 'z', true));
    cursor = wide;
    length = 8;
    // In little-endian memory the bytes 00 63 do occur here, at offsets 3 and 4, across two units.
    // A search that stepped one byte at a time would wrongly report a match.
    EXPECT_FALSE(KvCharsSeekChar(cursor, length, 0x6300, true));
}

TEST(CharSpans, SplitLines) {
    struct Case {
        const char *text;
        std::vector<std::string> lines;
    };
    // A newline ends a line and does not open another after it, so "a\nb\n" has two lines. An
    // empty text still counts as one empty line.
    const Case cases[] = {
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"", {""}},
        {"\n", {""}},
    };
    for (const Case &c : cases) {
        KvCharSpan *lines;
        uint32_t count;
        ASSERT_TRUE(KvCharSpanSplitLines(Span(c.text), false, lines, count));
        std::vector<std::string> got;
        for (uint32_t index = 0; index < count; index++)
            got.emplace_back(lines[index].chars, lines[index].length);
        // Frees the array alone. The texts compared next were copied into "got" before this.
        KvMemoryDeallocate(lines);
        EXPECT_EQ(got, c.lines) << c.text;
    }

    // A wide span drops its odd final byte.
    const KvUnichar units[] = {u'x', u'\n', u'y', 0};
    KvCharSpan *lines;
    uint32_t count;
    // Seven of the eight bytes are passed: x, the newline, y and half of the closing zero unit.
    // The half must not lengthen the second line.
    ASSERT_TRUE(KvCharSpanSplitLines(KvCharSpan{reinterpret_cast<const char *>(units), 7}, true, lines, count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(lines[0].length, 2u);
    EXPECT_EQ(lines[1].length, 2u);
    KvMemoryDeallocate(lines);

    // A span without characters at all has no lines, unlike the empty text in the table above.
    ASSERT_TRUE(KvCharSpanSplitLines(KvCharSpan{nullptr, 0}, false, lines, count));
    EXPECT_EQ(count, 0u);
}

TEST(CharSpans, BufferResizeKeepsTheKeptElements) {
    void *buffer;
    ASSERT_TRUE(KvMemoryAllocate(4 * sizeof(int32_t), &buffer));
    int32_t *values = static_cast<int32_t *>(buffer);
    for (int32_t index = 0; index < 4; index++)
        values[index] = index + 10;
    ASSERT_TRUE(KvBufferResize(buffer, 3, 8, sizeof(int32_t)));
    // The pointer is read again because resizing may move the buffer.
    values = static_cast<int32_t *>(buffer);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[2], 12);
    // There is room for one element although three are in use, so the copy has to stop at the new
    // size.
    ASSERT_TRUE(KvBufferResize(buffer, 3, 1, sizeof(int32_t)));
    EXPECT_EQ(static_cast<int32_t *>(buffer)[0], 10);
    KvMemoryDeallocate(buffer);
}

TEST(Transcoding, Utf8ToUtf16) {
    const uint8_t text[] = {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80};
    // A null buffer just measures. Both the result and the buffer size are in bytes: four units
    // make 8.
    EXPECT_EQ(KvUtf8ToUtf16(text, sizeof text, nullptr, 0), 8u);
    KvUnichar units[4] = {};
    EXPECT_EQ(KvUtf8ToUtf16(text, sizeof text, units, sizeof units), 8u);
    EXPECT_EQ(units[0], 0x0041);
    EXPECT_EQ(units[1], 0x00E9);
    // The character is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D go into
    // 0xD83D and whose lower ten bits 0x200 go into 0xDE00.
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);

    // Invalid bytes are skipped; a truncated lead byte produces nothing.
    const uint8_t stray[] = {0x80, 0x41, 0xE2, 0x82, 0xF8, 0x42, 0xC3};
    KvUnichar decoded[4] = {};
    EXPECT_EQ(KvUtf8ToUtf16(stray, sizeof stray, decoded, sizeof decoded), 4u);
    EXPECT_EQ(decoded[0], 0x41);
    EXPECT_EQ(decoded[1], 0x42);

    // A character that does not fit stops the conversion.
    KvUnichar small[3] = {};
    // The buffer has 6 bytes. 'A' and 0xE9 take 4, and the surrogate pair needs another 4, so it
    // is left out whole instead of being cut in half.
    EXPECT_EQ(KvUtf8ToUtf16(text, sizeof text, small, sizeof small), 4u);
}

TEST(Transcoding, Utf16ToUtf8) {
    const KvUnichar lone[] = {0xD800};
    uint8_t bytes[8] = {};
    // A surrogate without its partner is neither dropped nor replaced but written as a three-byte
    // sequence. The input length 2 is in bytes.
    ASSERT_EQ(KvUtf16ToUtf8(lone, 2, bytes, sizeof bytes), 3u);
    EXPECT_EQ(bytes[0], 0xED);
    EXPECT_EQ(bytes[1], 0xA0);
    EXPECT_EQ(bytes[2], 0x80);

    const KvUnichar mixed[] = {0x41, 0x00E9, 0x20AC, 0xD83D, 0xDE00};
    // The surrogate pair counts as one four-byte character, not as two of three bytes.
    EXPECT_EQ(KvUtf16ToUtf8(mixed, sizeof mixed, nullptr, 0), 1u + 2 + 3 + 4);
    // An odd final byte is ignored.
    EXPECT_EQ(KvUtf16ToUtf8(mixed, 3, nullptr, 0), 1u);
    // After 1 + 2 bytes the next character needs 3 more, which would make 6 in a buffer of 5, so
    // the conversion stops at 3.
    EXPECT_EQ(KvUtf16ToUtf8(mixed, sizeof mixed, bytes, 5), 3u);

    char *utf8;
    // Here the length counts units, 5, where KvUtf16ToUtf8 above takes bytes.
    ASSERT_TRUE(KvUtf16ToUtf8CString(mixed, 5, utf8));
    EXPECT_EQ(Take(utf8), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    KvUnichar *wide;
    ASSERT_TRUE(KvUtf8ToWideCString("A\xC3\xA9", wide));
    EXPECT_EQ(wide[0], 0x41);
    EXPECT_EQ(wide[1], 0xE9);
    EXPECT_EQ(wide[2], 0);
    // No length is passed, so this relies on the zero unit checked just above.
    ASSERT_TRUE(KvWideCStringToUtf8(wide, utf8));
    EXPECT_EQ(Take(utf8), "A\xC3\xA9");
    KvMemoryDeallocate(wide);
}

TEST(Transcoding, CodePage1252) {
    char *converted;
    // Characters that the code page lacks become one question mark each. The last one takes four
    // bytes in UTF-8 and still gives a single mark.
    ASSERT_TRUE(KvUtf8ToCodePage1252("\xE2\x82\xAC \xC3\xA9 \xD0\x96 \xF0\x9F\x98\x80", converted));
    EXPECT_EQ(Take(converted), "\x80 \xE9 ? ?");
    ASSERT_TRUE(KvCodePage1252ToUtf8("\x80\xE9", converted));
    EXPECT_EQ(Take(converted), "\xE2\x82\xAC\xC3\xA9");
}

TEST(Transcoding, NativeForms) {
    // The native set of halvex-mac is Mac OS Roman: 0x8E is "é".
    KvUnichar *units;
    uint32_t length;
    ASSERT_TRUE(KvNativeToUtf16("a\x8E", 2, units, length));
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(units[1], 0xE9);
    KvNativeChar *native;
    // "length" goes in as the number of units and comes back as the number of native characters.
    ASSERT_TRUE(KvUtf16ToNative(units, length, native, length));
    EXPECT_EQ(std::string(native, length), "a\x8E");
    KvMemoryDeallocate(units);
    KvMemoryDeallocate(native);

    char *utf8;
    // One native byte becomes two in UTF-8, so the length returned differs from the one passed in.
    ASSERT_TRUE(KvNativeToUtf8("\x8E", 1, utf8, length));
    EXPECT_EQ(std::string(utf8, length), "\xC3\xA9");
    KvMemoryDeallocate(utf8);
    ASSERT_TRUE(KvUtf8ToNative("\xC3\xA9z", 3, native, length));
    EXPECT_EQ(std::string(native, length), "\x8Ez");
    KvMemoryDeallocate(native);
}

TEST(Transcoding, Utf8CharsetDataRoundTrip) {
    KvAutoData utf8;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("h\xC3\xA9"), 3, utf8.OutRef()));
    KvAutoData utf16;
    ASSERT_TRUE(KvDataFromCharsetToUtf16(utf8, kKvCharsetUtf8, utf16.OutRef()));
    ASSERT_EQ(KvDataGetLength(utf16), 4u);
    KvUnichar second;
    // Copied with memcpy because the data is a byte buffer, which should not be read through a
    // KvUnichar pointer.
    memcpy(&second, KvDataGetBytePtr(utf16) + 2, 2);
    EXPECT_EQ(second, 0xE9);
    KvAutoData back;
    ASSERT_TRUE(KvDataFromUtf16ToCharset(utf16, kKvCharsetUtf8, back.OutRef()));
    EXPECT_TRUE(KvDataIsEqualTo(back, utf8));
}

TEST_F(WithSystemInterface, CharsetDataThroughTheSystemConverter) {
    const KvUnichar units[] = {0x0416, u'x', 0x0431};
    KvAutoData utf16;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(units), sizeof units, utf16.OutRef()));
    KvAutoData russian;
    ASSERT_TRUE(KvDataFromUtf16ToCharset(utf16, kKvCharsetRussian, russian.OutRef()));
    // Both Cyrillic letters and the Latin x fit in one byte each in this set, so six bytes of
    // UTF-16 shrink to three.
    EXPECT_EQ(KvDataGetLength(russian), 3u);
    KvAutoData back;
    ASSERT_TRUE(KvDataFromCharsetToUtf16(russian, kKvCharsetRussian, back.OutRef()));
    EXPECT_TRUE(KvDataIsEqualTo(back, utf16));

    uint8_t buffer[8];
    // The same conversion on plain buffers, where the return value is the number of bytes written
    // instead of a success flag.
    EXPECT_EQ(KvCharsFromUtf16ToCharset(reinterpret_cast<const uint8_t *>(units), sizeof units, kKvCharsetRussian,
                                        buffer, sizeof buffer),
              3u);
    uint8_t wide[8];
    EXPECT_EQ(KvCharsFromCharsetToUtf16(buffer, 3, kKvCharsetRussian, wide, sizeof wide), 6u);
    EXPECT_EQ(memcmp(wide, units, 6), 0);
}

TEST(Charsets, LanguageNames) {
    struct Case {
        const char *name;
        KvCharset charset;
    };
    const Case cases[] = {{"RUSSIAN", 7}, {"english", 0}, {"SimpleChinese", 13}, {"w", 17},
                          {"utf8", 18},   {"klingon", 0}, {"*", 0}};
    for (const Case &c : cases) {
        KvAutoString string;
        ASSERT_TRUE(KvStringCreateWithCString(c.name, string.OutRef()));
        // The string and the name lookup must agree. Case is ignored, and an unknown language
        // falls back to 0, the number that "english" also has.
        EXPECT_EQ(KvStringToCharset(string), c.charset) << c.name;
        KvAutoName name;
        ASSERT_TRUE(KvNameCreate(string, name.OutRef()));
        EXPECT_EQ(KvLanguageNameToCharset(name), c.charset) << c.name;
    }

    struct NameCase {
        KvCharset charset;
        const char *name;
    };
    // The way back is not a mirror of the lookup above: "english" goes to 0, but 0 comes back as
    // "ansi". A number without a name succeeds with an empty one.
    const NameCase names[] = {{17, "unicode"}, {0, "ansi"}, {13, "simpleChinese"}, {200, ""}};
    for (const NameCase &c : names) {
        KvAutoName name;
        ASSERT_TRUE(KvCharsetToLanguageName(c.charset, name.OutRef()));
        EXPECT_TRUE(KvStringIsEqualToCString(KvNameGetString(name), c.name, kKvCompareExact)) << int(c.charset);
    }
}

TEST(Charsets, WindowsSetsAndCodepoints) {
    EXPECT_EQ(KvWinCharsetToCharset(204), 7);
    // Two Windows numbers can share one charset: 179 maps to 5, but 5 maps back to 178. Numbers
    // without a counterpart give 0 in both directions.
    EXPECT_EQ(KvWinCharsetToCharset(179), 5);
    EXPECT_EQ(KvWinCharsetToCharset(77), 0);
    EXPECT_EQ(KvCharsetToWinCharset(5), 178);
    EXPECT_EQ(KvCharsetToWinCharset(0), 0);
    EXPECT_EQ(KvCharsetToWinCharset(18), 0);

    struct Case {
        KvUnichar codepoint;
        KvCharset charset;
    };
    // 0xD7A4 lies just past the last Hangul syllable, 0xD7A3, so it must not get the 4 of 0xAC00
    // but falls to 2.
    const Case cases[] = {{0x00E9, 0},  {0x0416, 7}, {0xAC00, 4}, {0x4E00, 2}, {0x0101, 12},
                          {0x03A9, 12}, {0x05D0, 6}, {0x0627, 5}, {0x0E01, 14}, {0xD7A4, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(KvCharsetForCodepoint(c.codepoint), c.charset) << std::hex << uint32_t(c.codepoint);
}

TEST(TextCodings, UrlAndBase64) {
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("a b\n\x8E*~", text.OutRef()));
    KvAutoString native;
    ASSERT_TRUE(KvStringUrlEncode(text, false, native.OutRef()));
    // A space becomes a plus and a line feed becomes CR LF. The asterisk stays as it is while the
    // tilde is escaped.
    EXPECT_TRUE(KvStringIsEqualToCString(native, "a+b%0D%0A%8E*%7E", kKvCompareExact));
    KvAutoString utf8;
    ASSERT_TRUE(KvStringUrlEncode(text, true, utf8.OutRef()));
    EXPECT_TRUE(KvStringIsEqualToCString(utf8, "a+b%0D%0A%C3%A9*%7E", kKvCompareExact));

    KvAutoString decoded;
    // The flag has to match the one used for encoding: read as UTF-8, %C3%A9 is one character and
    // returns as the native 0x8E. The CR LF pair folds back to a line feed.
    ASSERT_TRUE(KvStringUrlDecode(utf8, true, decoded.OutRef()));
    EXPECT_TRUE(KvStringIsEqualToCString(decoded, "a b\n\x8E*~", kKvCompareExact));
    ASSERT_TRUE(KvStringUrlDecode(native, false, decoded.OutRef()));
    EXPECT_TRUE(KvStringIsEqualToCString(decoded, "a b\n\x8E*~", kKvCompareExact));
    // Both forms: a non-hex character counts as 0, an escape cut short
    // takes what is there, CR and CR LF become LF.
    struct Case {
        const char *text;
        std::string decoded;
    };
    // In the first row the percent sign takes "+%" as its two digits, both 0, which gives a NUL
    // and leaves the 4 as text. "%4g" is 4 * 16 + 0, an '@', and the cut "%2" is 0x20, a space.
    // The expected literal is split before the "4" because "\04" would be read as one octal
    // escape.
    const Case cases[] = {
        {"100%+%4", std::string("100\0" "4", 4) + "4"},
        {"a%2", "a "},
        {"a%", std::string("a\0", 2)},
        {"x\ry\r\nz%0d%0Aw", "x\ny\nz\nw"},
        {"%zz%4g", std::string("\0@", 2)},
    };
    for (const Case &c : cases)
        for (bool asUtf8 : {false, true}) {
            KvAutoString input;
            ASSERT_TRUE(KvStringCreateWithCString(c.text, input.OutRef()));
            ASSERT_TRUE(KvStringUrlDecode(input, asUtf8, decoded.OutRef()));
            KvAutoString expected;
            // Built from a length because some expected texts contain a NUL, at which a C string
            // would end.
            ASSERT_TRUE(KvStringCreateWithNativeChars(c.decoded.data(), uint32_t(c.decoded.size()),
                                                      expected.OutRef()));
            EXPECT_TRUE(KvStringIsEqualTo(decoded, expected, kKvCompareExact)) << c.text << " utf8 " << asUtf8;
        }

    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("Kv!"), 3, data.OutRef()));
    KvAutoString base64;
    ASSERT_TRUE(KvDataBase64Encode(data, base64.OutRef()));
    // Three bytes fill exactly four Base64 characters, so no padding appears.
    EXPECT_TRUE(KvStringIsEqualToCString(base64, "S3Yh", kKvCompareExact));
    KvAutoData back;
    ASSERT_TRUE(KvStringBase64Decode(base64, back.OutRef()));
    EXPECT_TRUE(KvDataIsEqualTo(back, data));
}
