// What the Windows font list asks GDI for: the LOGFONTW of a request (the
// face of a name, its cell height, weight and slant) and the substitution
// a face GDI replaced gets. Selecting the font and reading its face and
// metrics back go through the screen's device context.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "platform/windows/standin/win_gdi_fonts.h"

// Engine style word: bits 0-3 the weight class, 0x100 italic, 0x200
// oblique. The theme names "(Styled Text)", "(Text)", "(Message)" and
// "(System)" take the message font's face, "(Menu)" the menu font's and
// "(Tooltip)" the status font's; any other name the part before its first
// comma. False when that face has more than 31 UTF-16 units.
bool KvWinFontRequest(KvNameRef name, uint16_t size, uint16_t style, LOGFONTW &r_font);
// The second request after GDI gave another face: the substitution table's
// face for the requested one, else Arial for printer metrics, else the face
// as it was; ANSI characters, TrueType only.
void KvWinFontSubstitute(LOGFONTW &x_font, bool printer);
