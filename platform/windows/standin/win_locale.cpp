/*
 * Answers Windows version, code page, locale and clock calls on a POSIX system. A locale query
 * first reads the environment: an empty locale name leads to built-in US English texts, another
 * name to ICU, whose date and time patterns are rewritten letter by letter into the Windows form.
 * Where ICU yields nothing, the US English text fills in, so one lookup may mix both sources. The
 * reported version is the state that stays between calls; the locale is read afresh on each query,
 * and the clocks come straight from the system.
 */
#include "platform/windows/standin/win_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>

#include "platform/windows/standin/win_posix.h"

namespace {

// The POSIX locale of dates, as ICU names it; empty for C and POSIX.
std::string PosixLocaleName() {
    // Listed in POSIX order of precedence. The first variable that is set and not empty decides
    // alone: LC_ALL=C ends the search with an empty name even when LANG names a language.
    const char *names[] = {getenv("LC_ALL"), getenv("LC_TIME"), getenv("LANG")};
    for (const char *name : names) {
        if (name == nullptr || name[0] == 0)
            continue;
        std::string text = name;
        if (text == "C" || text == "POSIX" || text.compare(0, 2, "C.") == 0)
            return std::string();
        // Cuts the encoding and modifier, which are not part of the name handed to ICU:
        // "de_DE.UTF-8" and "de_DE@euro" both become "de_DE". Without either mark, cut is npos and
        // substr keeps the whole text.
        size_t cut = text.find_first_of(".@");
        return text.substr(0, cut);
    }
    return std::string();
}

// Monday comes first because the tables are indexed by the distance from LOCALE_SDAYNAME1, which
// is Monday. Reordering them would shift the names.
const char16_t *const kUsDays[] = {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday",
                                   u"Sunday"};
const char16_t *const kUsMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                     u"July",    u"August",   u"September", u"October", u"November", u"December"};

// The day and month items are consecutive numbers, so a range check and a subtraction give the
// table index: LOCALE_SMONTHNAME1 + 2 is "March". Abbreviations are the first three letters of the
// full name. An unknown item gives an empty text, which GetLocaleInfoW turns into an error.
std::u16string UsEnglish(LCTYPE item) {
    if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7)
        return kUsDays[item - LOCALE_SDAYNAME1];
    if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7)
        return std::u16string(kUsDays[item - LOCALE_SABBREVDAYNAME1]).substr(0, 3);
    if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12)
        return kUsMonths[item - LOCALE_SMONTHNAME1];
    if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12)
        return std::u16string(kUsMonths[item - LOCALE_SABBREVMONTHNAME1]).substr(0, 3);
    switch (item) {
    case LOCALE_SSHORTDATE: return u"M/d/yyyy";
    case LOCALE_SLONGDATE: return u"dddd, MMMM d, yyyy";
    case LOCALE_SSHORTTIME: return u"h:mm tt";
    case LOCALE_STIMEFORMAT: return u"h:mm:ss tt";
    case LOCALE_S1159: return u"AM";
    case LOCALE_S2359: return u"PM";
    case LOCALE_IDEFAULTANSICODEPAGE: return u"1252";
    default: return std::u16string();
    }
}

std::u16string IcuSymbol(UDateFormat *format, UDateFormatSymbolType type, int32_t index) {
    UChar buffer[128];
    UErrorCode status = U_ZERO_ERROR;
    // A text of exactly 128 units fills the buffer without a terminator, which ICU reports as a
    // warning and not a failure. The string is therefore built from the length and not from a NUL.
    int32_t length = udat_getSymbols(format, type, index, buffer, 128, &status);
    return U_SUCCESS(status) && length <= 128 ? std::u16string(buffer, size_t(length)) : std::u16string();
}

std::u16string IcuPattern(const std::string &locale, UDateFormatStyle time, UDateFormatStyle date) {
    UErrorCode status = U_ZERO_ERROR;
    // udat_open takes the time style before the date style; UDAT_NONE leaves that half out of the
    // pattern.
    UDateFormat *format = udat_open(time, date, locale.c_str(), nullptr, 0, nullptr, 0, &status);
    if (U_FAILURE(status))
        return std::u16string();
    UChar buffer[256];
    int32_t length = udat_toPattern(format, false, buffer, 256, &status);
    // Closed before the status is looked at, so that the formatter is freed on failure as well.
    udat_close(format);
    return U_SUCCESS(status) && length <= 256 ? KvStandinWindowsPatternFromIcu(std::u16string(buffer, size_t(length)))
                                              : std::u16string();
}

