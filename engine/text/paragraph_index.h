// Where each paragraph of a field's shown list starts, by code unit and by
// y, with the extents the field's layout took from it: kept between edits
// so that typing into a long text neither walks it from the first
// paragraph nor lays all of it out again. The field builds it in a full
// layout and updates it for the one paragraph an edit changed; it holds
// while no other paragraph changed since (KvParagraphEditStamp), and
// every answer is refused once it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KvParagraph;

class KvParagraphIndex {
public:
    struct Extents {
        int32_t width = 0;
        int32_t ascent = 0;
        int32_t descent = 0;
    };

    // True when it describes the list from head as it now is, measured with
    // the same line-height settings.
    bool isCurrent(const KvParagraph *head, uint64_t heightKey) const;
    // Reads every paragraph of the list (laid out); false when memory ran
    // out, which leaves it empty.
    bool rebuild(KvParagraph *head, int32_t fixedLineHeight, uint64_t heightKey);
    // The paragraph's entry read again after an edit that changed only it;
    // the index is current again.
    void update(KvParagraph *paragraph);
    void clear();

    bool contains(const KvParagraph *paragraph) const;
    // Of a contained paragraph: its entry's extents, the code units before
    // it (one per line end) and the heights before it.
    const Extents &extentsOf(const KvParagraph *paragraph) const;
    int64_t startOf(const KvParagraph *paragraph) const;
    int64_t yOf(const KvParagraph *paragraph) const;
    // The paragraph holding the index, made relative to it; past the text
    // the end of the last paragraph.
    KvParagraph *atIndex(int32_t &x_index) const;
    // The paragraph whose band holds y (measured from the first
    // paragraph's top; the last one below the text), with its start and top;
    // none while a paragraph's height is negative (the tops do not rise
    // steadily then).
    KvParagraph *atY(int64_t y, int64_t &r_start, int64_t &r_top) const;
    // The code units of the list, one per line end (the last included).
    int64_t totalLength() const { return sum(m_lengths, m_entries.size()); }
    // The heights added, each at least 0.
    int64_t totalHeight() const { return m_total; }
    // Widest, largest ascent and largest descent over all entries.
    Extents largest() const;

private:
    struct Entry {
        KvParagraph *paragraph;
        int32_t length;
        int32_t height;
        Extents extents;
    };
    // Fenwick trees: prefix sums of (length + 1) and of height.
    static int64_t sum(const std::vector<int64_t> &tree, size_t count);
    static void add(std::vector<int64_t> &tree, size_t slot, int64_t delta);
    // The first slot whose prefix sum passes value; the count when none.
    static size_t search(const std::vector<int64_t> &tree, int64_t value);
    void read(Entry &entry);

    std::vector<Entry> m_entries;
    std::vector<int64_t> m_lengths;
    std::vector<int64_t> m_heights;
    const KvParagraph *m_head = nullptr;
    int32_t m_fixedLineHeight = 0;
    uint64_t m_heightKey = 0;
    uint64_t m_stamp = 0;
    int64_t m_total = 0;
    size_t m_negativeHeights = 0;
    bool m_built = false;
};
