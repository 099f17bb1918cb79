// The frame pieces every object draws with: shadow, bevel, plain border,
// dotted outline and text at a point, in colours the object resolves.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_colours.h"
#include "foundation/kv_string_index.h"
#include "engine/drawing/drawing_context.h"

namespace {

// Slot a reversed drawing uses in place of the one asked for.
uint32_t ReversedSlot(uint32_t slot) {
    // Swapping top and bottom makes a raised bevel look sunken. Background and slot 14 both turn
    // into the hilite slot; the remaining slots stay the same.
    switch (slot) {
    case kKvColorSlotBackground: return kKvColorSlotHilite;
    case kKvColorSlotTop: return kKvColorSlotBottom;
    case kKvColorSlotBottom: return kKvColorSlotTop;
    case 14: return kKvColorSlotHilite;
    default: return slot;
    }
}

// Channels are 16 bits wide, and only their upper halves count: 0xFF00 and 0xFFFF are the same
// here.
bool SameHighBytes(const KvColor &a, const KvColor &b) {
    return (a.red >> 8) == (b.red >> 8) && (a.green >> 8) == (b.green >> 8) && (a.blue >> 8) == (b.blue >> 8);
}

KvPoint P(int32_t x, int32_t y) { return KvPoint{int16_t(x), int16_t(y)}; }

// The fill style has to be set along with the colour, because an earlier call may have left a
// tiled pattern in the context.
void FillColor(KvDrawingContext *context, const KvColor &color) {
    context->setForeground(color);
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
}

} // namespace

// Ends in one of three states: a solid colour, a tiled pattern, or a stippled fill when the slot
// yields neither. The draw calls that follow rely on that state, so this has to come directly
// before them.
void KvObject::setDrawingForeground(KvDrawingContext *context, uint32_t slot, bool reversed, bool themed) {
    // The slot is exchanged before the lookup, so the one-bit check below also judges the slot
    // really used.
    if (reversed)
        slot = ReversedSlot(slot);
    KvColor color = {0, 0, 0};
    void *pattern = nullptr;
    int32_t originX = 0;
    int32_t originY = 0;
    // True means a colour was found; on false, pattern tells whether there is something to tile.
    if (getColorOrPattern(slot, reversed, themed, color, pattern, originX, originY, this, false)) {
        if (context->getDepth() == 1 && KvColorSlotGetBase(slot) != kKvColorSlotBackground) {
            // On one bit a colour equal to the background would vanish.
            bool hilited = getFlag(kKvObjectFlagOpaque) && getStateFlag(0x40);
            uint32_t against = hilited ? kKvColorSlotHilite : kKvColorSlotBackground;
            KvColor back = {0, 0, 0};
            void *backPattern = nullptr;
            int32_t bx = 0;
            int32_t by = 0;
            if (getColorOrPattern(against, false, themed, back, backPattern, bx, by, this, false) &&
                SameHighBytes(color, back)) {
                // Inverts the high byte and repeats it in the low byte, as 257 is 0x101: black 0
                // becomes 255 * 257 = 65535, and 0x3000 (high byte 48) becomes 207 * 257 = 53199.
                color.red = uint16_t((255 - (color.red >> 8)) * 257);
                color.green = uint16_t((255 - (color.green >> 8)) * 257);
                color.blue = uint16_t((255 - (color.blue >> 8)) * 257);
            }
        }
        FillColor(context, color);
        return;
    }
    if (pattern != nullptr) {
        // Controls tile their patterns from their own corner, so a pattern
        // moves with the control.
        if (getType() >= kKvObjectTypeGroup) {
            originX = m_rect.x;
            originY = m_rect.y;
        }
        context->setFillStyle(kKvFillStyleTiled, static_cast<KvPattern *>(pattern), int16_t(originX),
                              int16_t(originY));
        return;
    }
    context->setFillStyle(kKvFillStyleStippled, nullptr, 0, 0);
}

