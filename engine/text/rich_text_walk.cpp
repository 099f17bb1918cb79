// The range walk of the rich-text writers, with list numbering.
#include "engine/text/rich_text_walk.h"

#include <algorithm>

#include "foundation/kv_string.h"

namespace {

// Numbers of numbered list paragraphs, counted as the text runs.
class ListNumbering {
public:
    // Gives the list number of one paragraph, or 0 if it has none. Paragraphs must be passed in
    // list order, because each call moves the state on. Decimal paragraphs at depths 1, 1, 2, 1
    // give 1, 2, 1, 3.
    uint32_t next(const KvParagraph *paragraph) {
        uint32_t style = paragraph->getListStyle();
        if (style == kKvListStyleNone) {
            if (m_active)
                std::fill(std::begin(m_styles), std::end(m_styles), 0u);
            m_active = false;
            return 0;
        }
        uint32_t depth = std::clamp(paragraph->getListDepth(), 1u, 16u);
        // Deeper levels lose their remembered style, so a nested list met later starts again.
        // Their counters may keep old values, since a style that differs sets the counter to 0
        // before use.
        if (m_active)
            std::fill(std::begin(m_styles) + depth, std::end(m_styles), 0u);
        m_active = false;
        if (style < kKvListStyleDecimal || style > kKvListStyleUpperRoman)
            return 0;
        uint32_t &counter = m_counters[depth - 1];
        if (m_styles[depth - 1] != style)
            counter = 0;
        m_styles[depth - 1] = style;
        uint16_t index = 0;
        // An index set on the paragraph replaces the count, and the following paragraphs go on
        // from it: an explicit 5 is followed by 6.
        counter = paragraph->getListIndex(index) ? index : counter + 1;
        m_active = true;
        return counter;
    }

private:
    bool m_active = false;
    uint32_t m_styles[16] = {};
    uint32_t m_counters[16] = {};
};

// Fills the caller's vector, so the walk can use one buffer for all its paragraphs.
bool UnitsOf(KvStringRef text, std::vector<KvUnichar> &r_units) {
    uint32_t length = KvStringGetLength(text);
    r_units.resize(length);
    if (length > 0)
        KvStringGetChars(text, KvIndexRange{0, length}, r_units.data());
    return true;
}

} // namespace

// Values are replaced whole, not merged: an own textStyle drops the style bits of the default one.
KvRunStyle KvRichTextOverlayRun(const KvRunStyle &defaults, const KvRunStyle &own) {
    KvRunStyle r = defaults;
    r.flags = uint8_t(defaults.flags | own.flags);
    r.flags2 = uint8_t(defaults.flags2 | own.flags2);
    if (own.flags & kKvRunStyleForeColor)
        r.foreColor = own.foreColor;
    if (own.flags & kKvRunStyleBackColor)
        r.backColor = own.backColor;
    if (own.flags & kKvRunStyleLinkText)
        r.linkText = own.linkText;
    if (own.flags & kKvRunStyleImageSource)
        r.imageSource = own.imageSource;
    if (own.flags & kKvRunStyleMetadata)
        r.metadata = own.metadata;
    if (own.flags & kKvRunStyleFontName)
        r.fontName = own.fontName;
    if (own.flags & kKvRunStyleTextStyle)
        r.textStyle = own.textStyle;
    if (own.flags & kKvRunStyleTextSize)
        r.textSize = own.textSize;
    if (own.flags2 & kKvRunStyleTextShift)
        r.textShift = own.textShift;
    return r;
}

