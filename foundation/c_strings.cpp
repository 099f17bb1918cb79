/*
 * Builds, compares, searches, splits and joins NUL-terminated strings whose memory comes from the
 * KvMemory allocator. Functions that can fail return a bool and hand their result back through a
 * reference, which is written only on success. The append family formats or assembles its text
 * first and then goes through AppendBytes, which replaces the caller's string with a new block.
 * Splitting collects pieces through PushPiece into an array that the caller frees with
 * KvCStringArrayDelete, passing the same count. Strings returned or grown here belong to the
 * caller and are freed with KvCStringDelete.
 */
#include "foundation/c_strings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/kv_memory.h"

namespace {

const char *OrEmpty(const char *string) {
    return string != nullptr ? string : "";
}

// Folds only A to Z and ignores the locale, so bytes outside ASCII compare exactly.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Does not stop at a NUL, so both blocks must have count readable bytes; AffixMatches makes sure
// of that by checking the lengths first.
bool BytesEqual(const char *a, const char *b, size_t count, bool caseless) {
    for (size_t index = 0; index < count; index++) {
        char x = a[index];
        char y = b[index];
        if (caseless ? FoldAscii(x) != FoldAscii(y) : x != y)
            return false;
    }
    return true;
}

// Compares up to n bytes, stopping after a NUL both share.
bool PrefixEqual(const char *a, const char *b, uint32_t n, bool caseless) {
    a = OrEmpty(a);
    b = OrEmpty(b);
    for (uint32_t index = 0; index < n; index++) {
        char x = caseless ? FoldAscii(a[index]) : a[index];
        char y = caseless ? FoldAscii(b[index]) : b[index];
        if (x != y)
            return false;
        // Both bytes are equal at this point, so a NUL in x ends both strings. Without this stop a
        // large n would read past their ends.
        if (x == '\0')
            return true;
    }
    return true;
}

bool AffixMatches(const char *string, const char *affix, bool at_end, bool caseless) {
    string = OrEmpty(string);
    affix = OrEmpty(affix);
    size_t length = strlen(string);
    size_t affix_length = strlen(affix);
    if (affix_length > length)
        return false;
    // For the suffix "lo" of "hello" the start is 5 - 2 = 3. The length check above keeps this
    // from going before the string.
    const char *start = at_end ? string + length - affix_length : string;
    return BytesEqual(start, affix, affix_length, caseless);
}

// A new block rather than a reallocation, so the bytes may lie inside the
// string itself.
bool AppendBytes(char *&x_string, const char *bytes, size_t count) {
    // A null x_string counts as empty, so an append can also create the string.
    size_t length = KvCStringLength(x_string);
    void *block;
    if (!KvMemoryAllocate(length + count + 1, &block))
        return false;
    char *string = static_cast<char *>(block);
    if (length != 0)
        memcpy(string, x_string, length);
    if (count != 0)
        memcpy(string + length, bytes, count);
    string[length + count] = '\0';
    // The old block is freed only after both copies, since bytes may point into it. On a failed
    // allocation it is still intact and still the caller's.
    KvMemoryDeallocate(x_string);
    x_string = string;
    return true;
}

bool AppendWithSeparator(char *&x_string, const char *text, char separator, bool first) {
    text = OrEmpty(text);
    size_t length = strlen(text);
    void *block;
    // Room for the text, a separator and one spare byte. The suffix needs no terminator because
    // AppendBytes takes a count.
    if (!KvMemoryAllocate(length + 2, &block))
        return false;
    char *suffix = static_cast<char *>(block);
    size_t used = 0;
    if (!first)
        suffix[used++] = separator;
    memcpy(suffix + used, text, length);
    // Separator and text go in as one append, so a failure cannot leave a trailing separator
    // behind.
    bool appended = AppendBytes(x_string, suffix, used + length);
    KvMemoryDeallocate(suffix);
    return appended;
}

// Grows a piece array by one; the array is unchanged on failure.
bool PushPiece(char **&x_array, uint32_t &x_count, const char *chars, size_t length) {
    char *piece;
    if (!KvCStringCreateWithChars(chars, uint32_t(length), piece))
        return false;
    void *block;
    if (!KvMemoryReallocate(x_array, (size_t(x_count) + 1) * sizeof(char *), &block)) {
        // The piece is not yet in the array, so the caller's cleanup would miss it.
        KvCStringDelete(piece);
        return false;
    }
    x_array = static_cast<char **>(block);
    x_array[x_count++] = piece;
    return true;
}

} // namespace

// A null string clones to null and counts as success, so a true result does not promise a non-null
// clone.
bool KvCStringClone(const char *string, char *&r_clone) {
    if (string == nullptr) {
        r_clone = nullptr;
        return true;
    }
    return KvCStringCreateWithChars(string, uint32_t(strlen(string)), r_clone);
}

