// Names of text encodings as scripts write them ("UTF-8", "utf_16le",
// "ISO-8859-1", "native" ...), shared by textEncode/textDecode, the open
// statement's encoding clause and the binary format filters.
//
// A name is reduced before lookup: ASCII letters are lower-cased and kept,
// digits are kept except zeros that would lead a number, characters above
// U+0080 are dropped and end a number, anything else is dropped. So "UTF-8",
// "utf_8", "Utf8" and "UTF-08" all name UTF-8.
#pragma once

#include "foundation/kv_base.h"

// The foundation's encoding code for the name; false (no pending error) when
// the reduced name is none of the known ones. "native" is the running
// player's native single-byte encoding; "cp1252" is always Windows-1252.
bool KvStringsParseTextEncodingName(KvStringRef name, KvTextEncoding &r_encoding);
