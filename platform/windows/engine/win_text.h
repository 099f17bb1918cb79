// DirectWrite text for the graphics library on halvex-win: the private
// font files scripts load, found by name in drawing and listed among the
// font names (the hook bodies are in win_text_hooks.cpp).
#pragma once

#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_text.h"
#include "platform/windows/standin/win_dwrite.h"

// The same path twice keeps one entry; removing a path never added is
// true. False when the collection cannot be rebuilt (the old one stays).
bool KvGPlatformAddFontFile(KvStringRef path);
bool KvGPlatformRemoveFontFile(KvStringRef path);
// The families of the system collection, then of the loaded files, each
// under its "en-us" name or its first one; unsorted, duplicates kept.
bool KvGPlatformListFontFamilies(KvProperListRef &r_families);
// The text format the hooks draw and measure a font with (one reference
// for the caller): the loaded collection's when the face is there, else
// the system one's; null when the font has no LOGFONTW or there is no
// factory.
IDWriteTextFormat *KvWinTextFormatCreate(const KvGFont &font);
