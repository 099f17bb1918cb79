// NUL-terminated 8-bit strings owned by the foundation allocator. "None" is a
// null pointer; the functions noted accept it. Allocating functions answer
// false on allocation failure (the out-of-memory error is then pending) and
// leave their outputs unset.
#pragma once

#include <cstdarg>
#include <cstdint>

// None gives none.
bool KvCStringClone(const char *string, char *&r_clone);
// The length bytes followed by a NUL.
bool KvCStringCreateWithChars(const char *chars, uint32_t length, char *&r_string);
// Reallocates the string (none counts as empty) with the suffix after it.
bool KvCStringAppend(char *&x_string, const char *suffix);
bool KvCStringFormat(char *&r_string, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool KvCStringFormatV(char *&r_string, const char *format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
bool KvCStringAppendFormat(char *&x_string, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends the item after a "," (the line after a line feed) unless first.
bool KvCStringAppendItem(char *&x_string, const char *item, bool first);
bool KvCStringAppendLine(char *&x_string, const char *line, bool first);
// Frees any block of the foundation allocator; none is ignored.
void KvCStringDelete(void *block);

// None reads as the empty string in the queries below.
uint32_t KvCStringLength(const char *string);
bool KvCStringIsEmpty(const char *string);
bool KvCStringIsEqual(const char *a, const char *b);
// Folds ASCII letters only.
bool KvCStringIsEqualCaseless(const char *a, const char *b);
// The first n bytes (fewer when a string ends first, the NUL included).
bool KvCStringIsEqualN(const char *a, const char *b, uint32_t n);
bool KvCStringIsEqualCaselessN(const char *a, const char *b, uint32_t n);
// Three-way, folding each byte with the C locale's tolower: the difference of
// the first unequal folded bytes, 0 at a common end. The N form compares
// exactly n bytes (no NUL test).
int KvCStringCompareCaseless(const char *a, const char *b);
int KvCStringCompareCaselessN(const char *a, const char *b, uint32_t n);
// False when the affix is longer than the string.
bool KvCStringBeginsWith(const char *string, const char *prefix);
bool KvCStringBeginsWithCaseless(const char *string, const char *prefix);
bool KvCStringEndsWith(const char *string, const char *suffix);
bool KvCStringEndsWithCaseless(const char *string, const char *suffix);
// Byte offsets; false for none or when not found.
bool KvCStringFirstIndexOfChar(const char *string, char c, uint32_t &r_offset);
bool KvCStringLastIndexOfChar(const char *string, char c, uint32_t &r_offset);
bool KvCStringFirstIndexOf(const char *string, const char *substring, uint32_t &r_offset);
bool KvCStringLastIndexOf(const char *string, const char *substring, uint32_t &r_offset);
bool KvCStringContains(const char *string, const char *substring);
// Every character a decimal digit ("" too); false for none.
bool KvCStringIsDigits(const char *string);

// Every piece between separators is a new string; a trailing separator gives
// a last empty piece; none gives no pieces (and no array).
bool KvCStringSplit(const char *string, char separator, char **&r_array, uint32_t &r_count);
// Space-separated tokens; a token opening with a double quote runs to the
// next one, both quotes kept. An empty token ends the split.
bool KvCStringSplitArguments(const char *string, char **&r_array, uint32_t &r_count);
bool KvCStringJoin(char *const *array, uint32_t count, char separator, char *&r_string);
// Frees the pieces and the array.
void KvCStringArrayDelete(char **array, uint32_t count);