// Copies exactly length bytes without looking for a NUL, which lets PushPiece cut pieces out of a
// longer string. chars is not read when length is 0.
bool KvCStringCreateWithChars(const char *chars, uint32_t length, char *&r_string) {
    void *block;
    if (!KvMemoryAllocate(size_t(length) + 1, &block))
        return false;
    char *string = static_cast<char *>(block);
    if (length != 0)
        memcpy(string, chars, length);
    string[length] = '\0';
    r_string = string;
    return true;
}

bool KvCStringAppend(char *&x_string, const char *suffix) {
    suffix = OrEmpty(suffix);
    return AppendBytes(x_string, suffix, strlen(suffix));
}

bool KvCStringFormatV(char *&r_string, const char *format, va_list arguments) {
    va_list measuring;
    // vsnprintf uses up the va_list it is given, so measuring works on a copy and the original is
    // left for the real formatting.
    va_copy(measuring, arguments);
    int length = vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0)
        return false;
    void *block;
    if (!KvMemoryAllocate(size_t(length) + 1, &block))
        return false;
    vsnprintf(static_cast<char *>(block), size_t(length) + 1, format, arguments);
    r_string = static_cast<char *>(block);
    return true;
}

bool KvCStringFormat(char *&r_string, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool formatted = KvCStringFormatV(r_string, format, arguments);
    va_end(arguments);
    return formatted;
}

bool KvCStringAppendFormat(char *&x_string, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char *text;
    bool formatted = KvCStringFormatV(text, format, arguments);
    va_end(arguments);
    if (!formatted)
        return false;
    // The text is complete before x_string is replaced, so the format arguments may point into
    // x_string itself.
    bool appended = KvCStringAppend(x_string, text);
    KvCStringDelete(text);
    return appended;
}

// The caller says through first whether to leave out the comma; the string itself is not examined.
// Adding "b" to "a" with first false gives "a,b".
bool KvCStringAppendItem(char *&x_string, const char *item, bool first) {
    return AppendWithSeparator(x_string, item, ',', first);
}

bool KvCStringAppendLine(char *&x_string, const char *line, bool first) {
    return AppendWithSeparator(x_string, line, '\n', first);
}

void KvCStringDelete(void *block) {
    KvMemoryDeallocate(block);
}

uint32_t KvCStringLength(const char *string) {
    return string != nullptr ? uint32_t(strlen(string)) : 0;
}

bool KvCStringIsEmpty(const char *string) {
    return string == nullptr || string[0] == '\0';
}

bool KvCStringIsEqual(const char *a, const char *b) {
    return strcmp(OrEmpty(a), OrEmpty(b)) == 0;
}

// UINT32_MAX stands for no limit in practice, as PrefixEqual stops at the shared NUL.
bool KvCStringIsEqualCaseless(const char *a, const char *b) {
    return PrefixEqual(a, b, UINT32_MAX, true);
}

bool KvCStringIsEqualN(const char *a, const char *b, uint32_t n) {
    return PrefixEqual(a, b, n, false);
}

bool KvCStringIsEqualCaselessN(const char *a, const char *b, uint32_t n) {
    return PrefixEqual(a, b, n, true);
}

// Both strings must be non-null. Unlike the equality functions this folds with tolower, which
// follows the C locale; the casts keep negative char values, which tolower does not accept, away
// from it.
int KvCStringCompareCaseless(const char *a, const char *b) {
    for (;; a++, b++) {
        int left = tolower(static_cast<unsigned char>(*a));
        int right = tolower(static_cast<unsigned char>(*b));
        if (left != right || left == 0)
            return left - right;
    }
}

int KvCStringCompareCaselessN(const char *a, const char *b, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        int left = tolower(static_cast<unsigned char>(a[i]));
        int right = tolower(static_cast<unsigned char>(b[i]));
        if (left != right)
            return left - right;
    }
    return 0;
}

bool KvCStringBeginsWith(const char *string, const char *prefix) {
    return AffixMatches(string, prefix, false, false);
}

bool KvCStringBeginsWithCaseless(const char *string, const char *prefix) {
    return AffixMatches(string, prefix, false, true);
}

bool KvCStringEndsWith(const char *string, const char *suffix) {
    return AffixMatches(string, suffix, true, false);
}

bool KvCStringEndsWithCaseless(const char *string, const char *suffix) {
    return AffixMatches(string, suffix, true, true);
}

bool KvCStringFirstIndexOfChar(const char *string, char c, uint32_t &r_offset) {
    if (string == nullptr)
        return false;
    const char *found = strchr(string, c);
    // strchr also finds the terminator, so a search for NUL is turned into not found.
    if (found == nullptr || c == '\0')
        return false;
    r_offset = uint32_t(found - string);
    return true;
}

