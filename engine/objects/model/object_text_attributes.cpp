/*
 * Resolves an object's font, size and style by walking up its owners, and keeps the values the
 * object stores itself. Flag bits say which attributes are stored, and a record allocated on first
 * use holds the values; the setters change the two together, so a set font, size or style bit
 * implies a record. Lookups recurse to the top of the chain first, and each object then lays its
 * own values over what came back. The same flags steer the exchange with a stack file's font
 * table, where only attributes whose bits are already set take values from an entry.
 */
#include "engine/objects/model/object_text_attributes.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/stack_file_context.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_record.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

const char kKvDefaultTextFont[] = "Helvetica";
const char kKvDefaultFontName[] = "(Default)";

namespace {

// Owner chains are short; this only guards against a loop.
constexpr uint32_t kMaxOwnerDepth = 256;

// Made on first use and kept from then on. If creation fails the static stays null, so the next
// call tries again and this one answers the empty name.
KvNameRef DefaultFontName() {
    static KvNameRef s_name = nullptr;
    if (s_name == nullptr) {
        KvAutoString text;
        if (KvStringCreateWithCString(kKvDefaultTextFont, text.OutRef()))
            KvNameCreate(text, s_name);
    }
    return s_name != nullptr ? s_name : kKvEmptyName;
}

bool IsDispatcher(KvObject *object) {
    return g_dispatcher != nullptr && object == static_cast<KvObject *>(g_dispatcher);
}

// The owner whose attributes an object inherits: its owner, or the default
// stack for an object without one.
KvObject *InheritsFrom(KvObject *object) {
    KvObject *owner = object->getOwner();
    // An object owned by the dispatcher ends the chain here; the default stack is consulted only
    // when there is no owner at all.
    if (owner != nullptr)
        return IsDispatcher(owner) ? nullptr : owner;
    KvObject *defaultStack = KvObjectHandleGet(g_defaultStack);
    // The default stack would otherwise inherit from itself.
    return defaultStack != object ? defaultStack : nullptr;
}

uint32_t FontAttributesAt(KvObject *object, uint32_t depth, KvNameRef &r_name, uint16_t &r_size,
                          uint16_t &r_style);

} // namespace

uint32_t KvObject::getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style) {
    return FontAttributesAt(this, 0, r_name, r_size, r_style);
}

namespace {

// Answers the bits of the attributes that some object on the chain stores, and fills in all three
// values either way. For example, an object storing only size 18 under an owner storing only a
// font gets the owner's font, size 18 and the default style, with the font and size bits set.
uint32_t FontAttributesAt(KvObject *object, uint32_t depth, KvNameRef &r_name, uint16_t &r_size,
                          uint16_t &r_style) {
    r_name = DefaultFontName();
    r_size = kKvDefaultTextSize;
    r_style = kKvDefaultTextStyle;
    uint32_t own = object->getTextAttributeFlags() & kKvTextAttributesAll;
    uint32_t found = 0;
    // With all three stored there is nothing to inherit, so the owners are not visited.
    KvObject *from = own != kKvTextAttributesAll && !IsDispatcher(object) ? InheritsFrom(object) : nullptr;
    if (from != nullptr && depth < kMaxOwnerDepth)
        found = FontAttributesAt(from, depth + 1, r_name, r_size, r_style);
    // What the chain did not store takes the defaults.
    if ((found & kKvTextAttributeFont) == 0)
        r_name = DefaultFontName();
    if ((found & kKvTextAttributeSize) == 0)
        r_size = kKvDefaultTextSize;
    if ((found & kKvTextAttributeStyle) == 0)
        r_style = kKvDefaultTextStyle;
    KvTextAttributes *attributes = object->getTextAttributesRecord();
    if (attributes != nullptr) {
        // A font bit without a name leaves the inherited name in place.
        if ((own & kKvTextAttributeFont) != 0 && attributes->fontName != nullptr)
            r_name = attributes->fontName;
        if ((own & kKvTextAttributeSize) != 0)
            r_size = attributes->textSize;
        if ((own & kKvTextAttributeStyle) != 0)
            r_style = attributes->textStyle;
    }
    return found | own;
}

} // namespace

// The name is borrowed from a record on the chain or from the cached default, and is not retained
// for the caller.
KvNameRef KvObject::getTextFont() {
    KvNameRef name;
    uint16_t size, style;
    getFontAttributes(name, size, style);
    return name;
}

uint16_t KvObject::getTextSize() {
    KvNameRef name;
    uint16_t size, style;
    getFontAttributes(name, size, style);
    return size;
}

uint16_t KvObject::getTextStyle() {
    KvNameRef name;
    uint16_t size, style;
    getFontAttributes(name, size, style);
    return style;
}

uint16_t KvObject::getTextHeight() {
    // Without a stored height the line is four thirds of the effective size, rounded down: size 14
    // gives 56 / 3 = 18.
    return m_textHeight != 0 ? m_textHeight : uint16_t(getTextSize() * 4 / 3);
}