// Pattern items return early through IcuPattern, which opens its own formatter. Names and day-half
// markers need one just for its symbols, so the styles passed for it below do not matter. An empty
// result makes the caller fall back to UsEnglish.
std::u16string FromIcu(const std::string &locale, LCTYPE item) {
    if (item == LOCALE_SSHORTDATE)
        return IcuPattern(locale, UDAT_NONE, UDAT_SHORT);
    if (item == LOCALE_SLONGDATE)
        return IcuPattern(locale, UDAT_NONE, UDAT_FULL);
    if (item == LOCALE_SSHORTTIME)
        return IcuPattern(locale, UDAT_SHORT, UDAT_NONE);
    if (item == LOCALE_STIMEFORMAT)
        return IcuPattern(locale, UDAT_MEDIUM, UDAT_NONE);
    if (item == LOCALE_IDEFAULTANSICODEPAGE)
        return u"1252";
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat *format = udat_open(UDAT_SHORT, UDAT_SHORT, locale.c_str(), nullptr, 0, nullptr, 0, &status);
    if (U_FAILURE(status))
        return std::u16string();
    // Monday has offset 0 and becomes (0 + 1) % 7 + 1 = 2 for ICU; Sunday has offset 6 and becomes
    // 7 % 7 + 1 = 1. Months need no such turn, as ICU counts them from 0.
    std::u16string text;
    // ICU counts weekdays from Sunday at 1; Windows from Monday.
    if (item >= LOCALE_SDAYNAME1 && item < LOCALE_SDAYNAME1 + 7)
        text = IcuSymbol(format, UDAT_WEEKDAYS, int32_t((item - LOCALE_SDAYNAME1 + 1) % 7 + 1));
    else if (item >= LOCALE_SABBREVDAYNAME1 && item < LOCALE_SABBREVDAYNAME1 + 7)
        text = IcuSymbol(format, UDAT_SHORT_WEEKDAYS, int32_t((item - LOCALE_SABBREVDAYNAME1 + 1) % 7 + 1));
    else if (item >= LOCALE_SMONTHNAME1 && item < LOCALE_SMONTHNAME1 + 12)
        text = IcuSymbol(format, UDAT_MONTHS, int32_t(item - LOCALE_SMONTHNAME1));
    else if (item >= LOCALE_SABBREVMONTHNAME1 && item < LOCALE_SABBREVMONTHNAME1 + 12)
        text = IcuSymbol(format, UDAT_SHORT_MONTHS, int32_t(item - LOCALE_SABBREVMONTHNAME1));
    else if (item == LOCALE_S1159 || item == LOCALE_S2359)
        text = IcuSymbol(format, UDAT_AM_PMS, item == LOCALE_S1159 ? 0 : 1);
    udat_close(format);
    // A narrow no-break space from ICU is a plain space here.
    for (char16_t &c : text) {
        if (c == 0x202F)
            c = u' ';
    }
    return text;
}

} // namespace

