// "codepointProperty": the property names scripts use, their numbers (the
// foundation's property numbers) and the kind of result each gives.
#include <cmath>

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/string_conversions.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

// Display names in list order; the number is the row's property number
// (17 is not used).
const struct {
    // Passed to the foundation as it is; the row's place in the table plays no part in it.
    uint32_t number;
    // Spelled with spaces: FindProperty turns underscores in the wanted name into spaces, so a row
    // with an underscore would never match.
    const char *name;
} kProperties[] = {
    {0, "Alphabetic"},
    {1, "ASCII Hex Digit"},
    {2, "Bidi Control"},
    {3, "Bidi Mirrored"},
    {4, "Dash"},
    {5, "Default Ignorable Codepoint"},
    {6, "Deprecated"},
    {7, "Diacritic"},
    {8, "Extender"},
    {9, "Full Composition Exclusion"},
    {10, "Grapheme Base"},
    {11, "Grapheme Extend"},
    {12, "Grapheme Link"},
    {13, "Hex Digit"},
    {14, "Hyphen"},
    {15, "ID Continue"},
    {16, "ID Start"},
    {18, "IDS Binary Operator"},
    {19, "IDS Trinary Operator"},
    {20, "Join Control"},
    {21, "Logical Order Exception"},
    {22, "Lowercase"},
    {23, "Math"},
    {24, "Noncharacter Codepoint"},
    {25, "Quotation Mark"},
    {26, "Radical"},
    {27, "Soft Dotted"},
    {28, "Terminal Punctuation"},
    {29, "Unified Ideograph"},
    {30, "Uppercase"},
    {31, "White Space"},
    {32, "XID Continue"},
    {33, "XID Start"},
    {34, "CASE SENSITIVE"},
    {35, "STerm"},
    {36, "Variation Selector"},
    {37, "NFD INERT"},
    {38, "NFKD INERT"},
    {39, "NFC INERT"},
    {40, "NFKC INERT"},
    {41, "SEGMENT STARTER"},
    {42, "Pattern Syntax"},
    {43, "Pattern White Space"},
    {44, "POSIX ALNUM"},
    {45, "POSIX BLANK"},
    {46, "POSIX GRAPH"},
    {47, "POSIX PRINT"},
    {48, "POSIX HEX DIGIT"},
    {49, "Cased"},
    {50, "Case Ignorable"},
    {51, "Changes When Lowercased"},
    {52, "Changes When Uppercased"},
    {53, "Changes When Titlecased"},
    {54, "Changes When Casefolded"},
    {55, "Changes When Casemapped"},
    {56, "Changes When NFKC Casefolded"},
    {57, "Bidi Class"},
    {58, "Block"},
    {59, "Canonical Combining Class"},
    {60, "Decomposition Type"},
    {61, "East Asian Width"},
    {62, "General Category"},
    {63, "Joining Group"},
    {64, "Joining Type"},
    {65, "Line Break"},
    {66, "Numeric Type"},
    {67, "Script"},
    {68, "Hangul Syllable Type"},
    {69, "NFD Quick Check"},
    {70, "NFKD Quick Check"},
    {71, "NFC Quick Check"},
    {72, "NFKC Quick Check"},
    {73, "LEAD CANONICAL COMBINING CLASS"},
    {74, "TRAIL CANONICAL COMBINING CLASS"},
    {75, "Grapheme Cluster Break"},
    {76, "Sentence Break"},
    {77, "Word Break"},
    {78, "Bidi Paired Bracket Type"},
    {79, "GENERAL CATEGORY MASK"},
    {80, "Numeric Value"},
    {81, "Bidi Mirroring Glyph"},
    {82, "Simple Case Folding"},
    {83, "Simple Lowercase Mapping"},
    {84, "Simple Titlecase Mapping"},
    {85, "Simple Uppercase Mapping"},
    {86, "Bidi Paired Bracket"},
    {87, "Age"},
    {88, "Case Folding"},
    {89, "ISO Comment"},
    {90, "Lowercase Mapping"},
    {91, "Name"},
    {92, "Titlecase Mapping"},
    {93, "Unicode 1 Name"},
    {94, "Uppercase Mapping"},
};

// What the Unicode services answer for a character without a numeric value.
constexpr double kNoNumericValue = -123456789;

// Where each kind of result starts.
enum : uint32_t {
    // PropertyValue tests these bounds from the lowest up, so they must stay in rising order:
    // below 57 true or false, 57 to 78 a named value, 79 and 80 a real, 81 to 86 a character, from
    // 87 on text. A new row's number thus decides its kind of result.
    kFirstEnumerated = 57,
    kFirstReal = 79,
    kGeneralCategoryMask = 79,
    kFirstCodepoint = 81,
    kFirstString = 87,
    kAge = 87,
    kIsoComment = 89,
    kTitlecaseMapping = 92,
};

