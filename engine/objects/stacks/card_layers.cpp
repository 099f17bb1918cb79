// Control layers: which kind of tile-cache layer each control of a card
// gets, the layer order through groups, the bookkeeping as controls enter
// and leave that order, and the card's layers submitted for a frame.
#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_colours.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/field.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_tile_cache.h"

namespace {

// Inks 3 and 29 are the two that a control may have and still stay in a static layer; see
// computeLayerAttributes.
constexpr KvInk kInkCopy = 3;
constexpr uint32_t kInkBlendSrcOver = 29;
// Limits recursion into groups and climbs through owners, so a very deep or circular ownership
// chain still ends.
constexpr uint32_t kMaxNesting = 256;

bool IsEmpty(const KvRectangle &rect) { return rect.width == 0 || rect.height == 0; }

bool IsGroup(KvObject *object) { return object != nullptr && object->getType() == kKvObjectTypeGroup; }

KvGroup *AsGroup(KvObject *object) { return IsGroup(object) ? static_cast<KvGroup *>(object) : nullptr; }

// Relies on the numeric order of the type constants: everything from group upwards counts as a
// control, except card and stack.
bool IsControl(KvObject *object) {
    if (object == nullptr)
        return false;
    uint32_t type = object->getType();
    return type >= kKvObjectTypeGroup && type != kKvObjectTypeCard && type != kKvObjectTypeStack;
}

KvControl *FirstChild(KvObject *object) {
    KvGroup *group = AsGroup(object);
    return group != nullptr ? group->getChildren() : nullptr;
}

// Siblings form a ring, so the one before the first child is the last. For a single child that is
// the child itself.
KvControl *LastChild(KvObject *object) {
    KvControl *first = FirstChild(object);
    return first != nullptr ? static_cast<KvControl *>(first->Prev()) : nullptr;
}

KvControl *EntryControl(KvCardObjectRef *entry) {
    KvObject *object = entry != nullptr ? entry->getObject() : nullptr;
    return IsControl(object) ? static_cast<KvControl *>(object) : nullptr;
}

KvStack *StackOf(KvObject *object) {
    KvObject *stack = object != nullptr ? object->getStack() : nullptr;
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// A hidden control still counts as shown while its stack displays invisible objects.
bool Shown(KvControl *control) { return control->getFlag(kKvObjectFlagVisible) || control->stackShowsInvisibles(); }

// Scales a percentage to 0..255 and rounds down: 50 gives 50 * 255 / 100 = 127, and 100 gives 255.
uint32_t LayerOpacity(KvObject *object) { return uint32_t(object->getOpacity()) * 255 / 100; }

// These two effects paint outside the object's shape, so a control with either of them cannot be
// treated as an opaque rectangle.
bool HasOuterShadowOrGlow(KvObject *object) {
    const KvBitmapEffects *effects = object->getBitmapEffects();
    return effects != nullptr && (effects->mask & ((1u << kKvBitmapEffectDropShadow) | (1u << kKvBitmapEffectOuterGlow))) != 0;
}

bool GroupShowsAdornments(KvObject *group) {
    return group->getFlag(kKvObjectFlagShowBorder) ||
           group->getFlag(kKvGroupFlagShowName | kKvGroupFlagHScrollbar | kKvGroupFlagVScrollbar);
}

// A field covers its rectangle unless a border, shadow, scrollbar or the
// focus border leaves part of it to the layers below.
bool FieldShowsAdornments(KvObject *field) {
    return field->getFlag(kKvObjectFlagShowBorder | kKvObjectFlagShadow | kKvFieldFlagHScrollbar |
                          kKvFieldFlagVScrollbar) ||
           (field->getExtraFlags() & kKvObjectExtraHideFocusBorder) == 0;
}

// The library's integer bounds of a stack rectangle through a transform.
KvGIntegerRectangle DeviceRect(const KvViewTransform &transform, const KvRectangle &rect) {
    // Edges are rounded outwards so that partly covered pixels are included. With sx 1.5 and tx 0,
    // x 1 and width 3 span 1.5 to 6, which gives left 1 and width 5. The min and max keep the
    // edges in order under a negative scale, and the clamps keep the conversions to integers in
    // range.
    double x0 = transform.sx * rect.x + transform.tx;
    double x1 = transform.sx * (double(rect.x) + rect.width) + transform.tx;
    double y0 = transform.sy * rect.y + transform.ty;
    double y1 = transform.sy * (double(rect.y) + rect.height) + transform.ty;
    double left = std::floor(std::min(x0, x1));
    double top = std::floor(std::min(y0, y1));
    double right = std::ceil(std::max(x0, x1));
    double bottom = std::ceil(std::max(y0, y1));
    auto clampCoord = [](double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); };
    auto clampSize = [](double v) { return uint32_t(std::clamp(v, 0.0, 2147483647.0)); };
    return KvGIntegerRectangleMake(clampCoord(left), clampCoord(top), clampSize(right - left),
                                   clampSize(bottom - top));
}

// A device area back in stack terms, each coordinate clamped to 16 bits.
KvRectangle StackRect(const KvViewTransform &transform, const KvGIntegerRectangle &area) {
    // Rounds outwards like DeviceRect, so a redraw covers at least the requested area. At scale 2
    // without translation, a device x of 3 and width 4 map to 1.5 up to 3.5, which becomes x 1 and
    // width 3.
    KvViewTransform inverse = KvViewTransformInvert(transform);
    double x0 = inverse.sx * area.x + inverse.tx;
    double x1 = inverse.sx * (double(area.x) + area.width) + inverse.tx;
    double y0 = inverse.sy * area.y + inverse.ty;
    double y1 = inverse.sy * (double(area.y) + area.height) + inverse.ty;
    double left = std::clamp(std::floor(std::min(x0, x1)), -32767.0, 32767.0);
    double top = std::clamp(std::floor(std::min(y0, y1)), -32767.0, 32767.0);
    double right = std::ceil(std::max(x0, x1));
    double bottom = std::ceil(std::max(y0, y1));
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(std::clamp(right - left, 0.0, 65535.0)),
                       uint16_t(std::clamp(bottom - top, 0.0, 65535.0))};
}

