// The control's property table, chained to the object table: margins,
// tooltips, the layer mode and clip of the compositor, and the five bitmap
// effects; and the appearance setters whose change the layer must see.
#include <cstring>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

// Connects numbered script properties to a control's state through a table of getter and setter
// functions. Each function gets the target and an untyped storage pointer, whose real type follows
// from the type in the property's row, and reports failure through the execution context. Most
// setters pass the value to a KvControl method that stores it. A change that affects the layer
// either drops it and redraws at once, through layerAttributesChanged, or only marks its
// attributes dirty, as the appearance setters at the end do.
constexpr uint16_t kErrorBadMargins = 351;

KvControl *ControlOf(const KvPropertyTarget &target) { return static_cast<KvControl *>(target.object); }

// The margin rows are declared Int16, yet their values travel in 32-bit storage; reading them as
// 16-bit would touch only half of it.
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }

void Fail(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

// The KvControl method is a template argument, so one function serves all four margins and each
// row gets a plain function pointer.
template <int16_t (KvControl::*kGetter)() const>
void GetMargin(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = (ControlOf(target)->*kGetter)();
}

template <void (KvControl::*kSetter)(int16_t)>
void SetMargin(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    (ControlOf(target)->*kSetter)(int16_t(Integer(storage)));
}

// Equal margins are shortened to one number: four times 8 gives "8", while left 8, top 4, right 8,
// bottom 4 gives "8,4,8,4". SetMargins reads both forms. The new string is left in storage for the
// caller to release.
void GetMargins(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvControl *control = ControlOf(target);
    int left = control->getLeftMargin(), top = control->getTopMargin();
    int right = control->getRightMargin(), bottom = control->getBottomMargin();
    KvStringRef text = nullptr;
    bool same = left == top && left == right && left == bottom;
    bool made = same ? KvStringFormat(text, "%d", left) : KvStringFormat(text, "%d,%d,%d,%d", left, top, right, bottom);
    if (!made)
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = text;
}

// One number sets all four margins, four set left, top, right and bottom.
void SetMargins(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    KvAutoProperList items;
    KvAutoString comma;
    if (!KvStringCreateWithCString(",", comma.OutRef()) ||
        !KvStringSplitByDelimiter(text != nullptr ? text : kKvEmptyString, comma, kKvCompareExact, items.OutRef()))
        return Fail(context);
    uint32_t count = KvProperListGetLength(items);
    int16_t values[4] = {0, 0, 0, 0};
    // Checked before the loop, so a longer list never reaches past the four values. Two or three
    // numbers are an error as well.
    bool good = count == 1 || count == 4;
    for (uint32_t i = 0; good && i < count; i++) {
        int32_t value = 0;
        // The range is tested before the cast to 16 bits, so 40000 is refused rather than turned
        // into a negative margin.
        good = KvStringToInt32(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(items, i)), value) &&
               value >= INT16_MIN && value <= INT16_MAX;
        values[good ? i : 0] = int16_t(value);
    }
    if (!good) {
        // Nothing has been set so far, so a bad list leaves all the margins as they were.
        context.throwError(kErrorBadMargins, text);
        return;
    }
    // The count goes along because after a single number only values[0] is filled.
    ControlOf(target)->setMargins(values, count);
}

// The caller gets a string of its own, and a missing tooltip reads as the empty string.
void GetTooltip(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef tooltip = target.object->getTooltip();
    KvStringRef copy = nullptr;
    if (!KvStringCopy(tooltip != nullptr ? tooltip : kKvEmptyString, copy))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = copy;
}

void SetTooltip(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvControl *control = ControlOf(target);
    // A tooltip showing for the control under the mouse takes the new text.
    if (control->setTooltipText(*static_cast<KvStringRef *>(storage)) &&
        KvObjectHandleGet(g_mouseControl) == control) {
        // Reached only if the text really changed, as setTooltipText answers false for an equal
        // one.
        if (KvTooltip *tooltip = KvTooltipGet())
            tooltip->setText(control->getTooltip());
    }
}

// The tooltip as UTF-16 in the host's byte order.
void GetUnicodeTooltip(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!KvPropertyTextToUtf16(target.object->getTooltip(), *static_cast<KvDataRef *>(storage)))
        return Fail(context);
}