void KvObject::drawShadow(KvDrawingContext *context, const KvRectangle &rect, int32_t offset) {
    setDrawingForeground(context, kKvColorSlotShadow, false);
    int32_t x = rect.x;
    int32_t y = rect.y;
    int32_t w = rect.width;
    int32_t h = rect.height;
    KvRectangle bands[2];
    // The bands lie inside rect. For 100 by 50 at 0,0, offset 4 gives a bottom band at 4,46 of 96
    // by 4 and a right band at 96,4 of 4 by 46. Offset -4 gives a top band at 0,0 of 96 by 4 and a
    // left band at 0,4 of 4 by 42. The max calls keep a rectangle smaller than the offset from
    // turning into a huge unsigned size.
    if (offset >= 0) {
        int32_t a = offset;
        bands[0] = KvRectangle{int16_t(x + a), int16_t(y + h - a), uint16_t(std::max(w - a, 0)), uint16_t(a)};
        bands[1] = KvRectangle{int16_t(x + w - a), int16_t(y + a), uint16_t(a), uint16_t(std::max(h - a, 0))};
    } else {
        int32_t a = -offset;
        bands[0] = KvRectangle{int16_t(x), int16_t(y), uint16_t(std::max(w - a, 0)), uint16_t(a)};
        bands[1] = KvRectangle{int16_t(x), int16_t(y + a), uint16_t(a), uint16_t(std::max(h - 2 * a, 0))};
    }
    context->fillRect(bands[0], false);
    context->fillRect(bands[1], false);
}

void KvObject::draw3DBorder(KvDrawingContext *context, const KvRectangle &rect, uint32_t kind, uint32_t width) {
    if (width == 0)
        return;
    // The border is at most half the height, so top and bottom parts cannot cross. A height of 1
    // gives 0 and draws nothing.
    int32_t t = std::min<int32_t>(int32_t(width), rect.height / 2);
    if (t == 0)
        return;
    uint32_t look = g_lookAndFeel;
    if (look != 1 && look != 2 && look != 4 && look != 5)
        return;
    // Kinds 2 and 3 are the sunken forms; they swap the top and bottom colours.
    bool pressed = kind == 2 || kind == 3;
    int32_t x = rect.x;
    int32_t y = rect.y;
    int32_t r = x + rect.width;
    int32_t b = y + rect.height;
    // The thin form below has its pixel offsets written out for a thickness of 2, so other
    // thicknesses, and Motif at any thickness, use two plain polygons.
    if (look == kKvLookMotif || t != 2) {
        KvPoint top[6] = {P(x, y), P(r, y), P(r, y + t), P(x + t, y + t), P(x + t, b), P(x, b)};
        // Drawn second on purpose: top ends square at its two far corners, and the slanted ends of
        // this shape cover them to form the mitre. For 100 by 20 at 0,0 with t = 5, one slant runs
        // from 0,20 to 5,15 and the other from 95,5 to 100,0.
        KvPoint bottom[6] = {P(r, b), P(x, b), P(x + t, b - t), P(r - t, b - t), P(r - t, y + t), P(r, y)};
        setDrawingForeground(context, kKvColorSlotTop, pressed);
        context->fillPolygon(top, 6);
        setDrawingForeground(context, kKvColorSlotBottom, pressed);
        context->fillPolygon(bottom, 6);
        return;
    }

    // The thin form: four one-pixel L shapes.
    KvPoint innerTop[6] = {P(x + 1, y + 1), P(r, y + 1), P(r, y + 2), P(x + 2, y + 2), P(x + 2, b), P(x + 1, b)};
    KvPoint secondTop[6] = {P(x + 2, y + 2), P(r - 1, y + 2), P(r - 1, y + 3),
                            P(x + 3, y + 3), P(x + 3, b - 1), P(x + 2, b - 1)};
    KvPoint innerBottom[6] = {P(r - 1, b - 1), P(x + 1, b - 1), P(x + 2, b - 2),
                              P(r - 2, b - 2), P(r - 2, y + 2), P(r - 1, y + 1)};
    KvPoint outerBottom[6] = {P(r, b), P(x, b), P(x + 1, b - 1), P(r - 1, b - 1), P(r - 1, y + 1), P(r, y)};

    if (kind == 1) {
        if (getFlag(kKvObjectFlagOpaque))
            FillColor(context, context->getGray());
        else
            setDrawingForeground(context, kKvColorSlotBackground, false);
    } else if (kind == 3) {
        FillColor(context, context->getBlack());
    } else {
        // Kind 2 asks for the top slot reversed, which gives the bottom colour.
        setDrawingForeground(context, kKvColorSlotTop, kind == 2);
    }
    context->fillPolygon(innerTop, 6);

    if (kind == 1 || kind == 3)
        setDrawingForeground(context, kKvColorSlotTop, kind == 3);
    else if (kind == 2)
        FillColor(context, context->getBlack());
    else
        setDrawingForeground(context, kKvColorSlotBackground, false);
    context->fillPolygon(secondTop, 6);

    // Depends on the secondTop step having just set a solid black fill for kind 2; nothing may
    // change the context's colour in between.
    if ((look == 1 || look == kKvLookMacintosh) && kind == 2) {
        // The black of the line before stays.
    } else if (pressed) {
        // A sunken field takes the background of its parent, so this line blends into what
        // surrounds the field. Other types, and a field with no parent, use their own.
        KvObject *owner = getType() == kKvObjectTypeField ? getParent() : nullptr;
        (owner != nullptr ? owner : this)->setDrawingForeground(context, kKvColorSlotBackground, false);
    } else {
        setDrawingForeground(context, kKvColorSlotBottom, false);
    }
    context->fillPolygon(innerBottom, 6);

    if (pressed)
        setDrawingForeground(context, kKvColorSlotTop, false);
    else
        FillColor(context, context->getBlack());
    context->fillPolygon(outerBottom, 6);
}