typedef bool (*LayerDrawer)(KvObject *object, KvGraphicsContext *context, const KvRectangle &dirty);

// Every layer's callback: the stack's device transform (without its
// translation for a sprite, whose tiles start at the sprite's origin) and
// the device area mapped back to a dirty stack rectangle.
bool RenderLayer(LayerDrawer drawer, KvObject *object, KvGContextRef graphics, const KvGIntegerRectangle &area,
                 bool sprite) {
    KvStack *stack = StackOf(object);
    if (stack == nullptr)
        return false;
    KvViewTransform transform = stack->getDeviceTransform();
    if (sprite)
        transform.tx = transform.ty = 0.0;
    KvGContextSave(graphics);
    KvGContextConcatCTM(graphics, KvGAffineTransform{float(transform.sx), 0.0f, 0.0f, float(transform.sy),
                                                     float(transform.tx), float(transform.ty)});
    bool drawn;
    {
        // The inner block ends the life of this wrapper before the graphics state is restored
        // below.
        KvGraphicsContext context(graphics);
        drawn = drawer(object, &context, StackRect(transform, area));
    }
    KvGContextRestore(graphics);
    return drawn;
}

// The stack's visible rectangle moved down by the scroll offset, which puts it in the coordinates
// that the card's controls use.
KvRectangle VisibleCardRect(KvStack *stack) {
    return KvRectangleOffset(stack->getVisibleStackRect(), 0, stack->getScrollOffset());
}

