// Caseless treatment of native bytes and the shared walks of the general
// comparison path.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "foundation/native_case_internal.h"
#include "foundation/platform_record.h"
#include "foundation/string_compare_internal.h"

namespace kv_compare {

namespace {

// Keeps one cached table of the folded and lower-case form of each native byte, keyed by the
// platform's native encoding, and serves the byte lookups of caseless comparison and hashing from
// it. The same table lets CantOccurInNative rule out UTF-16 needles before filter chains are
// built. MatchPrefix is the common walk over two such chains. The value here marks a table that
// has not been filled yet.
constexpr KvTextEncoding kNoEncoding = 0xFFFFFFFFu;

struct NativeFoldTable {
    KvTextEncoding encoding = kNoEncoding;
    // Indexed by native byte, holding UTF-16 units; lower below holds native bytes instead.
    KvUnichar fold[256];
    uint8_t lower[256];
};

NativeFoldTable g_foldTable;

// Rebuilt whenever another platform record has been installed.
const NativeFoldTable &FoldTable() {
    KvTextEncoding encoding = KvPlatformRecordGet().nativeEncoding;
    // The encoding is compared on each lookup, so loops over a text should fetch the table once
    // through NativeFolds.
    if (g_foldTable.encoding != encoding) {
        for (uint32_t byte = 0; byte < 256; byte++) {
            g_foldTable.fold[byte] =
                KvUnichar(u_foldCase(UChar32(kv_string::NativeToUnicode(uint8_t(byte))), U_FOLD_CASE_DEFAULT));
            g_foldTable.lower[byte] = KvNativeCharLowercase(uint8_t(byte));
        }
        g_foldTable.encoding = encoding;
    }
    return g_foldTable;
}

// True when some native character folds to the code point.
bool IsNativeFold(KvCodepoint c) {
    // The table holds 16-bit units, so a larger code point cannot be in it.
    if (c > 0xFFFF)
        return false;
    const NativeFoldTable &table = FoldTable();
    for (KvUnichar folded : table.fold)
        if (folded == c)
            return true;
    return false;
}

} // namespace

KvUnichar NativeFold(uint8_t byte) { return FoldTable().fold[byte]; }

const KvUnichar *NativeFolds() { return FoldTable().fold; }

const uint8_t *NativeLowerTable() { return FoldTable().lower; }

bool CantOccurInNative(const Text &needle, KvCompareOption option) {
    if (needle.native)
        return false;
    const KvUnichar *units = needle.units();
    for (uint32_t index = 0; index < needle.length;) {
        UChar32 c;
        // Moves index on by one unit, or by two for a surrogate pair.
        U16_NEXT(units, index, needle.length, c);
        // Normalisation may compose or replace this character: no proof here.
        if (IsNormalising(option) && (u_getCombiningClass(c) != 0 ||
                                      u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) != UNORM_YES))
            return false;
        if (IsCaseless(option)) {
            // The folded form is looked up, not the character itself: the Kelvin sign U+212A folds
            // to k, so it does not rule a needle out.
            if (!IsNativeFold(KvCodepoint(u_foldCase(c, U_FOLD_CASE_DEFAULT))))
                return true;
        } else {
            uint8_t byte;
            if (c > 0xFFFF || !kv_string::UnicodeToNative(KvUnichar(c), byte))
                return true;
        }
    }
    // Means no proof was found, not that the needle occurs; an empty needle ends here too.
    return false;
}

bool MatchPrefix(KvTextFilter *text, KvTextFilter *needle, uint32_t &r_text_units) {
    // The chains advance in step, so an empty needle matches at once and a text that ends first
    // does not match.
    while (text->HasData() && needle->HasData()) {
        if (text->GetCodepoint() != needle->GetCodepoint())
            break;
        text->Advance();
        needle->Advance();
    }
    text->MarkText();
    r_text_units = text->GetMarkedLength() - 1;
    return !needle->HasData();
}

} // namespace kv_compare
