// halvex-mac's date locale: the record built from the current locale's
// formatter, and the translation of its patterns into the engine's format
// language.
#pragma once

#include "foundation/kv_base.h"

// A formatter pattern in the "%" language, with "^" before a short date
// and "!" before a pattern with a time; false for a letter below "E" or
// above "y" or one without a conversion.
bool KvMacDateFormatFromPattern(KvStringRef pattern, bool shortDate, bool hasTime, KvStringRef &r_format);
