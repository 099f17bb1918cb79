// The text export walker and its plain, labelled and wrapped text
// callbacks: every textual form of a field's text leaves through the walk,
// which reports paragraphs, runs merged by style, soft line ends and list
// numbers.
#include <algorithm>

#include "engine/text/field.h"
#include "engine/objects/model/object_colours.h"
#include "engine/text/list_labels.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text_walk.h"
#include "engine/text/text_block.h"
#include "engine/text/text_export.h"
#include "engine/text/text_line.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

constexpr int32_t kMaxListDepth = 16;

// Numbering state of one walk.
struct ListNumbering {
    bool active = false;
    // A style of 0 means no numbering runs at that depth. Depths start at 1, so slot 0 goes
    // unused.
    uint32_t styles[kMaxListDepth + 1] = {};
    int32_t counters[kMaxListDepth + 1] = {};

    // Must be called for each paragraph in order, because the number depends on those before;
    // unnumbered paragraphs give 0. Numbered paragraphs of one style at depths 1, 1, 2, 1, 2 give
    // 1, 2, 1, 3, 1: the return to depth 1 clears the deeper styles, so the second paragraph at
    // depth 2 starts afresh.
    int32_t next(const KvParagraph *paragraph) {
        uint32_t style = paragraph->getListStyle();
        if (style == kKvListStyleNone) {
            if (active)
                std::fill(std::begin(styles), std::end(styles), 0u);
            active = false;
            return 0;
        }
        uint32_t depth = std::clamp<uint32_t>(paragraph->getListDepth(), 1, kMaxListDepth);
        if (active) {
            for (uint32_t d = depth + 1; d <= kMaxListDepth; d++)
                styles[d] = 0;
            active = false;
        }
        // Bullets and skipped items leave the counter at their depth alone, so a numbered item, a
        // bullet and another numbered item give 1, 0, 2. The test relies on the bullet styles
        // having lower values than the numbered ones.
        if (style <= kKvListStyleSquare || style == kKvListStyleSkip)
            return 0;
        if (styles[depth] != style)
            counters[depth] = 0;
        styles[depth] = style;
        uint16_t index = 0;
        // An index set on the paragraph overrides the count and later items go on from it: 5, then
        // 6.
        if (paragraph->getListIndex(index))
            counters[depth] = index;
        else
            counters[depth]++;
        active = true;
        return counters[depth];
    }
};

// The values that decide whether two runs come out as one, compared as the
// effective styles are.
bool SameEffectiveStyle(const KvRunStyle &a, const KvRunStyle &b) {
    return a.foreColor == b.foreColor && a.backColor == b.backColor && a.linkText == b.linkText &&
           a.imageSource == b.imageSource && a.metadata == b.metadata && a.fontName == b.fontName &&
           a.textStyle == b.textStyle && a.textSize == b.textSize && a.textShift == b.textShift;
}

// The run style over the default: the run's own values laid on it; r_has
// says whether the run sets any.
void RunStyleOver(const KvRunStyle &base, const KvBlock *block, KvRunStyle &r_style, bool &r_has) {
    KvRunStyle own;
    block->exportStyle(own);
    r_has = own.flags != 0 || own.flags2 != 0;
    r_style = KvRichTextOverlayRun(base, own);
}

// Only the presence flags of the record mark what it sets; the default
// supplies the rest.
void ParagraphStyleOver(const KvParagraphStyle &base, const KvParagraph *paragraph, KvParagraphStyle &r_style) {
    KvParagraphStyle own;
    paragraph->exportStyle(own);
    r_style = KvRichTextOverlayParagraph(base, own);
}

// Keeps the high byte of each channel under an opaque top byte: red 0x8000 with no green or blue
// gives 0xFF800000.
uint32_t ColorToRgb(const KvColor &color) {
    return 0xFF000000u | (uint32_t(color.red >> 8) << 16) | (uint32_t(color.green >> 8) << 8) |
           uint32_t(color.blue >> 8);
}

// The next run of non-zero length in the paragraph, or none.
KvBlock *NextNonEmpty(KvBlock *block, KvBlock *head) {
    // Stops at head instead of wrapping round, so callers get null after the last run that holds
    // text.
    for (KvBlock *b = block->next(); b != head; b = b->next())
        if (b->getLength() != 0)
            return b;
    return nullptr;
}

// --- the text callbacks ---

struct TextBuilder {
    KvStringRef text = nullptr;
    bool ok = true;
    // Tabs after a wrapped line end of a list paragraph.
    uint32_t depth = 0;
};

