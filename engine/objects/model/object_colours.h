// Colour and pattern slots of objects: which slot is which, and the colours
// drawing falls back to at the top of the owner chain.
#pragma once

#include <cstdint>

#include "graphics/kv_g_paint.h"

class KvObject;

enum : uint32_t {
    kKvColorSlotForeground = 0,
    kKvColorSlotBackground = 1,
    kKvColorSlotHilite = 2,
    kKvColorSlotBorder = 3,
    kKvColorSlotTop = 4,
    kKvColorSlotBottom = 5,
    kKvColorSlotShadow = 6,
    kKvColorSlotFocus = 7,
    kKvColorSlotCount = 8,
    // Derived slots resolve through a base slot.
    kKvColorSlotLastDerived = 14,
};

// Built-in pattern numbers below this are image ids minus it.
constexpr uint32_t kKvBuiltInPatternBase = 136;
// The text given is not a pattern number.
constexpr uint16_t kKvErrorBadPattern = 359;

// The base slot of a slot (derived slots 8-14 map to 0, 1 or 2).
uint32_t KvColorSlotGetBase(uint32_t slot);

// A solid paint (one reference, for the caller) of the object's effective
// foreground colour, as image drawing takes it; false when a pattern fills
// that slot or the paint cannot be made.
bool KvObjectGetForegroundPaint(KvObject *object, KvGPaintRef &r_paint);