void SetUnicodeTooltip(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    if (!KvPropertyUtf16ToText(*static_cast<KvDataRef *>(storage), text.OutRef()))
        return Fail(context);
    // setTooltipText takes its own reference, so the local string can be released on return.
    ControlOf(target)->setTooltipText(text);
}

void GetLayerMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(storage) = ControlOf(target)->getRequestedLayerMode();
}

// Reports the mode that computeLayerAttributes works out, which may differ from the one requested.
void GetEffectiveLayerMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(storage) = ControlOf(target)->computeLayerAttributes(false);
}

void SetLayerMode(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ControlOf(target)->setRequestedLayerMode(*static_cast<uint32_t *>(storage));
}

void GetLayerClipRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Here storage holds a pointer to the caller's rectangle. Setting that pointer to null means
    // "no clip"; otherwise the rectangle it points to is filled in.
    void *&slot = *static_cast<void **>(storage);
    KvControl *control = ControlOf(target);
    if (!control->hasLayerClipRect()) {
        slot = nullptr;
        return;
    }
    *static_cast<KvRectangle *>(slot) = control->getLayerClipRect();
}

// Unlike in the getter, storage is the rectangle itself, and null removes the clip.
void SetLayerClipRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    ControlOf(target)->setLayerClipRect(static_cast<const KvRectangle *>(storage));
}

template <uint32_t kEffect> void GetEffect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvValueRef value = nullptr;
    // A failure that has not yet marked the context is marked here, so that it cannot pass for
    // success; an error already set is kept.
    if (KvBitmapEffectsGetProperty(context, target.object->getBitmapEffects(), target.indexName, kEffect, value))
        *static_cast<KvValueRef *>(storage) = value;
    else if (!context.isFailed())
        Fail(context);
}

template <uint32_t kEffect> void SetEffect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool changed = false;
    KvControl *control = ControlOf(target);
    if (!KvBitmapEffectsSetProperty(context, control->bitmapEffectsSlot(), target.indexName, kEffect,
                                    *static_cast<KvValueRef *>(storage), changed)) {
        if (!context.isFailed())
            Fail(context);
        return;
    }
    // Setting an effect to the value it already has costs no new layer and no redraw.
    if (changed)
        control->layerAttributesChanged();
}

const KvPropertyEnumElement kLayerModeElements[] = {
    {"static", kKvLayerModeStatic, false},
    {"dynamic", kKvLayerModeDynamic, false},
    {"scrolling", kKvLayerModeScrolling, false},
    {"container", kKvLayerModeContainer, false},
};
const KvPropertyEnumInfo kLayerModeInfo = {
    "Interface.LayerMode", uint32_t(sizeof(kLayerModeElements) / sizeof(kLayerModeElements[0])), kLayerModeElements};

#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// Each effect gets two rows with the same id and functions, differing only in the next-to-last
// flag. The functions tell the two uses apart by target.indexName.
#define KV_EFFECT(id)                                                                                               \
    KV_ROW(id, kKvPropertyTypeAny, nullptr, GetEffect<id>, SetEffect<id>),                                         \
        {id, false, kKvPropertyTypeAny, nullptr, GetEffect<id>, SetEffect<id>, false, true, 0}

// Id 624 is listed twice. The row with true in its second column reads the effective layer mode
// and has no setter, so only the requested mode can be changed.
const KvPropertyInfo kRows[] = {
    KV_ROW(492, kKvPropertyTypeInt16, nullptr, GetMargin<&KvControl::getLeftMargin>,
           SetMargin<&KvControl::setLeftMargin>),
    KV_ROW(493, kKvPropertyTypeInt16, nullptr, GetMargin<&KvControl::getRightMargin>,
           SetMargin<&KvControl::setRightMargin>),
    KV_ROW(494, kKvPropertyTypeInt16, nullptr, GetMargin<&KvControl::getTopMargin>,
           SetMargin<&KvControl::setTopMargin>),
    KV_ROW(495, kKvPropertyTypeInt16, nullptr, GetMargin<&KvControl::getBottomMargin>,
           SetMargin<&KvControl::setBottomMargin>),
    KV_ROW(491, kKvPropertyTypeString, nullptr, GetMargins, SetMargins),
    KV_ROW(366, kKvPropertyTypeString, nullptr, GetTooltip, SetTooltip),
    KV_ROW(367, kKvPropertyTypeData, nullptr, GetUnicodeTooltip, SetUnicodeTooltip),
    KV_ROW(747, kKvPropertyTypeOptionalRectangle, nullptr, GetLayerClipRect, SetLayerClipRect),
    {624, false, kKvPropertyTypeEnum, &kLayerModeInfo, GetLayerMode, SetLayerMode, true, false, 0},
    {624, true, kKvPropertyTypeEnum, &kLayerModeInfo, GetEffectiveLayerMode, nullptr, true, false, 0},
    KV_EFFECT(656),
    KV_EFFECT(657),
    KV_EFFECT(658),
    KV_EFFECT(659),
    KV_EFFECT(660),
};