bool AppendText(void *context, uint32_t event, const KvExportEvent &data) {
    auto &builder = *static_cast<TextBuilder *>(context);
    switch (event) {
    case kKvExportEventNativeRun:
    case kKvExportEventUnicodeRun:
        builder.ok = KvStringAppendSubstring(builder.text, data.text,
                                             KvIndexRange{uint32_t(data.start), uint32_t(data.count)});
        break;
    case kKvExportEventParagraphEnd:
        // The break is written between paragraphs, not after the last: "a" and "b" give "a\nb".
        if (!data.lastParagraph)
            builder.ok = KvStringAppendChar(builder.text, '\n');
        break;
    default:
        break;
    }
    return builder.ok;
}

bool AppendLabelledText(void *context, uint32_t event, const KvExportEvent &data) {
    auto &builder = *static_cast<TextBuilder *>(context);
    if (event == kKvExportEventParagraphBegin) {
        // Bits 2 to 5 of packed hold the list style and bits 6 to 9 the depth less one: 0x44 gives
        // style 1 and depth 2.
        uint32_t style = (data.paragraphStyle.packed >> 2) & 0xF;
        builder.depth = 0;
        if (style == kKvListStyleNone)
            return true;
        uint32_t depth = ((data.paragraphStyle.packed >> 6) & 0xF) + 1;
        builder.depth = depth;
        // An item at depth 3 comes out as two tabs, its label and one more tab, so its text starts
        // after as many tabs as its depth.
        for (uint32_t i = 1; i < depth && i <= 15 && builder.ok; i++)
            builder.ok = KvStringAppendChar(builder.text, '\t');
        if (style <= kKvListStyleSquare) {
            builder.ok = builder.ok && KvStringAppendChar(builder.text, KvUnichar(KvListBulletChar(style, true)));
        } else if (style != kKvListStyleSkip) {
            char label[32];
            uint32_t start = 0, length = 0;
            KvListFormatNumber(style, uint32_t(data.listNumber), label, start, length);
            builder.ok = builder.ok && KvStringAppendNativeChars(builder.text,
                                                                 reinterpret_cast<KvNativeChar *>(label) + start,
                                                                 length);
        }
        builder.ok = builder.ok && KvStringAppendChar(builder.text, '\t');
        return builder.ok;
    }
    if (event == kKvExportEventLineBreak) {
        builder.ok = KvStringAppendChar(builder.text, '\n');
        // Indents the wrapped line by the same number of tabs that precede the text of the item's
        // first line; outside lists depth is 0 and none are written.
        for (uint32_t i = 0; i < builder.depth && builder.ok; i++)
            builder.ok = KvStringAppendChar(builder.text, '\t');
        return builder.ok;
    }
    return AppendText(context, event, data);
}

bool BuildText(KvField *field, uint32_t flags, KvParagraph *paragraphs, int32_t start, int32_t end,
               KvExportCallback callback, KvStringRef &r_string) {
    TextBuilder builder;
    if (!KvStringCreateMutable(0, builder.text))
        return false;
    // Takes over the string so that it is released on every path out, while builder.text goes on
    // pointing at it. r_string is written only once the walk has succeeded.
    KvAutoString text(builder.text);
    if (!field->exportText(flags, paragraphs, start, end, callback, &builder))
        return false;
    return KvStringCopy(text, r_string);
}

} // namespace

// The field's own values, under every paragraph and run of an effective
// export.
void KvField::getDefaultParagraphStyle(KvParagraphStyle &r_style) {
    r_style = KvParagraphStyle();
    uint32_t fieldFlags = getFlags();
    // Moves the alignment bits of the field flags down to the lowest bits of packed, below the
    // list style and depth.
    r_style.packed = (fieldFlags & kKvFieldFlagTextAlignMask) >> 9;
    if (fieldFlags & kKvFieldFlagVGrid)
        r_style.booleans |= kKvParagraphVGrid;
    if (fieldFlags & kKvFieldFlagHGrid)
        r_style.booleans |= kKvParagraphHGrid;
    if (fieldFlags & kKvFieldFlagDontWrap)
        r_style.booleans |= kKvParagraphDontWrap;
    r_style.firstIndent = m_firstIndent;
    r_style.tabStopCount = m_tabStopCount;
    r_style.tabStops = m_tabStops;
    r_style.tabAlignCount = m_tabAlignCount;
    r_style.tabAligns = m_tabAligns;
    KvColor border{};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    getColorOrPattern(kKvColorSlotBorder, false, false, border, pattern, x, y, this, false);
    r_style.borderColor = ColorToRgb(border) & 0xFFFFFF;
}