// The dirty rectangle arrives relative to the sprite's origin, while the control draws in card
// coordinates. With an origin x of 100, a dirty x of 10 becomes 110 for drawing, and the
// translation by -100 puts the result back at 10 in the tile.
bool DrawSprite(KvObject *object, KvGraphicsContext *context, const KvRectangle &dirty) {
    auto *control = static_cast<KvControl *>(object);
    KvRectangle origin = control->getSpriteOrigin();
    KvRectangle area = KvRectangleIntersect(KvRectangleOffset(dirty, origin.x, origin.y), origin);
    // An empty overlap leaves nothing to draw and still counts as success.
    if (IsEmpty(area))
        return true;
    KvGContextTranslateCTM(context->getGContext(), -float(origin.x), -float(origin.y));
    context->clipToRect(area);
    // Drawn with plain ink and full opacity, because the control's own ink and opacity go to the
    // cache with the layer and would otherwise take effect twice.
    context->setInk(kInkCopy);
    context->setOpacity(255);
    control->draw(context, area, false, true);
    return true;
}

// A static control is drawn in place, in card coordinates, and clipped to the visible part of the
// card.
bool DrawStatic(KvObject *object, KvGraphicsContext *context, const KvRectangle &dirty) {
    KvStack *stack = StackOf(object);
    if (stack != nullptr)
        context->clipToRect(VisibleCardRect(stack));
    static_cast<KvControl *>(object)->redrawInto(context, dirty);
    return true;
}

bool DrawBackground(KvObject *object, KvGraphicsContext *context, const KvRectangle &dirty) {
    KvStack *stack = StackOf(object);
    if (stack != nullptr)
        context->clipToRect(VisibleCardRect(stack));
    context->setInk(kInkCopy);
    context->setOpacity(255);
    static_cast<KvCard *>(object)->drawBackground(context, dirty);
    return true;
}

// The border and the selection lie in a layer above the controls, so a change of selection can be
// redrawn without touching the controls' tiles.
bool DrawForeground(KvObject *object, KvGraphicsContext *context, const KvRectangle &dirty) {
    context->setInk(kInkCopy);
    context->setOpacity(255);
    auto *card = static_cast<KvCard *>(object);
    card->drawBorder(context, dirty);
    card->drawSelection(context, dirty);
    return true;
}

// The layers store their render context as a KvObject pointer. It must be read back from void as
// exactly that type before RenderLayer passes it to a drawer, which casts it down to control or
// card.
bool SpriteCallback(void *object, KvGContextRef graphics, const KvGIntegerRectangle &area) {
    return RenderLayer(DrawSprite, static_cast<KvObject *>(object), graphics, area, true);
}
bool StaticCallback(void *object, KvGContextRef graphics, const KvGIntegerRectangle &area) {
    return RenderLayer(DrawStatic, static_cast<KvObject *>(object), graphics, area, false);
}
bool BackgroundCallback(void *object, KvGContextRef graphics, const KvGIntegerRectangle &area) {
    return RenderLayer(DrawBackground, static_cast<KvObject *>(object), graphics, area, false);
}
bool ForegroundCallback(void *object, KvGContextRef graphics, const KvGIntegerRectangle &area) {
    return RenderLayer(DrawForeground, static_cast<KvObject *>(object), graphics, area, false);
}

// One of the card's own layers (background or foreground), full opacity
// over what lies below; answers its id for this frame.
uint32_t SubmitCardLayer(KvTileCacheRef cache, KvCard *card, uint32_t id, const KvGIntegerRectangle &region,
                         const KvGIntegerRectangle &clip, bool opaque, KvTileCacheRenderCallback render) {
    KvTileCacheLayer layer{};
    layer.id = id;
    layer.region = region;
    layer.clip = clip;
    layer.opaque = opaque;
    layer.opacity = 255;
    layer.ink = kInkBlendSrcOver;
    layer.render = render;
    layer.render_context = static_cast<KvObject *>(card);
    KvTileCacheRenderScenery(cache, layer);
    // Read back from the structure after the call, since the cache may have given the layer
    // another id.
    return layer.id;
}

// Past containers, which hold no layer of their own.
KvControl *NonContainerBelow(KvControl *control) {
    // Starts with the control itself, so a non-container is returned at once. Passing false asks
    // for the mode without committing it, and the counter stops a walk that would not end.
    for (uint32_t i = 0; control != nullptr && i < 65536; i++, control = control->layerBelow())
        if (control->computeLayerAttributes(false) != kKvLayerModeContainer)
            return control;
    return nullptr;
}

