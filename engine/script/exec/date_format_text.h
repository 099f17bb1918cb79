// The date format language over UTF-16 text, shared by the date module's
// files: the locale's slots as text, printing and parsing at a position.
#pragma once

#include <string>

#include "engine/script/exec/date_time.h"

struct KvDateLocaleText {
    std::u16string slots[kKvDateLocaleSlotCount];
};

// The locale's slots as UTF-16, made once per record.
const KvDateLocaleText &KvDateLocaleTextOf(const KvDateLocale &locale);

std::u16string KvDateTextOf(KvStringRef string);

void KvDateFormatText(const KvDateLocaleText &locale, const KvDateTimeRecord &record, const std::u16string &format,
                      std::u16string &x_text);
bool KvDateParseText(const KvDateLocaleText &locale, uint16_t centuryCutoff, const std::u16string &text, size_t &x_at,
                     const std::u16string &format, bool loose, KvDateTimeParsed &x_parsed);
