// Vector drawings: programs of drawing operations in bytes starting "OXD",
// played into a context so that a source rectangle of the drawing fills a
// destination rectangle. A malformed program draws as far as its first
// error; the context's state is as it was afterwards.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"

enum KvGDrawingStatus : uint32_t {
    kKvGDrawingStatusNone = 0,
    kKvGDrawingStatusBadContainer = 1,
    kKvGDrawingStatusBadMagic = 2,
    kKvGDrawingStatusBadVersion = 3,
    kKvGDrawingStatusNegativeWidth = 4,
    kKvGDrawingStatusNegativeHeight = 5,
    kKvGDrawingStatusOperandsExhausted = 6,
    kKvGDrawingStatusOpcodesExhausted = 7,
    kKvGDrawingStatusBadOpcode = 8,
    kKvGDrawingStatusBadPathOpcode = 9,
    kKvGDrawingStatusBadPaintKind = 10,
    kKvGDrawingStatusBadTransformKind = 11,
    kKvGDrawingStatusBadFillRule = 12,
    kKvGDrawingStatusBadJoinStyle = 13,
    kKvGDrawingStatusBadCapStyle = 14,
    kKvGDrawingStatusBadGradientSpread = 15,
    kKvGDrawingStatusOddPointList = 16,
};

// The caller's paint (or null) serves paint kind 5.
KV_API void KvGDrawingRender(KvGContextRef context, const uint8_t *bytes, uint32_t length, KvGRectangle source,
                             KvGRectangle destination, KvGPaintRef paint);
// The same, answering the status the program stopped with.
KvGDrawingStatus KvGDrawingRenderWithStatus(KvGContextRef context, const uint8_t *bytes, uint32_t length,
                                            KvGRectangle source, KvGRectangle destination, KvGPaintRef paint);
