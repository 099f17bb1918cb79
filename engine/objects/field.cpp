// The field's defaults, its tab arrays, the width and height its visible
// text area gives the layout, and the layout of a paragraph list.
#include "engine/objects/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/text/paragraph.h"
#include "engine/text/text_line.h"

namespace {

// Values from 1 to 65534 pass through and anything else becomes 0, so this does not clamp: 65535
// gives 0, and so does -3.
int32_t InVisibleRange(int32_t value) {
    return value >= 1 && value <= 65534 ? value : 0;
}

} // namespace

KvField::KvField() {
    m_flags |= kKvFieldFlagTraversalOn | kKvFieldFlagFixedLineHeight;
    m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = 8;
}

KvField::~KvField() {
    delete[] m_tabStops;
    delete[] m_tabAligns;
}

bool KvField::setTabStops(const uint16_t *stops, uint16_t count) {
    // The copy is made before the old array is deleted, so a failed allocation returns false with
    // the old stops, count and flag intact, and stops may point into the current array.
    uint16_t *copy = nullptr;
    if (count > 0) {
        copy = new (std::nothrow) uint16_t[count];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, stops, count * sizeof(uint16_t));
    }
    delete[] m_tabStops;
    m_tabStops = copy;
    m_tabStopCount = count;
    // The flag follows the count, so passing a count of 0 clears it along with the array.
    m_flags = count > 0 ? m_flags | kKvFieldFlagTabStops : m_flags & ~kKvFieldFlagTabStops;
    return true;
}

bool KvField::setTabAligns(const int32_t *aligns, uint16_t count) {
    int32_t *copy = nullptr;
    if (count > 0) {
        copy = new (std::nothrow) int32_t[count];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, aligns, count * sizeof(int32_t));
    }
    delete[] m_tabAligns;
    m_tabAligns = copy;
    m_tabAlignCount = count;
    return true;
}

int32_t KvField::getVisibleTextWidth() {
    int32_t width = m_rect.width;
    // A width of 100 stays 100 with a border of 2, since 4 - 4 is 0, and becomes 96 with a border
    // of 4.
    if (m_borderWidth != 0)
        width += 4 - 2 * m_borderWidth;
    if (getFlag(kKvObjectFlagShadow))
        width -= m_shadowOffset;
    if (m_vScrollbar != nullptr)
        width -= m_vScrollbar->getRect().width;
    return InVisibleRange(width);
}

int32_t KvField::getVisibleTextHeight() {
    int32_t height = int32_t(m_rect.height) - 2 * m_borderWidth;
    if (getFlag(kKvObjectFlagShadow))
        height -= m_shadowOffset;
    if (m_hScrollbar != nullptr)
        height -= m_hScrollbar->getRect().height;
    return InVisibleRange(height);
}

int32_t KvField::getLayoutWidth() {
    // With both margins at 8, a visible width of 100 wraps at 84, while 10 would give -6 and is
    // raised to 1.
    return std::max(getVisibleTextWidth() - m_leftMargin - m_rightMargin, 1);
}

void KvField::layoutParagraphs(KvParagraph *paragraphs, bool force) {
    if (paragraphs == nullptr)
        return;
    int32_t widest = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    KvParagraph *paragraph = paragraphs;
    // The list is circular, so the walk ends when it is back at the paragraph it started from.
    // Each paragraph is laid out before its extents are read.
    do {
        paragraph->setParent(this);
        paragraph->layout(force, false);
        int32_t width = 0, a = 0, d = 0;
        paragraph->getExtents(width, a, d);
        widest = std::max(widest, width);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
        paragraph = paragraph->next();
    } while (paragraph != paragraphs);
    m_textWidth = widest;
    m_largestDescent = descent;
    if (getFlag(kKvFieldFlagFixedLineHeight)) {
        m_fixedLineHeight = getTextHeight();
        // Kept signed: a descent past the line height gives a negative
        // ascent rather than a huge one.
        m_fixedAscent = m_fixedLineHeight - descent;
    } else {
        m_fixedLineHeight = 0;
        m_fixedAscent = ascent;
    }
    // Heights need a second pass because getHeight takes the fixed line height settled above. The
    // sum is 64-bit so that it can be capped at 0xFFFFFFFF instead of wrapping.
    uint64_t total = 0;
    paragraph = paragraphs;
    do {
        total += uint64_t(std::max(paragraph->getHeight(m_fixedLineHeight), 0));
        paragraph = paragraph->next();
    } while (paragraph != paragraphs);
    m_textHeightTotal = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}