// Changes only the attributes in mask; a zero mask drops all three. An empty font name, a zero
// size or a zero style clears that attribute's bit, so the object inherits it again.
bool KvObject::setTextAttributes(uint32_t mask, KvStringRef name, uint16_t size, uint16_t style) {
    if (mask == 0) {
        freeTextAttributes();
        return true;
    }
    if (m_textAttributes == nullptr) {
        m_textAttributes = new (std::nothrow) KvTextAttributes{nullptr, 0, 0};
        if (m_textAttributes == nullptr)
            return false;
    }
    if ((mask & kKvTextAttributeFont) != 0) {
        KvValueRelease(m_textAttributes->fontName);
        m_textAttributes->fontName = nullptr;
        // The bit goes before the new name is made, so a failed creation leaves the font unstored
        // rather than marked without a name.
        m_textAttributeFlags &= uint8_t(~kKvTextAttributeFont);
        if (name != nullptr && !KvStringIsEmpty(name)) {
            if (!KvNameCreate(name, m_textAttributes->fontName))
                return false;
            m_textAttributeFlags |= kKvTextAttributeFont;
        }
    }
    if ((mask & kKvTextAttributeSize) != 0) {
        m_textAttributes->textSize = size;
        m_textAttributeFlags = uint8_t(size != 0 ? m_textAttributeFlags | kKvTextAttributeSize
                                                 : m_textAttributeFlags & ~kKvTextAttributeSize);
    }
    if ((mask & kKvTextAttributeStyle) != 0) {
        m_textAttributes->textStyle = style;
        m_textAttributeFlags = uint8_t(style != 0 ? m_textAttributeFlags | kKvTextAttributeStyle
                                                  : m_textAttributeFlags & ~kKvTextAttributeStyle);
    }
    return true;
}

bool KvObject::setFontAttributes(KvStringRef name, uint16_t size, uint16_t style) {
    return setTextAttributes(kKvTextAttributesAll, name, size, style);
}

bool KvObject::copyTextAttributes(const KvObject &source) {
    freeTextAttributes();
    // Copies every flag, the unicode marks included, which freeTextAttributes leaves alone.
    m_textAttributeFlags = source.m_textAttributeFlags;
    if (source.m_textAttributes == nullptr)
        return true;
    m_textAttributes = new (std::nothrow) KvTextAttributes(*source.m_textAttributes);
    if (m_textAttributes == nullptr) {
        // No record was made, so the three bits must not claim one.
        m_textAttributeFlags &= uint8_t(~kKvTextAttributesAll);
        return false;
    }
    // The record was copied member by member, so both now point at one name and each needs its own
    // reference.
    if (m_textAttributes->fontName != nullptr)
        KvValueRetain(m_textAttributes->fontName);
    return true;
}

void KvObject::freeTextAttributes() {
    if (m_textAttributes != nullptr)
        KvValueRelease(m_textAttributes->fontName);
    delete m_textAttributes;
    m_textAttributes = nullptr;
    m_textAttributeFlags &= uint8_t(~kKvTextAttributesAll);
}

bool KvObject::hasTextAttributes() const { return (m_textAttributeFlags & kKvTextAttributesAll) != 0; }

bool KvObject::hasTextAttributesInRecord() {
    if ((m_textAttributeFlags & (kKvTextAttributesAll | kKvTextAttributeUnicode)) != 0 || m_textHeight != 0)
        return true;
    KvObject *owner = getOwner();
    // A unicode mark that differs from the owner's counts too, even when no attribute is stored.
    return owner != nullptr && !IsDispatcher(owner) &&
           (owner->m_textAttributeFlags & kKvTextAttributeUnicode) != (m_textAttributeFlags & kKvTextAttributeUnicode);
}

bool KvObject::needsTextAttributeSet() {
    return hasTextAttributesInRecord() && (m_textAttributeFlags & kKvTextAttributesAll) != kKvTextAttributesAll;
}

// An entry applied from the table keeps its unicode mark when written back.
bool KvObject::hasUnicodeFontMark() const {
    return (m_textAttributeFlags & (kKvTextAttributeUnicode | kKvTextAttributeUnicodeEntry)) != 0;
}

uint16_t KvObject::getFontTableIndex(KvStackFileContext &context) {
    KvNameRef name;
    uint16_t size, style;
    getFontAttributes(name, size, style);
    uint16_t index = 0;
    if (KvFontTableAddEntry(context.fontTable, name, style, size, hasUnicodeFontMark(), false, index))
        return index;
    // When no entry could be added, the table is searched for one instead.
    return KvFontTableFindEntry(context.fontTable, name, style, size, hasUnicodeFontMark());
}

void KvObject::applyFontTableEntry(KvStackFileContext &context, uint16_t index) {
    KvNameRef name;
    uint16_t style, size;
    bool unicode;
    KvFontTableGetEntry(context.fontTable, index, name, style, size, unicode);
    if (unicode)
        m_textAttributeFlags |= kKvTextAttributeUnicodeEntry;
    // Read before the call below, which rewrites these bits. With only the size bit set, that call
    // passes a null font, the entry's size and style 0.
    uint32_t mask = m_textAttributeFlags & kKvTextAttributesAll;
    KvStringRef nameText = name != nullptr ? KvNameGetString(name) : nullptr;
    // Attributes whose bits are clear are cleared; the others take the entry.
    if (!setTextAttributes(kKvTextAttributesAll, (mask & kKvTextAttributeFont) != 0 ? nameText : nullptr,
                           (mask & kKvTextAttributeSize) != 0 ? size : 0,
                           (mask & kKvTextAttributeStyle) != 0 ? style : 0))
        return;
    // The call above allocates a record even when nothing ends up stored.
    if ((m_textAttributeFlags & kKvTextAttributesAll) == 0)
        freeTextAttributes();
}

uint32_t KvObject::getEffectiveTheme() {
    KvObject *object = this;
    for (uint32_t depth = 0; object != nullptr && depth < kMaxOwnerDepth; depth++) {
        // The nearest nonzero theme wins, starting with the object itself; native applies when the
        // chain has none.
        if (object->m_theme != 0)
            return object->m_theme;
        KvObject *owner = object->getOwner();
        object = owner != nullptr && !IsDispatcher(owner) ? owner : nullptr;
    }
    return kKvThemeNative;
}

bool KvObject::usesInheritedFont() {
    // True only when the legacy theme comes from an owner, not from the object itself.
    return !hasTextAttributes() && getEffectiveTheme() == kKvThemeLegacy && m_theme == 0;
}