#undef KV_ROW
#undef KV_EFFECT

} // namespace

// The link to the object table lets the properties common to all objects be found from here too.
const KvPropertyTable kKvControlPropertyTable = {&kKvObjectPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                                 kRows};

const KvPropertyTable *KvControl::getPropertyTable() { return &kKvControlPropertyTable; }

// Null counts as the empty string. The result is true only when a new value was stored, which
// SetTooltip uses to decide whether to update a tooltip on show.
bool KvControl::setTooltipText(KvStringRef text) {
    KvStringRef value = text != nullptr ? text : kKvEmptyString;
    if (m_tooltip != nullptr && KvStringIsEqualTo(m_tooltip, value, kKvCompareExact))
        return false;
    // The control keeps its own reference to the text and gives up the one it held on the old
    // text.
    KvValueRetain(value);
    KvValueRelease(m_tooltip);
    m_tooltip = value;
    return true;
}

void KvControl::setRequestedLayerMode(uint32_t mode) {
    mode &= 7;
    if (mode == getRequestedLayerMode())
        return;
    // The mode takes the low three bits and the others are preserved: bits 26 with mode 1 become
    // 25.
    m_layerModeBits = (m_layerModeBits & ~7u) | mode;
    layerAttributesChanged();
}

void KvControl::setLayerClipRect(const KvRectangle *rectangle) {
    // The comparison must come before the store, which overwrites the old rectangle and flag.
    // Without an earlier clip any rectangle is a change, whatever m_layerClipRect still contains.
    bool had = hasLayerClipRect();
    bool changed = rectangle == nullptr ? had
                                        : !had || rectangle->x != m_layerClipRect.x || rectangle->y != m_layerClipRect.y ||
                                              rectangle->width != m_layerClipRect.width ||
                                              rectangle->height != m_layerClipRect.height;
    if (rectangle == nullptr) {
        // Only the flag is cleared; the old numbers stay but no longer count.
        m_layerFlags &= uint8_t(~kKvControlLayerFlagHasClipRect);
    } else {
        m_layerClipRect = *rectangle;
        m_layerFlags |= kKvControlLayerFlagHasClipRect;
    }
    // A new clip needs a redraw, but the layer itself is kept, unlike in layerAttributesChanged.
    if (changed)
        redrawIfOpenControl();
}

// The layer is dropped before the redraw, so that the redraw does not start from one with outdated
// attributes.
void KvControl::layerAttributesChanged() {
    forgetLayer();
    redrawIfOpenControl();
}

void KvControl::setShowBorder(bool on) {
    KvObject::setShowBorder(on);
    // Set even if the value is the same as before. This method only marks the attributes and does
    // not drop the layer itself.
    m_layerAttributesDirty = true;
}

void KvControl::setShowFocusBorder(bool on) {
    KvObject::setShowFocusBorder(on);
    m_layerAttributesDirty = true;
}

// Opacity is among the inputs of the layer's attributes, so they are marked dirty once the base
// class has stored the new value.
void KvControl::setOpaque(bool on) {
    KvObject::setOpaque(on);
    m_layerAttributesDirty = true;
}

// A change of offset alone marks the attributes too, not just turning the shadow on or off.
void KvControl::setShadow(bool on, bool hasOffset, int32_t offset) {
    KvObject::setShadow(on, hasOffset, offset);
    m_layerAttributesDirty = true;
}
