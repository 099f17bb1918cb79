// Metafile data played into a DC: a placeable Windows metafile (its
// 22-byte header, picture size from its box and units per inch) or an
// enhanced one (" EMF" at offset 40). Data of neither kind, a header the
// data does not hold, or 0 units per inch plays nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/standin/win_gdi.h"

enum KvWinMetafileKind { kKvWinMetafileNone, kKvWinMetafilePlaceable, kKvWinMetafileEnhanced };

struct KvWinMetafileHeader {
    KvWinMetafileKind kind = kKvWinMetafileNone;
    // Placeable: the picture's size in 0.01 mm.
    int32_t xExtent = 0, yExtent = 0;
};

KvWinMetafileHeader KvWinReadMetafileHeader(const uint8_t *data, size_t size);
// False when nothing was played (the stand-in has no interpreter, so its
// metafile calls fail for both kinds).
bool KvWinPlayMetafile(HDC dc, HDC maskDc, const uint8_t *data, size_t size, const RECT &rect);
