// The import builder behind the rich-text readers: flat paragraph and run
// styles, and the RTF reader's records, turned into paragraphs and runs.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/text/rich_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Turns styled text arriving piece by piece into a ring of paragraphs owned by the builder. Flat
// styles go straight to addParagraph and addRun, while rtfCallback first packs a paragraph record
// into a flat style and sets a run record's values on the block itself. Runs join the last
// paragraph, so a paragraph must come before its text. Text that cannot be added is skipped and
// reading goes on; only a paragraph that cannot be allocated answers false. The finished list
// leaves through take, or dies with the builder.
KvColor ColorFromArgb(uint32_t argb) {
    // Multiplying by 257 repeats the byte in both halves, so 0xFF becomes 0xFFFF and 0x80 becomes
    // 0x8080. The top byte of argb is ignored.
    return KvColor{uint16_t(((argb >> 16) & 0xFF) * 257), uint16_t(((argb >> 8) & 0xFF) * 257),
                   uint16_t((argb & 0xFF) * 257)};
}

// 0x00BBGGRR to the 0xRRGGBB form of paragraph colours.
uint32_t RgbFromRecordColor(int32_t color) {
    // Swaps the outer bytes and keeps the middle one: 0x00112233 becomes 0x332211.
    uint32_t c = uint32_t(color);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Null means either nothing to copy or a failed allocation, so callers must set their count from
// the returned pointer, not from the source count.
template <typename T>
T *CopyArray(const T *items, uint16_t count) {
    if (count == 0 || items == nullptr)
        return nullptr;
    T *copy = new (std::nothrow) T[count];
    if (copy != nullptr)
        std::copy(items, items + count, copy);
    return copy;
}

// Copies only the values whose presence flag is set, and marks each in the attributes' own flags.
// Without memory for the attributes the paragraph stays, unstyled.
void ApplyParagraphStyle(KvParagraph *paragraph, const KvParagraphStyle &style) {
    KvParagraphAttrs *a = paragraph->ensureAttributes();
    if (a == nullptr)
        return;
    if (style.flags & kKvParagraphStyleTextAlign) {
        a->setAlignment(style.packed & 3);
        a->flags |= kKvParagraphAttrTextAlign;
    }
    // Bits 2-5 of packed hold the list style and bits 6-9 the depth less one, so stored 0-15 reads
    // as depth 1-16.
    if (style.flags & kKvParagraphStyleListStyle) {
        a->setListStyle((style.packed >> 2) & 0xF);
        a->setListDepth(((style.packed >> 6) & 0xF) + 1);
        // An explicit "none" is stored but not flagged as a list style.
        if (a->getListStyle() != kKvListStyleNone)
            a->flags |= kKvParagraphAttrListStyle;
    }
    if (style.flags & kKvParagraphStyleFirstIndent)
        paragraph->setFirstIndent(style.firstIndent);
    if (style.flags2 & kKvParagraphStyleListIndent)
        paragraph->setListIndent(style.listIndent);
    struct Length {
        uint8_t flag;
        uint32_t attr;
        int16_t KvParagraphAttrs::*member;
        int16_t value;
    } lengths[] = {
        {kKvParagraphStyleLeftIndent, kKvParagraphAttrLeftIndent, &KvParagraphAttrs::leftIndent, style.leftIndent},
        {kKvParagraphStyleRightIndent, kKvParagraphAttrRightIndent, &KvParagraphAttrs::rightIndent,
         style.rightIndent},
        {kKvParagraphStyleSpaceAbove, kKvParagraphAttrSpaceAbove, &KvParagraphAttrs::spaceAbove, style.spaceAbove},
        {kKvParagraphStyleSpaceBelow, kKvParagraphAttrSpaceBelow, &KvParagraphAttrs::spaceBelow, style.spaceBelow},
    };
    for (const Length &length : lengths) {
        if (style.flags & length.flag) {
            a->*length.member = length.value;
            a->flags |= length.attr;
        }
    }
    // Skipped when the attributes already have tab stops, so an array already held is not
    // overwritten. The flag is set even for an empty array, which records that the style did name
    // its tab stops.
    if ((style.flags & kKvParagraphStyleTabStops) && (a->flags & kKvParagraphAttrTabStops) == 0) {
        a->tabStops = CopyArray(style.tabStops, style.tabStopCount);
        a->tabStopCount = a->tabStops != nullptr ? style.tabStopCount : 0;
        a->flags |= kKvParagraphAttrTabStops;
    }
    if ((style.flags2 & kKvParagraphStyleTabAlign) && (a->flags & kKvParagraphAttrTabAlign) == 0) {
        a->tabAligns = CopyArray(style.tabAligns, style.tabAlignCount);
        a->tabAlignCount = a->tabAligns != nullptr ? style.tabAlignCount : 0;
        a->flags |= kKvParagraphAttrTabAlign;
    }
    if (style.flags2 & kKvParagraphStyleBackColor) {
        a->backColor = style.backColor & 0xFFFFFF;
        a->flags |= kKvParagraphAttrBackColor;
    }
    if (style.flags2 & kKvParagraphStyleBorderColor) {
        a->borderColor = style.borderColor & 0xFFFFFF;
        a->flags |= kKvParagraphAttrBorderColor;
    }
    if (style.flags2 & kKvParagraphStyleBorderWidth) {
        a->borderWidth = style.borderWidth;
        a->flags |= kKvParagraphAttrBorderWidth;
    }
    if (style.flags3 & kKvParagraphStylePadding) {
        a->padding = style.padding;
        a->flags |= kKvParagraphAttrPadding;
    }
    struct Switch {
        uint8_t flag;
        uint32_t attr;
        uint8_t bit;
    } switches[] = {
        {kKvParagraphStyleHGrid, kKvParagraphAttrHGrid, kKvParagraphHGrid},
        {kKvParagraphStyleVGrid, kKvParagraphAttrVGrid, kKvParagraphVGrid},
        {kKvParagraphStyleDontWrap, kKvParagraphAttrDontWrap, kKvParagraphDontWrap},
    };
    // The flag says the style decides the switch and the bit says which way, so a flag with a
    // clear bit turns the switch off explicitly.
    for (const Switch &s : switches) {
        if (style.flags2 & s.flag) {
            a->booleans = uint8_t((a->booleans & ~s.bit) | (style.booleans & s.bit));
            a->flags |= s.attr;
        }
    }
    // Hidden has no presence flag in the style: a set bit hides the paragraph, a clear one changes
    // nothing.
    if (style.booleans & kKvParagraphHidden) {
        a->booleans |= kKvParagraphHidden;
        a->flags |= kKvParagraphAttrHidden;
    }
    // The style only borrows its metadata, so the attributes take a reference of their own.
    if ((style.flags3 & kKvParagraphStyleMetadata) && style.metadata != nullptr) {
        KvValueRelease(KvValueRef(a->metadata));
        a->metadata = KvStringRef(KvValueRetain(KvValueRef(style.metadata)));
        a->flags |= kKvParagraphAttrMetadata;
    }
    if (style.flags3 & kKvParagraphStyleListIndex) {
        a->listIndex = style.listIndex;
        a->flags |= kKvParagraphAttrListIndex;
    }
    // Must stay after the last use of a: the record was made up front, even if no value ended up
    // flagged in it.
    paragraph->dropEmptyAttributes();
    paragraph->setNeedsLayout();
}

// A value without its flag is not touched, which leaves the run to inherit it. The text shift has
// its flag in flags2, the others in flags.
void ApplyRunStyle(KvBlock *block, const KvRunStyle &style) {
    if (style.flags & kKvRunStyleForeColor) {
        KvColor color = ColorFromArgb(style.foreColor);
        block->setForeColor(&color);
    }
    if (style.flags & kKvRunStyleBackColor) {
        KvColor color = ColorFromArgb(style.backColor);
        block->setBackColor(&color);
    }
    if (style.flags & kKvRunStyleLinkText)
        block->setLinkText(style.linkText);
    if (style.flags & kKvRunStyleImageSource)
        block->setImageSource(style.imageSource);
    if (style.flags & kKvRunStyleMetadata)
        block->setMetadata(style.metadata);
    if (style.flags & kKvRunStyleFontName)
        block->setTextFont(style.fontName);
    if (style.flags & kKvRunStyleTextStyle)
        block->setTextStyle(style.textStyle);
    if (style.flags & kKvRunStyleTextSize)
        block->setTextSize(style.textSize);
    if (style.flags2 & kKvRunStyleTextShift)
        block->setTextShift(style.textShift);
}

// units counts UTF-16 units when utf16 is set, and native bytes otherwise.
bool MakeString(const void *bytes, uint32_t units, bool utf16, KvStringRef &r_string) {
    if (utf16)
        return KvStringCreateWithChars(static_cast<const KvUnichar *>(bytes), units, r_string);
    return KvStringCreateWithNativeChars(static_cast<const KvNativeChar *>(bytes), units, r_string);
}

// A new run of the paragraph holding the text; none when it could not be made.
KvBlock *AppendRun(KvParagraph *paragraph, const void *chars, uint32_t units, bool utf16) {
    // A full paragraph takes no more text; the run is dropped rather than carried into a new
    // paragraph.
    if (paragraph == nullptr || units == 0 || paragraph->getLength() == kKvParagraphMaxLength)
        return nullptr;
    KvAutoString text;
    if (!MakeString(chars, units, utf16, text.OutRef()))
        return nullptr;
    return paragraph->appendTextAsBlock(text);
}

} // namespace

