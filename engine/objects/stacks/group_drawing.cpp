// A group draws its background when opaque, its children clipped to the
// content rect, its embedded scrollbars and its frame, interrupted by the
// name or label when one is shown. A theme that draws group boxes draws
// the frame (and an opaque group's background) of a 3D group with a
// border of 2; a theme may also draw the menu bar group.
#include <algorithm>
#include <initializer_list>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/group.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/font_text.h"

namespace {

constexpr uint8_t kInkCopy = 3;
constexpr int32_t kLabelIndent = 6;
constexpr int32_t kLabelGap = 4;
constexpr uint16_t kDecorationMetal = 0x40;
constexpr uint16_t kDecorationNumber = 0x8000;

// Theme parts of group boxes.
enum : uint32_t {
    kPartGroupBox = 56,
    kPartOpaqueGroupBox = 57,
    kPartNestedGroupBox = 58,
    kPartNestedOpaqueGroupBox = 59,
};

// Null when the object's getStack result is missing or isn't a stack, so callers must test it
// before reading the menu bar or decorations.
KvStack *StackOf(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// draw, drawThemedFrame and drawFrame all ask this one test, so they agree on who paints the
// border. The width must be exactly 2; a border of 1 or 3 goes to DrawRing instead.
bool DrawsThemedBox(KvGroup *group) {
    return g_theme != nullptr && group->getBorderWidth() == 2 && group->getFlag(kKvObjectFlagShowBorder) &&
           group->getFlag(kKvObjectFlagThreeD) && g_theme->isWidgetSupported(kPartGroupBox);
}

// The label when not empty, else the name, while showName is set.
KvStringRef ShownText(KvGroup *group) {
    if (!group->getFlag(kKvGroupFlagShowName))
        return nullptr;
    KvStringRef label = group->getLabel();
    if (label != nullptr && !KvStringIsEmpty(label))
        return label;
    KvNameRef name = group->getName();
    return name != nullptr && !KvNameIsEmpty(name) ? KvNameGetString(name) : nullptr;
}

// Black stands if the lookup leaves the colour alone, and a pattern it returns is dropped, so
// rings and text are painted in a plain colour.
KvColor SlotColor(KvObject *object, uint32_t slot) {
    KvColor color{0, 0, 0};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    object->getColorOrPattern(slot, false, false, color, pattern, x, y, object, false);
    return color;
}

KvRectangle Rect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Sizes are raised to 0 before the cast to unsigned; a width of -3 would otherwise wrap to
    // 65533 and fill far outside the group.
    return KvRectangle{int16_t(x), int16_t(y), uint16_t(std::max(0, width)), uint16_t(std::max(0, height))};
}

// A ring of the given width inside the rectangle: the top and left edges
// in one colour, the bottom and right ones in another, leaving a gap on the
// top edge from gapFrom to gapTo (none when they are equal).
void DrawRing(KvDrawingContext *context, const KvRectangle &r, int32_t width, const KvColor &topLeft,
              const KvColor &bottomRight, int32_t gapFrom, int32_t gapTo) {
    int32_t right = r.x + r.width, bottom = r.y + r.height;
    context->setForeground(topLeft);
    if (gapFrom < gapTo) {
        context->fillRect(Rect(r.x, r.y, gapFrom - r.x, width), false);
        // A gap that runs past the right edge makes this width negative, which Rect turns into an
        // empty piece.
        context->fillRect(Rect(gapTo, r.y, right - gapTo, width), false);
    } else {
        context->fillRect(Rect(r.x, r.y, r.width, width), false);
    }
    context->fillRect(Rect(r.x, r.y, width, r.height), false);
    // These two edges are painted last, so their colour wins the top right and bottom left
    // corners.
    context->setForeground(bottomRight);
    context->fillRect(Rect(r.x, bottom - width, r.width, width), false);
    context->fillRect(Rect(right - width, r.y, width, r.height), false);
}

} // namespace