KvControl *NonContainerAbove(KvControl *control) {
    for (uint32_t i = 0; control != nullptr && i < 65536; i++, control = control->layerAbove())
        if (control->computeLayerAttributes(false) != kKvLayerModeContainer)
            return control;
    return nullptr;
}

// Clears the control first, then its children to the depth limit. The children form a ring, so the
// loop ends when it comes back to the first one.
void ResetTree(KvControl *control, uint32_t depth) {
    control->clearLayerAttributes();
    KvControl *first = FirstChild(control);
    if (first == nullptr || depth >= kMaxNesting)
        return;
    KvControl *child = first;
    do {
        ResetTree(child, depth + 1);
        child = static_cast<KvControl *>(child->Next());
    } while (child != first);
}

} // namespace

// --- the control's side ---

void KvControl::clearLayerAttributes() {
    // The low three bits hold the requested mode and stay; the effective mode above them is wiped.
    // Id 0 means that the control has no layer, and the dirty flag makes the next
    // computeLayerAttributes work everything out again.
    m_layerModeBits &= 7u;
    m_layerFlags &= uint8_t(~(kKvControlLayerFlagOpaque | 0x4 | 0x8 | kKvControlLayerFlagSprite));
    m_layerId = 0;
    m_layerAttributesDirty = true;
}

void KvControl::resetLayerAttributes() { ResetTree(this, 0); }

// A sprite has a layer to itself and can be removed. A static layer's id may be shared with
// neighbouring controls, as layerAdded arranges, so only this control's area is marked as changed.
// The attributes are cleared last because isSprite and the id are needed before that.
void KvControl::forgetLayer() {
    KvStack *stack = StackOf(this);
    KvTileCacheRef cache = stack != nullptr ? stack->getTileCache() : nullptr;
    if (cache != nullptr && m_layerId != 0) {
        if (isSprite())
            KvTileCacheRemoveSprite(cache, m_layerId);
        else
            KvTileCacheUpdateSceneryLayer(cache, m_layerId, DeviceRect(stack->getDeviceTransform(), getVisibleRect()));
    }
    clearLayerAttributes();
}