// Moves the head on before deleting, and relies on a deleted paragraph leaving the ring: that is
// how the last one comes to be alone and ends the loop.
void KvParagraphListDelete(KvParagraph *&x_head) {
    while (x_head != nullptr) {
        KvParagraph *paragraph = x_head;
        x_head = paragraph->IsLone() ? nullptr : paragraph->next();
        delete paragraph;
    }
}

int32_t KvParagraphListLength(KvParagraph *head) {
    if (head == nullptr)
        return 0;
    // Starting at -1 cancels the line end counted after the last paragraph: lengths 5 and 3 give
    // -1 + 6 + 4 = 9.
    int32_t total = -1;
    KvParagraph *paragraph = head;
    // The list is a ring, so the walk ends on coming back to the head, not at null.
    do {
        total += paragraph->getLength() + 1;
        paragraph = paragraph->next();
    } while (paragraph != head);
    return total;
}

KvParagraphListBuilder::~KvParagraphListBuilder() {
    KvParagraphListDelete(m_head);
}

// Ownership passes to the caller. Clearing the head keeps the destructor off the list, and a later
// paragraph starts a new one.
KvParagraph *KvParagraphListBuilder::take() {
    KvParagraph *head = m_head;
    m_head = nullptr;
    return head;
}

bool KvParagraphListBuilder::addParagraph(const KvParagraphStyle *style) {
    KvParagraph *paragraph = new (std::nothrow) KvParagraph();
    if (paragraph == nullptr)
        return false;
    paragraph->setParent(m_owner);
    paragraph->resetBlocks();
    if (style != nullptr)
        ApplyParagraphStyle(paragraph, *style);
    // Linked only once set up, which also makes it the paragraph that last() finds for the
    // following runs.
    KvDLListAppend(paragraph, m_head);
    return true;
}

