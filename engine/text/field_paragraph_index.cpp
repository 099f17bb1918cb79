// The field's use of its paragraph index: locating paragraphs of the shown
// text by index and by y without walking from the first, and laying out
// only the paragraph an edit changed. Whenever the index does not describe
// the shown text the walks and the full layout answer instead.
#include <algorithm>
#include <new>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/text/paragraph.h"
#include "engine/text/paragraph_index.h"

// Packs the line height into the upper 32 bits and the four layout flags below it. relayout stores
// the key with the index, and a later mismatch marks the index as out of date.
uint64_t KvField::paragraphHeightKey() {
    uint64_t flags = m_flags & (kKvFieldFlagFixedLineHeight | kKvFieldFlagHGrid | kKvFieldFlagVGrid |
                                kKvFieldFlagDontWrap);
    return uint64_t(uint32_t(m_fixedLineHeight)) << 32 | flags;
}

// Null covers every reason not to use the index: field not open, no paragraphs, no index, or one
// built for another list or key. Callers then walk the list.
KvParagraphIndex *KvField::currentParagraphIndex() {
    if (m_openCount == 0 || m_paragraphs == nullptr || m_paragraphIndex == nullptr ||
        !m_paragraphIndex->isCurrent(m_paragraphs, paragraphHeightKey()))
        return nullptr;
    return m_paragraphIndex;
}

bool KvField::paragraphIndexIsCurrent() { return currentParagraphIndex() != nullptr; }

KvParagraph *KvField::shownParagraphAt(int32_t &x_index) {
    if (KvParagraphIndex *index = currentParagraphIndex())
        return index->atIndex(x_index);
    return indexToParagraph(m_paragraphs, x_index);
}

int32_t KvField::shownParagraphStart(KvParagraph *paragraph) {
    KvParagraphIndex *index = currentParagraphIndex();
    if (index != nullptr && index->contains(paragraph))
        return int32_t(index->startOf(paragraph));
    int32_t start = 0;
    if (m_paragraphs == nullptr)
        return 0;
    // Each paragraph before the wanted one adds its length plus 1 for the break: after lengths 5
    // and 3 the next starts at 10. The check for the list head ends the walk when the paragraph is
    // not in the ring.
    for (KvParagraph *p = m_paragraphs; p != paragraph; p = p->next()) {
        start += p->getLength() + 1;
        if (p->next() == m_paragraphs)
            break;
    }
    return start;
}

void KvField::relayout(bool force) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    layoutParagraphs(m_paragraphs, force);
    // The rebuild follows the layout so that it sees the new extents. If the allocation fails the
    // pointer stays null and lookups walk the list.
    if (m_paragraphIndex == nullptr)
        m_paragraphIndex = new (std::nothrow) KvParagraphIndex();
    if (m_paragraphIndex != nullptr)
        m_paragraphIndex->rebuild(m_paragraphs, m_fixedLineHeight, paragraphHeightKey());
    if (KvObjectHandleGet(g_clickField) == this)
        KvObjectHandleClear(g_clickField);
}

void KvField::relayoutEdited(KvParagraph *paragraph, bool indexWasCurrent) {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    KvParagraphIndex *index = m_paragraphIndex;
    if (!indexWasCurrent || index == nullptr || !index->contains(paragraph)) {
        relayout(false);
        return;
    }
    // Taken before index->update() replaces them, as the test below needs the extents from before
    // the edit.
    KvParagraphIndex::Extents old = index->extentsOf(paragraph);
    paragraph->setParent(this);
    paragraph->layout(false, false);
    int32_t width = 0, ascent = 0, descent = 0;
    paragraph->getExtents(width, ascent, descent);
    bool fixed = getFlag(kKvFieldFlagFixedLineHeight);
    // A largest extent that shrank may have been another paragraph's too.
    if ((old.width == m_textWidth && width < old.width) || (old.descent == m_largestDescent && descent < old.descent) ||
        (!fixed && old.ascent == m_fixedAscent && ascent < old.ascent)) {
        relayout(false);
        return;
    }
    m_textWidth = std::max(m_textWidth, width);
    m_largestDescent = std::max(m_largestDescent, descent);
    // With a fixed line height the ascent is what the descent leaves, so 20 with a descent of 5
    // gives 15; m_largestDescent must be updated first.
    m_fixedAscent = fixed ? m_fixedLineHeight - m_largestDescent : std::max(m_fixedAscent, ascent);
    index->update(paragraph);
    int64_t total = index->totalHeight();
    // The 64-bit sum is capped at the largest 32-bit value instead of wrapping round to a small
    // height.
    m_textHeightTotal = total > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(total);
    if (KvObjectHandleGet(g_clickField) == this)
        KvObjectHandleClear(g_clickField);
}