// Works out which kind of layer the control really gets from the kind it asked for, its ink and
// its decorations. A result that is not dirty is returned from the stored bits. With commit false
// the new result is only answered and the control stays dirty, although stale bits of a control
// without a layer are still cleared.
uint32_t KvControl::computeLayerAttributes(bool commit) {
    if (!m_layerAttributesDirty)
        return getEffectiveLayerMode();
    if (m_layerId == 0) {
        m_layerModeBits &= 7u;
        m_layerFlags &= uint8_t(~(kKvControlLayerFlagOpaque | 0x4 | 0x8 | kKvControlLayerFlagSprite));
    }
    bool isGroup = getType() == kKvObjectTypeGroup;
    // Only a group or a field can be opaque, and then only with the opaque flag set and nothing
    // that would let the layers below show through its rectangle.
    bool opaque = !HasOuterShadowOrGlow(this) && getFlag(kKvObjectFlagOpaque) &&
                  ((isGroup && !GroupShowsAdornments(this)) ||
                   (getType() == kKvObjectTypeField && !FieldShowsAdornments(this)));
    bool unadorned = false;
    if (isGroup) {
        KvColor color;
        KvStringRef name = nullptr;
        // An opaque group can still count as unadorned, but it needs a background colour and must
        // not scroll beyond its content in either direction.
        unadorned = getBitmapEffects() == nullptr && !GroupShowsAdornments(this) &&
                    (!getFlag(kKvObjectFlagOpaque) ||
                     (getColor(kKvColorSlotBackground, color, name) &&
                      !getFlag(kKvGroupFlagUnboundedHScroll | kKvGroupFlagUnboundedVScroll)));
    }
    uint32_t mode;
    bool sprite;
    switch (getRequestedLayerMode()) {
    case kKvLayerModeStatic:
        // A static request holds for inks 3 and 29. Another ink turns the control into a dynamic
        // sprite, whose ink the cache applies to the layer as a whole.
        sprite = getInk() != kInkCopy && getInk() != kInkBlendSrcOver;
        mode = sprite ? kKvLayerModeDynamic : kKvLayerModeStatic;
        break;
    case kKvLayerModeDynamic:
        mode = kKvLayerModeDynamic;
        sprite = true;
        break;
    case kKvLayerModeScrolling:
        // Only an unadorned group scrolls as a layer of its own; another control that asks for it
        // becomes an ordinary dynamic sprite.
        mode = isGroup && unadorned ? kKvLayerModeScrolling : kKvLayerModeDynamic;
        sprite = true;
        break;
    case kKvLayerModeContainer:
        // Opacity is tested separately here because unadorned also admits some opaque groups. A
        // container has no layer to paint a background into, so such a group falls back to static.
        mode = isGroup && !getFlag(kKvObjectFlagOpaque) && unadorned ? kKvLayerModeContainer : kKvLayerModeStatic;
        sprite = false;
        break;
    default:
        // An unknown request commits nothing and leaves the control dirty.
        return getEffectiveLayerMode();
    }
    if (commit) {
        // Puts the effective mode above the three request bits: a request of 1 with an effective
        // mode of 2 is stored as 1 + 2 * 8 = 17.
        m_layerModeBits = (m_layerModeBits & 7u) | (mode << 3);
        m_layerFlags &= uint8_t(~(kKvControlLayerFlagOpaque | 0x4 | 0x8 | kKvControlLayerFlagSprite));
        if (sprite)
            m_layerFlags |= kKvControlLayerFlagSprite;
        if (opaque)
            m_layerFlags |= kKvControlLayerFlagOpaque;
        m_layerAttributesDirty = false;
    }
    return mode;
}

// Layers run from a group to its children in order, so the topmost layer inside a group is found
// by following the last child down. A control without children is its own answer.
KvControl *KvControl::topmostDescendant() {
    KvControl *control = this;
    for (uint32_t depth = 0; depth < kMaxNesting; depth++) {
        KvControl *last = LastChild(control);
        if (last == nullptr)
            break;
        control = last;
    }
    return control;
}

// Must pick the same rectangle that renderControlLayerAt submits as the region, or the drawing
// would be shifted within the sprite's tiles. It reads the committed mode, so
// computeLayerAttributes has to commit first.
KvRectangle KvControl::getSpriteOrigin() {
    KvGroup *group = AsGroup(this);
    return group != nullptr && getEffectiveLayerMode() == kKvLayerModeScrolling ? group->getLayerContentRect()
                                                                               : getVisibleRect();
}

// Steps one place down in the layer order. For a group G with children A and B the order is G, A,
// B: below A is G, and below B is the topmost descendant of A.
KvControl *KvControl::layerBelow() {
    KvObject *owner = getOwner();
    if (owner == nullptr)
        return nullptr;
    if (IsGroup(owner)) {
        if (FirstChild(owner) == this)
            return static_cast<KvControl *>(owner);
        return static_cast<KvControl *>(Prev())->topmostDescendant();
    }
    if (owner->getType() != kKvObjectTypeCard)
        return nullptr;
    auto *card = static_cast<KvCard *>(owner);
    KvCardObjectRef *entry = card->findReference(this);
    // The card's references form a ring with the bottom control first. Without this test the entry
    // before the first would wrap round to the top control.
    if (entry == nullptr || entry == card->getReferences())
        return nullptr;
    KvControl *below = EntryControl(entry->prev());
    return below != nullptr ? below->topmostDescendant() : nullptr;
}

