// The flagged runs of a range as character pairs counted from the range's
// first character (for the whole text: absolute), and their write. Each
// paragraph end counts as one character, as in the text's plain form.
#include <algorithm>
#include <new>
#include <utility>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/field_attributes.h"
#include "engine/text/field_range_rows.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "foundation/kv_string_index.h"

namespace {

// The cast is unchecked, so target.object must be a field.
KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }

// Characters in the code units [from, to) of the paragraph.
int64_t CharsIn(KvParagraph *paragraph, int32_t from, int32_t to) {
    KvIndexRange characters{0, 0};
    // An empty or reversed range gives 0. If the mapping fails, code units are counted as
    // characters instead.
    if (to <= from ||
        !KvStringUnmapGraphemeIndices(paragraph->peekText(), KvIndexRange{uint32_t(from), uint32_t(to - from)},
                                      characters))
        return std::max(to - from, 0);
    return characters.length;
}

// The code unit that lies count characters after from in the paragraph.
int32_t UnitAfterChars(KvParagraph *paragraph, int32_t from, int64_t count) {
    int32_t length = paragraph->getLength();
    // Grapheme indices count from the paragraph's start, so from is turned into characters first.
    // If a letter with a combining mark fills units 0 and 1, a from of 2 and a count of 1 map
    // character 2, which begins at unit 3.
    int64_t before = CharsIn(paragraph, 0, from);
    KvIndexRange units{0, 0};
    if (!KvStringMapGraphemeIndices(paragraph->peekText(),
                                    KvIndexRange{uint32_t(std::min<int64_t>(before + count, UINT32_MAX)), 0}, units))
        return int32_t(std::min<int64_t>(from + count, length));
    return int32_t(std::min<int64_t>(units.offset, length));
}

// The paragraph holding start and the code units before it.
KvParagraph *Holding(KvParagraph *list, int32_t start, int64_t &r_offset) {
    r_offset = 0;
    KvParagraph *paragraph = list;
    // A start equal to the length stays in this paragraph, at its line end. A start beyond the
    // text ends in the last paragraph.
    while (start - r_offset > paragraph->getLength() && paragraph->next() != list) {
        r_offset += paragraph->getLength() + 1;
        paragraph = paragraph->next();
    }
    return paragraph;
}

// Walks the paragraphs of [start, end) with each one's part of the range
// (clipped to its text) and the range's characters before that part.
template <typename Visit> void EachPart(KvParagraph *list, int32_t start, int32_t end, Visit visit) {
    if (list == nullptr)
        return;
    int64_t offset = 0, chars = 0;
    KvParagraph *paragraph = Holding(list, std::max(start, 0), offset);
    for (;;) {
        int32_t length = paragraph->getLength();
        // The clamps give later paragraphs a from of 0 and never let to fall below from. The sums
        // are 64-bit, so an end of 0x7FFFFFFF just becomes the paragraph's length.
        int32_t from = int32_t(std::clamp<int64_t>(int64_t(start) - offset, 0, length));
        int32_t to = int32_t(std::clamp<int64_t>(int64_t(end) - offset, from, length));
        int64_t count = CharsIn(paragraph, from, to);
        visit(paragraph, from, to, chars, count);
        if (int64_t(end) - offset <= length || paragraph->next() == list)
            return;
        // The extra one is the paragraph's end. For "abc" and "de" with the range 1 to 6, the
        // first part is units 1 to 3 with chars 0, and the second is units 0 to 2 with chars 3.
        chars += count + 1;
        offset += length + 1;
        paragraph = paragraph->next();
    }
}

void PutFlagged(KvBlock *block, const void *value) {
    // value must point to a bool. The second argument limits the change to the flagged bit, so the
    // block's other flags stay.
    block->changeFlags(*static_cast<const bool *>(value) ? uint32_t(kKvBlockFlagFlagged) : 0u, kKvBlockFlagFlagged);
}

} // namespace

void KvFieldGetFlaggedRangesOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    auto *pairs = new (std::nothrow) std::vector<int32_t>();
    if (pairs == nullptr) {
        // storage is not written on this path, so its pairs keep whatever they held.
        context.status = kKvEngineStatusError;
        return;
    }
    KvParagraph *list = FieldOf(target)->getCardParagraphs(target.partId);
    EachPart(list, target.start, target.finish, [pairs](KvParagraph *paragraph, int32_t from, int32_t to,
                                                         int64_t chars, int64_t) {
        if (to <= from)
            return;
        std::vector<int32_t> units;
        paragraph->getFlaggedRanges(from, to, 0, units);
        for (size_t i = 0; i + 1 < units.size(); i += 2) {
            // The unit pairs count from 1 with an inclusive end, so units[i] - 1 is where the run
            // begins. With chars 4, from 0, single-unit characters and the pair 3,5, this gives
            // first 4 + 2 + 1 = 7 and last 4 + 5 = 9.
            int64_t first = chars + CharsIn(paragraph, from, units[i] - 1) + 1;
            int64_t last = chars + CharsIn(paragraph, from, units[i + 1]);
            pairs->push_back(int32_t(std::min<int64_t>(first, INT32_MAX)));
            pairs->push_back(int32_t(std::min<int64_t>(last, INT32_MAX)));
        }
    });
    // The vector passes to storage and is not freed here. It is set even when no run was found, so
    // an empty vector means no flags.
    static_cast<KvFieldRanges *>(storage)->pairs = pairs;
}

void KvFieldSetFlaggedRangesOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The pairs as character spans [first - 1, last) of the range, in order.
    std::vector<std::pair<int64_t, int64_t>> spans;
    // A pair 3,5 becomes the span [2, 5), and a start below 1 is raised to 1. Pairs that end
    // before they start are dropped, as is an odd last number. Null pairs leave no spans, which
    // clears the flags of the whole range.
    if (const std::vector<int32_t> *pairs = static_cast<const KvFieldRanges *>(storage)->pairs)
        for (size_t i = 0; i + 1 < pairs->size(); i += 2)
            if ((*pairs)[i + 1] >= std::max((*pairs)[i], 1))
                spans.emplace_back(int64_t(std::max((*pairs)[i], 1)) - 1, (*pairs)[i + 1]);
    // The walk below relies on this order to move done forward and to stop at the first span that
    // starts after the part.
    std::sort(spans.begin(), spans.end());
    KvField *field = FieldOf(target);
    // The handle lets the end of the function tell whether the field still exists.
    KvAutoObjectHandle held(field);
    int32_t start = target.start, end = target.finish;
    KvFieldTextChange change;
    if (change.begin(false, field, target.partId, start, end) == nullptr)
        return;
    size_t done = 0;
    const bool off = false, on = true;
    EachPart(change.list(), target.start, target.finish, [&](KvParagraph *paragraph, int32_t from, int32_t to,
                                                              int64_t chars, int64_t count) {
        if (to <= from)
            return;
        paragraph->setParent(field);
        // The part is cleared first and the spans set afterwards, so the new pairs replace the old
        // flags rather than add to them.
        KvParagraphSetCharPropertyOfRange(paragraph, field->getFont(), from, to, PutFlagged, &off);
        // chars only grows from part to part, so a span that ended before this one is not needed
        // again.
        while (done < spans.size() && spans[done].second <= chars)
            done++;
        for (size_t i = done; i < spans.size() && spans[i].first < chars + count; i++) {
            // The order is by start, so a short span may hide behind a long one: with [0, 9) and
            // [1, 2) at chars 4, done stays on the first and the second is skipped here.
            if (spans[i].second <= chars)
                continue;
            // The span is clipped to the part. [2, 6) over parts of 3 and 5 characters sets
            // character 2 of the first; the second begins at chars 4, so its characters 0 and 1
            // are set.
            int32_t first = UnitAfterChars(paragraph, from, std::max<int64_t>(spans[i].first - chars, 0));
            int32_t last = UnitAfterChars(paragraph, from, std::min(spans[i].second, chars + count) - chars);
            if (last > first)
                KvParagraphSetCharPropertyOfRange(paragraph, field->getFont(), first, last, PutFlagged, &on);
        }
    });
    if (held.isValid())
        change.end();
}

void KvFieldGetFlaggedRanges(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The finish is only a bound beyond the text, which EachPart clips. As the range starts at 0,
    // the pairs are absolute character numbers.
    KvPropertyTarget whole{target.object, target.partId, nullptr, 0, 0x7FFFFFFF};
    KvFieldGetFlaggedRangesOfRange(context, whole, storage);
}

void KvFieldSetFlaggedRanges(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvPropertyTarget whole{target.object, target.partId, nullptr, 0, 0x7FFFFFFF};
    KvFieldSetFlaggedRangesOfRange(context, whole, storage);
}
