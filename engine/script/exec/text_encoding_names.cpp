/*
 * Turns a written encoding name into an encoding code by reducing it to lower-case letters and
 * digits and comparing the result with a fixed table. The reduction absorbs differences of case
 * and punctuation, so the table needs just one spelling per encoding. The native row holds a
 * marker that is exchanged for the real code when it matches.
 */
#include "engine/script/exec/text_encoding_names.h"

#include <cstring>
#include <string>

#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Marks the row whose code is asked from the foundation at lookup; it must differ from the real
// codes in the table.
const uint32_t kNativeEncoding = UINT32_MAX;

const struct {
    const char *reduced;
    KvTextEncoding encoding;
} kEncodingNames[] = {
    {"ascii", kKvTextEncodingASCII},
    {"iso88591", kKvTextEncodingISO8859_1},
    {"macroman", kKvTextEncodingMacRoman},
    {"native", kNativeEncoding},
    {"utf16", kKvTextEncodingUTF16},
    {"utf16be", kKvTextEncodingUTF16BE},
    {"utf16le", kKvTextEncodingUTF16LE},
    {"utf32", kKvTextEncodingUTF32},
    {"utf32be", kKvTextEncodingUTF32BE},
    {"utf32le", kKvTextEncodingUTF32LE},
    {"utf8", kKvTextEncodingUTF8},
    {"cp1252", kKvTextEncodingWindows1252},
};

// The longest reduced name; anything longer cannot match.
const size_t kLongestReduced = 8;

std::string Reduced(KvStringRef name) {
    std::string reduced;
    bool inNumber = false;
    uint32_t length = KvStringGetLength(name);
    // Stops once nine characters are kept, one more than the longest row, so an overlong name
    // fails the comparison instead of matching in a cut-off form.
    for (uint32_t i = 0; i < length && reduced.size() <= kLongestReduced; i++) {
        KvUnichar c = KvStringGetCharAtIndex(name, i);
        if (c > 0x80) {
            inNumber = false;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            reduced.push_back(char(c | 0x20));
            inNumber = false;
        } else if (c >= '1' && c <= '9') {
            reduced.push_back(char(c));
            inNumber = true;
        } else if (c == '0' && inNumber) {
            // Punctuation leaves inNumber set, so "1-0" keeps its zero, while a letter in between
            // clears it.
            reduced.push_back('0');
        }
    }
    return reduced;
}

} // namespace

bool KvStringsParseTextEncodingName(KvStringRef name, KvTextEncoding &r_encoding) {
    std::string reduced = Reduced(name);
    for (const auto &row : kEncodingNames) {
        if (reduced == row.reduced) {
            r_encoding = row.encoding == kNativeEncoding ? KvTextEncodingGetNative() : row.encoding;
            return true;
        }
    }
    return false;
}
