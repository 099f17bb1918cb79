// Colours as scripts write them: a colour name, "#" and hexadecimal digits,
// "r,g,b" with 8-bit numbers, or one index into the 256-colour palette; and
// the palette that 8-bit images use.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

struct KvColorNameEntry {
    const char *name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The named colours, sorted by name without regard to case.
extern const KvColorNameEntry kKvColorNames[];
extern const uint32_t kKvColorNameCount;

// Any of the four forms. With a name out-parameter, a colour found by name
// gives a new reference to the text as written (else none).
bool KvColorParseAndName(KvStringRef text, KvColor &r_color, KvStringRef *r_name);
bool KvColorParse(KvStringRef text, KvColor &r_color);
// A name or "#" form; case and white space do not matter.
bool KvColorLookupName(KvStringRef text, KvColor &r_color);
bool KvColorLookupNameChars(const char *chars, uint32_t length, KvColor &r_color);
// Every name in table order, one a line.
bool KvColorListNames(KvStringRef &r_list);
// The script palette: index 1 .. 256 (clamped into that range).
KvColor KvColorIndexPaletteEntry(int32_t index);
// The 8-bit image palette: index 0 .. 255, black beyond.
KvColor KvColorImagePaletteEntry(uint32_t index);
