// The paragraph index: a slot per paragraph in list order, each
// paragraph told its slot, and two Fenwick trees over the slots so that
// starts, tops and the paragraph at an index or a y take a logarithmic
// number of steps.
#include "engine/text/paragraph_index.h"

#include <algorithm>
#include <new>

#include "engine/text/paragraph.h"

// A stamp that moved on without update or rebuild taking it over makes the index stale, even when
// the head and the height settings are the same.
bool KvParagraphIndex::isCurrent(const KvParagraph *head, uint64_t heightKey) const {
    return m_built && head != nullptr && head == m_head && heightKey == m_heightKey &&
           m_stamp == KvParagraphEditStamp();
}

void KvParagraphIndex::clear() {
    m_entries.clear();
    m_lengths.clear();
    m_heights.clear();
    m_head = nullptr;
    m_built = false;
    m_total = 0;
    m_negativeHeights = 0;
}

void KvParagraphIndex::read(Entry &entry) {
    entry.length = entry.paragraph->getLength();
    entry.height = entry.paragraph->getHeight(m_fixedLineHeight);
    entry.paragraph->getExtents(entry.extents.width, entry.extents.ascent, entry.extents.descent);
}

bool KvParagraphIndex::rebuild(KvParagraph *head, int32_t fixedLineHeight, uint64_t heightKey) {
    clear();
    if (head == nullptr)
        return false;
    m_fixedLineHeight = fixedLineHeight;
    try {
        KvParagraph *paragraph = head;
        do {
            // The slot is the entry's position, so it is set before the push makes the vector
            // longer.
            paragraph->setIndexSlot(uint32_t(m_entries.size()));
            m_entries.push_back(Entry{paragraph, 0, 0, {}});
            read(m_entries.back());
            paragraph = paragraph->next();
        } while (paragraph != head);
        size_t count = m_entries.size();
        // The trees count from 1 and node 0 stays unused, hence one element more than there are
        // paragraphs.
        m_lengths.assign(count + 1, 0);
        m_heights.assign(count + 1, 0);
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    }
    // Linear construction: each node passes its sum on to its parent.
    size_t count = m_entries.size();
    for (size_t i = 1; i <= count; i++) {
        const Entry &entry = m_entries[i - 1];
        m_total += std::max(entry.height, 0);
        m_negativeHeights += entry.height < 0 ? 1 : 0;
        m_lengths[i] += int64_t(entry.length) + 1;
        m_heights[i] += entry.height;
        // i & (~i + 1) is the lowest set bit of i, and adding it gives the parent: node 6 (binary
        // 110) passes its sum to 8. A parent's number is higher than its child's, so a node is
        // complete when the loop reaches it.
        size_t parent = i + (i & (~i + 1));
        if (parent <= count) {
            m_lengths[parent] += m_lengths[i];
            m_heights[parent] += m_heights[i];
        }
    }
    m_head = head;
    m_heightKey = heightKey;
    m_stamp = KvParagraphEditStamp();
    m_built = true;
    return true;
}

void KvParagraphIndex::update(KvParagraph *paragraph) {
    if (!contains(paragraph))
        return;
    size_t slot = paragraph->getIndexSlot();
    Entry &entry = m_entries[slot];
    // The trees take differences, so the old values are copied before read overwrites them.
    Entry old = entry;
    read(entry);
    m_total += int64_t(std::max(entry.height, 0)) - std::max(old.height, 0);
    // The difference may wrap below zero in size_t; the addition wraps back, so going from
    // negative to not negative lowers the count by 1.
    m_negativeHeights += size_t(entry.height < 0) - size_t(old.height < 0);
    add(m_lengths, slot, int64_t(entry.length) - old.length);
    add(m_heights, slot, int64_t(entry.height) - old.height);
    m_stamp = KvParagraphEditStamp();
}

