// Locales for the locale-sensitive services (case mapping, collation, break
// iteration) and the foundation's one system-information query.
//
// A KvLocale is reference counted but is not a foundation value. It owns its
// ICU locale, caches its name and codes, and makes each of its five break
// iterators on first use. Failures answer false (or -1 for positions); only
// a failed allocation leaves the out-of-memory error pending.
#pragma once

#include "foundation/kv_base.h"

struct KvLocale;
struct KvBreakIterator;

// "x86_64".
KV_API bool KvSInfoGetArchitecture(KvStringRef &r_string);

// The locale made at start-up for "en_US", alive until shut-down (not
// retained for the caller).
KV_API KvLocale *KvLocaleGetDefault();

// A new locale with one reference.
KV_API bool KvLocaleCreateWithName(KvStringRef name, KvLocale *&r_locale);
KV_API bool KvLocaleCreateWithWindowsLocaleId(uint32_t lcid, KvLocale *&r_locale);
KV_API KvLocale *KvLocaleRetain(KvLocale *locale);
KV_API void KvLocaleRelease(KvLocale *locale);

// Cached strings, not retained for the caller.
KV_API KvStringRef KvLocaleGetName(KvLocale *locale);
KV_API KvStringRef KvLocaleGetLanguage(KvLocale *locale);
KV_API KvStringRef KvLocaleGetRegion(KvLocale *locale);
KV_API KvStringRef KvLocaleGetScript(KvLocale *locale);

// The locale's name, language, region or script as written for the display
// locale; a new string for the caller.
KV_API bool KvLocaleCopyDisplayName(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string);
KV_API bool KvLocaleCopyDisplayLanguage(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string);
KV_API bool KvLocaleCopyDisplayRegion(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string);
KV_API bool KvLocaleCopyDisplayScript(KvLocale *locale, KvLocale *display_locale, KvStringRef &r_string);

// 0 left to right, 1 right to left, 2 top to bottom, 3 bottom to top, 4 unknown.
KV_API int32_t KvLocaleGetLineOrientation(KvLocale *locale);
KV_API int32_t KvLocaleGetCharacterOrientation(KvLocale *locale);

enum : uint32_t {
    kKvBreakIteratorCharacter = 0,
    kKvBreakIteratorWord = 1,
    kKvBreakIteratorLine = 2,
    kKvBreakIteratorSentence = 3,
    kKvBreakIteratorTitle = 4,
};

// Iterators of one kind made from one locale share the locale's ICU iterator:
// one is valid only until another of the same kind and locale sets its text.
KV_API bool KvLocaleBreakIteratorCreate(KvLocale *locale, uint32_t kind, KvBreakIterator *&r_iterator);
KV_API void KvBreakIteratorRelease(KvBreakIterator *iterator);
// Walks a copy of the string's UTF-16 units.
KV_API bool KvBreakIteratorSetText(KvBreakIterator *iterator, KvStringRef string);
// Boundaries are code-unit offsets; -1 when there is none.
KV_API int32_t KvBreakIteratorNext(KvBreakIterator *iterator);
KV_API int32_t KvBreakIteratorAdvance(KvBreakIterator *iterator, int32_t steps);
KV_API bool KvBreakIteratorIsBoundary(KvBreakIterator *iterator, int32_t offset);
KV_API int32_t KvBreakIteratorPreceding(KvBreakIterator *iterator, int32_t offset);
KV_API int32_t KvBreakIteratorFollowing(KvBreakIterator *iterator, int32_t offset);
// From the end of the range, the next segment between two boundaries that
// holds a word part; false when none is left.
KV_API bool KvBreakIteratorNextWordRange(KvStringRef string, KvBreakIterator *iterator, KvIndexRange &x_range);
