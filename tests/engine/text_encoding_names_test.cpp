/*
 * Looks up encodings by name and checks which spellings count as the same one. Names are reduced
 * before they are matched: letter case, punctuation, accented letters and leading zeros of a
 * number make no difference, but the reduced name must match as a whole. A small helper turns a
 * failed lookup into one marker value, so a single table holds both known and unknown names.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/script/exec/text_encoding_names.h"
#include "foundation/kv_string_encoding.h"
#include "tests/support/text_test_support.h"

namespace {

using text_test::Chars;

const uint32_t kUnknown = UINT32_MAX;

uint32_t Lookup(const std::u16string &name) {
    // Starting from the marker means that a parse reporting success without storing an encoding
    // also fails the comparison.
    KvTextEncoding encoding = kUnknown;
    if (!KvStringsParseTextEncodingName(Chars(name), encoding))
        return kUnknown;
    return encoding;
}

TEST(TextEncodingNames, ReducedNamesFindTheirEncodings) {
    // "utf 0008" loses its space and three zeros and becomes utf8. Extra text after a match, as in
    // "utf8x", makes the name unknown.
    const struct {
        const char16_t *name;
        uint32_t encoding;
    } cases[] = {
        {u"ascii", kKvTextEncodingASCII},
        {u"ASCII", kKvTextEncodingASCII},
        {u"ISO-8859-1", kKvTextEncodingISO8859_1},
        {u"MacRoman", kKvTextEncodingMacRoman},
        {u"UTF-8", kKvTextEncodingUTF8},
        {u"utf_8", kKvTextEncodingUTF8},
        {u"Utf8", kKvTextEncodingUTF8},
        {u"UTF-08", kKvTextEncodingUTF8},  // a leading zero is dropped
        {u"utf 0008", kKvTextEncodingUTF8},
        {u"UTF-16", kKvTextEncodingUTF16},
        {u"UTF-16BE", kKvTextEncodingUTF16BE},
        {u"utf16le", kKvTextEncodingUTF16LE},
        {u"UTF-32", kKvTextEncodingUTF32},
        {u"UTF-32BE", kKvTextEncodingUTF32BE},
        {u"UTF-32LE", kKvTextEncodingUTF32LE},
        {u"CP-1252", kKvTextEncodingWindows1252},
        {u"utf\u00e98", kKvTextEncodingUTF8},  // dropped, and 8 starts a number
        {u"utf8\u00e90", kKvTextEncodingUTF8},  // the accent ends the number: the 0 is dropped
        {u"utf10", kUnknown},                  // inside a number a zero is kept
        {u"latin1", kUnknown},
        {u"", kUnknown},
        {u"utf8x", kUnknown},
        {u"utf-8-utf-8-utf-8", kUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Lookup(c.name), c.encoding) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

TEST(TextEncodingNames, NativeIsThePlayersEncoding) {
    // The expected value is asked for at run time because it depends on the platform.
    EXPECT_EQ(Lookup(u"native"), KvTextEncodingGetNative());
    EXPECT_EQ(Lookup(u"Native"), KvTextEncodingGetNative());
}

} // namespace
