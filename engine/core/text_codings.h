// Base64 and URL coding of engine text and data.
#pragma once

#include "foundation/kv_base.h"

// Base64 with a line feed after every 72 characters.
bool KvDataBase64Encode(KvDataRef data, KvStringRef &r_string);
bool KvStringBase64Decode(KvStringRef string, KvDataRef &r_data);
// URL coding of the native (or UTF-8) bytes of the text: letters, digits and
// "*-._" stay, a space is "+", a line feed "%0D%0A", any other byte "%XX".
bool KvStringUrlEncode(KvStringRef string, bool as_utf8, KvStringRef &r_string);
// Undoes "+" and "%XX" (a non-hex character counts as 0; byte 13 from an
// escape is dropped), makes CR and CR LF one LF, then reads the bytes as
// native text (or UTF-8).
bool KvStringUrlDecode(KvStringRef string, bool as_utf8, KvStringRef &r_string);
