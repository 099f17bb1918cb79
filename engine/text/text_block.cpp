// Style runs: ranges, attributes, comparison, fonts and the run's share of
// line layout (measuring, metrics and fitting at break opportunities).
#include "engine/text/text_block.h"

#include <cmath>
#include <new>

#include "engine/text/field.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_line.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"
#include "engine/drawing/drawing_context.h"

namespace {

// The attributes that call for a font of the run's own; with none of them set, resolveFont shares
// the owner's font.
constexpr uint32_t kFontAttributeFlags = kKvBlockFlagTextFont | kKvBlockFlagTextSize | kKvBlockFlagTextStyle;

// Vertical tab and the Unicode line separator break a line inside a paragraph; measure gives them
// no width at the end of a range.
bool IsSoftBreak(KvUnichar unit) {
    return unit == 0x0B || unit == 0x2028;
}

// Null comes back for a null colour and also when allocation fails, so callers that need a colour
// must test the result.
KvColor *CopyColor(const KvColor *color) {
    return color != nullptr ? new (std::nothrow) KvColor(*color) : nullptr;
}

bool SameColor(const KvColor *a, const KvColor *b) {
    // With one side absent, the pointers are equal only when both are.
    if (a == nullptr || b == nullptr)
        return a == b;
    return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

bool SameValue(KvValueRef a, KvValueRef b) {
    // Interned values that are equal share a pointer, so this usually settles the matter without a
    // full comparison.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return KvValueIsEqualTo(a, b);
}

// Absent metadata counts as the empty string.
bool SameMetadata(KvValueRef a, KvValueRef b) {
    return SameValue(a != nullptr ? a : KvValueRef(kKvEmptyString), b != nullptr ? b : KvValueRef(kKvEmptyString));
}

uint32_t ColorToRgb(const KvColor *color) {
    // Channels are 16-bit and keep their high byte, under an opaque alpha: red 0xFFFF, green
    // 0x8000, blue 0 gives 0xFFFF8000.
    return 0xFF000000u | (uint32_t(color->red >> 8) << 16) | (uint32_t(color->green >> 8) << 8) |
           uint32_t(color->blue >> 8);
}

// The interned string carries a reference that passes to the caller; setTextAttribute stores it
// without a further retain.
bool InternString(KvStringRef text, KvStringRef &r_interned) {
    KvValueRef unique = nullptr;
    if (!KvValueInter(KvValueRef(text), unique))
        return false;
    r_interned = KvStringRef(unique);
    return true;
}

KvGAffineTransform MeasureTransform(KvParagraph *paragraph) {
    KvObject *owner = paragraph != nullptr ? paragraph->getParent() : nullptr;
    KvObject *stack = owner != nullptr ? owner->getStack() : nullptr;
    // A paragraph that is not within a stack is measured unscaled.
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return KvGAffineTransformMakeIdentity();
    KvViewTransform view = static_cast<KvStack *>(stack)->getDeviceTransform();
    return KvGAffineTransformMakeScale(float(view.sx), float(view.sy));
}

// The code point at the index, joining a surrogate pair.
KvCodepoint CodepointAt(KvStringRef text, int32_t index, int32_t length) {
    KvUnichar unit = KvStringGetCharAtIndex(text, uint32_t(index));
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < length) {
        KvUnichar low = KvStringGetCharAtIndex(text, uint32_t(index + 1));
        // For example, D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate
        // without its partner is returned as it stands.
        if (low >= 0xDC00 && low <= 0xDFFF)
            return 0x10000 + ((KvCodepoint(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return unit;
}

// The code point ending just before the index.
KvCodepoint CodepointBefore(KvStringRef text, int32_t index) {
    // The index must be at least 1; the high half is looked for only from index 2, where a unit
    // exists before the low one.
    KvUnichar unit = KvStringGetCharAtIndex(text, uint32_t(index - 1));
    if (unit >= 0xDC00 && unit <= 0xDFFF && index >= 2) {
        KvUnichar high = KvStringGetCharAtIndex(text, uint32_t(index - 2));
        if (high >= 0xD800 && high <= 0xDBFF)
            return 0x10000 + ((KvCodepoint(high) - 0xD800) << 10) + (unit - 0xDC00);
    }
    return unit;
}

} // namespace

// Breaks fall before white space, not after it: in "ab cd" one is allowed between b and the space,
// none between the space and c. KvBlock::fit then moves the break past the spaces, so they stay on
// the upper line.
bool KvTextCanBreakBetween(KvCodepoint first, KvCodepoint second) {
    bool firstWhite = KvUnicodeIsWhitespace(first);
    // A no-break space is not counted as white here, so it does not open a break before itself as
    // a plain space does.
    bool secondWhite = second != 0xA0 && KvUnicodeIsWhitespace(second);
    if (firstWhite && secondWhite)
        return false;
    if (!firstWhite && secondWhite)
        return true;
    // Scripts written without spaces may break between letters, and one such character on either
    // side is enough. The comparison with 0x0E01 spares lower code points the lookup.
    bool firstIndividual = first >= 0x0E01 && KvUnicodeIsUnspacedScriptChar(first);
    bool secondIndividual = second >= 0x0E01 && KvUnicodeIsUnspacedScriptChar(second);
    if (!firstIndividual && !secondIndividual)
        return false;
    // Even there, the line-break classes can forbid it, for a character that must not end a line
    // or one that must not begin it.
    return (KvUnicodeGetLineBreakClass(first) & kKvUnicodeLineBreakNotAfter) == 0 &&
           (KvUnicodeGetLineBreakClass(second) & kKvUnicodeLineBreakNotBefore) == 0;
}

KvBlock::KvBlock() = default;

// Copies the range, flags and attributes, but not the list links, open count, font, cached width
// or resolved picture. The copy is therefore closed and unlinked until its user opens and inserts
// it, as split does.
KvBlock::KvBlock(const KvBlock &source)
    : KvDLListNode(), m_paragraph(source.m_paragraph), m_flags(source.m_flags), m_index(source.m_index),
      m_length(source.m_length), m_level(source.m_level) {
    if (source.m_attributes == nullptr)
        return;
    m_attributes = new (std::nothrow) KvBlockAttrs();
    if (m_attributes == nullptr) {
        // Without a record the attribute flags must go too, or they would announce values that do
        // not exist.
        m_flags &= ~kKvBlockFlagAttributeMask;
        return;
    }
    const KvBlockAttrs &from = *source.m_attributes;
    m_attributes->foreColor = CopyColor(from.foreColor);
    m_attributes->backColor = CopyColor(from.backColor);
    // A colour is null when the source had none or when its copy failed; in both cases the flag is
    // dropped to match.
    if (m_attributes->foreColor == nullptr)
        m_flags &= ~kKvBlockFlagForeColor;
    if (m_attributes->backColor == nullptr)
        m_flags &= ~kKvBlockFlagBackColor;
    // Strings and names are shared by reference, and each retain is matched by a release in
    // freeAttributes.
    m_attributes->linkText = from.linkText != nullptr ? KvStringRef(KvValueRetain(KvValueRef(from.linkText))) : nullptr;
    m_attributes->imageSource =
        from.imageSource != nullptr ? KvStringRef(KvValueRetain(KvValueRef(from.imageSource))) : nullptr;
    m_attributes->metadata = from.metadata != nullptr ? KvValueRetain(from.metadata) : nullptr;
    m_attributes->fontName = from.fontName != nullptr ? KvNameRef(KvValueRetain(KvValueRef(from.fontName))) : nullptr;
    m_attributes->textSize = from.textSize;
    m_attributes->textStyle = from.textStyle;
    m_attributes->textShift = from.textShift;
}

KvBlock::~KvBlock() {
    // Outstanding opens are undone first, so that the last close gives up the font and picture.
    while (m_openCount > 0)
        close();
    freeAttributes();
}

void KvBlock::changeFlags(uint32_t set, uint32_t mask) {
    // Attribute flags must agree with the attribute record, so they are masked out here and change
    // only along with it.
    mask &= ~kKvBlockFlagAttributeMask;
    m_flags = (m_flags & ~mask) | (set & mask);
}

void KvBlock::setRange(int32_t start, int32_t length) {
    // The cached width depends on the characters, not on their position, so a run that merely
    // moves keeps it.
    if (length != m_length)
        m_width = 0;
    m_index = start;
    m_length = length;
    // A picture has no meaning without its character, so an emptied picture run loses its whole
    // attribute record.
    if (m_length == 0 && hasImageSource())
        freeAttributes();
}

void KvBlock::moveRange(int32_t startDelta, int32_t lengthDelta) {
    setRange(m_index + startDelta, m_length + lengthDelta);
}

// The run keeps the text before the index and the new run takes the rest: a run at 4 of length 6
// split at 7 leaves 4 to 7 here and 7 to 10 in the copy. The index must lie within the run. Null
// means allocation failed and the run is unchanged.
KvBlock *KvBlock::split(int32_t index) {
    KvBlock *copy = new (std::nothrow) KvBlock(*this);
    if (copy == nullptr)
        return nullptr;
    // The end is taken before m_length shrinks, as the copy's length is worked out from it.
    int32_t end = getEnd();
    copy->m_index = index;
    copy->m_length = end - index;
    if (copy->m_length == 0 && copy->hasImageSource())
        copy->freeAttributes();
    m_length = index - m_index;
    m_width = 0;
    copy->m_width = 0;
    // An open run must have an open copy, since the copy constructor leaves the font unset and
    // measure returns 0 without one.
    if (m_openCount > 0)
        copy->open(m_paragraph != nullptr ? m_paragraph->getOwnerFont() : nullptr);
    // The list is circular, so after the last run this inserts before the head, which makes the
    // copy the new tail without moving the head.
    KvDLListInsertBefore(copy, Next());
    return copy;
}

bool KvBlock::sameAttributes(const KvBlock *other, bool loose) const {
    uint32_t mask = loose ? kKvBlockCompareLoose : kKvBlockCompareStrict;
    if ((m_flags & mask) != (other->m_flags & mask))
        return false;
    // Two pictures are never the same, even from one source, because each stands for its own
    // character.
    if (hasImageSource() || other->hasImageSource())
        return false;
    if (m_level != other->m_level)
        return false;
    const KvBlockAttrs *a = m_attributes;
    const KvBlockAttrs *b = other->m_attributes;
    // An attribute record without flags says no more than a missing one, so the two compare as
    // equal.
    if (a == nullptr || b == nullptr)
        return a == b || (m_flags & kKvBlockFlagAttributeMask) == 0;
    if (getFlag(kKvBlockFlagTextFont) && a->fontName != b->fontName &&
        !KvValueIsEqualTo(KvValueRef(a->fontName), KvValueRef(b->fontName)))
        return false;
    // Size and style are compared only under their flags, because clearing them leaves the old
    // number in the record. The fields below are compared directly, since their setters reset the
    // value when they clear the flag.
    if (getFlag(kKvBlockFlagTextSize) && a->textSize != b->textSize)
        return false;
    if (getFlag(kKvBlockFlagTextStyle) && a->textStyle != b->textStyle)
        return false;
    if (!SameValue(KvValueRef(a->linkText), KvValueRef(b->linkText)))
        return false;
    if (!SameMetadata(a->metadata, b->metadata))
        return false;
    if (!SameColor(a->foreColor, b->foreColor) || !SameColor(a->backColor, b->backColor))
        return false;
    return a->textShift == b->textShift;
}

KvBlockAttrs *KvBlock::ensureAttributes() {
    if (m_attributes == nullptr)
        m_attributes = new (std::nothrow) KvBlockAttrs();
    return m_attributes;
}

// Setters call this after clearing a flag, so the record goes with its last attribute.
void KvBlock::dropAttributesIfUnused() {
    if ((m_flags & kKvBlockFlagAttributeMask) == 0 && m_attributes != nullptr)
        freeAttributes();
}

bool KvBlock::getTextFont(KvNameRef &r_name) const {
    if (!getFlag(kKvBlockFlagTextFont) || m_attributes == nullptr)
        return false;
    r_name = m_attributes->fontName;
    return true;
}

bool KvBlock::getTextSize(uint16_t &r_size) const {
    if (!getFlag(kKvBlockFlagTextSize) || m_attributes == nullptr)
        return false;
    r_size = m_attributes->textSize;
    return true;
}

bool KvBlock::getTextStyle(uint16_t &r_style) const {
    if (!getFlag(kKvBlockFlagTextStyle) || m_attributes == nullptr)
        return false;
    r_style = m_attributes->textStyle;
    return true;
}

// The output is left alone when there is no shift, which lets getAscent and getDescent start from
// 0 and ignore the result.
bool KvBlock::getTextShift(int16_t &r_shift) const {
    if (!getFlag(kKvBlockFlagTextShift) || m_attributes == nullptr)
        return false;
    r_shift = m_attributes->textShift;
    return true;
}

bool KvBlock::getForeColor(KvColor &r_color) const {
    if (!getFlag(kKvBlockFlagForeColor) || m_attributes == nullptr || m_attributes->foreColor == nullptr)
        return false;
    r_color = *m_attributes->foreColor;
    return true;
}

bool KvBlock::getBackColor(KvColor &r_color) const {
    if (!getFlag(kKvBlockFlagBackColor) || m_attributes == nullptr || m_attributes->backColor == nullptr)
        return false;
    r_color = *m_attributes->backColor;
    return true;
}

// The string is lent, not retained, so a caller that keeps it beyond the next change to the run
// needs its own reference.
KvStringRef KvBlock::getLinkText() const {
    return getFlag(kKvBlockFlagLinkText) && m_attributes != nullptr ? m_attributes->linkText : nullptr;
}

KvStringRef KvBlock::getImageSource() const {
    return hasImageSource() && m_attributes != nullptr ? m_attributes->imageSource : nullptr;
}

KvValueRef KvBlock::getMetadata() const {
    if (getFlag(kKvBlockFlagMetadata) && m_attributes != nullptr && m_attributes->metadata != nullptr)
        return m_attributes->metadata;
    // Missing metadata reads as the same value SameMetadata puts in its place.
    return KvValueRef(kKvEmptyString);
}

bool KvBlock::setTextFont(KvNameRef name) {
    if (name == nullptr) {
        if (m_attributes != nullptr) {
            KvValueRelease(KvValueRef(m_attributes->fontName));
            m_attributes->fontName = nullptr;
        }
        m_flags &= ~kKvBlockFlagTextFont;
        dropAttributesIfUnused();
        return true;
    }
    if (ensureAttributes() == nullptr)
        return false;
    // Retaining before releasing matters when the name is the one already stored, as the release
    // might otherwise drop its last reference.
    KvValueRetain(KvValueRef(name));
    KvValueRelease(KvValueRef(m_attributes->fontName));
    m_attributes->fontName = name;
    m_flags |= kKvBlockFlagTextFont;
    return true;
}

bool KvBlock::setTextSize(uint16_t size) {
    // Zero means no size of its own, and resolveFont then takes the owner's.
    if (size == 0) {
        m_flags &= ~kKvBlockFlagTextSize;
        dropAttributesIfUnused();
        return true;
    }
    if (ensureAttributes() == nullptr)
        return false;
    m_attributes->textSize = size;
    m_flags |= kKvBlockFlagTextSize;
    return true;
}

bool KvBlock::setTextStyle(uint16_t style) {
    // Style 0 removes the override, so the owner's style applies again.
    if (style == 0) {
        m_flags &= ~kKvBlockFlagTextStyle;
        dropAttributesIfUnused();
        return true;
    }
    if (ensureAttributes() == nullptr)
        return false;
    m_attributes->textStyle = style;
    m_flags |= kKvBlockFlagTextStyle;
    return true;
}

void KvBlock::setTextShift(int16_t shift) {
    if (shift == 0) {
        // sameAttributes compares the shift without looking at its flag, so the value itself must
        // return to 0.
        if (m_attributes != nullptr)
            m_attributes->textShift = 0;
        m_flags &= ~kKvBlockFlagTextShift;
        dropAttributesIfUnused();
        return;
    }
    if (ensureAttributes() == nullptr)
        return;
    m_attributes->textShift = shift;
    m_flags |= kKvBlockFlagTextShift;
}

// Colours and texts are absent when null (or empty): the flag goes and the
// attributes go too once nothing else uses them.
bool KvBlock::setColorAttribute(KvColor *KvBlockAttrs::*member, uint32_t flag, const KvColor *color) {
    if (color == nullptr) {
        if (m_attributes != nullptr) {
            delete (m_attributes->*member);
            m_attributes->*member = nullptr;
        }
        m_flags &= ~flag;
        dropAttributesIfUnused();
        return true;
    }
    if (ensureAttributes() == nullptr)
        return false;
    // The copy is made before the old colour is deleted, so a failed allocation keeps the old one
    // and the argument may even point at it.
    KvColor *copy = CopyColor(color);
    if (copy == nullptr)
        return false;
    delete (m_attributes->*member);
    m_attributes->*member = copy;
    m_flags |= flag;
    return true;
}

bool KvBlock::setTextAttribute(KvStringRef KvBlockAttrs::*member, uint32_t flag, KvStringRef text) {
    if (text == nullptr || KvStringGetLength(text) == 0) {
        if (m_attributes != nullptr) {
            KvValueRelease(KvValueRef(m_attributes->*member));
            m_attributes->*member = nullptr;
        }
        m_flags &= ~flag;
        dropAttributesIfUnused();
        return true;
    }
    // Interning comes before the release, so a failure keeps the old text and passing the current
    // string back in works.
    KvStringRef interned = nullptr;
    if (ensureAttributes() == nullptr || !InternString(text, interned))
        return false;
    KvValueRelease(KvValueRef(m_attributes->*member));
    m_attributes->*member = interned;
    m_flags |= flag;
    return true;
}

bool KvBlock::setForeColor(const KvColor *color) {
    return setColorAttribute(&KvBlockAttrs::foreColor, kKvBlockFlagForeColor, color);
}

bool KvBlock::setBackColor(const KvColor *color) {
    return setColorAttribute(&KvBlockAttrs::backColor, kKvBlockFlagBackColor, color);
}

bool KvBlock::setLinkText(KvStringRef text) {
    return setTextAttribute(&KvBlockAttrs::linkText, kKvBlockFlagLinkText, text);
}

bool KvBlock::setImageSource(KvStringRef source) {
    // The resolved picture belongs to the old source, so it and the cached width go before the
    // source changes. A run that is already open looks up the new picture at once, as no later
    // open would do it.
    releaseImage();
    m_width = 0;
    if (!setTextAttribute(&KvBlockAttrs::imageSource, kKvBlockFlagImageSource, source))
        return false;
    if (m_openCount > 0)
        resolveImage();
    return true;
}

bool KvBlock::setMetadata(KvValueRef metadata) {
    // Only null clears metadata; an empty string is stored like any other value, unlike an empty
    // link text or image source.
    if (metadata == nullptr) {
        if (m_attributes != nullptr) {
            KvValueRelease(m_attributes->metadata);
            m_attributes->metadata = nullptr;
        }
        m_flags &= ~kKvBlockFlagMetadata;
        dropAttributesIfUnused();
        return true;
    }
    KvValueRef interned = nullptr;
    if (ensureAttributes() == nullptr || !KvValueInter(metadata, interned))
        return false;
    KvValueRelease(m_attributes->metadata);
    m_attributes->metadata = interned;
    m_flags |= kKvBlockFlagMetadata;
    return true;
}

void KvBlock::setLinkHilite(bool on) {
    if (on)
        m_flags |= kKvBlockFlagLinkPressed;
    else
        m_flags &= ~kKvBlockFlagLinkPressed;
}

void KvBlock::freeAttributes() {
    // The picture is reached through the record, so it is released while the record still exists.
    releaseImage();
    if (m_attributes != nullptr) {
        delete m_attributes->foreColor;
        delete m_attributes->backColor;
        KvValueRelease(KvValueRef(m_attributes->linkText));
        KvValueRelease(KvValueRef(m_attributes->imageSource));
        KvValueRelease(m_attributes->metadata);
        KvValueRelease(KvValueRef(m_attributes->fontName));
        delete m_attributes;
        m_attributes = nullptr;
    }
    m_flags &= ~kKvBlockFlagAttributeMask;
}

// Drops the attributes held as values and keeps the colours, font, size, style and shift. The
// pointers are nulled because the record survives when any of those remain.
void KvBlock::clearStrings() {
    releaseImage();
    if (m_attributes != nullptr) {
        KvValueRelease(KvValueRef(m_attributes->linkText));
        KvValueRelease(KvValueRef(m_attributes->imageSource));
        KvValueRelease(m_attributes->metadata);
        m_attributes->linkText = nullptr;
        m_attributes->imageSource = nullptr;
        m_attributes->metadata = nullptr;
    }
    m_flags &= ~(kKvBlockFlagLinkText | kKvBlockFlagImageSource | kKvBlockFlagMetadata);
    dropAttributesIfUnused();
}

// The result is reset first, so only attributes present on this run are flagged and everything
// else is left to the reader's defaults. Strings, metadata and the font name are handed over
// without a retain here.
void KvBlock::exportStyle(KvRunStyle &r_style) const {
    r_style = KvRunStyle();
    if (m_attributes == nullptr)
        return;
    const KvBlockAttrs &a = *m_attributes;
    if (getFlag(kKvBlockFlagForeColor) && a.foreColor != nullptr) {
        r_style.flags |= kKvRunStyleForeColor;
        r_style.foreColor = ColorToRgb(a.foreColor);
    }
    if (getFlag(kKvBlockFlagBackColor) && a.backColor != nullptr) {
        r_style.flags |= kKvRunStyleBackColor;
        r_style.backColor = ColorToRgb(a.backColor);
    }
    if (getFlag(kKvBlockFlagLinkText)) {
        r_style.flags |= kKvRunStyleLinkText;
        r_style.linkText = a.linkText;
    }
    if (hasImageSource()) {
        r_style.flags |= kKvRunStyleImageSource;
        r_style.imageSource = a.imageSource;
    }
    if (getFlag(kKvBlockFlagMetadata)) {
        r_style.flags |= kKvRunStyleMetadata;
        r_style.metadata = a.metadata;
    }
    if (getFlag(kKvBlockFlagTextFont)) {
        r_style.flags |= kKvRunStyleFontName;
        r_style.fontName = a.fontName;
    }
    if (getFlag(kKvBlockFlagTextStyle)) {
        r_style.flags |= kKvRunStyleTextStyle;
        r_style.textStyle = a.textStyle;
    }
    if (getFlag(kKvBlockFlagTextSize)) {
        r_style.flags |= kKvRunStyleTextSize;
        r_style.textSize = a.textSize;
    }
    if (getFlag(kKvBlockFlagTextShift)) {
        // The shift is flagged in the second flag word, not alongside the others.
        r_style.flags2 |= kKvRunStyleTextShift;
        r_style.textShift = a.textShift;
    }
}

// Returns whether this run was showing the given picture. With clear false it only asks, leaving
// the reference in place.
bool KvBlock::imageDeleted(KvObject *image, bool clear) {
    if (m_attributes == nullptr || image == nullptr || m_attributes->image != image)
        return false;
    if (clear)
        releaseImage();
    return true;
}

// Returns a reference the caller must release, or null when there is neither an owner font nor a
// name to create one from.
KvFont *KvBlock::resolveFont(KvFont *ownerFont) {
    if ((m_flags & kFontAttributeFlags) == 0 || m_attributes == nullptr)
        return ownerFont != nullptr ? KvFontRetain(ownerFont) : nullptr;
    KvNameRef name = nullptr;
    uint16_t size = 0;
    uint16_t style = 0;
    KvObject *owner = m_paragraph != nullptr ? m_paragraph->getParent() : nullptr;
    // Defaults are needed only when some of the three are unset: a run with just size 18 under a
    // bold 12-point owner gets a bold 18-point font of the same name. The paragraph's parent
    // supplies them, or the given font when there is no parent.
    if ((m_flags & kFontAttributeFlags) != kFontAttributeFlags) {
        if (owner != nullptr) {
            owner->getFontAttributes(name, size, style);
        } else if (ownerFont != nullptr) {
            name = KvFontGetName(ownerFont);
            size = uint16_t(KvFontGetSize(ownerFont));
            style = KvFontTextStyleFromFlags(KvFontGetFlags(ownerFont));
        }
    }
    if (getFlag(kKvBlockFlagTextFont))
        name = m_attributes->fontName;
    if (getFlag(kKvBlockFlagTextSize))
        size = m_attributes->textSize;
    if (getFlag(kKvBlockFlagTextStyle))
        style = m_attributes->textStyle;
    if (name == nullptr)
        return ownerFont != nullptr ? KvFontRetain(ownerFont) : nullptr;
    uint32_t flags = KvFontFlagsFromTextStyle(style);
    // The printer flag is carried over so that the run's font is of the same kind as its
    // neighbours' when printing.
    if (ownerFont != nullptr && KvFontIsPrinterFont(ownerFont))
        flags |= kKvFontFlagPrinter;
    KvFont *font = nullptr;
    // A font that cannot be created falls back to the owner's, so the run can still be measured.
    if (!KvFontCreate(name, flags, size, font))
        return ownerFont != nullptr ? KvFontRetain(ownerFont) : nullptr;
    return font;
}

void KvBlock::open(KvFont *ownerFont) {
    // Opens nest, and only the first resolves the font and picture; each must be paired with a
    // close.
    if (m_openCount++ > 0)
        return;
    m_font = resolveFont(ownerFont);
    m_width = 0;
    resolveImage();
}

void KvBlock::close() {
    // A close without an open is ignored, and resources are held until the last one.
    if (m_openCount == 0 || --m_openCount > 0)
        return;
    releaseImage();
    KvFontRelease(m_font);
    m_font = nullptr;
}

bool KvBlock::recomputeFont(KvFont *ownerFont) {
    if (m_openCount == 0)
        return false;
    KvFont *font = resolveFont(ownerFont);
    // Both fonts are still held when compared, so a differing pointer really means another font.
    // The caller learns from the result whether widths must be laid out again.
    bool changed = font != m_font;
    KvFontRelease(m_font);
    m_font = font;
    if (changed)
        m_width = 0;
    return changed;
}

bool KvBlock::endsWithTab() const {
    return m_length > 0 && m_paragraph != nullptr && m_paragraph->getCharAt(getEnd() - 1) == '\t';
}

// Measures part of the paragraph text in the run's font. A picture returns its full width whatever
// the range, and a closed run, having no font, returns 0.
float KvBlock::measure(KvDrawingContext *, int32_t start, int32_t count) {
    if (count <= 0)
        return 0;
    float imageWidth = 0, imageHeight = 0;
    if (getImageSize(imageWidth, imageHeight))
        return imageWidth;
    if (m_paragraph == nullptr || m_font == nullptr)
        return 0;
    KvStringRef text = m_paragraph->peekText();
    // A closing soft break is dropped first and then a closing tab, so "ab", a tab and a soft
    // break measure as "ab" alone. A tab's width depends on the tab stops and cannot be known
    // here.
    if (count > 0 && IsSoftBreak(KvStringGetCharAtIndex(text, uint32_t(start + count - 1))))
        count--;
    if (count > 0 && KvStringGetCharAtIndex(text, uint32_t(start + count - 1)) == '\t')
        count--;
    if (count <= 0)
        return 0;
    return KvFontMeasureTextSubstringFloat(m_font, text, KvIndexRange{uint32_t(start), uint32_t(count)},
                                           MeasureTransform(m_paragraph));
}

float KvBlock::getWidth(KvDrawingContext *context) {
    float imageWidth = 0, imageHeight = 0;
    if (getImageSize(imageWidth, imageHeight))
        return imageWidth;
    // Printing neither reads nor fills the cached width.
    if (context != nullptr && context->getType() == kKvDrawingContextTypePrinter)
        return measure(context, m_index, m_length);
    // Zero marks an empty cache, so a run whose width really is 0 is measured on each call.
    if (m_width == 0)
        m_width = measure(context, m_index, m_length);
    return m_width;
}

// A positive shift lowers the run: ascent 12 and descent 3 with shift 4 become 8 and 7. With shift
// -4 they become 16 and 0, as neither goes below zero.
float KvBlock::getAscent() const {
    int16_t shift = 0;
    getTextShift(shift);
    // A picture stands on the baseline with 2 pixels above it.
    float imageWidth = 0, imageHeight = 0;
    float ascent = getImageSize(imageWidth, imageHeight) ? imageHeight - float(shift) + 2
                                                         : KvFontGetAscent(m_font) - float(shift);
    return ascent > 0 ? ascent : 0;
}

float KvBlock::getDescent() const {
    int16_t shift = 0;
    getTextShift(shift);
    float imageWidth = 0, imageHeight = 0;
    // A picture has no descent of its own, only what a downward shift gives it.
    float descent = getImageSize(imageWidth, imageHeight) ? float(shift) : KvFontGetDescent(m_font) + float(shift);
    return descent > 0 ? descent : 0;
}

float KvBlock::getLeading() const {
    float imageWidth = 0, imageHeight = 0;
    if (getImageSize(imageWidth, imageHeight))
        return 2;
    return KvFontGetLeading(m_font);
}

uint16_t KvBlock::getEffectiveStyle(uint16_t defaultStyle) const {
    uint16_t style = 0;
    return getTextStyle(style) ? style : defaultStyle;
}

// Finds where a line with w left can end within this run. r_break is the index the next line would
// start at, r_fitted tells whether the run has a place on this line, and the result is true when
// the whole run fits, so layout can go on to the next one. With 10-wide characters and w 55, "ab
// cd ef" fits "ab" at 20 and " cd" at 50 but not " ef" at 80, so the break is 5, then 6 past the
// space.
bool KvBlock::fit(float w, int32_t &r_break, bool &r_fitted) {
    r_break = m_index;
    r_fitted = false;
    if (m_length == 0) {
        KvBlock *first = m_paragraph->getBlocks();
        // An empty run takes no room, but counts as fitted only when it is the last in the
        // circular list.
        r_fitted = next() == first;
        return true;
    }
    // A picture is one piece: it fits whole or not at all.
    float imageWidth = 0, imageHeight = 0;
    if (getImageSize(imageWidth, imageHeight)) {
        r_break = getEnd();
        r_fitted = imageWidth <= w;
        return r_fitted;
    }
    KvStringRef text = m_paragraph->peekText();
    int32_t textLength = m_paragraph->getLength();
    int32_t end = getEnd();
    KvBlock *first = m_paragraph->getBlocks();
    bool lastRun = next() == first;
    // The character after the run decides the break at its end.
    enum { kAlways, kNever, kByCharacter } after = kByCharacter;
    if (lastRun)
        after = kAlways;
    else if (next()->getLength() == 0)
        after = kNever;
    // A tab-started segment may break before its first character.
    KvLineSegment *segment = m_segment;
    if (segment != nullptr && segment->firstBlock == this && segment->line != nullptr &&
        segment->line->firstSegment != segment && m_index > 0 && m_paragraph->getCharAt(m_index - 1) == '\t')
        r_fitted = true;
    float sum = 0;
    bool reached = false;
    int32_t i = m_index;
    while (i < end) {
        // The next break opportunity after i; a surrogate pair stays whole.
        int32_t j = i + 1;
        KvUnichar lead = KvStringGetCharAtIndex(text, uint32_t(i));
        if (lead >= 0xD800 && lead <= 0xDBFF && j < end)
            j++;
        while (j < end && !KvTextCanBreakBetween(CodepointBefore(text, j), CodepointAt(text, j, textLength)))
            j++;
        bool allowed = true;
        if (j >= end) {
            j = end;
            if (after == kNever)
                allowed = false;
            else if (after == kByCharacter)
                allowed = KvTextCanBreakBetween(CodepointBefore(text, end), CodepointAt(text, end, textLength));
        }
        // Pieces are added up one at a time, each measured without a tab or soft break at its end.
        sum += measure(nullptr, i, j - i);
        // Once something has fitted, the first piece too wide ends the search at the last break.
        // In a tab-started segment that can be the run's own start, which sends the whole run to
        // the next line.
        if (r_fitted && sum > w)
            break;
        if (sum <= w) {
            r_fitted = true;
            if (j == end)
                reached = true;
        }
        // A piece too wide for an empty line still sets the break, with r_fitted false, so the
        // caller has a point to cut at. Where no break is allowed at the run's end, the run may
        // fit whole while r_break stays behind.
        if (allowed)
            r_break = j;
        if (sum >= w || j == end)
            break;
        i = j;
    }
    // Spaces after the break stay on the line.
    if (r_break > m_index || r_fitted)
        while (r_break < end && KvUnicodeIsWhitespace(KvStringGetCharAtIndex(text, uint32_t(r_break))))
            r_break++;
    return reached;
}