// Mirrors layerBelow: a group's first child comes next, then the following sibling, then whatever
// follows the owner. With G holding A and B, and C after G on the card, the control above B is
// found by climbing to G and stepping on to C.
KvControl *KvControl::layerAbove() {
    KvControl *first = FirstChild(this);
    if (first != nullptr)
        return first;
    KvControl *control = this;
    for (uint32_t depth = 0; depth < kMaxNesting; depth++) {
        KvObject *owner = control->getOwner();
        if (owner == nullptr)
            return nullptr;
        if (IsGroup(owner)) {
            if (LastChild(owner) != control)
                return static_cast<KvControl *>(control->Next());
            control = static_cast<KvControl *>(owner);
            continue;
        }
        if (owner->getType() != kKvObjectTypeCard)
            return nullptr;
        auto *card = static_cast<KvCard *>(owner);
        KvCardObjectRef *entry = card->findReference(control);
        // The next entry being the first one means that the ring has wrapped, so the control is
        // already at the top.
        if (entry == nullptr || entry->next() == card->getReferences())
            return nullptr;
        return EntryControl(entry->next());
    }
    return nullptr;
}

// --- the card's side ---

// A control entering or leaving the card's layers: its area in the window
// is marked; the stack's tile cache when it has one.
KvTileCacheRef KvCard::layerChangeCache(KvControl *control, KvStack *&r_stack) {
    r_stack = StackOf(this);
    if (r_stack == nullptr)
        return nullptr;
    // A card that is not on display has no area in the window to refresh. This comes before the
    // cache is looked at, so stacks without a cache are redrawn too.
    if (r_stack->getCurrentCard() == this)
        r_stack->dirtyRect(control->getVisibleRect());
    return r_stack->getTileCache();
}

// Tells the cache that a control has come into the layer order between two neighbours, either of
// which may be null at the ends.
void KvCard::layerAdded(KvControl *control, KvControl *below, KvControl *above) {
    KvStack *stack;
    KvTileCacheRef cache = layerChangeCache(control, stack);
    if (cache == nullptr)
        return;
    // Drops an id left from an earlier place in the order before the mode is committed afresh. A
    // sprite needs nothing more here, since recomputeLayers submits it.
    control->clearLayerAttributes();
    uint32_t mode = control->computeLayerAttributes(true);
    if (control->isSprite())
        return;
    // The tiles that span the gap the control entered must go even when it
    // entered at the top (under the card's foreground) or at the bottom
    // (over its background): a tile is matched only by the layers at the
    // ends of its span.
    KvControl *neighbour = below != nullptr ? NonContainerBelow(below) : nullptr;
    // With nothing below, the card's background is the lower layer. A sprite below gives 0, as its
    // id does not name a scenery layer.
    uint32_t lowerId = neighbour == nullptr ? m_backgroundLayerId
                       : neighbour->isSprite() ? 0
                                               : neighbour->getLayerId();
    KvGIntegerRectangle area = DeviceRect(stack->getDeviceTransform(), control->getVisibleRect());
    // Between two static neighbours the control joins the one below, whose
    // content changed there; otherwise a layer of its own comes in front
    // of it.
    if (neighbour != nullptr && above != nullptr && lowerId != 0 && mode != kKvLayerModeContainer) {
        KvTileCacheUpdateSceneryLayer(cache, lowerId, area);
        control->setLayerId(lowerId);
    } else if (lowerId != 0) {
        KvTileCacheInsertSceneryLayer(cache, lowerId, area);
    } else {
        // Reached when the layer below is a sprite or has no id yet; the area is then marked on
        // the background layer.
        KvTileCacheUpdateSceneryLayer(cache, m_backgroundLayerId, area);
    }
}

