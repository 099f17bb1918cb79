/*
 * Calls the string evaluation functions for character codes, letter case, encodings, normal forms,
 * code point properties and merging, and compares their outcomes as text. Text, Value, Data and
 * Number reset the shared state with Begin, call the function with the context first and the
 * result last, and turn either a value or a failure into a string, so one comparison covers both.
 * The failure state lives in the context and in g_executionErrors, so Begin has to come before
 * each call whose failure is checked. The ASCII and merge tests call the functions directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/script/exec/string_conversions.h"
#include "engine/script/exec/string_format.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_number.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::ExpressionTest;
using expression_test::FirstCode;
using text_test::Chars;
using text_test::Str;

// Results as text: UTF-8 for strings, "data:" and hex bytes for data,
// "NaN" for the not-a-number real; "error N" or "fails" when the operation
// failed.
class StringConversionsTest : public ExpressionTest {
protected:
    // Removes what an earlier failing call left behind, or the next result would be reported as a
    // failure too. The context's flags are not reset, so a flag set in the middle of a test stays
    // on.
    void Begin() {
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
    }
    // Tells apart a failure that recorded a code, shown as "error N", and one that only changed
    // the status, shown as "fails".
    std::string Failure() {
        std::string code = FirstCode(g_executionErrors);
        return code.empty() ? "fails" : "error " + code;
    }
    std::string Utf8(KvStringRef string) {
        std::u16string units = text_test::Text(string);
        std::string text;
        for (size_t i = 0; i < units.size(); i++) {
            uint32_t c = units[i];
            // A high surrogate is joined with the unit after it, and ++i skips that unit. For D83D
            // DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate at the
            // very end has no partner and is encoded on its own as three bytes.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size())
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
            if (c < 0x80) {
                text += char(c);
            } else if (c < 0x800) {
                // The shift binds tighter than the OR. For U+00E9 the bytes are C0 | 3 = C3 and 80
                // | 29 = A9.
                text += char(0xC0 | c >> 6);
                text += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                text += char(0xE0 | c >> 12);
                text += char(0x80 | ((c >> 6) & 0x3F));
                text += char(0x80 | (c & 0x3F));
            } else {
                text += char(0xF0 | c >> 18);
                text += char(0x80 | ((c >> 12) & 0x3F));
                text += char(0x80 | ((c >> 6) & 0x3F));
                text += char(0x80 | (c & 0x3F));
            }
        }
        return text;
    }
    // Failure is tested first, because after a failed call the result says nothing. Data and NaN
    // are picked out before the conversion to a string, so bytes show as hex and NaN has one fixed
    // spelling. Other values go through the context's own conversion.
    std::string Render(KvValueRef value) {
        if (context.isFailed())
            return Failure();
        if (value == nullptr)
            return "<none>";
        switch (KvValueGetTypeCode(value)) {
        case kKvValueTypeCodeData: {
            std::string text = "data:";
            KvDataRef data = static_cast<KvDataRef>(value);
            for (uint32_t i = 0; i < KvDataGetLength(data); i++) {
                // Room for two hex digits and the closing zero.
                char hex[4];
                snprintf(hex, sizeof hex, "%02x", KvDataGetByteAtIndex(data, i));
                text += hex;
            }
            return text;
        }
        case kKvValueTypeCodeNumber:
            if (std::isnan(KvNumberFetchAsReal(static_cast<KvNumberRef>(value))))
                return "NaN";
            break;
        default:
            break;
        }
        KvAutoString text;
        if (!context.coerceToString(value, text.OutRef()))
            return "<no text>";
        return Utf8(text);
    }
    // The arguments are borrowed pointers. Callers pass Chars(...).Get(), whose temporary lives
    // until the end of the calling expression and so outlasts the call. The result is released on
    // return, after Render has copied its text.
    template <typename F, typename... A>
    std::string Text(F function, A... arguments) {
        Begin();
        KvAutoString result;
        function(context, arguments..., result.OutRef());
        return Render(result.Get());
    }
    // Works like Text for functions whose result may be of any type, so a number, a string or data
    // can come back.
    template <typename F, typename... A>
    std::string Value(F function, A... arguments) {
        Begin();
        KvAutoValue result;
        function(context, arguments..., result.OutRef());
        return Render(result.Get());
    }
    template <typename F, typename... A>
    std::string Data(F function, A... arguments) {
        Begin();
        KvAutoData result;
        function(context, arguments..., result.OutRef());
        return Render(result.Get());
    }
    // A and R are deduced from the function pointer and the argument has its own type X, so an
    // argument of another type is converted to what the function takes.
    template <typename A, typename R, typename X>
    std::string Number(void (*function)(KvExecutionContext &, A, R &), X argument) {
        Begin();
        // A recognisable starting value: a function that succeeds without setting its result shows
        // up as 12345.
        R result = 12345;
        function(context, A(argument), result);
        return context.isFailed() ? Failure() : std::to_string(result);
    }
    // Returns a reference that the caller owns, usually by wrapping it in a KvAutoData.
    KvDataRef Bytes(const std::string &bytes) {
        KvDataRef data = nullptr;
        EXPECT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()), data));
        return data;
    }
};

TEST_F(StringConversionsTest, CharactersAndNumbers) {
    EXPECT_EQ(Number(KvStringsEvalCodePointToNum, Chars(u"").Get()), "0");
    EXPECT_EQ(Number(KvStringsEvalCodePointToNum, Chars(u"A").Get()), "65");
    // One code point made of two UTF-16 units still counts as a single character: 0x1F600 is
    // 128512. Two code points, as in "ab" below, fail.
    EXPECT_EQ(Number(KvStringsEvalCodePointToNum, Chars(u"\U0001F600").Get()), "128512");
    EXPECT_EQ(Number(KvStringsEvalCodePointToNum, Chars(u"ab").Get()), "fails");
    EXPECT_EQ(Number(KvStringsEvalNativeCharToNum, Chars(u"").Get()), "0");
    EXPECT_EQ(Number(KvStringsEvalNativeCharToNum, Chars(u"A").Get()), "65");
    EXPECT_EQ(Number(KvStringsEvalNativeCharToNum, Chars(u"ab").Get()), "fails");
    EXPECT_EQ(Number(KvStringsEvalByteToNum, Chars(u"").Get()), "0");
    EXPECT_EQ(Number(KvStringsEvalByteToNum, Chars(u"z").Get()), "122");
    // Unlike the two functions above, this one records an error code when given more than one
    // character.
    EXPECT_EQ(Number(KvStringsEvalByteToNum, Chars(u"ab").Get()), "error 667");
    EXPECT_EQ(Text(KvStringsEvalNumToCodePoint, 0x1F600u), "\U0001F600");
    // 0x110000 is one past the last Unicode code point, so the replacement character comes back.
    EXPECT_EQ(Text(KvStringsEvalNumToCodePoint, 0x110000u), "\uFFFD");
    EXPECT_EQ(Text(KvStringsEvalNumToCodePoint, 0x41u), "A");
    EXPECT_EQ(Text(KvStringsEvalNumToNativeChar, 66u), "B");
    // A number with no native character gives a question mark and no failure.
    EXPECT_EQ(Text(KvStringsEvalNumToNativeChar, 300u), "?");
    // Only the low eight bits count: 0x141 becomes 0x41, the letter A.
    EXPECT_EQ(Data(KvStringsEvalNumToByte, 0x141), "data:41");
    EXPECT_EQ(Value(KvStringsEvalNumToChar, 0x141u), "A");
    EXPECT_EQ(Value(KvStringsEvalCharToNum, KvValueRef(Chars(u"A").Get())), "65");
    EXPECT_EQ(Value(KvStringsEvalCharToNum, KvValueRef(Chars(u"").Get())), "");
    // The flag stays set for the rest of the test, since Begin leaves flags alone. From here
    // numbers and characters are converted as sixteen-bit units held in data.
    context.flags |= kKvContextFlagUseUnicode;
    // The low sixteen bits are 0x2141, stored with the low byte first as 41 21.
    EXPECT_EQ(Value(KvStringsEvalNumToChar, 0x12141u), "data:4121");
    // A single byte is too short for a sixteen-bit unit, and the answer is the largest 32-bit
    // number. With two bytes, "AB" is read as 0x4241, which is 16961.
    EXPECT_EQ(Value(KvStringsEvalCharToNum, KvValueRef(Chars(u"A").Get())), "4294967295");
    EXPECT_EQ(Value(KvStringsEvalCharToNum, KvValueRef(Chars(u"AB").Get())), "16961");
}

TEST_F(StringConversionsTest, CaseLengthAndDirection) {
    // UTF-16 text maps fully; native text goes through the native case tables.
    EXPECT_EQ(Text(KvStringsEvalToUpper, text_test::Unicode(u"stra\u00dfe").Get()), "STRASSE");
    EXPECT_EQ(Text(KvStringsEvalToUpper, Chars(u"abc").Get()), "ABC");
    EXPECT_EQ(Text(KvStringsEvalToLower, Chars(u"\u00c9T\u00c9").Get()), "\u00e9t\u00e9");
    // Length counts characters as a reader sees them: e with its combining accent is one, and x
    // makes two.
    EXPECT_EQ(Number(KvStringsEvalLength, Chars(u"e\u0301x").Get()), "2");
    EXPECT_EQ(Number(KvStringsEvalLength, Chars(u"").Get()), "0");
    EXPECT_EQ(Number(KvStringsEvalLength, Chars(u"\U0001F600").Get()), "1");
    EXPECT_EQ(Text(KvStringsEvalBidiDirection, Chars(u"abc").Get()), "ltr");
    EXPECT_EQ(Text(KvStringsEvalBidiDirection, Chars(u"\u05d0\u05d1").Get()), "rtl");
}

TEST_F(StringConversionsTest, EncodingsAndNormalForms) {
    KvAutoData utf8(Bytes("\xc3\xa9"));
    // "UTF-08" is accepted as UTF-8, but "latin1" is not a known name. An unknown name gives 833
    // when decoding and 836 when encoding.
    EXPECT_EQ(Text(KvStringsEvalTextDecode, utf8.Get(), Chars(u"UTF-08").Get()), "\u00e9");
    EXPECT_EQ(Text(KvStringsEvalTextDecode, utf8.Get(), Chars(u"latin1").Get()), "error 833");
    // Read as ISO-8859-1, each of the two bytes becomes a character of its own.
    EXPECT_EQ(Text(KvStringsEvalTextDecode, utf8.Get(), Chars(u"ISO-8859-1").Get()), "\u00c3\u00a9");
    EXPECT_EQ(Data(KvStringsEvalTextEncode, Chars(u"\u00e9").Get(), Chars(u"utf-8").Get()), "data:c3a9");
    EXPECT_EQ(Data(KvStringsEvalTextEncode, Chars(u"\u00e9").Get(), Chars(u"ISO-8859-1").Get()), "data:e9");
    // U+0100 has no place in ISO-8859-1, and encoding fails with 837 instead of putting in a
    // substitute.
    EXPECT_EQ(Data(KvStringsEvalTextEncode, Chars(u"\u0100").Get(), Chars(u"ISO-8859-1").Get()), "error 837");
    EXPECT_EQ(Data(KvStringsEvalTextEncode, Chars(u"a").Get(), Chars(u"latin1").Get()), "error 836");
    // Two bytes for each letter, low byte first, and no byte order mark in front.
    EXPECT_EQ(Data(KvStringsEvalTextEncode, Chars(u"ab").Get(), Chars(u"UTF16LE").Get()), "data:61006200");
    // A null encoding name is allowed and doesn't raise the unknown-name error.
    EXPECT_EQ(Data(KvStringsEvalTextEncode, Chars(u"a").Get(), nullptr), "data:61");
    const char16_t *composed = u"\u00e9";
    const char16_t *decomposed = u"e\u0301";
    EXPECT_EQ(Text(KvStringsEvalNormalizeText, Chars(decomposed).Get(), Chars(u"nfc").Get()), "\u00e9");
    EXPECT_EQ(Text(KvStringsEvalNormalizeText, Chars(composed).Get(), Chars(u"NFD").Get()), "e\u0301");
    // The ligature U+FB01 splits only under the compatibility forms, and both of them give the two
    // letters "fi".
    EXPECT_EQ(Text(KvStringsEvalNormalizeText, Chars(u"\ufb01").Get(), Chars(u"NFKC").Get()), "fi");
    EXPECT_EQ(Text(KvStringsEvalNormalizeText, Chars(u"\ufb01").Get(), Chars(u"NFKD").Get()), "fi");
    EXPECT_EQ(Text(KvStringsEvalNormalizeText, Chars(composed).Get(), Chars(u"NFX").Get()), "error 838");
}

TEST_F(StringConversionsTest, CodepointProperties) {
    // Property names match whatever their letter case, and an underscore equals a space. Some
    // known properties, such as Age, give an empty result, while an unknown name gives 841. The
    // character argument must be exactly one code point, otherwise the error is 840; U+1F600
    // passes although it takes two UTF-16 units. A letter has no numeric value, which shows as
    // NaN.
    const struct {
        const char16_t *character;
        const char16_t *name;
        const char *result;
    } cases[] = {
        {u"A", u"general_category", "Uppercase_Letter"},
        {u"A", u"General Category", "Uppercase_Letter"},
        {u"a", u"Script", "Latin"},
        {u"A", u"Alphabetic", "true"},
        {u"1", u"alphabetic", "false"},
        {u"A", u"ASCII_Hex_Digit", "true"},
        {u"A", u"Name", "LATIN CAPITAL LETTER A"},
        {u"A", u"Age", ""},
        {u"A", u"Unicode 1 Name", ""},
        {u"A", u"ISO Comment", ""},
        {u"A", u"Titlecase Mapping", ""},
        {u"A", u"Simple Lowercase Mapping", "a"},
        {u"\u00df", u"Uppercase Mapping", "SS"},
        {u"(", u"Bidi Mirroring Glyph", ")"},
        {u"5", u"Numeric Value", "5"},
        {u"A", u"Numeric Value", "NaN"},
        {u"A", u"GENERAL CATEGORY MASK", "NaN"},
        {u"\u0301", u"Canonical Combining Class", "Above"},
        {u"\U0001F600", u"General Category", "Other_Symbol"},
        {u"AB", u"Name", "error 840"},
        {u"", u"Name", "error 840"},
        {u"A", u"Colour", "error 841"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Value(KvStringsEvalCodePointProperty, Chars(c.character).Get(), Chars(c.name).Get()), c.result)
            << Utf8(Chars(c.name));
}

TEST_F(StringConversionsTest, IsAscii) {
    // Runs the test and its negation on the same value and requires opposite answers, so each
    // check below covers both functions.
    auto isAscii = [&](KvValueRef value) {
        bool result = true;
        KvStringsEvalIsAscii(context, value, result);
        bool negated = false;
        KvStringsEvalIsNotAscii(context, value, negated);
        EXPECT_NE(result, negated);
        return result;
    };
    EXPECT_TRUE(isAscii(Chars(u"abc")));
    // Empty text does not count as ASCII, and neither does text with a zero character in it.
    EXPECT_FALSE(isAscii(Chars(u"")));
    EXPECT_FALSE(isAscii(Chars(u"\u00e9")));
    // The length is given explicitly, because a string built from the literal alone would stop at
    // the zero.
    EXPECT_FALSE(isAscii(Chars(std::u16string(u"a\0b", 3))));
    KvAutoArray array;
    ASSERT_TRUE(KvArrayCreateMutable(array.OutRef()));
    // An array is not text, so the answer is false.
    EXPECT_FALSE(isAscii(array));
}

TEST_F(StringConversionsTest, Merge) {
    // A [[...]] block is replaced by its value and a <?...?> block runs its statements and leaves
    // nothing. A block that fails or is never closed stays as written. Brackets inside a quoted
    // string don't end the block, and the inserted value is not merged again, so [[ "[[1]]" ]]
    // gives [[1]]. Neighbouring blocks are simply joined: 6 and 4 make "64".
    const struct {
        const char *text;
        const char *merged;
    } cases[] = {
        {"[[1+1]] apples", "2 apples"},
        {"a[[1 +]]b", "a[[1 +]]b"},
        {"x[[]]y", "xy"},
        {"<?put 5 into tX?>", ""},
        {"<?put 1 / 0 into tX?>!", "<?put 1 / 0 into tX?>!"},
        {"<? no end", "<? no end"},
        {"[[ \"[[1]]\" ]]", "[[1]]"},
        {"[[\"a]\" & \"b\"]]", "a]b"},
        {"[[unclosed", "[[unclosed"},
        {"", ""},
        {"[[2*3]][[4]]", "64"},
    };
    for (const auto &c : cases) {
        Begin();
        KvAutoString text(expression_test::MakeText(c.text)), merged;
        KvStringsEvalMerge(context, text, merged.OutRef());
        EXPECT_FALSE(context.isFailed()) << c.text;
        EXPECT_EQ(expression_test::Ascii(merged), c.merged) << c.text;
        // A block that fails must leave no trace: the context is not failed and neither error list
        // keeps an entry, even for the division by zero.
        EXPECT_TRUE(g_executionErrors->isEmpty()) << c.text;
        EXPECT_TRUE(g_parseErrors->isEmpty()) << c.text;
    }
}

} // namespace
