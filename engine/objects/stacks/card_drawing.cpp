// A card painting itself for a dirty rectangle (background, controls in
// layer order, border, selection), the rubber band's selection rule and
// the card's small geometric queries.
#include <algorithm>
#include <list>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/controls/button_menu_builder.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/drawing_context.h"

KvRectangle g_rubberBandRect = {0, 0, 0, 0};
KvPoint g_rubberBandStart = {0, 0};

namespace {

constexpr KvInk kInkCopy = 3;

// The context colours a card falls back to and bevels with, by their
// place in the card's rules. The fill of a card with no colour anywhere
// is white: a card of a new stack must not come out black under black
// text. The raised bevel is white above grey.
enum : uint32_t {
    kCardColorFallbackFill = 1,
    kCardColorBevelLight = 2,
    kCardColorBevelShade = 3,
};

KvColor CardStandardColor(KvDrawingContext *context, uint32_t index) {
    switch (index) {
    case kCardColorFallbackFill:
    case kCardColorBevelLight: return context->getWhite();
    case kCardColorBevelShade: return context->getGray();
    default: return context->getBlack();
    }
}

constexpr KvColor kDarkGrey = {0x7070, 0x7070, 0x7070};

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

bool IsControl(KvObject *object) { return object != nullptr && object->getType() >= kKvObjectTypeGroup; }

KvPoint P(int32_t x, int32_t y) { return KvPoint{int16_t(x), int16_t(y)}; }

// The background slot stored on the object itself, colour or pattern.
bool OwnBackground(KvObject *object, KvColor &r_color, void *&r_pattern, bool &r_isColor) {
    KvStringRef name = nullptr;
    if (object->getColor(kKvColorSlotBackground, r_color, name)) {
        r_isColor = true;
        return true;
    }
    uint32_t id = 0;
    if (object->getPatternId(kKvColorSlotBackground, id)) {
        KvColor ignored;
        int32_t x = 0;
        int32_t y = 0;
        r_pattern = nullptr;
        object->getColorOrPattern(kKvColorSlotBackground, false, false, ignored, r_pattern, x, y, object, false);
        r_isColor = false;
        return true;
    }
    return false;
}

// Overlap, counting a zero width or height as one pixel.
bool TouchesAsLine(const KvRectangle &rect, const KvRectangle &band) {
    KvRectangle widened = rect;
    if (widened.width == 0)
        widened.width = 1;
    if (widened.height == 0)
        widened.height = 1;
    return !IsEmpty(KvRectangleIntersect(widened, band));
}

bool InsideBand(KvControl *control, const KvRectangle &band) {
    KvRectangle rect = control->getRect();
    if (g_selectionMode == kKvSelectionModeIntersect) {
        if (IsEmpty(band))
            return false;
        if (control->maskHit(band))
            return true;
        return (rect.width == 0 || rect.height == 0) && TouchesAsLine(rect, band);
    }
    return !IsEmpty(band) && KvRectangleContainsRect(rect, band);
}

} // namespace

bool (*g_cardMenuPanelGutter)(KvObject *panel) = KvButtonMenuPanelHasGutter;

void KvCard::draw(KvDrawingContext *context, const KvRectangle &dirty) {
    // A menu panel made from a button's menu text takes the theme's menu
    // background, its frame included; anything else paints its own
    // background, and its border follows.
    KvObject *stack = getStack();
    KvObject *panelOwner = stack != nullptr && stack != this ? stack->getOwner() : nullptr;
    bool themedMenu = g_theme != nullptr && panelOwner != nullptr && panelOwner->getType() == kKvObjectTypeButton &&
                      g_theme->drawMenuBackground(context, m_rect,
                                                  g_cardMenuPanelGutter != nullptr && g_cardMenuPanelGutter(stack));
    if (!themedMenu)
        drawBackground(context, dirty);
    for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
        KvObject *object = entry->getObject();
        if (IsControl(object))
            static_cast<KvControl *>(object)->redrawInto(context, dirty);
        entry = entry->next();
        if (entry == m_references)
            break;
    }
    context->setOpacity(255);
    context->setInk(kInkCopy);
    if (!themedMenu)
        drawBorder(context, dirty);
    drawSelection(context, dirty);
}

void KvCard::drawBackground(KvDrawingContext *context, const KvRectangle &dirty) {
    KvColor color = {0, 0, 0};
    void *pattern = nullptr;
    bool isColor = true;
    bool found = OwnBackground(this, color, pattern, isColor);
    KvObject *stack = getStack();
    if (!found && stack != nullptr && stack != this)
        found = OwnBackground(stack, color, pattern, isColor);
    if (!found || (!isColor && pattern == nullptr)) {
        // A pattern whose image is gone falls back like no fill at all.
        color = CardStandardColor(context, kCardColorFallbackFill);
        isColor = true;
    }
    if (isColor) {
        context->setForeground(color);
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    } else {
        context->setFillStyle(kKvFillStyleTiled, static_cast<KvPattern *>(pattern), 0, 0);
    }
    context->fillRect(dirty, false);
}

uint32_t KvCard::getBorderWidth() {
    KvObject *stack = getStack();
    uint32_t mode = stack != nullptr && stack->getType() == kKvObjectTypeStack
                        ? static_cast<KvStack *>(stack)->getWindowMode()
                        : 0;
    if (g_lookAndFeel == kKvLookMacintosh && mode >= kKvStackModePulldown && mode <= kKvStackModeCascade)
        return 3;
    return m_borderWidth;
}