// An id of 0 means that the cache holds nothing for this control. The id and the sprite flag are
// used before clearLayerAttributes wipes them.
void KvCard::layerRemoved(KvControl *control, KvControl *below, KvControl *above) {
    KvStack *stack;
    KvTileCacheRef cache = layerChangeCache(control, stack);
    if (cache == nullptr || control->getLayerId() == 0)
        return;
    if (control->isSprite()) {
        KvTileCacheRemoveSprite(cache, control->getLayerId());
        control->clearLayerAttributes();
        return;
    }
    KvTileCacheRemoveSceneryLayer(cache, control->getLayerId(),
                                  DeviceRect(stack->getDeviceTransform(), control->getVisibleRect()));
    control->clearLayerAttributes();
    KvControl *lower = NonContainerBelow(below);
    KvControl *upper = NonContainerAbove(above);
    if (lower == nullptr || upper == nullptr || lower->getLayerId() == 0 || lower->isSprite())
        return;
    // Static controls above the gap that have no id yet join the lower neighbour's layer. The walk
    // goes upwards, passes over containers, and stops at a sprite or at the first control that
    // already has an id.
    for (uint32_t i = 0; upper != nullptr && i < 65536 && !upper->isSprite() && upper->getLayerId() == 0;
         i++, upper = upper->layerAbove())
        if (upper->computeLayerAttributes(false) != kKvLayerModeContainer)
            upper->setLayerId(lower->getLayerId());
}

void KvCard::invalidateTileCacheRect(const KvRectangle &rect) {
    KvStack *stack = StackOf(this);
    if (stack == nullptr)
        return;
    // Selection handles reach outside the rectangle, so it grows by half a handle plus one on each
    // side. A handle size of 8 grows it by 5: x 10 and width 100 become x 5 and width 110. The
    // sums are made in 64 bits and clamped, so they cannot wrap in the 16-bit fields.
    int64_t grow = int64_t(g_selectionHandleSize) / 2 + 1;
    KvRectangle grown = KvRectangle{int16_t(std::clamp<int64_t>(rect.x - grow, INT16_MIN, INT16_MAX)),
                                    int16_t(std::clamp<int64_t>(rect.y - grow, INT16_MIN, INT16_MAX)),
                                    uint16_t(std::min<int64_t>(rect.width + 2 * grow, UINT16_MAX)),
                                    uint16_t(std::min<int64_t>(rect.height + 2 * grow, UINT16_MAX))};
    KvTileCacheRef cache = stack->getTileCache();
    if (cache != nullptr && m_foregroundLayerId != 0)
        KvTileCacheUpdateSceneryLayer(cache, m_foregroundLayerId, DeviceRect(stack->getDeviceTransform(), grown));
    stack->dirtyRect(grown);
}

// Submits the card's layers for a frame strictly from front to back: the foreground, the controls
// from the last reference to the first, then the background.
void KvCard::recomputeLayers() {
    KvStack *stack = StackOf(this);
    KvTileCacheRef cache = stack != nullptr ? stack->getTileCache() : nullptr;
    if (cache == nullptr)
        return;
    // A flushed cache no longer knows the ids that the controls hold, so these are cleared
    // throughout the tree before anything is submitted.
    if (KvTileCacheIsFlushed(cache)) {
        for (KvCardObjectRef *entry = m_references; entry != nullptr;) {
            KvControl *control = EntryControl(entry);
            if (control != nullptr)
                control->resetLayerAttributes();
            entry = entry->next();
            if (entry == m_references)
                break;
        }
    }
    KvRectangle visible = VisibleCardRect(stack);
    KvViewTransform transform = stack->getDeviceTransform();

    m_foregroundLayerId = SubmitCardLayer(cache, this, m_foregroundLayerId, DeviceRect(transform, m_rect),
                                          DeviceRect(transform, visible), false, ForegroundCallback);

    if (m_references != nullptr) {
        // The entry before the first in the ring is the topmost control.
        KvCardObjectRef *entry = m_references->prev();
        for (;;) {
            KvControl *control = EntryControl(entry);
            if (control != nullptr)
                renderControlLayer(cache, control, visible, transform, true);
            if (entry == m_references)
                break;
            entry = entry->prev();
        }
    }

    // The background covers just the visible part of the card and is submitted as opaque, with
    // nothing further below it.
    KvGIntegerRectangle area = DeviceRect(transform, visible);
    m_backgroundLayerId = SubmitCardLayer(cache, this, m_backgroundLayerId, area, area, true, BackgroundCallback);
}

void KvCard::renderControlLayer(KvTileCacheRef cache, KvControl *control, const KvRectangle &parentClip,
                                const KvViewTransform &transform, bool shown) {
    renderControlLayerAt(cache, control, parentClip, transform, shown, 0);
}