bool KvCStringLastIndexOfChar(const char *string, char c, uint32_t &r_offset) {
    if (string == nullptr || c == '\0')
        return false;
    const char *found = strrchr(string, c);
    if (found == nullptr)
        return false;
    r_offset = uint32_t(found - string);
    return true;
}

// A null or empty substring is found at offset 0 of any non-null string.
bool KvCStringFirstIndexOf(const char *string, const char *substring, uint32_t &r_offset) {
    if (string == nullptr)
        return false;
    const char *found = strstr(string, OrEmpty(substring));
    if (found == nullptr)
        return false;
    r_offset = uint32_t(found - string);
    return true;
}

bool KvCStringLastIndexOf(const char *string, const char *substring, uint32_t &r_offset) {
    if (string == nullptr)
        return false;
    substring = OrEmpty(substring);
    size_t length = strlen(string);
    size_t sub_length = strlen(substring);
    if (sub_length > length)
        return false;
    // Testing before the decrement lets the unsigned index reach 0 without wrapping. For "abc" in
    // "abcabc", start begins at 4, is lowered to 3 and matches there. An empty substring matches
    // at the string's length.
    for (size_t start = length - sub_length + 1; start-- > 0;) {
        if (memcmp(string + start, substring, sub_length) == 0) {
            r_offset = uint32_t(start);
            return true;
        }
    }
    return false;
}

bool KvCStringContains(const char *string, const char *substring) {
    uint32_t offset;
    return KvCStringFirstIndexOf(string, substring, offset);
}

// An empty string passes, as no character breaks the rule, while null does not.
bool KvCStringIsDigits(const char *string) {
    if (string == nullptr)
        return false;
    for (; *string != '\0'; string++)
        if (*string < '0' || *string > '9')
            return false;
    return true;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty string gives one empty piece.
// A null string gives no pieces and a null array.
bool KvCStringSplit(const char *string, char separator, char **&r_array, uint32_t &r_count) {
    char **array = nullptr;
    uint32_t count = 0;
    if (string != nullptr) {
        const char *start = string;
        for (;;) {
            const char *end = strchr(start, separator);
            // A NUL separator would make strchr return the terminator; here it plainly means one
            // piece with the whole string.
            if (separator == '\0' || end == nullptr)
                end = start + strlen(start);
            if (!PushPiece(array, count, start, size_t(end - start))) {
                KvCStringArrayDelete(array, count);
                return false;
            }
            if (*end == '\0')
                break;
            start = end + 1;
        }
    }
    r_array = array;
    r_count = count;
    return true;
}

// Pieces are divided by runs of spaces, and empty ones are dropped. A quote opening a piece
// protects spaces up to the next quote, and the quotes stay in the piece: a "b c" gives a and "b
// c". An unclosed quote takes the rest of the string.
bool KvCStringSplitArguments(const char *string, char **&r_array, uint32_t &r_count) {
    char **array = nullptr;
    uint32_t count = 0;
    const char *cursor = OrEmpty(string);
    for (;;) {
        while (*cursor == ' ')
            cursor++;
        const char *start = cursor;
        if (*cursor == '"') {
            const char *close = strchr(cursor + 1, '"');
            cursor = close != nullptr ? close + 1 : cursor + strlen(cursor);
        } else {
            while (*cursor != ' ' && *cursor != '\0')
                cursor++;
        }
        // After the spaces are skipped, the cursor stays put only at the terminator, so this ends
        // the loop.
        if (cursor == start)
            break;
        if (!PushPiece(array, count, start, size_t(cursor - start))) {
            KvCStringArrayDelete(array, count);
            return false;
        }
    }
    r_array = array;
    r_count = count;
    return true;
}

bool KvCStringJoin(char *const *array, uint32_t count, char separator, char *&r_string) {
    size_t total = 0;
    // Each entry after the first adds one for its separator. "a", null and "b" need 1 + 1 + 2 = 4
    // bytes for "a,,b", as a null entry counts as empty. A count of 0 yields an empty string.
    for (uint32_t index = 0; index < count; index++)
        total += KvCStringLength(array[index]) + (index != 0 ? 1 : 0);
    void *block;
    if (!KvMemoryAllocate(total + 1, &block))
        return false;
    char *joined = static_cast<char *>(block);
    char *cursor = joined;
    for (uint32_t index = 0; index < count; index++) {
        if (index != 0)
            *cursor++ = separator;
        size_t length = KvCStringLength(array[index]);
        if (length != 0)
            memcpy(cursor, array[index], length);
        cursor += length;
    }
    *cursor = '\0';
    r_string = joined;
    return true;
}

// The count must cover only filled entries, which holds for the split functions because PushPiece
// raises it after storing a piece.
void KvCStringArrayDelete(char **array, uint32_t count) {
    if (array == nullptr)
        return;
    for (uint32_t index = 0; index < count; index++)
        KvCStringDelete(array[index]);
    KvMemoryDeallocate(array);
}