bool KvParagraphListBuilder::addRun(const KvRunStyle &style, const void *bytes, uint32_t byteCount, bool utf16) {
    if (byteCount == 0)
        return true;
    // Halving turns bytes into UTF-16 units; an odd last byte is dropped, so 5 bytes give 2 units.
    KvBlock *block = AppendRun(last(), bytes, utf16 ? byteCount / 2 : byteCount, utf16);
    if (block != nullptr)
        ApplyRunStyle(block, style);
    return true;
}

// A run record wins if both are given; with no run, a paragraph is started even when its record is
// null.
bool KvParagraphListBuilder::rtfCallback(void *context, const KvRtfParagraphRecord *record,
                                         const KvRtfRunRecord *run) {
    KvParagraphListBuilder &self = *static_cast<KvParagraphListBuilder *>(context);
    if (run != nullptr) {
        // A negative count becomes 0, for which AppendRun makes nothing.
        KvBlock *block = AppendRun(self.last(), run->characters, uint32_t(std::max(run->count, 0)), !run->native);
        if (block == nullptr)
            return true;
        KvColor color;
        // Only -1 means no colour, since 0 is black. The record's red 0x0000FF becomes 0xFF0000
        // before widening.
        if (run->foreColor != -1) {
            color = ColorFromArgb(RgbFromRecordColor(run->foreColor));
            block->setForeColor(&color);
        }
        if (run->backColor != -1) {
            color = ColorFromArgb(RgbFromRecordColor(run->backColor));
            block->setBackColor(&color);
        }
        if (run->textShift != 0)
            block->setTextShift(int16_t(run->textShift));
        if (run->linkText != nullptr)
            block->setLinkText(KvNameGetString(run->linkText));
        if (run->metadata != nullptr)
            block->setMetadata(KvValueRef(run->metadata));
        KvAutoName font;
        if (run->fontName != nullptr && run->fontName[0] != '\0')
            KvNameCreateWithNativeChars(run->fontName, uint32_t(strlen(run->fontName)), font.OutRef());
        // Called even when the record names no font, with the name left empty.
        block->setTextFont(font);
        if (run->textSize != 0)
            block->setTextSize(uint16_t(run->textSize));
        if (run->textStyle != 0)
            block->setTextStyle(uint16_t(run->textStyle));
        return true;
    }
    // The previous paragraph gets no more runs once a new one starts, so its blocks can be merged
    // now.
    if (KvParagraph *previous = self.last())
        previous->mergeBlocks();
    KvParagraphStyle style;
    if (record != nullptr) {
        if (record->alignment != 0) {
            style.flags |= kKvParagraphStyleTextAlign;
            style.packed |= uint32_t(record->alignment) & 3;
        }
        if (record->listStyle != 0) {
            style.flags |= kKvParagraphStyleListStyle;
            // Depth less one must fit four bits. Style 2 at depth 3 packs as 8 | 128 = 136, which
            // ApplyParagraphStyle reads back as 2 and 3.
            uint32_t depth = uint32_t(std::clamp(record->listDepth, 1, 16));
            style.packed |= (uint32_t(record->listStyle & 0xF) << 2) | ((depth - 1) << 6);
        }
        struct Length {
            int32_t value;
            uint8_t KvParagraphStyle::*flagField;
            uint8_t flag;
            int16_t KvParagraphStyle::*member;
        } lengths[] = {
            {record->firstIndent, &KvParagraphStyle::flags, kKvParagraphStyleFirstIndent,
             &KvParagraphStyle::firstIndent},
            {record->leftIndent, &KvParagraphStyle::flags, kKvParagraphStyleLeftIndent,
             &KvParagraphStyle::leftIndent},
            {record->rightIndent, &KvParagraphStyle::flags, kKvParagraphStyleRightIndent,
             &KvParagraphStyle::rightIndent},
            {record->spaceAbove, &KvParagraphStyle::flags, kKvParagraphStyleSpaceAbove,
             &KvParagraphStyle::spaceAbove},
            {record->spaceBelow, &KvParagraphStyle::flags, kKvParagraphStyleSpaceBelow,
             &KvParagraphStyle::spaceBelow},
        };
        for (const Length &length : lengths) {
            // Zero counts as not set, so the paragraph inherits the value.
            if (length.value != 0) {
                style.*length.flagField |= length.flag;
                // Clamped because a plain cast would wrap: 40000 becomes 32767, not -25536.
                style.*length.member = int16_t(std::clamp(length.value, -32768, 32767));
            }
        }
        if (record->borderWidth != 0) {
            style.flags2 |= kKvParagraphStyleBorderWidth;
            style.borderWidth = uint8_t(std::clamp(record->borderWidth, 0, 255));
        }
        if (record->padding != 0) {
            style.flags3 |= kKvParagraphStylePadding;
            style.padding = uint8_t(std::clamp(record->padding, 0, 255));
        }
        if (record->backColor != -1) {
            style.flags2 |= kKvParagraphStyleBackColor;
            style.backColor = RgbFromRecordColor(record->backColor);
        }
        if (record->borderColor != -1) {
            style.flags2 |= kKvParagraphStyleBorderColor;
            style.borderColor = RgbFromRecordColor(record->borderColor);
        }
        if (record->metadata != nullptr && !KvStringIsEmpty(record->metadata)) {
            style.flags3 |= kKvParagraphStyleMetadata;
            style.metadata = record->metadata;
        }
    }
    // A record that sets nothing passes no style, so no attributes are created for a plain
    // paragraph.
    bool anySet = (style.flags | style.flags2 | style.flags3) != 0;
    return self.addParagraph(anySet ? &style : nullptr);
}
