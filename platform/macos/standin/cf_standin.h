// The CoreFoundation calls halvex-mac's locale dates and CFString bridging
// make, as those calls are expected to behave, over ICU: strings of UTF-16
// code units, the current locale from the environment (LC_ALL, LC_TIME,
// LANG; unset, C or POSIX mean en_US), date formatters by style or pattern,
// time zones (the system one from TZ first) and Gregorian dates.
//
// Objects are reference counted: the Create and Copy calls give one
// reference, the Get calls borrow. ICU's narrow no-break space in date and
// time patterns is read as a plain space.
#pragma once

#include <cstdint>

typedef const void *CFTypeRef;
typedef const struct KvCFAllocator *CFAllocatorRef;
typedef const struct KvCFString *CFStringRef;
typedef const struct KvCFLocale *CFLocaleRef;
typedef struct KvCFDateFormatter *CFDateFormatterRef;
typedef const struct KvCFTimeZone *CFTimeZoneRef;
typedef long CFIndex;
typedef double CFTimeInterval;
typedef double CFAbsoluteTime;
typedef uint16_t UniChar;
typedef uint8_t UInt8;
typedef uint32_t CFStringEncoding;
typedef bool Boolean;

struct CFRange {
    CFIndex location;
    CFIndex length;
};

struct CFGregorianDate {
    int32_t year;
    int8_t month;
    int8_t day;
    int8_t hour;
    int8_t minute;
    double second;
};

enum CFDateFormatterStyle : CFIndex {
    kCFDateFormatterNoStyle = 0,
    kCFDateFormatterShortStyle = 1,
    kCFDateFormatterMediumStyle = 2,
    kCFDateFormatterLongStyle = 3,
    kCFDateFormatterFullStyle = 4,
};

enum : CFStringEncoding {
    kCFStringEncodingUTF8 = 0x08000100,
    kCFStringEncodingUnicode = 0x0100,
};

#define kCFAllocatorDefault nullptr

extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;
extern const CFStringRef kCFDateFormatterTimeZone;
extern const CFStringRef kCFDateFormatterCalendarName;
extern const CFStringRef kCFGregorianCalendar;

CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
Boolean CFEqual(CFTypeRef left, CFTypeRef right);

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar *chars, CFIndex count);
// UTF-8 is the one encoding.
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char *text, CFStringEncoding encoding);
CFIndex CFStringGetLength(CFStringRef string);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Unicode (UTF-16 in host order) is the one encoding: every character has
// a form, so the loss byte is never used.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternal, UInt8 *buffer, CFIndex maxLength, CFIndex *usedLength);

CFLocaleRef CFLocaleCopyCurrent(void);
CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale);

CFTimeZoneRef CFTimeZoneCopySystem(void);
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator, CFTimeInterval interval);
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef zone, CFAbsoluteTime at);

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);
CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at, CFTimeZoneRef zone);
// Fields out of range carry into the larger ones.
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate date, CFTimeZoneRef zone);

// Null when the locale's formatter cannot be made.
CFDateFormatterRef CFDateFormatterCreate(CFAllocatorRef allocator, CFLocaleRef locale, CFDateFormatterStyle dateStyle,
                                         CFDateFormatterStyle timeStyle);
CFStringRef CFDateFormatterGetFormat(CFDateFormatterRef formatter);
void CFDateFormatterSetFormat(CFDateFormatterRef formatter, CFStringRef pattern);
// The time zone (a CFTimeZoneRef) is the one property that can be set.
void CFDateFormatterSetProperty(CFDateFormatterRef formatter, CFStringRef key, CFTypeRef value);
// The calendar name (a CFStringRef) is the one property that can be read.
CFTypeRef CFDateFormatterCopyProperty(CFDateFormatterRef formatter, CFStringRef key);
CFStringRef CFDateFormatterCreateStringWithAbsoluteTime(CFAllocatorRef allocator, CFDateFormatterRef formatter,
                                                        CFAbsoluteTime at);