void KvCard::renderControlLayerAt(KvTileCacheRef cache, KvControl *control, const KvRectangle &parentClip,
                                  const KvViewTransform &transform, bool shown, uint32_t depth) {
    // The old kind must be read before computeLayerAttributes commits the new one; the steps below
    // compare the two to find layers that have to be replaced.
    bool wasSprite = control->isSprite();
    bool wasContainer = control->getEffectiveLayerMode() == kKvLayerModeContainer;
    uint32_t mode = control->computeLayerAttributes(true);
    bool isContainer = mode == kKvLayerModeContainer;

    KvTileCacheLayer layer{};
    layer.id = control->getLayerId();
    layer.opacity = LayerOpacity(control);
    layer.ink = control->getInk();
    layer.opaque = control->isLayerOpaque();
    layer.render_context = static_cast<KvObject *>(control);

    // A control that is not shown keeps an empty region and clip, yet still goes through the steps
    // below so that its layer stays in step with the cache.
    KvRectangle region = {0, 0, 0, 0};
    KvRectangle clip = {0, 0, 0, 0};
    if (Shown(control)) {
        clip = control->getVisibleRect();
        KvGroup *group = AsGroup(control);
        // A scrolling group submits its whole content as the region, while the clip keeps to the
        // part in view, cut down by the parents' clip and by a clip rectangle of its own.
        region = group != nullptr && mode == kKvLayerModeScrolling ? group->getLayerContentRect() : clip;
        clip = KvRectangleIntersect(clip, parentClip);
        if (control->hasLayerClipRect())
            clip = KvRectangleIntersect(clip, control->getLayerClipRect());
    }

    // A group that has just stopped being a container is visited once more with shown false for
    // its children, which removes the layers they had of their own. The children lie above the
    // group, so they go first, the last child leading, to keep the order from front to back.
    if ((wasContainer || (isContainer && shown)) && depth < kMaxNesting) {
        KvControl *last = LastChild(control);
        for (KvControl *child = last; child != nullptr;) {
            renderControlLayerAt(cache, child, clip, transform, isContainer && shown, depth + 1);
            if (child == FirstChild(control))
                break;
            child = static_cast<KvControl *>(child->Prev());
        }
    }

    KvGIntegerRectangle deviceRegion = DeviceRect(transform, region);
    // Reached for the children of a group that is no longer a container: their layers leave the
    // cache and the id returns to 0, so a later frame starts afresh.
    if (!shown) {
        if (control->getLayerId() != 0) {
            if (control->isSprite())
                KvTileCacheRemoveSprite(cache, control->getLayerId());
            else
                KvTileCacheRemoveSceneryLayer(cache, control->getLayerId(), deviceRegion);
        }
        control->setLayerId(0);
        return;
    }
    // A container has no layer itself; its children have been submitted above.
    if (isContainer)
        return;
    layer.clip = DeviceRect(transform, clip);
    if (control->isSprite()) {
        // The control was static until now, so its id names a scenery layer. That layer is removed
        // and the id set to 0 before the control is submitted as a sprite.
        if (!wasSprite && layer.id != 0) {
            KvTileCacheRemoveSceneryLayer(cache, layer.id, deviceRegion);
            layer.id = 0;
        }
        layer.region = deviceRegion;
        layer.render = SpriteCallback;
        KvTileCacheRenderSprite(cache, layer);
    } else {
        if (wasSprite && layer.id != 0) {
            KvTileCacheRemoveSprite(cache, layer.id);
            layer.id = 0;
        }
        // A static region is cut to the clip, while a sprite above keeps its full region, so that
        // its tiles stay aligned with getSpriteOrigin.
        layer.region = DeviceRect(transform, KvRectangleIntersect(region, clip));
        layer.render = StaticCallback;
        KvTileCacheRenderScenery(cache, layer);
    }
    // Stored after the cache call, because the next frame and the layer bookkeeping refer to the
    // layer by this id.
    control->setLayerId(layer.id);
}
