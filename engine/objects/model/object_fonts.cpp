// The font an object resolves from its text attributes or takes from its
// owner, held while the object is open.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_text_attributes.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/font_cache.h"
#include "engine/text/text_style.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

bool IsDefaultFontName(KvNameRef name) {
    return KvStringIsEqualToCString(KvNameGetString(name), kKvDefaultFontName, kKvCompareCaseless);
}

// On failure r_font is null, also when there is no dispatcher yet.
bool DefaultFont(KvFont *&r_font) {
    r_font = nullptr;
    return g_dispatcher != nullptr && g_dispatcher->getDefaultFont(r_font);
}

// The transform the object's stack draws with; identity outside a stack.
KvGAffineTransform StackDeviceTransform(KvObject *object) {
    KvObject *stack = object->getStack();
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return KvGAffineTransformMakeIdentity();
    KvViewTransform device = static_cast<KvStack *>(stack)->getDeviceTransform();
    return KvGAffineTransform{float(device.sx), 0.0f, 0.0f, float(device.sy), float(device.tx), float(device.ty)};
}

} // namespace

bool KvObject::usesPrintingFonts() {
    return false;
}

// Fills m_font of the first object up the owner chain that lacks one, starting here. With
// inheritOnly set, the default font is not used as a last resort, so a false answer travels down
// to the object that asked first.
bool KvObject::mapFont(bool inheritOnly) {
    KvObject *object = this;
    while (object->m_font != nullptr) {
        // A font the object resolved for itself settles the matter. An inherited one says nothing
        // of its source, so the walk moves on to the owner.
        if (!object->usesInheritedFont())
            return true;
        KvObject *owner = object->getOwner();
        if (owner == nullptr)
            return false;
        object = owner;
        inheritOnly = true;
    }
    if (object->getType() == kKvObjectTypeImage)
        return false;

    KvObject *owner = object->getOwner();
    bool ownerTemporary = false;
    bool ownerAnswer = true;
    // The owner's font is resolved just for this call and released again at the end, so an owner
    // that held no font still holds none afterwards.
    if (owner != nullptr && owner->m_font == nullptr) {
        ownerAnswer = owner->mapFont(true);
        ownerTemporary = owner->m_font != nullptr;
    }
    KvFont *ownerFont = owner != nullptr ? owner->m_font : nullptr;

    bool answer;
    if (!object->usesInheritedFont() || object->usesPrintingFonts()) {
        KvNameRef name;
        uint16_t size, style;
        object->getFontAttributes(name, size, style);
        // No style stored anywhere is plain, not an undefined weight and width.
        uint32_t flags = KvFontFlagsFromTextStyle(style != 0 ? style : kKvTextStylePlain);
        // Printer use spreads from the owner's font, so that an object's text is set with the same
        // kind of font as its owner.
        if (KvFontIsPrinterFont(ownerFont) || object->usesPrintingFonts())
            flags |= kKvFontFlagPrinter;
        // Without a platform control font "(Default)" is an ordinary entry.
        if (inheritOnly && IsDefaultFontName(name))
            answer = false;
        else
            answer = KvFontCreate(name, flags, size, object->m_font);
    } else if (ownerFont != nullptr) {
        // The font is shared with the owner, so it needs a reference of its own to outlast the
        // owner's release below.
        object->m_font = KvFontRetain(ownerFont);
        answer = ownerAnswer;
    } else {
        // With no font anywhere in the chain, the owners were asked with inheritOnly and answer
        // false; the first object, asked without it, gets the default font.
        answer = !inheritOnly && DefaultFont(object->m_font);
    }
    if (ownerTemporary)
        owner->releaseFont();
    return answer;
}

bool KvObject::recomputeFonts(KvFont *ownerFont, bool force) {
    // Text attributes or a theme of its own mean the owner's font cannot simply be shared, so the
    // full mapping runs.
    if (ownerFont == nullptr || hasTextAttributes() || getEffectiveTheme() != kKvThemeLegacy || m_theme != 0) {
        KvFont *old = m_font;
        // The field must be null or mapFont would stop at the old font. The old one is released
        // after the comparison, so its address cannot be reused by the new font and pass for
        // unchanged.
        m_font = nullptr;
        mapFont(false);
        bool changed = m_font != old || force;
        KvFontRelease(old);
        return changed;
    }
    if (m_font == ownerFont)
        return force;
    KvFontRelease(m_font);
    m_font = KvFontRetain(ownerFont);
    return true;
}

void KvObject::releaseFont() {
    KvFontRelease(m_font);
    m_font = nullptr;
}

// The caller owns the returned reference. An object holding no font maps one and hands it over, so
// its field is null again afterwards.
KvFont *KvObject::copyFont() {
    if (m_font != nullptr)
        return KvFontRetain(m_font);
    mapFont(false);
    KvFont *font = m_font;
    m_font = nullptr;
    return font;
}

void KvObject::measureText(KvStringRef text, KvGRectangle &r_rect) {
    KvFont *font = copyFont();
    KvGAffineTransform transform = StackDeviceTransform(this);
    // Empty text has no width but keeps the height of the font.
    float width = KvStringIsEmpty(text) ? 0 : KvFontMeasureTextFloat(font, text, transform);
    float ascent = KvFontGetAscent(font);
    float descent = KvFontGetDescent(font);
    KvFontRelease(font);
    // The origin is on the baseline: ascent 12 and descent 3 give a top of -12 and a height of 15.
    r_rect = KvGRectangle{0, -ascent, width, ascent + descent};
}