void KvField::getDefaultRunStyle(KvRunStyle &r_style) {
    r_style = KvRunStyle();
    KvColor fore{};
    void *pattern = nullptr;
    int32_t x = 0, y = 0;
    getColorOrPattern(kKvColorSlotForeground, false, false, fore, pattern, x, y, this, false);
    r_style.foreColor = ColorToRgb(fore);
    r_style.linkText = kKvEmptyString;
    r_style.imageSource = kKvEmptyString;
    r_style.metadata = KvValueRef(kKvEmptyString);
    r_style.fontName = getTextFont();
    r_style.textStyle = getTextStyle();
    r_style.textSize = getTextSize();
}

// Walks the ring from first and reports to callback, which stops the export by returning false.
// start and end count one index for each paragraph break, and 0x7FFFFFFF as end means to the end
// of the text. A null first is an empty text and succeeds with no events.
bool KvField::exportText(uint32_t flags, KvParagraph *first, int32_t start, int32_t end, KvExportCallback callback,
                         void *context) {
    if (first == nullptr)
        return true;
    KvParagraph *paragraph = first;
    if (start != 0) {
        // Rebases the range onto the paragraph that holds start. With "abc" and "de", the range 5
        // to 6 becomes 1 to 2 in "de". A start of 3 stays at the end of "abc", and one beyond the
        // text is cut to the length of the last paragraph.
        while (start > paragraph->getLength()) {
            int32_t length = paragraph->getLength();
            if (paragraph->next() == first) {
                start = std::min(start, length);
                end = std::min(end, length);
                break;
            }
            start -= length + 1;
            end -= end == 0x7FFFFFFF ? 0 : length + 1;
            paragraph = paragraph->next();
        }
    }
    bool effective = (flags & kKvExportEffective) != 0;
    KvParagraphStyle defaultParagraph;
    if ((flags & kKvExportParagraphStyles) && effective)
        getDefaultParagraphStyle(defaultParagraph);
    KvRunStyle defaultRun;
    if ((flags & kKvExportRunStyles) && effective)
        getDefaultRunStyle(defaultRun);
    ListNumbering numbering;
    // Paragraphs before the range still count, so a range beginning at the third item of a
    // numbered list gets 3. A paragraph entered partway is given no number.
    if ((flags & kKvExportListNumbers) && start == 0)
        for (KvParagraph *p = first; p != paragraph; p = p->next())
            numbering.next(p);
    // An empty range yields nothing, unless its paragraph has attributes that a begin event can
    // carry.
    if (start == end && paragraph->getAttributes() == nullptr)
        return true;

    KvExportEvent event;
    for (;;) {
        int32_t length = paragraph->getLength();
        // Settled before the begin event, since callbacks read it. An end that falls exactly on
        // the paragraph's length makes it the last, so the break after it is left out.
        event.lastParagraph = end <= length || paragraph->next() == first;
        event.listNumber = 0;
        if ((flags & kKvExportListNumbers) && start == 0)
            event.listNumber = numbering.next(paragraph);
        if (flags & kKvExportParagraphs) {
            if (flags & kKvExportParagraphStyles) {
                event.hasParagraphStyle = paragraph->getAttributes() != nullptr;
                if (event.hasParagraphStyle)
                    ParagraphStyleOver(effective ? defaultParagraph : KvParagraphStyle(), paragraph,
                                       event.paragraphStyle);
                else
                    event.paragraphStyle = effective ? defaultParagraph : KvParagraphStyle();
            }
            if (flags & kKvExportRunStyles) {
                event.hasRunStyle = false;
                event.runStyle = effective ? defaultRun : KvRunStyle();
            }
            if (!callback(context, kKvExportEventParagraphBegin, event))
                return false;
        }
        KvLine *line = nullptr;
        // When the paragraph has no lines, line stays null and no soft breaks are reported.
        if ((flags & kKvExportLineBreaks) && paragraph->getLines() != nullptr) {
            KvLine *lines = paragraph->getLines();
            line = lines;
            while (line->next() != lines && line->getEnd() <= start)
                line = line->next();
        }
        if ((flags & kKvExportRuns) && length > 0) {
            KvStringRef text = paragraph->peekText();
            uint32_t kind = KvStringIsNative(text) ? kKvExportEventNativeRun : kKvExportEventUnicodeRun;
            KvBlock *head = paragraph->getBlocks();
            KvBlock *run = head;
            // Passes over empty runs and those that end at or before start, but stops at the last
            // run whatever it holds.
            while (run->next() != head && (run->getEnd() <= start || run->getLength() == 0))
                run = run->next();
            for (;;) {
                int32_t segmentStart = std::max(run->getIndex(), start);
                if ((flags & kKvExportRunStyles) && run->getLength() != 0)
                    RunStyleOver(effective ? defaultRun : KvRunStyle(), run, event.runStyle, event.hasRunStyle);
                bool lineBreak = false;
                KvBlock *following = nullptr;
                // Gathers following runs into one segment until a line ends, the range ends or the
                // style changes. The line end is tested first, so it is reported even between runs
                // of equal style. When run styles are not asked for, style does not split
                // segments.
                for (;;) {
                    following = NextNonEmpty(run, head);
                    if (line != nullptr && run->getEnd() >= line->getEnd()) {
                        lineBreak = true;
                        line = line->next() != paragraph->getLines() ? line->next() : nullptr;
                        break;
                    }
                    if (run->getEnd() >= end || following == nullptr)
                        break;
                    if (flags & kKvExportRunStyles) {
                        bool differ;
                        // Compares values after the defaults are laid under them, so a run that
                        // sets the same size as the field can merge with one that sets none.
                        if (effective) {
                            KvRunStyle mine, theirs;
                            bool ignored;
                            RunStyleOver(defaultRun, run, mine, ignored);
                            RunStyleOver(defaultRun, following, theirs, ignored);
                            differ = !SameEffectiveStyle(mine, theirs);
                        } else {
                            differ = !run->sameAttributes(following, true);
                        }
                        if (differ)
                            break;
                    }
                    run = following;
                }
                int32_t segmentEnd = run->getEnd();
                int32_t count = std::min(end - segmentStart, segmentEnd - segmentStart);
                bool droppedTab = false;
                // The break event stands in for a closing 0x0B at a line end, so the character
                // itself is not exported: "ab" plus 0x0B gives "ab" and a line break.
                if (lineBreak && count > 0 &&
                    KvStringGetCharAtIndex(text, uint32_t(segmentStart + count - 1)) == 0x0B) {
                    count--;
                    droppedTab = true;
                }
                if (count > 0) {
                    event.text = text;
                    event.start = segmentStart;
                    event.count = count;
                    if (!callback(context, kind, event))
                        return false;
                }
                bool last = following == nullptr || segmentEnd >= end;
                // A line end that closes the paragraph or the range is not reported, since no text
                // follows it, unless a 0x0B was dropped there and would otherwise vanish.
                if (lineBreak && (!last || droppedTab) && !callback(context, kKvExportEventLineBreak, event))
                    return false;
                if (last)
                    break;
                run = following;
            }
        }
        if ((flags & kKvExportParagraphs) && !callback(context, kKvExportEventParagraphEnd, event))
            return false;
        if (event.lastParagraph)
            return true;
        event.firstParagraph = false;
        start = 0;
        // Rebases end onto the next paragraph as the search for start did; the open end stays as
        // it is.
        end -= end == 0x7FFFFFFF ? 0 : length + 1;
        paragraph = paragraph->next();
    }
}

