// Text attribute properties of every object: font, size, style (also by
// single style name), line height, alignment and encoding, plain or
// inherited up the owner chain.
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/object_record.h"
#include "engine/objects/model/object_text_attributes.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Tests the object's own bit only; what it inherits does not count.
bool Stores(KvObject *object, uint8_t attribute) { return (object->getTextAttributeFlags() & attribute) != 0; }

uint16_t ExplicitStyle(KvObject *object) {
    // The record is read only behind its bit, since an object that stores nothing may have no
    // record. Zero means no style is stored.
    return Stores(object, kKvTextAttributeStyle) ? object->getTextAttributesRecord()->textStyle : 0;
}

// The font attributes again from the owner's; a change re-lays out and
// redraws.
void RecomputeFonts(KvObject *object) {
    KvObject *owner = object->getParent();
    // A closed object skips the recompute, except a stack that has a parent.
    bool relevant = object->getOpenCount() > 0 || (object->getType() == kKvObjectTypeStack && owner != nullptr);
    if (relevant && object->recomputeFonts(nullptr, false)) {
        object->relayout();
        object->redrawIfOpenControl();
    }
    // Sent even when no font changed or the recompute was skipped.
    object->parentPropertyChanged();
}

// Returns void so that the setters can fail and leave in one statement.
void Fail(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

uint32_t &Unsigned(void *storage) { return *static_cast<uint32_t *>(storage); }

// Optional rows hand a pointer to the value, cleared for absent.
template <typename T> void SetOptional(void *storage, bool present, T value) {
    // The storage holds a pointer to the caller's value: absent nulls that pointer, present writes
    // through it. The caller can thus tell a missing size from a size of 0.
    void *&slot = *static_cast<void **>(storage);
    if (!present) {
        slot = nullptr;
        return;
    }
    *static_cast<T *>(slot) = value;
}

} // namespace

// --- base setters -------------------------------------------------------------

void KvObject::setTextFont(KvExecutionContext &context, KvStringRef font) {
    KvAutoString name;
    uint32_t comma = 0;
    // Only the first name of a comma-separated list is kept: for "Helvetica,Arial" the comma is at
    // 9, and characters 0 to 8 are copied. A null font becomes an empty name, which clears the
    // stored font.
    bool made = font != nullptr && KvStringFirstIndexOfChar(font, ',', 0, kKvCompareExact, comma)
                    ? KvStringCopySubstring(font, KvIndexRange{0, comma}, name.OutRef())
                    : KvStringCopy(font != nullptr ? font : kKvEmptyString, name.OutRef());
    if (!made || !setTextAttributes(kKvTextAttributeFont, name, 0, 0))
        return Fail(context);
    RecomputeFonts(this);
}

void KvObject::setTextSize(KvExecutionContext &context, uint32_t size) {
    if (!setTextAttributes(kKvTextAttributeSize, nullptr, uint16_t(size), 0))
        return Fail(context);
    // A stored line height belonged to the old size. Clearing it makes getTextHeight derive one
    // again, so size 24 gives 32.
    m_textHeight = 0;
    RecomputeFonts(this);
}

void KvObject::setTextStyle(KvExecutionContext &context, uint16_t style) {
    if (!setTextAttributes(kKvTextAttributeStyle, nullptr, 0, style))
        return Fail(context);
    RecomputeFonts(this);
}

void KvObject::setTextHeight(KvExecutionContext &, uint32_t height) {
    // Zero goes back to the height derived from the text size. Fonts do not depend on it, so a
    // relayout and redraw are enough.
    m_textHeight = uint16_t(height);
    relayout();
    redrawIfOpenControl();
}

// --- rows -----------------------------------------------------------------------

void KvObjectGetTextFont(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvTextAttributes *attributes = target.object->getTextAttributesRecord();
    // The storage is left untouched when the object has no font of its own.
    if (!Stores(target.object, kKvTextAttributeFont) || attributes->fontName == nullptr)
        return;
    KvStringRef text = nullptr;
    // The caller receives its own copy, so the object's name stays with its record.
    if (!KvStringCopy(KvNameGetString(attributes->fontName), text))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = text;
}

