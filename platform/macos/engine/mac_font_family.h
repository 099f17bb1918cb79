// The family of a face name, for the engine's styled-text import.
#pragma once

#include <cstddef>

// The face name and the family are Mac OS Roman, zero-ended; the family
// fills at most size bytes with its zero. False when the name opens no
// font the system knows, or the family does not fit or cannot be encoded.
bool KvMacFontFamilyOfFaceName(const char *face, char *r_family, size_t size);