// Works on a copy, so the caller's string is not changed. The compare ignores case, so
// "white_space" finds "White Space", number 31.
bool FindProperty(KvStringRef name, uint32_t &r_number) {
    KvAutoString spaced;
    if (!KvStringMutableCopy(name, spaced.OutRef()) || !KvStringFindAndReplaceChar(spaced, '_', ' ', kKvCompareExact))
        return false;
    for (const auto &row : kProperties) {
        if (KvStringIsEqualToCString(spaced, row.name, kKvCompareCaselessNormalized)) {
            r_number = row.number;
            return true;
        }
    }
    return false;
}

// The caller owns the new string; on failure r_value is left as it was.
bool MakeString(const KvUnichar *units, uint32_t count, KvValueRef &r_value) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithChars(units, count, string))
        return false;
    r_value = string;
    return true;
}

bool MakeCString(const char *text, KvValueRef &r_value) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithCString(text, string))
        return false;
    r_value = string;
    return true;
}

bool MakeReal(double value, KvValueRef &r_value) {
    KvNumberRef number = nullptr;
    if (!KvNumberCreateWithReal(value, number))
        return false;
    r_value = number;
    return true;
}

// Picks the kind of result by the number alone and gives the caller a reference to own. The number
// has to come from the table, as it is not checked here.
bool PropertyValue(KvCodepoint c, uint32_t number, KvValueRef &r_value) {
    if (number < kFirstEnumerated) {
        // The two constants are shared, so they are retained to match the other branches, which
        // give new objects.
        r_value = KvRetain(static_cast<KvValueRef>(KvUnicodeHasBinaryProperty(c, number) ? kKvTrue : kKvFalse));
        return true;
    }
    if (number < kFirstReal) {
        int32_t value = KvUnicodeGetIntegerProperty(c, number);
        // A value without a name is given as its number instead, so the result can be text or an
        // integer.
        if (const char *name = KvUnicodeGetPropertyValueName(number, value))
            return MakeCString(name, r_value);
        KvNumberRef integer = nullptr;
        if (!KvNumberCreateWithInteger(value, integer))
            return false;
        r_value = integer;
        return true;
    }
    if (number < kFirstCodepoint) {
        // The mask gives NaN without a lookup. For a numeric value the marker for "none" becomes
        // NaN; comparing it with == works because the marker is a whole number that a double holds
        // exactly.
        double value = number == kGeneralCategoryMask ? NAN : KvUnicodeGetNumericProperty(c, number);
        return MakeReal(value == kNoNumericValue ? NAN : value, r_value);
    }
    if (number < kFirstString) {
        KvUnichar units[2];
        // The inner call fills units and returns how many it wrote: U+1D400 becomes the pair D835
        // DC00, a character below U+10000 a single unit.
        return MakeString(units, KvStringCodepointToSurrogates(KvUnicodeGetCodepointProperty(c, number), units),
                          r_value);
    }
    // These three give empty text whatever the character, without a lookup.
    if (number == kAge || number == kIsoComment || number == kTitlecaseMapping)
        return MakeString(nullptr, 0, r_value);
    // A null answer leaves the count at 0 and gives empty text; otherwise the text runs up to its
    // zero unit.
    const KvUnichar *text = KvUnicodeGetStringProperty(c, number);
    uint32_t count = 0;
    while (text != nullptr && text[count] != 0)
        count++;
    return MakeString(text, count, r_value);
}

} // namespace

void KvStringsEvalCodePointProperty(KvExecutionContext &context, KvStringRef character, KvStringRef name,
                                    KvValueRef &r_result) {
    // The length is in UTF-16 units, so one character is a single unit or a surrogate pair; "ab"
    // has two units and is refused. The character is checked before the name, so with both wrong
    // its error is the one thrown.
    uint32_t length = KvStringGetLength(character);
    if (length == 0 || length > 2 || (length == 2 && !KvStringIsValidSurrogatePair(character, 0)))
        return context.throwError(kKvStringsErrorCodepointCharacter);
    uint32_t number = 0;
    if (!FindProperty(name, number))
        return context.throwError(kKvStringsErrorCodepointName);
    // False means that the result could not be made; a character without the property still gives
    // an ordinary value, such as false or NaN.
    if (!PropertyValue(KvStringGetCodepointAtIndex(character, 0), number, r_result))
        context.status = kKvEngineStatusError;
}