KvParagraphStyle KvRichTextOverlayParagraph(const KvParagraphStyle &defaults, const KvParagraphStyle &own) {
    KvParagraphStyle r = defaults;
    r.flags = uint8_t(defaults.flags | own.flags);
    r.flags2 = uint8_t(defaults.flags2 | own.flags2);
    r.flags3 = uint8_t(defaults.flags3 | own.flags3);
    // packed holds the alignment in its low two bits and the list style above them, so each is
    // replaced under its own mask. With 6 as default and 9 as own, setting just the alignment
    // gives 5 and setting just the list style gives 10.
    if (own.flags & kKvParagraphStyleTextAlign)
        r.packed = (r.packed & ~3u) | (own.packed & 3u);
    if (own.flags & kKvParagraphStyleListStyle)
        r.packed = (r.packed & 3u) | (own.packed & ~3u);
    if (own.flags & kKvParagraphStyleFirstIndent)
        r.firstIndent = own.firstIndent;
    if (own.flags & kKvParagraphStyleLeftIndent)
        r.leftIndent = own.leftIndent;
    if (own.flags & kKvParagraphStyleRightIndent)
        r.rightIndent = own.rightIndent;
    if (own.flags & kKvParagraphStyleSpaceAbove)
        r.spaceAbove = own.spaceAbove;
    if (own.flags & kKvParagraphStyleSpaceBelow)
        r.spaceBelow = own.spaceBelow;
    if (own.flags & kKvParagraphStyleTabStops) {
        r.tabStops = own.tabStops;
        r.tabStopCount = own.tabStopCount;
    }
    if (own.flags2 & kKvParagraphStyleTabAlign) {
        r.tabAligns = own.tabAligns;
        r.tabAlignCount = own.tabAlignCount;
    }
    if (own.flags2 & kKvParagraphStyleBackColor)
        r.backColor = own.backColor;
    if (own.flags2 & kKvParagraphStyleBorderWidth)
        r.borderWidth = own.borderWidth;
    if (own.flags2 & kKvParagraphStyleListIndent)
        r.listIndent = own.listIndent;
    if (own.flags2 & kKvParagraphStyleBorderColor)
        r.borderColor = own.borderColor;
    // Each pair is a presence bit in flags2 and its value bit in booleans. The value bit is
    // copied, not ORed in, so an own style can also switch off what the default has on.
    const uint8_t switches[][2] = {{kKvParagraphStyleHGrid, kKvParagraphHGrid},
                                   {kKvParagraphStyleVGrid, kKvParagraphVGrid},
                                   {kKvParagraphStyleDontWrap, kKvParagraphDontWrap}};
    for (const auto &s : switches) {
        if (own.flags2 & s[0])
            r.booleans = uint8_t((r.booleans & ~s[1]) | (own.booleans & s[1]));
    }
    // The hidden bit comes from the own style without a presence check, so a hidden default does
    // not pass through.
    r.booleans = uint8_t((r.booleans & ~kKvParagraphHidden) | (own.booleans & kKvParagraphHidden));
    if (own.flags3 & kKvParagraphStylePadding)
        r.padding = own.padding;
    if (own.flags3 & kKvParagraphStyleMetadata)
        r.metadata = own.metadata;
    if (own.flags3 & kKvParagraphStyleListIndex)
        r.listIndex = own.listIndex;
    return r;
}

bool KvRichTextWalk(KvParagraph *paragraphs, int32_t start, int32_t end, const KvRichTextDefaults &defaults,
                    KvRichTextVisitor &visitor) {
    if (paragraphs == nullptr)
        return true;
    start = std::max(start, 0);
    end = std::max(end, start);
    ListNumbering numbering;
    KvParagraph *paragraph = paragraphs;
    // A start equal to the length stays in this paragraph, at its line end. With lengths 3 and 2,
    // start 3 stays in the first paragraph and start 4 becomes 0 in the second.
    while (start > paragraph->getLength() && paragraph->next() != paragraphs) {
        int32_t skipped = paragraph->getLength() + 1;
        // Skipped paragraphs are still counted, so the numbers match those of a walk from the head
        // of the list.
        numbering.next(paragraph);
        start -= skipped;
        // kKvRichTextEnd marks an open end and must keep its value; a real end is rebased to the
        // next paragraph like start.
        end = end == kKvRichTextEnd ? end : end - skipped;
        paragraph = paragraph->next();
    }
    start = std::min(start, paragraph->getLength());
    end = std::max(end, start);
    if (start == end && paragraph->getAttributes() == nullptr)
        return true;
    std::vector<KvUnichar> units;
    bool first = true;
    for (;;) {
        KvRichTextParagraphEvent event;
        event.paragraph = paragraph;
        event.first = first;
        // An end one past the text covers the line end, so the next paragraph is still visited,
        // with an empty range and no runs.
        event.last = end <= paragraph->getLength() || paragraph->next() == paragraphs;
        uint32_t number = numbering.next(paragraph);
        // A paragraph entered in its middle shows no number, but the counter has moved on for
        // those after it.
        event.listNumber = start == 0 ? number : 0;
        event.hasOwn = paragraph->getAttributes() != nullptr;
        paragraph->exportStyle(event.own);
        event.effective = KvRichTextOverlayParagraph(defaults.paragraph, event.own);
        visitor.paragraphBegin(event);
        if (paragraph->getLength() > 0) {
            UnitsOf(paragraph->peekText(), units);
            KvBlock *blocks = paragraph->getBlocks();
            KvBlock *block = blocks;
            do {
                int32_t from = std::max(block->getIndex(), start);
                int32_t to = std::min(block->getEnd(), std::min(end, paragraph->getLength()));
                if (to > from) {
                    KvRichTextRunEvent run;
                    // Points into the shared buffer, which the next paragraph with text
                    // overwrites, so a visitor must copy units it wants to keep.
                    run.units = units.data() + from;
                    run.count = uint32_t(to - from);
                    block->exportStyle(run.own);
                    run.hasOwn = (run.own.flags | run.own.flags2) != 0;
                    run.effective = KvRichTextOverlayRun(defaults.run, run.own);
                    visitor.run(event, run);
                }
                block = block->next();
            } while (block != blocks && block->getIndex() < end);
        }
        visitor.paragraphEnd(event);
        if (event.last)
            return true;
        first = false;
        int32_t consumed = paragraph->getLength() + 1;
        start = 0;
        end = end == kKvRichTextEnd ? end : end - consumed;
        paragraph = paragraph->next();
    }
}