// Walks the pattern in runs of one repeated character, since the length of a run selects the form
// of a field. "EEEE, d. MMMM y" becomes "dddd, d. MMMM yyyy": four E give the full day name, and a
// single y the four-digit year.
std::u16string KvStandinWindowsPatternFromIcu(const std::u16string &pattern) {
    std::u16string out;
    for (size_t index = 0; index < pattern.size();) {
        char16_t c = pattern[index];
        size_t run = 1;
        while (index + run < pattern.size() && pattern[index + run] == c)
            run++;
        // Must come before the letter switch, or letters inside quotes would be taken for fields.
        // The run length is not used here: the copy goes up to and including the next quote, so a
        // doubled quote is copied as a pair. An unclosed quote takes the rest of the pattern.
        if (c == u'\'') {
            // Quoted text and doubled quotes keep their form.
            size_t end = pattern.find(u'\'', index + 1);
            end = end == std::u16string::npos ? pattern.size() : end + 1;
            out += pattern.substr(index, end - index);
            index = end;
            continue;
        }
        switch (c) {
        case u'E': out += run >= 4 ? u"dddd" : u"ddd"; break;
        case u'a': out += u"tt"; break;
        case u'L': out.append(run, u'M'); break;
        // In ICU a single y is the full year, so two letters alone mean the short form.
        case u'y': out += run == 2 ? u"yy" : u"yyyy"; break;
        case u'M':
        case u'd':
        case u'h':
        case u'H':
        case u'm':
        case u's': out.append(run, c); break;
        case 0x202F: out.append(run, u' '); break;
        // Letters reaching this point are dropped, while punctuation, spaces and other characters
        // such as CJK date marks are copied with their whole run.
        default:
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
                break; // fields Windows patterns lack
            out.append(run, c);
        }
        index += run;
    }
    return out;
}

namespace {
DWORD s_versionMajor = 10;
DWORD s_versionMinor = 0;
} // namespace

void KvStandinSetWindowsVersion(DWORD major, DWORD minor) {
    s_versionMajor = major;
    s_versionMinor = minor;
}

// The caller must fill in dwOSVersionInfoSize first. A larger size passes, as with a longer
// structure that starts with the same fields; a smaller one fails before anything is written.
BOOL GetVersionExA(OSVERSIONINFOA *x_info) {
    if (x_info == nullptr || x_info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    x_info->dwMajorVersion = s_versionMajor;
    x_info->dwMinorVersion = s_versionMinor;
    x_info->dwBuildNumber = 19045;
    x_info->dwPlatformId = 2;
    x_info->szCSDVersion[0] = 0;
    return TRUE;
}

DWORD GetACP(void) {
    return 1252;
}

DWORD GetConsoleOutputCP(void) {
    return 65001;
}

// Compares just the first two letters, so the region plays no part: "de_AT" gives 1031 like
// "de_DE". An empty name matches no entry and ends at 1033.
LCID GetUserDefaultLCID(void) {
    static const struct {
        const char *language;
        LCID id;
    } kLanguages[] = {{"en", 1033}, {"de", 1031}, {"fr", 1036}, {"es", 3082}, {"it", 1040}, {"ja", 1041},
                      {"nl", 1043}, {"pt", 2070}, {"ru", 1049}, {"zh", 2052}, {"ko", 1042}, {"pl", 1045}};
    std::string name = PosixLocaleName();
    for (const auto &entry : kLanguages) {
        if (name.compare(0, 2, entry.language) == 0)
            return entry.id;
    }
    return 1033;
}

int GetLocaleInfoW(LCID, LCTYPE item, LPWSTR buffer, int size) {
    std::string locale = PosixLocaleName();
    std::u16string text = locale.empty() ? UsEnglish(item) : FromIcu(locale, item);
    if (text.empty() && !locale.empty())
        text = UsEnglish(item);
    // The two day-half markers may be empty, since a locale can do without them. For other items
    // an empty text means that neither source knows the item.
    if (text.empty() && item != LOCALE_S1159 && item != LOCALE_S2359) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Sizes count UTF-16 units including the terminator: "AM" needs 3. An empty marker still needs
    // 1.
    int needed = int(text.size()) + 1;
    if (buffer == nullptr || size == 0)
        return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buffer, text.c_str(), size_t(needed) * sizeof(WCHAR));
    return needed;
}

DWORD timeGetTime(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the low 32 bits, which start again from 0 after about 49.7 days. Differences
    // taken in DWORD arithmetic stay right across one such wrap.
    return DWORD(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

DWORD timeBeginPeriod(DWORD) {
    return 0;
}

void _ftime64(struct __timeb64 *r_time) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    r_time->time = now.tv_sec;
    r_time->millitm = (unsigned short)(now.tv_usec / 1000);
    // tm_gmtoff counts seconds east of UTC and this field minutes west, hence the sign: 3600
    // becomes -60.
    r_time->timezone = short(-local.tm_gmtoff / 60);
    r_time->dstflag = short(local.tm_isdst > 0);
}