void KvCard::drawBorder(KvDrawingContext *context, const KvRectangle &dirty) {
    if (!getFlag(kKvObjectFlagShowBorder) || context->getType() == kKvDrawingContextTypePrinter)
        return;
    uint32_t width = getBorderWidth();
    int32_t w = m_rect.width;
    int32_t h = m_rect.height;
    // A dirty rectangle that keeps clear of the border draws none of it.
    if (dirty.x >= int32_t(width) && dirty.y >= int32_t(width) && dirty.x + dirty.width <= w - int32_t(width) &&
        dirty.y + dirty.height <= h - int32_t(width))
        return;
    KvRectangle rect = {0, 0, uint16_t(w), uint16_t(h)};
    context->save();
    context->clipToRect(dirty);
    if (getFlag(kKvObjectFlagThreeD)) {
        draw3DBorder(context, rect, 0, m_borderWidth);
    } else if (width == 3) {
        // A black frame one pixel in, a light bevel inside it and a dark
        // line outside at the right and bottom.
        KvRectangle frame = {0, 0, uint16_t(std::max(w - 1, 0)), uint16_t(std::max(h - 1, 0))};
        drawBorder(context, frame, 1);
        context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
        KvPoint light[3] = {P(1, h - 3), P(1, 1), P(w - 3, 1)};
        context->setForeground(CardStandardColor(context, kCardColorBevelLight));
        context->drawLines(light, 3, false);
        KvPoint shade[3] = {P(2, h - 3), P(w - 3, h - 3), P(w - 3, 2)};
        context->setForeground(CardStandardColor(context, kCardColorBevelShade));
        context->drawLines(shade, 3, false);
        KvPoint dark[3] = {P(2, h - 1), P(w - 1, h - 1), P(w - 1, 2)};
        context->setForeground(kDarkGrey);
        context->drawLines(dark, 3, false);
    } else {
        drawBorder(context, rect, width);
    }
    context->restore();
}

void KvCard::drawSelection(KvDrawingContext *context, const KvRectangle &) {
    bool showsAll = stackShowsInvisibles();
    for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
        KvObject *object = entry->getObject();
        if (IsControl(object) && object->getOpenCount() > 0 &&
            (showsAll || object->getFlag(kKvObjectFlagVisible)))
            static_cast<KvControl *>(object)->drawSelectionHandles(context);
        entry = entry->next();
        if (entry == m_references)
            break;
    }
    if (getStateFlag(kKvCardStateBand))
        drawDottedRect(context, g_rubberBandRect);
}

void KvCard::updateBandSelection(KvObject *object, const KvRectangle &oldBand, const KvRectangle &newBand,
                                 KvRectangle &x_changedArea) {
    if (!IsControl(object))
        return;
    KvControl *control = static_cast<KvControl *>(object);
    bool isGroup = control->getType() == kKvObjectTypeGroup;
    if (!control->isSelectable(false) && !(isGroup && g_selectGroupedControls))
        return;
    // With grouped controls selectable, the members of a group that lets
    // them be chosen answer for it, within its rectangle; the group itself
    // is never selected.
    if (isGroup && g_selectGroupedControls) {
        KvGroup *group = static_cast<KvGroup *>(control);
        KvControl *first = group->getChildren();
        if (!group->isVisible(true) || !group->selectsGroupedControls() || first == nullptr)
            return;
        KvRectangle bounds = group->getRect();
        KvRectangle oldInside = KvRectangleIntersect(oldBand, bounds);
        KvRectangle newInside = KvRectangleIntersect(newBand, bounds);
        // A selection handler may delete members: the walk holds them.
        std::list<KvAutoObjectHandle> members;
        KvControl *member = first;
        do {
            if (!IsEmpty(KvRectangleIntersect(member->getRect(), bounds)))
                members.emplace_back(member);
            member = static_cast<KvControl *>(member->Next());
        } while (member != first);
        for (const KvAutoObjectHandle &held : members)
            if (held.get() != nullptr)
                updateBandSelection(held.get(), oldInside, newInside, x_changedArea);
        return;
    }
    bool wasInside = InsideBand(control, oldBand);
    bool isInside = InsideBand(control, newBand);
    if (wasInside == isInside)
        return;
    if (g_selectionList != nullptr) {
        if (isInside)
            g_selectionList->add(control, true);
        else
            g_selectionList->remove(control, true);
    }
    KvRectangle rect = control->getRect();
    x_changedArea = IsEmpty(x_changedArea) ? rect : KvRectangleUnion(x_changedArea, rect);
    if (!m_selectionStarted) {
        m_selectionStarted = true;
        KvObject::message(this, g_objectSelectionStartedName, nullptr, true, false, false);
    }
}

KvObject *KvCard::findControlAt(int32_t x, int32_t y) {
    if (m_references == nullptr)
        return this;
    for (KvCardObjectRef *entry = m_references->prev();; entry = entry->prev()) {
        KvObject *object = entry->getObject();
        if (IsControl(object)) {
            KvControl *hit = static_cast<KvControl *>(object)->hitTest(x, y);
            if (hit != nullptr)
                return hit;
        }
        if (entry == m_references)
            break;
    }
    return this;
}

KvRectangle KvCard::getFormattedRect() {
    KvRectangle bounds = {int16_t(m_rect.width / 2), int16_t(m_rect.height / 2), 0, 0};
    for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
        KvObject *object = entry->getObject();
        if (IsControl(object) && object->isVisible(true)) {
            KvRectangle rect = object->getRect();
            bounds = bounds.width == 0 ? rect : KvRectangleUnion(bounds, rect);
        }
        entry = entry->next();
        if (entry == m_references)
            break;
    }
    return bounds;
}
