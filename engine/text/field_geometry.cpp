// Where a range of the shown text lies once laid out: the top of the line
// holding its start, its horizontal extent over every line it touches
// (list labels count as left of the text) and its height down to the
// line holding its end, in card coordinates.
#include <algorithm>
#include <climits>

#include "engine/text/field.h"
#include "engine/text/field_range_rows.h"
#include "engine/text/paragraph.h"

namespace {

KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }

KvFieldRangeBox BoxOf(const KvPropertyTarget &target) {
    KvFieldRangeBox box{0, 0, 0, 0};
    KvFieldGetRangeBox(FieldOf(target), target.partId, target.start, target.finish, box);
    return box;
}

} // namespace

bool KvFieldGetRangeBox(KvField *field, uint32_t cardId, int32_t start, int32_t end, KvFieldRangeBox &r_box) {
    r_box = KvFieldRangeBox{0, 0, 0, 0};
    KvParagraph *list = field->getParagraphs();
    if (field->getOpenCount() == 0 || list == nullptr || field->getCardParagraphs(cardId) != list)
        return false;
    int32_t fixed = field->getFixedLineHeight();
    int32_t relativeStart = std::max(start, 0);
    KvParagraph *first = KvField::indexToParagraph(list, relativeStart);
    int32_t offset = 0;
    for (KvParagraph *p = list; p != first; p = p->next())
        offset += p->getLength() + 1;
    int32_t relativeEnd = int32_t(std::max<int64_t>(int64_t(end) - offset, relativeStart));
    first->layout(false, false);
    int32_t startX = 0, startTop = 0;
    first->getIndexPoint(relativeStart, fixed, startX, startTop);

    int32_t left = INT32_MAX, right = INT32_MIN;
    int64_t height = 0;
    int32_t x_start = relativeStart, x_end = relativeEnd;
    for (KvParagraph *paragraph = first;;) {
        paragraph->layout(false, false);
        int32_t length = paragraph->getLength();
        // A paragraph the range covers to its end counts whole, spacing
        // included; otherwise down to the line holding the end.
        height += x_end > length ? paragraph->getHeight(fixed) : paragraph->getYOfIndex(x_end, fixed);
        paragraph->getRangeXExtent(x_start, x_end, left, right);
        paragraph = paragraph->next();
        if (x_end <= 0 || paragraph == list)
            break;
    }
    if (left > right)
        left = right = 0;
    // An empty range has no width, however its edges round.
    if (relativeStart == relativeEnd)
        right = left;
    r_box.left = field->getTextLeft() + left;
    r_box.top = field->getTextTop() + field->getParagraphY(first) + startTop;
    r_box.width = right - left;
    r_box.height = int32_t(std::clamp<int64_t>(height - startTop, 0, INT32_MAX));
    return true;
}

void KvFieldGetFormattedTopOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<int32_t *>(storage) = BoxOf(target).top;
}

void KvFieldGetFormattedLeftOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<int32_t *>(storage) = BoxOf(target).left;
}

void KvFieldGetFormattedWidthOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<int32_t *>(storage) = BoxOf(target).width;
}

void KvFieldGetFormattedHeightOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<int32_t *>(storage) = BoxOf(target).height;
}

void KvFieldGetFormattedRectOfRange(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvFieldRangeBox box = BoxOf(target);
    *static_cast<KvRectangle32 *>(storage) = KvRectangle32{box.left, box.top, box.width, box.height};
}
