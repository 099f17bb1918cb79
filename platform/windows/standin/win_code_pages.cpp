/*
 * Converts text between code pages and UTF-16 through ICU, and looks up a language's ANSI code
 * page. Both conversions take a converter from ConverterOf, point the output at a scratch buffer
 * when the caller only wants the size, and let Finish turn ICU's status into a count or a last
 * error. Lengths are counted by the caller, a negative one gives 0, and no terminator is added.
 */
#include "platform/windows/standin/win_code_pages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unicode/ucnv.h>

#include "platform/shared/icu_converters.h"

namespace {

// Builds ICU's converter name from the number: 437 becomes ibm-437, 1252 becomes windows-1252. The
// callers below use the converter without closing it.
UConverter *ConverterOf(DWORD codePage) {
    char name[32];
    if (codePage == CP_UTF8)
        snprintf(name, sizeof name, "UTF-8");
    else if (codePage == 437 || codePage == 850)
        snprintf(name, sizeof name, "ibm-%u", unsigned(codePage));
    else
        snprintf(name, sizeof name, "windows-%u", unsigned(codePage));
    UConverter *converter = KvPlatformConverterNamed(name);
    if (converter == nullptr)
        SetLastError(ERROR_INVALID_PARAMETER);
    return converter;
}

// Converts into a scratch buffer when measuring: ICU has no dry run that
// counts without a target.
template <typename Unit>
int Finish(UErrorCode status, const Unit *start, const Unit *end, bool measuring) {
    // A full buffer is the caller's error only when the caller supplied it; for the scratch buffer
    // the count is still returned.
    if (status == U_BUFFER_OVERFLOW_ERROR && !measuring) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return int(end - start);
}

} // namespace

int MultiByteToWideChar(DWORD codePage, DWORD, const char *input, int length, LPWSTR output, int capacity) {
    UConverter *converter = ConverterOf(codePage);
    if (converter == nullptr || length < 0)
        return 0;
    bool measuring = output == nullptr || capacity == 0;
    std::u16string scratch;
    if (measuring) {
        // The extra unit keeps the capacity above zero for empty input; 3 bytes get room for 7
        // units.
        scratch.resize(size_t(length) * 2 + 1);
        output = scratch.data();
        capacity = int(scratch.size());
    }
    UErrorCode status = U_ZERO_ERROR;
    const char *source = input;
    UChar *target = output;
    // The true argument marks the input as complete, so a sequence cut off at its end is dealt
    // with in this call instead of waiting for more bytes.
    ucnv_toUnicode(converter, &target, output + capacity, &source, input + length, nullptr, true, &status);
    return Finish(status, output, target, measuring);
}

int WideCharToMultiByte(DWORD codePage, DWORD, LPCWSTR input, int length, char *output, int capacity, const char *,
                        BOOL *r_usedDefault) {
    if (r_usedDefault != nullptr)
        *r_usedDefault = FALSE;
    UConverter *converter = ConverterOf(codePage);
    if (converter == nullptr || length < 0)
        return 0;
    bool measuring = output == nullptr || capacity == 0;
    std::string scratch;
    if (measuring) {
        // UTF-8 needs at most three bytes for one UTF-16 unit and four for a surrogate pair, so
        // four per unit is enough: 3 units get 13 bytes.
        scratch.resize(size_t(length) * 4 + 1);
        output = scratch.data();
        capacity = int(scratch.size());
    }
    UErrorCode status = U_ZERO_ERROR;
    const UChar *source = input;
    char *target = output;
    ucnv_fromUnicode(converter, &target, output + capacity, &source, input + length, nullptr, true, &status);
    return Finish(status, output, target, measuring);
}

int GetLocaleInfoA(LCID locale, LCTYPE item, char *buffer, int size) {
    static const struct {
        LCID language;
        unsigned codePage;
    } kCodePages[] = {{1033, 1252}, {1041, 932},  {1028, 950},  {1025, 1256}, {1049, 1251},
                      {1055, 1254}, {1026, 1251}, {1045, 1250}, {1058, 1251}, {1037, 1255},
                      {1032, 1253}, {1042, 949},  {1054, 874},  {2052, 936}};
    if (item != LOCALE_IDEFAULTANSICODEPAGE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (locale == 1024 || locale == LOCALE_USER_DEFAULT)
        locale = GetUserDefaultLCID();
    // Stays in force for a language the table does not list; the match is on the whole identifier.
    unsigned codePage = 1252;
    for (const auto &entry : kCodePages) {
        if (entry.language == locale)
            codePage = entry.codePage;
    }
    char text[16];
    // Counts the terminator too: 1252 needs 5 bytes, 932 needs 4.
    int needed = snprintf(text, sizeof text, "%u", codePage) + 1;
    if (buffer == nullptr || size == 0)
        return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buffer, text, size_t(needed));
    return needed;
}