bool KvField::exportTextOfCard(uint32_t flags, uint32_t cardId, int32_t start, int32_t end,
                               KvExportCallback callback, void *context) {
    return exportText(flags, getCardParagraphs(cardId), start, end, callback, context);
}

// A card with no paragraphs gives an empty string and success, because exportText() accepts a null
// list.
bool KvField::exportAsPlainText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_string) {
    return BuildText(this, kKvExportPlainText, getCardParagraphs(cardId), start, end, AppendText, r_string);
}

bool KvField::exportParagraphsAsFormattedText(KvParagraph *paragraphs, int32_t start, int32_t end,
                                              KvStringRef &r_string) {
    return BuildText(this, kKvExportLabelledText, paragraphs, start, end, AppendLabelledText, r_string);
}

bool KvField::exportAsFormattedText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_string) {
    return exportParagraphsAsFormattedText(getCardParagraphs(cardId), start, end, r_string);
}

// Shares its callback with the formatted export and differs in the flags; AppendLabelledText()
// already handles the line break events that kKvExportLineBreaks brings.
bool KvField::exportAsWrappedText(uint32_t cardId, int32_t start, int32_t end, KvStringRef &r_string) {
    return BuildText(this, kKvExportWrappedText, getCardParagraphs(cardId), start, end, AppendLabelledText,
                     r_string);
}
