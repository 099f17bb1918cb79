// What the font cache's own files share.
#pragma once

#include "engine/text/font_cache.h"
#include "engine/drawing/font_text.h"
#include "graphics/kv_g_text.h"

// The graphics font of an entry; all zero without a platform font.
KvGFont KvFontMakeGFont(KvFont *font);
float KvFontCacheAscent(KvFont *font);
float KvFontCacheDescent(KvFont *font);

// The drawing context's text operations over the cache.
extern const KvFontTextOperations kKvFontTextOperations;

// Empties the loaded-file list.
void KvFontFilesInitialize(void);
