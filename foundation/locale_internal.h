// The locale object, for the Unicode services that map case, collate and
// break text for a locale.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include "foundation/kv_base.h"

struct KvLocale {
    uint32_t references;
    icu::Locale locale;
    // Each kKvEmptyString until first asked for.
    KvStringRef name;
    KvStringRef language;
    KvStringRef region;
    KvStringRef script;
    // Made on first use, one per break-iterator kind.
    icu::BreakIterator *iterators[5];
};

// The ICU locale of a locale, or of the default locale for null.
const icu::Locale &KvLocaleGetIcuLocale(KvLocale *locale);