// With isolated set, the opacity, ink and the begin and end pair are all skipped. With sprite set,
// the group's own opacity and ink are not applied, and dirty rather than the group's rects bounds
// the background fill and the children.
void KvGroup::draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) {
    if (!isolated) {
        if (!sprite) {
            // Scales a percentage to 0-255, rounding down: 100 gives 255 and 50 gives 127.
            context->setOpacity(uint8_t(uint32_t(m_opacity) * 255 / 100));
            context->setInk(m_ink);
        }
        if (getBitmapEffects() == nullptr) {
            context->begin(!sprite && m_ink != kInkCopy);
        } else if (!context->beginWithEffects(getBitmapEffects(), m_rect)) {
            // Leaves before save, so neither restore nor end is owed on this path.
            return;
        }
    }
    context->save();
    context->clipToRect(dirty);
    KvStack *stack = StackOf(this);
    bool menuBarDrawn = false;
    // A true result from the theme replaces the opaque background below; the children and the
    // frame are still drawn on top.
    if (g_theme != nullptr && stack != nullptr && stack->getMenubar() != nullptr && m_name != nullptr &&
        KvNameIsEqualToCaseless(stack->getMenubar(), m_name))
        menuBarDrawn = g_theme->drawMenuBarBackground(context, m_rect, KvObjectHandleGet(g_currentMenubar) == this);
    if (!menuBarDrawn && getFlag(kKvObjectFlagOpaque)) {
        // Either bit in the group's mask means it has a background setting of its own, which rules
        // out the themed box and leads to the fill below.
        uint32_t own = (1u << kKvColorSlotBackground) | (1u << (kKvColorSlotBackground + 8));
        uint16_t decorations = stack != nullptr ? stack->getDecorations() : 0;
        // The number bit overrides the metal bit: decorations of 0x40 count as metal, 0x8040 do
        // not.
        bool metal = stack != nullptr && stack->getFlag(kKvStackFlagDecorationsGiven) &&
                     (decorations & kDecorationNumber) == 0 && (decorations & kDecorationMetal) != 0;
        if (DrawsThemedBox(this) && (getColorPatternMask() & own) == 0) {
            drawThemedFrame(context, m_rect, false);
        } else if (!(g_theme != nullptr && metal && g_theme->drawObjectBackground(context, 0, m_rect, this))) {
            // A background pattern (the theme's window one too) tiles.
            setDrawingForeground(context, kKvColorSlotBackground, false);
            context->fillRect(sprite ? dirty : m_rect, false);
        }
    }
    KvRectangle clip = sprite ? dirty : KvRectangleIntersect(getContentRect(), dirty);
    if (clip.width > 0 && clip.height > 0) {
        KvDLListEach(m_controls, [&](KvControl *child) {
            // Hidden children are still drawn while the stack shows invisibles.
            if (!child->getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
                return true;
            KvRectangle area = KvRectangleIntersect(child->getRect(), clip);
            if (area.width == 0 || area.height == 0)
                return true;
            // The save and restore keep one child's clip from narrowing the next one's. Passing
            // isolated as false lets a nested group apply its own opacity and ink.
            context->save();
            context->clipToRect(area);
            child->draw(context, area, false, false);
            context->restore();
            return true;
        });
    }
    for (KvControl *bar : {m_hScrollbar, m_vScrollbar}) {
        if (bar == nullptr || !bar->getFlag(kKvObjectFlagVisible))
            continue;
        // The bars are cut to the whole group rect, not to the content rect that bounds the
        // children. Coming after the children, they paint over them.
        KvRectangle area = KvRectangleIntersect(KvRectangleIntersect(dirty, m_rect), bar->getRect());
        if (area.width > 0 && area.height > 0)
            bar->draw(context, area, false, false);
    }
    // The frame must not inherit the opacity or ink left by the drawing before it.
    context->setOpacity(255);
    context->setInk(kInkCopy);
    drawFrame(context, dirty);
    context->restore();
    if (!isolated)
        context->end();
}

void KvGroup::drawThemedFrame(KvDrawingContext *context, const KvRectangle &rect, bool labelOnly) {
    if (!DrawsThemedBox(this))
        return;
    KvThemeDrawInfo info;
    getThemeDrawInfo(info);
    KvStringRef shown = ShownText(this);
    int32_t width = m_borderWidth;
    // Rounded to the nearest pixel: 11.3 + 2.9 gives 14.
    int32_t textHeight = int32_t(KvFontGetAscent(m_font) + KvFontGetDescent(m_font) + 0.5f);
    KvRectangle frame = rect;
    KvRectangle labelBox{0, 0, 0, 0};
    if (shown != nullptr) {
        int32_t textWidth = KvFontMeasureTextSubstring(m_font, shown, KvIndexRange{0, KvStringGetLength(shown)},
                                                       context->getDeviceTransform());
        // For a rect at (100, 50) with border 2 and text 40 by 14, the label box is at (108, 49),
        // 44 by 14. The frame starts at y 57, so its top edge passes behind the middle of the
        // label.
        labelBox = Rect(rect.x + width + kLabelIndent, rect.y + width / 2 - 2, textWidth + kLabelGap, textHeight);
        frame = Rect(rect.x, rect.y + textHeight / 2, rect.width, int32_t(rect.height) - textHeight / 2 - width / 2);
        KvThemeDrawInfoSetLabelBox(info, labelBox);
    }
    KvGroup *owner = KvAsGroup(getOwner());
    // Only a directly owning group that shows its border counts as nesting.
    bool nested = owner != nullptr && owner->getFlag(kKvObjectFlagShowBorder);
    bool opaque = getFlag(kKvObjectFlagOpaque);
    if (!opaque || labelOnly)
        info.widgetType = nested ? kPartNestedGroupBox : kPartGroupBox;
    else
        info.widgetType = nested ? kPartNestedOpaqueGroupBox : kPartOpaqueGroupBox;
    // An opaque group's box came with its background.
    if (!(opaque && labelOnly))
        g_theme->drawWidget(context, info, frame);
    // The text waits for the call from drawFrame, so it lands above the children and is drawn
    // once.
    if (labelOnly && shown != nullptr) {
        context->setForeground(SlotColor(this, kKvColorSlotForeground));
        context->drawText(float(labelBox.x + 2), int16_t(labelBox.y + textHeight), shown, m_font, false, 0, 0);
    }
}

// The dirty rect is unused because draw has already clipped the context to it.
void KvGroup::drawFrame(KvDrawingContext *context, const KvRectangle &) {
    if (DrawsThemedBox(this)) {
        drawThemedFrame(context, m_rect, true);
        return;
    }
    KvStringRef shown = ShownText(this);
    bool threeD = getFlag(kKvObjectFlagThreeD);
    int32_t width = m_borderWidth;
    // Without threeD both colours come from the border slot, giving a uniform ring.
    KvColor top = SlotColor(this, threeD ? kKvColorSlotTop : kKvColorSlotBorder);
    KvColor bottom = SlotColor(this, threeD ? kKvColorSlotBottom : kKvColorSlotBorder);
    if (shown == nullptr) {
        if (getFlag(kKvObjectFlagShowBorder) && width > 0)
            DrawRing(context, m_rect, width, top, bottom, 0, 0);
        return;
    }
    int32_t ascent = int32_t(KvFontGetAscent(m_font) + 0.5f);
    // The top edge drops by half the ascent to run through the text, and the height shrinks
    // equally so the bottom edge stays put. An ascent of 11 moves it 5 down.
    KvRectangle frame = Rect(m_rect.x, m_rect.y + ascent / 2, m_rect.width, int32_t(m_rect.height) - ascent / 2);
    int32_t x = m_rect.x + width + kLabelIndent;
    int32_t textWidth = KvFontMeasureTextSubstring(m_font, shown, KvIndexRange{0, KvStringGetLength(shown)},
                                                   context->getDeviceTransform());
    if (getFlag(kKvObjectFlagShowBorder) && width > 0) {
        // A wide border is built from nested 2-pixel rings, each with its own two-colour edges:
        // width 4 gives two rings, width 1 a single 1-pixel ring. They all leave the same
        // horizontal gap for the text.
        int32_t rings = width >= 2 ? width / 2 : 1;
        int32_t step = width >= 2 ? 2 : 1;
        KvRectangle ring = frame;
        for (int32_t i = 0; i < rings; i++) {
            DrawRing(context, ring, std::min(step, width), top, bottom, x, x + textWidth + kLabelGap);
            ring = KvRectangleInset(ring, step);
        }
    }
    // The text is drawn even when the border is off. The offset of 2 splits the 4-pixel label gap
    // evenly on both sides.
    context->setForeground(SlotColor(this, kKvColorSlotForeground));
    context->drawText(float(x + 2), int16_t(m_rect.y + ascent), shown, m_font, false, 0, 0);
}

void KvGroup::drawSelectionHandles(KvDrawingContext *context, const KvRectangle &dirty) {
    KvDLListEach(m_controls, [&](KvControl *child) {
        KvGroup *group = KvAsGroup(child);
        // A closed or hidden nested group is passed over together with everything inside it, since
        // deeper groups are reached only through this recursion.
        if (group != nullptr && group->getOpenCount() > 0 && group->getFlag(kKvObjectFlagVisible))
            group->drawSelectionHandles(context, dirty);
        return true;
    });
}
