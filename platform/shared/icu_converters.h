// ICU converters by name, made on first use and kept for both players'
// code-page conversions.
#pragma once

#include <unicode/ucnv.h>

// The converter (reset, substituting "?") or null when ICU has none of that
// name; the cache owns it.
UConverter *KvPlatformConverterNamed(const char *name);
// Closes every cached converter.
void KvPlatformConvertersClose(void);
