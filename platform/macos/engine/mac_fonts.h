// halvex-mac's fonts: opening a face by engine name (the predefined names
// give the user-interface fonts), with bold and italic as the face's
// family has them, and reading its metrics.
#pragma once

#include <string>

#include "platform/macos/standin/ct_standin.h"

// The caller owns the font; null when none opens.
CTFontRef KvMacFontCreateWithName(const std::string &name, double size);
// Traits the family lacks are given up: colour glyphs first, then italic,
// then bold.
CTFontRef KvMacFontCreate(const std::string &name, double size, bool bold, bool italic);
bool KvMacFontGetMetrics(CTFontRef font, float &r_ascent, float &r_descent, float &r_leading, float &r_x_height);
