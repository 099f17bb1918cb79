// The fonts of control parts in the native look: the non-client metrics'
// menu, status or message font, else the system's default face.
#pragma once

#include <cstdint>
#include <string>

struct KvFont;

// The face and point size for the theme control type and part: from the
// non-client metrics when the part is 0 or more and they can be read,
// else "Segoe UI" 12 (6.0 or later) or "Tahoma" 11.
void KvWinControlFontFace(uint32_t type, int32_t part, std::u16string &r_face, uint32_t &r_size);
// That face, plain, as an engine font; false with the no-native flag set
// or when the font cannot be made.
bool KvPlatformGetControlFont(uint32_t type, uint32_t state, int32_t part, bool noNative, KvFont *&r_font);