bool KvParagraphIndex::contains(const KvParagraph *paragraph) const {
    if (!m_built || paragraph == nullptr)
        return false;
    uint32_t slot = paragraph->getIndexSlot();
    // The slot is kept in the paragraph and can be left over from an earlier build, so the entry
    // must also point back to it. extentsOf, startOf and yOf do not check and need a contained
    // paragraph.
    return slot < m_entries.size() && m_entries[slot].paragraph == paragraph;
}

const KvParagraphIndex::Extents &KvParagraphIndex::extentsOf(const KvParagraph *paragraph) const {
    return m_entries[paragraph->getIndexSlot()].extents;
}

int64_t KvParagraphIndex::startOf(const KvParagraph *paragraph) const {
    return sum(m_lengths, paragraph->getIndexSlot());
}

int64_t KvParagraphIndex::yOf(const KvParagraph *paragraph) const {
    return sum(m_heights, paragraph->getIndexSlot());
}

KvParagraph *KvParagraphIndex::atIndex(int32_t &x_index) const {
    if (m_entries.empty())
        return nullptr;
    // The paragraph holding the index is the first whose end (its start
    // plus its length) reaches it: the first whose units with its line end
    // pass it.
    size_t slot = search(m_lengths, std::max<int64_t>(x_index, 0));
    if (slot >= m_entries.size()) {
        const Entry &last = m_entries.back();
        x_index = last.length;
        return last.paragraph;
    }
    x_index = int32_t(std::max<int64_t>(int64_t(x_index) - sum(m_lengths, slot), 0));
    return m_entries[slot].paragraph;
}

KvParagraph *KvParagraphIndex::atY(int64_t y, int64_t &r_start, int64_t &r_top) const {
    if (m_entries.empty() || m_negativeHeights > 0)
        return nullptr;
    // A y above the first paragraph gives the first, and search's count for a y below the text is
    // brought back to the last slot.
    size_t slot = y < 0 ? 0 : std::min(search(m_heights, y), m_entries.size() - 1);
    r_start = sum(m_lengths, slot);
    r_top = sum(m_heights, slot);
    return m_entries[slot].paragraph;
}

KvParagraphIndex::Extents KvParagraphIndex::largest() const {
    Extents most;
    for (const Entry &entry : m_entries) {
        most.width = std::max(most.width, entry.extents.width);
        most.ascent = std::max(most.ascent, entry.extents.ascent);
        most.descent = std::max(most.descent, entry.extents.descent);
    }
    return most;
}

int64_t KvParagraphIndex::sum(const std::vector<int64_t> &tree, size_t count) {
    int64_t total = 0;
    // Taking away the lowest set bit leads to the range before: a count of 6 adds nodes 6 and 4,
    // which cover entries 5 to 6 and 1 to 4.
    for (size_t i = count; i > 0; i -= i & (~i + 1))
        total += tree[i];
    return total;
}

void KvParagraphIndex::add(std::vector<int64_t> &tree, size_t slot, int64_t delta) {
    if (delta == 0)
        return;
    // Slots count from 0 and nodes from 1. The steps are those by which rebuild finds a parent, so
    // each sum covering the slot changes.
    for (size_t i = slot + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

size_t KvParagraphIndex::search(const std::vector<int64_t> &tree, int64_t value) {
    // Needs a tree with its unused node 0, which is why atIndex and atY return early when there
    // are no entries.
    size_t count = tree.size() - 1;
    size_t position = 0;
    size_t step = 1;
    while (step * 2 <= count)
        step *= 2;
    // Descends while the prefix sum stays at or below value.
    for (; step > 0; step /= 2) {
        size_t next = position + step;
        // Equality moves on, so a paragraph of height 0 is passed over for the one that really
        // holds y. The descent relies on entries that are not negative, which is why atY refuses
        // negative heights.
        if (next <= count && tree[next] <= value) {
            position = next;
            value -= tree[next];
        }
    }
    return position;
}