void KvObject::drawBorder(KvDrawingContext *context, const KvRectangle &rect, uint32_t width) {
    if (width == 0)
        return;
    setDrawingForeground(context, kKvColorSlotBorder, false);
    // Width, style, cap, join and miter limit are read first and put back after the rectangle is
    // drawn; the foreground colour is not restored.
    uint16_t oldWidth = 0;
    uint16_t style = 0;
    uint16_t cap = 0;
    uint16_t join = 0;
    context->getLineAttributes(oldWidth, style, cap, join);
    double miter = context->getMiterLimit();
    context->setLineAttributes(uint16_t(width), style, cap, kKvJoinStyleMiter);
    // A right-angled corner has a miter ratio of about 1.41, so a limit of 2 keeps the corners
    // sharp.
    context->setMiterLimit(2.0);
    context->drawRect(rect, true);
    context->setLineAttributes(oldWidth, style, cap, join);
    context->setMiterLimit(miter);
}

void KvObject::drawDottedRect(KvDrawingContext *context, const KvRectangle &rect) {
    // Four pixels on, four off. The black pass starts at offset 0 and the white pass at 4, so
    // white falls in the gaps of black and the outline shows on light and dark grounds alike.
    static const uint8_t kDashes[2] = {4, 4};
    context->setForeground(context->getBlack());
    context->setLineAttributes(0, kKvLineStyleDashed, kKvCapStyleButt, kKvJoinStyleRound);
    context->setDashes(0, kDashes, 2);
    context->drawRect(rect, true);
    context->setForeground(context->getWhite());
    context->setDashes(4, kDashes, 2);
    context->drawRect(rect, true);
    // This sets a fixed state, not the one found on entry, and the foreground is left white.
    context->setLineAttributes(0, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
}

void KvObject::drawTextAt(KvDrawingContext *context, int16_t x, int16_t y, KvStringRef text, KvFont *font) {
    if (text == nullptr)
        return;
    // The direction comes from the text itself: 0 for left to right, 1 for right to left.
    int direction = KvStringResolvesLeftToRight(text) ? 0 : 1;
    context->drawText(float(x), y, text, font, false, 0, direction);
}

// Moves this object against the other rectangle without changing its size. Horizontal takes 1 to 5
// and vertical 6 to 10, from just before the other rectangle, through near edge, centre and far
// edge, to just after it; other numbers leave that axis alone.
void KvObject::alignRect(const KvRectangle &other, uint32_t horizontal, uint32_t vertical) {
    int32_t x = other.x;
    int32_t y = other.y;
    int32_t w = other.width;
    int32_t h = other.height;
    int32_t W = m_rect.width;
    int32_t H = m_rect.height;
    KvRectangle moved = m_rect;
    switch (horizontal) {
    case 1: moved.x = int16_t(x - W); break;
    case 2: moved.x = int16_t(x); break;
    // Centres by half the difference in width: 50 wide over 20 wide moves 15 left of x, and 20
    // over 50 moves 15 right of it.
    case 3: moved.x = int16_t(x - ((W - w) >> 1)); break;
    case 4: moved.x = int16_t(x + w - W); break;
    case 5: moved.x = int16_t(x + w); break;
    default: break;
    }
    switch (vertical) {
    case 6: moved.y = int16_t(y - H); break;
    case 7: moved.y = int16_t(y); break;
    case 8: moved.y = int16_t(y - ((H - h) >> 1)); break;
    case 9: moved.y = int16_t(y + h - H); break;
    case 10: moved.y = int16_t(y + h); break;
    default: break;
    }
    setRect(moved);
}