void KvObjectGetEffectiveTextFont(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = nullptr;
    if (!KvStringCopy(KvNameGetString(target.object->getTextFont()), text))
        return Fail(context);
    *static_cast<KvValueRef *>(storage) = text;
}

void KvObjectSetTextFont(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setTextFont(context, *static_cast<KvStringRef *>(storage));
}

void KvObjectGetTextSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    bool stored = Stores(target.object, kKvTextAttributeSize);
    // The record is read only when the bit is set; otherwise the 0 is a filler that SetOptional
    // ignores.
    SetOptional<uint32_t>(storage, stored, stored ? target.object->getTextAttributesRecord()->textSize : 0);
}

void KvObjectGetEffectiveTextSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getTextSize();
}

void KvObjectSetTextSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Null storage means the property is being emptied; size 0 clears the stored size, and the
    // owner's applies again.
    target.object->setTextSize(context, storage != nullptr ? Unsigned(storage) : 0);
}

void KvObjectGetTextStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<KvTextStyle *>(storage) = ExplicitStyle(target.object);
}

void KvObjectGetEffectiveTextStyle(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvNameRef name;
    uint16_t size, style;
    // Plain is answered both when no object on the chain stores a style and when the style found
    // is 0.
    uint32_t found = target.object->getFontAttributes(name, size, style);
    *static_cast<KvTextStyle *>(storage) =
        (found & kKvTextAttributeStyle) != 0 && style != 0 ? style : kKvTextStylePlain;
}

void KvObjectSetTextStyle(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setTextStyle(context, *static_cast<const KvTextStyle *>(storage));
}

void KvObjectGetTextStyleByName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t code;
    // For a name that does not parse, the storage is left as it was.
    if (!KvTextStyleParseName(context, KvNameGetString(target.indexName), code))
        return;
    // Looks at the object's own style, not the inherited one, so a style set only on an owner does
    // not show here.
    uint16_t style = ExplicitStyle(target.object);
    if (style == 0)
        style = kKvTextStylePlain;
    *static_cast<bool *>(storage) = KvTextStyleHasCode(style, code);
}

void KvObjectSetTextStyleByName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t code;
    if (!KvTextStyleParseName(context, KvNameGetString(target.indexName), code))
        return;
    // Starts from the object's own style, changes the one named code and stores the result whole.
    // On an object that stores none the change starts from plain, so styles inherited until now
    // are not carried over.
    KvTextStyle style = ExplicitStyle(target.object);
    if (style == 0)
        style = kKvTextStylePlain;
    KvTextStyleSetCode(style, code, *static_cast<bool *>(storage));
    target.object->setTextStyle(context, style);
}

void KvObjectGetTextHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint16_t height = target.object->getStoredTextHeight();
    // Only a height set on the object is reported; 0 means none, and the effective getter then
    // gives the derived one.
    SetOptional<uint32_t>(storage, height != 0, height);
}

void KvObjectGetEffectiveTextHeight(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getTextHeight();
}

void KvObjectSetTextHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setTextHeight(context, storage != nullptr ? Unsigned(storage) : 0);
}

void KvObjectGetTextAlign(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Alignment sits in the object's flags and always has a value, so it is never reported absent.
    SetOptional<uint32_t>(storage, true, target.object->getFlags() & kKvObjectFlagAlignMask);
}

void KvObjectGetEffectiveTextAlign(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Unsigned(storage) = target.object->getFlags() & kKvObjectFlagAlignMask;
}

void KvObjectSetTextAlign(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Masked so that a stray value cannot reach the other flags; null storage gives alignment 0.
    uint32_t align = storage != nullptr ? Unsigned(storage) & kKvObjectFlagAlignMask : 0;
    // Alignment changes no font metrics, so a redraw is enough, and only if changeFlags answers
    // true.
    if (target.object->changeFlags(align, kKvObjectFlagAlignMask))
        target.object->redrawIfOpenControl();
}

void KvObjectGetEncoding(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Reads the object's own unicode mark, without asking the owners.
    Unsigned(storage) = Stores(target.object, kKvTextAttributeUnicode) ? 1 : 0;
}
