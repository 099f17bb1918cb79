// The flat paragraph and run styles laid back onto paragraphs and runs: the
// way the import builder and the text readers give text its attributes.
#include <algorithm>
#include <new>

#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "foundation/kv_value.h"

namespace {

// A count of zero gives a null r_to and true, so a null pointer alone does not mean failure; only
// the false return does. Nothing is copied when the allocation fails.
template <typename T> bool CopyArray(const T *from, uint16_t count, T *&r_to) {
    r_to = count > 0 ? new (std::nothrow) T[count] : nullptr;
    if (count > 0 && r_to == nullptr)
        return false;
    std::copy(from, from + count, r_to);
    return true;
}

// Takes 0xRRGGBB and widens each 8-bit channel to 16 bits. Multiplying by 257 repeats the byte, so
// the ends of the range map exactly: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF.
KvColor RgbToColor(uint32_t rgb) {
    return KvColor{uint16_t(((rgb >> 16) & 0xFF) * 257), uint16_t(((rgb >> 8) & 0xFF) * 257),
                   uint16_t((rgb & 0xFF) * 257)};
}

} // namespace

// Replaces the paragraph's attributes as a whole instead of merging into them. The new set is
// built to one side, and the old one is cleared only after the last allocation has succeeded, so a
// false return leaves the paragraph as it was.
bool KvParagraph::importStyle(const KvParagraphStyle &style) {
    auto *a = new (std::nothrow) KvParagraphAttrs();
    if (a == nullptr)
        return false;
    uint32_t f = 0;
    if (style.flags & kKvParagraphStyleTextAlign) {
        f |= kKvParagraphAttrTextAlign;
        // packed holds three values: alignment in bits 0-1, list style in bits 2-5 and list depth
        // less one in bits 6-9. For example 0x49 gives alignment 1, list style 2 and depth 2.
        a->setAlignment(style.packed & 3);
    }
    if (style.flags & kKvParagraphStyleListStyle) {
        f |= kKvParagraphAttrListStyle;
        a->setListStyle((style.packed >> 2) & 0xF);
        a->setListDepth(((style.packed >> 6) & 0xF) + 1);
    }
    // With both indent flags set the first indent wins and the list indent is not read.
    if (style.flags & kKvParagraphStyleFirstIndent) {
        f |= kKvParagraphAttrFirstIndent;
        a->firstIndent = style.firstIndent;
    } else if (style.flags2 & kKvParagraphStyleListIndent) {
        // The list indent shares the first indent's slot.
        f |= kKvParagraphAttrListIndent;
        a->firstIndent = style.listIndent;
    }
    if (style.flags & kKvParagraphStyleLeftIndent) {
        f |= kKvParagraphAttrLeftIndent;
        a->leftIndent = style.leftIndent;
    }
    if (style.flags & kKvParagraphStyleRightIndent) {
        f |= kKvParagraphAttrRightIndent;
        a->rightIndent = style.rightIndent;
    }
    if (style.flags & kKvParagraphStyleSpaceAbove) {
        f |= kKvParagraphAttrSpaceAbove;
        a->spaceAbove = style.spaceAbove;
    }
    if (style.flags & kKvParagraphStyleSpaceBelow) {
        f |= kKvParagraphAttrSpaceBelow;
        a->spaceBelow = style.spaceBelow;
    }
    bool copied = true;
    if (style.flags & kKvParagraphStyleTabStops) {
        f |= kKvParagraphAttrTabStops;
        a->tabStopCount = style.tabStopCount;
        copied = CopyArray(style.tabStops, style.tabStopCount, a->tabStops);
    }
    if (style.flags2 & kKvParagraphStyleTabAlign) {
        f |= kKvParagraphAttrTabAlign;
        a->tabAlignCount = style.tabAlignCount;
        // The call stands before "&& copied" so that this result cannot hide a failed tab stop
        // copy.
        copied = CopyArray(style.tabAligns, style.tabAlignCount, a->tabAligns) && copied;
    }
    // Nothing else points at the new set yet, so it has to be deleted here.
    if (!copied) {
        delete a;
        return false;
    }
    if (style.flags2 & kKvParagraphStyleBackColor) {
        f |= kKvParagraphAttrBackColor;
        a->backColor = style.backColor;
    }
    if (style.flags2 & kKvParagraphStyleBorderWidth) {
        f |= kKvParagraphAttrBorderWidth;
        a->borderWidth = style.borderWidth;
    }
    // The attribute bit records that the paragraph has its own setting and the boolean holds its
    // value, so a grid explicitly turned off differs from one not given. Only this one bit is
    // taken from the style's booleans.
    if (style.flags2 & kKvParagraphStyleHGrid) {
        f |= kKvParagraphAttrHGrid;
        a->booleans |= style.booleans & kKvParagraphHGrid;
    }
    if (style.flags2 & kKvParagraphStyleVGrid) {
        f |= kKvParagraphAttrVGrid;
        a->booleans |= style.booleans & kKvParagraphVGrid;
    }
    if (style.flags2 & kKvParagraphStyleBorderColor) {
        f |= kKvParagraphAttrBorderColor;
        a->borderColor = style.borderColor;
    }
    if (style.flags2 & kKvParagraphStyleDontWrap) {
        f |= kKvParagraphAttrDontWrap;
        a->booleans |= style.booleans & kKvParagraphDontWrap;
    }
    // Hidden has no style flag of its own; the boolean decides, so only the on state is carried
    // over.
    if (style.booleans & kKvParagraphHidden) {
        f |= kKvParagraphAttrHidden;
        a->booleans |= kKvParagraphHidden;
    }
    if (style.flags3 & kKvParagraphStylePadding) {
        f |= kKvParagraphAttrPadding;
        a->padding = style.padding;
    }
    // The attributes take a reference of their own, which leaves the style's reference with the
    // caller. A flag with a null value counts as no metadata.
    if ((style.flags3 & kKvParagraphStyleMetadata) && style.metadata != nullptr) {
        f |= kKvParagraphAttrMetadata;
        a->metadata = KvStringRef(KvValueRetain(KvValueRef(style.metadata)));
    }
    if (style.flags3 & kKvParagraphStyleListIndex) {
        f |= kKvParagraphAttrListIndex;
        a->listIndex = style.listIndex;
    }
    a->flags |= f;
    clearAttributes();
    // A style that sets nothing leaves the paragraph without the new set, not with an empty one.
    if (f != 0)
        m_attributes = a;
    else
        delete a;
    return true;
}

