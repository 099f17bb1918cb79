// The engine's printf: the C library's conversions plus "%@", which inserts
// the text of any foundation value (a string as it is, any other value as its
// description; a null value as "(null)"). "%*@" takes a pointer to a
// KvIndexRange before the value and inserts only that range of its text.
//
// Arguments are consumed strictly left to right, by type. A conversion the
// formatter does not know, a "%" that ends the format, a "*" precision before
// "@" or a C-library formatting error fails the call without a pending error;
// allocation failure leaves the out-of-memory error pending.
#pragma once

#include <cstdarg>

#include "foundation/kv_base.h"

// An immutable string of the formatted text.
KV_API bool KvStringFormat(KvStringRef &r_string, const char *format, ...);
KV_API bool KvStringFormatV(KvStringRef &r_string, const char *format, va_list args);
// Formats, then appends the result to a mutable string (unchanged when the
// formatting fails).
KV_API bool KvStringAppendFormat(KvStringRef string, const char *format, ...);
KV_API bool KvStringAppendFormatV(KvStringRef string, const char *format, va_list args);