// Sets attributes directly on the block, one after another, and leaves those the style does not
// flag untouched. Each setter stands before "&& ok", so one failure does not keep the later
// attributes from being tried; a false return can therefore leave the block partly styled.
bool KvBlock::importStyle(const KvRunStyle &style) {
    bool ok = true;
    if (style.flags & kKvRunStyleForeColor) {
        KvColor color = RgbToColor(style.foreColor);
        ok = setForeColor(&color) && ok;
    }
    if (style.flags & kKvRunStyleBackColor) {
        KvColor color = RgbToColor(style.backColor);
        ok = setBackColor(&color) && ok;
    }
    if (style.flags & kKvRunStyleLinkText)
        ok = setLinkText(style.linkText) && ok;
    if (style.flags & kKvRunStyleImageSource)
        ok = setImageSource(style.imageSource) && ok;
    if (style.flags & kKvRunStyleMetadata)
        ok = setMetadata(style.metadata) && ok;
    if (style.flags & kKvRunStyleFontName)
        ok = setTextFont(style.fontName) && ok;
    if (style.flags & kKvRunStyleTextStyle)
        ok = setTextStyle(style.textStyle) && ok;
    if (style.flags & kKvRunStyleTextSize)
        ok = setTextSize(style.textSize) && ok;
    if (style.flags2 & kKvRunStyleTextShift)
        setTextShift(style.textShift);
    return ok;
}
