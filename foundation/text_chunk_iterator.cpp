// The chunk iterators: code units, code points, characters, delimited
// chunks (lines, paragraphs, items), words, and the segmented kinds
// (sentences and true words).
#include "foundation/kv_text_iterator.h"

#include <new>

#include "foundation/kv_error.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_unicode.h"
#include "foundation/kv_value.h"

namespace {

// Walks a text, or a clamped part of it, chunk by chunk. KvTextChunkIteratorCreate picks the
// iterator class for the chunk type and sets the comparison option; each Next then moves m_chunk
// to the following chunk and updates m_last. Counting and searching in the base class are built on
// Next, and some iterators replace them with direct searches of the text. Most classes find
// boundaries as they go, but SegmentedIterator must run Segment first and then replays stored
// ranges. This value marks the absence of a further grapheme boundary.
constexpr uint32_t kNoBoundary = 0xFFFFFFFFu;

// Limits a search to the units from from up to end. The early exit also keeps end - from from
// wrapping below zero. The offset found is in terms of the whole text, not of from.
bool FindIn(KvStringRef text, uint32_t from, uint32_t end, KvStringRef needle, KvCompareOption option,
            KvIndexRange &r_found) {
    if (from >= end)
        return false;
    return KvStringFind(text, KvIndexRange{from, end - from}, needle, option, r_found);
}

// An end before the start gives an empty range instead of a wrapped length.
KvIndexRange Span(uint32_t start, uint32_t end) { return KvIndexRange{start, end > start ? end - start : 0}; }

} // namespace

KvTextChunkIterator::KvTextChunkIterator(KvStringRef text, const KvIndexRange *range, KvTextChunkType type)
    : m_text(static_cast<KvStringRef>(KvValueRetain(text))), m_chunk{0, 0}, m_last(false), m_range_start(0),
      m_end(0), m_option(kKvCompareCaselessNormalized), m_type(type) {
    uint32_t length = KvStringGetLength(text);
    m_end = length;
    if (range != nullptr) {
        // The range is clamped to the text so that no chunk reads past it.
        m_range_start = range->offset < length ? range->offset : length;
        // The sum is taken in 64 bits so that a large length cannot wrap. With a text of 10 units,
        // offset 4 and length 20 give 24, which is cut to 10; a length of 0xFFFFFFFF means up to
        // the end of the text.
        uint64_t end = uint64_t(m_range_start) + range->length;
        m_end = range->length == 0xFFFFFFFFu || end > length ? length : uint32_t(end);
    }
    // An empty chunk at the range start makes the first Next begin there, as each Next goes on
    // from the end of the current chunk.
    m_chunk = KvIndexRange{m_range_start, 0};
    // An empty range counts as already at its last chunk, before any Next.
    m_last = m_range_start >= m_end;
}

KvTextChunkIterator::~KvTextChunkIterator() { KvValueRelease(m_text); }

// Returns the 1-based number of the first match, counted after the skipped chunks, or 0 for none:
// with skip 2, a match in the third chunk gives 1. The limit is also counted from there. The
// search moves the iterator, which stops on the matching chunk.
uint32_t KvTextChunkIterator::ChunkOffset(KvStringRef needle, uint32_t skip, const uint32_t *limit, bool whole) {
    for (uint32_t i = 0; i < skip; ++i)
        if (!Next())
            return 0;
    for (uint32_t number = 1; Next(); ++number) {
        if (limit != nullptr && number > *limit)
            return 0;
        bool matches = whole ? KvStringSubstringIsEqualTo(m_text, m_chunk, needle, m_option)
                             : KvStringSubstringContains(m_text, m_chunk, needle, m_option);
        if (matches)
            return number;
    }
    return 0;
}

// Counts only what remains after the current chunk, and leaves the iterator at its end.
uint32_t KvTextChunkIterator::CountChunks() {
    uint32_t count = 0;
    while (Next())
        ++count;
    return count;
}

// Compares whole chunks from the next one on. An empty needle never matches here;
// DelimitedIterator treats it differently because its chunks can be empty.
bool KvTextChunkIterator::IsAmong(KvStringRef needle) {
    if (KvStringGetLength(needle) == 0)
        return false;
    while (Next())
        if (KvStringSubstringIsEqualTo(m_text, m_chunk, needle, m_option))
            return true;
    return false;
}

namespace {

class CodeunitIterator final : public KvTextChunkIterator {
public:
    CodeunitIterator(KvStringRef text, const KvIndexRange *range)
        : KvTextChunkIterator(text, range, kKvTextChunkTypeCodeunit) {}

    bool Next() override {
        uint32_t position = ChunkEnd();
        if (position >= m_end)
            return false;
        m_chunk = KvIndexRange{position, 1};
        m_last = position + 1 == m_end;
        return true;
    }

    // One unit is one chunk, so the count is a subtraction and, unlike the base version, does not
    // move the iterator.
    uint32_t CountChunks() override {
        uint32_t position = ChunkEnd();
        return m_end > position ? m_end - position : 0;
    }

    bool IsAmong(KvStringRef needle) override {
        uint32_t position = ChunkEnd();
        return KvStringSubstringContains(m_text, Span(position, m_end), needle, m_option);
    }

    uint32_t ChunkOffset(KvStringRef needle, uint32_t skip, const uint32_t *limit, bool whole) override {
        // Added in 64 bits so that a large skip lands beyond m_end instead of wrapping round to an
        // earlier unit.
        uint64_t from = uint64_t(ChunkEnd()) + skip;
        KvIndexRange found;
        while (from < m_end && FindIn(m_text, uint32_t(from), m_end, needle, m_option, found)) {
            if (!whole || found.length == 1) {
                uint64_t number = found.offset - from + 1;
                return limit != nullptr && number > *limit ? 0 : uint32_t(number);
            }
            from = found.offset + 1;
        }
        return 0;
    }
};

class CodepointIterator final : public KvTextChunkIterator {
public:
    CodepointIterator(KvStringRef text, const KvIndexRange *range)
        : KvTextChunkIterator(text, range, kKvTextChunkTypeCodepoint) {}

    bool Next() override {
        uint32_t position = ChunkEnd();
        if (position >= m_end)
            return false;
        // The first test keeps a pair from reaching past the range: if the range ends between the
        // two halves, the leading half becomes a chunk of its own.
        uint32_t size = position + 1 < m_end && KvStringIsValidSurrogatePair(m_text, position) ? 2 : 1;
        m_chunk = KvIndexRange{position, size};
        m_last = position + size >= m_end;
        return true;
    }
};

class CharacterIterator final : public KvTextChunkIterator {
public:
    CharacterIterator(KvStringRef text, const KvIndexRange *range)
        : KvTextChunkIterator(text, range, kKvTextChunkTypeCharacter) {}

    bool Next() override {
        uint32_t position = ChunkEnd();
        if (position >= m_end)
            return false;
        uint32_t next = KvStringNextGraphemeBoundary(m_text, position);
        // A grapheme that runs beyond the range is cut at its end, and a missing boundary is
        // treated the same way, so the chunk stays inside the range.
        if (next == kNoBoundary || next > m_end)
            next = m_end;
        m_chunk = KvIndexRange{position, next - position};
        m_last = next >= m_end;
        return true;
    }
};

// Splits at a delimiter that belongs to no chunk. Neighbouring delimiters enclose an empty chunk,
// but one at the very end of the range adds none: "a,,b" gives "a", "" and "b", while "a," gives
// only "a".
class DelimitedIterator final : public KvTextChunkIterator {
public:
    DelimitedIterator(KvStringRef text, const KvIndexRange *range, KvTextChunkType type, KvStringRef delimiter)
        : KvTextChunkIterator(text, range, type),
          m_delimiter(static_cast<KvStringRef>(KvValueRetain(delimiter))),
          m_delimiter_length(KvStringGetLength(delimiter)) {}

    ~DelimitedIterator() override { KvValueRelease(m_delimiter); }

    bool Next() override {
        uint64_t position = ChunkEnd();
        // The current chunk ends before its delimiter, so the matched length is added to step over
        // it. That length comes from the search, since under a loose comparison the matched text
        // may differ in length from the delimiter.
        if (!m_first_call)
            position += m_matched_length;
        m_first_call = false;
        // After a trailing delimiter the position equals m_end, which is why no empty chunk
        // follows it.
        if (position >= m_end)
            return false;
        uint32_t start = uint32_t(position);
        KvIndexRange found;
        if (FindIn(m_text, start, m_end, m_delimiter, m_option, found)) {
            m_chunk = KvIndexRange{start, found.offset - start};
            m_matched_length = found.length;
            // True when nothing follows the delimiter, so the last chunk is known without another
            // Next.
            m_last = found.offset + found.length >= m_end;
        } else {
            m_chunk = KvIndexRange{start, m_end - start};
            m_matched_length = 0;
            m_last = true;
        }
        return true;
    }

    bool IsAmong(KvStringRef needle) override {
        // An empty needle asks for an empty chunk, which a text search cannot show, so the chunks
        // are walked one by one.
        if (KvStringGetLength(needle) == 0) {
            while (Next())
                if (m_chunk.length == 0)
                    return true;
            return false;
        }
        KvIndexRange found;
        // Searches the text directly and leaves the iterator where it was, unlike the walk above.
        return FindBounded(NextStart(), needle, found);
    }

    uint32_t ChunkOffset(KvStringRef needle, uint32_t skip, const uint32_t *limit, bool whole) override {
        if (KvStringGetLength(needle) == 0)
            return KvTextChunkIterator::ChunkOffset(needle, skip, limit, whole);
        // Runs once more than skip, so that m_chunk becomes the first chunk to be searched, and
        // its start the origin for the numbering.
        for (uint32_t i = 0; i <= skip; ++i)
            if (!Next())
                return 0;
        uint32_t origin = m_chunk.offset;
        KvIndexRange found;
        bool matched = whole ? FindBounded(origin, needle, found) : FindIn(m_text, origin, m_end, needle, m_option, found);
        if (!matched)
            return 0;
        // The number is one more than the delimiters between origin and match. For "at" in
        // "a,b,cat" with skip 1, the origin is 2 and the match is at 5; the one delimiter between
        // them, at 3, gives 2.
        uint64_t number = 1;
        KvIndexRange delimiter;
        // Moves on by at least one unit, so that a match of zero length cannot hold the loop in
        // place.
        for (uint32_t position = origin; FindIn(m_text, position, found.offset, m_delimiter, m_option, delimiter);
             position = delimiter.offset + (delimiter.length > 0 ? delimiter.length : 1))
            ++number;
        return limit != nullptr && number > *limit ? 0 : uint32_t(number);
    }

private:
    // Where the chunk after the current one starts.
    uint32_t NextStart() const {
        // Repeats the arithmetic of Next without changing state, so a search can start at the
        // following chunk while the iterator stays put.
        uint64_t position = ChunkEnd();
        if (!m_first_call)
            position += m_matched_length;
        return position > m_end ? m_end : uint32_t(position);
    }

    // The compared stretch is as long as the delimiter itself, and callers check that it lies
    // within the range before asking.
    bool DelimiterAt(uint32_t position) const {
        return m_delimiter_length > 0 &&
               KvStringSubstringIsEqualTo(m_text, KvIndexRange{position, m_delimiter_length}, m_delimiter, m_option);
    }

    // The first occurrence at or after from that is a whole chunk: preceded
    // by from, the range start or a delimiter, and followed by the range end
    // or a delimiter.
    bool FindBounded(uint32_t from, KvStringRef needle, KvIndexRange &r_found) const {
        uint32_t position = from;
        KvIndexRange found;
        while (FindIn(m_text, position, m_end, needle, m_option, found)) {
            uint32_t after = found.offset + found.length;
            // The length comparison comes before the subtraction to keep it from wrapping, and the
            // next one stops a delimiter outside the range from counting.
            bool starts_chunk = found.offset == from || found.offset == m_range_start ||
                                (found.offset >= m_delimiter_length &&
                                 found.offset - m_delimiter_length >= m_range_start &&
                                 DelimiterAt(found.offset - m_delimiter_length));
            bool ends_chunk = after >= m_end || (after + m_delimiter_length <= m_end && DelimiterAt(after));
            if (starts_chunk && ends_chunk) {
                r_found = found;
                return true;
            }
            // Moves on by one unit rather than by the whole match, so overlapping occurrences are
            // tried as well.
            position = found.offset + 1;
        }
        return false;
    }

    KvStringRef m_delimiter;
    uint32_t m_delimiter_length;
    // Length of the delimiter after the current chunk, or 0 when the chunk ran to the range end.
    uint32_t m_matched_length = 0;
    bool m_first_call = true;
};

// Splits at runs of whitespace, so no word is empty, except that a word opening with a double
// quote keeps its spaces up to the closing quote. In "a b" c, with the quotes as written, the
// first word covers units 0 to 4 and the second is c.
class WordIterator final : public KvTextChunkIterator {
public:
    WordIterator(KvStringRef text, const KvIndexRange *range, KvStringRef line_delimiter)
        : KvTextChunkIterator(text, range, kKvTextChunkTypeWord),
          m_line_delimiter(static_cast<KvStringRef>(KvValueRetain(line_delimiter))) {}

    ~WordIterator() override { KvValueRelease(m_line_delimiter); }

    bool Next() override {
        uint32_t position = ChunkEnd();
        while (position < m_end && IsSpace(position))
            ++position;
        if (position >= m_end)
            return false;
        uint32_t end = position + 1;
        if (KvStringGetCharAtIndex(m_text, position) == u'"') {
            uint32_t quote = 0;
            bool has_quote = KvStringFirstIndexOfCharInRange(m_text, u'"', Span(position + 1, m_end), kKvCompareExact,
                                                             quote);
            KvIndexRange line;
            // The search stops at the closing quote when there is one, so whichever comes first,
            // quote or line delimiter, ends the word. With neither, the word runs to the range
            // end.
            bool has_line = FindIn(m_text, position + 1, has_quote ? quote : m_end, m_line_delimiter, m_option, line);
            if (has_line)
                end = line.offset + line.length;
            else if (has_quote)
                end = quote + 1;
            else
                end = m_end;
        } else {
            while (end < m_end && !IsSpace(end))
                ++end;
        }
        if (end > m_end)
            end = m_end;
        m_chunk = KvIndexRange{position, end - position};
        m_last = end >= m_end;
        return true;
    }

private:
    bool IsSpace(uint32_t position) const { return KvUnicodeIsWhitespace(KvStringGetCharAtIndex(m_text, position)); }

    KvStringRef m_line_delimiter;
};

// Sentences and true words: the range is segmented once at creation.
class SegmentedIterator final : public KvTextChunkIterator {
public:
    SegmentedIterator(KvStringRef text, const KvIndexRange *range, KvTextChunkType type)
        : KvTextChunkIterator(text, range, type) {}

    ~SegmentedIterator() override { KvMemoryDeallocate(m_ranges); }

    // Must succeed once before the first Next, which only reads the stored ranges. Because
    // segmentation works on a copy of the range, text outside it has no influence on the
    // boundaries.
    bool Segment() {
        KvStringRef part = nullptr;
        if (!KvStringCopySubstring(m_text, Span(m_range_start, m_end), part))
            return false;
        bool segmented = m_type == kKvTextChunkTypeSentence ? SegmentSentences(part) : SegmentWords(part);
        KvValueRelease(part);
        // The constructor judged by the range alone; a range that is not empty may still hold no
        // segments.
        m_last = m_count == 0;
        return segmented;
    }

    bool Next() override {
        if (m_next >= m_count)
            return false;
        m_chunk = m_ranges[m_next++];
        m_last = m_next == m_count;
        return true;
    }

private:
    bool Add(KvIndexRange range) {
        if (m_count == m_allocated) {
            // Room starts at 16 ranges and doubles, so repeated adding stays cheap. If growing
            // fails, the old block stays in m_ranges for the destructor to free.
            uint32_t grown = m_allocated == 0 ? 16 : m_allocated * 2;
            void *block = nullptr;
            if (!KvMemoryReallocate(m_ranges, uint64_t(grown) * sizeof(KvIndexRange), &block))
                return false;
            m_ranges = static_cast<KvIndexRange *>(block);
            m_allocated = grown;
        }
        // Segments are measured from the start of the copied part, so the range start is added
        // back: with a range starting at 4, {0, 3} is stored as {4, 3}.
        m_ranges[m_count++] = KvIndexRange{range.offset + m_range_start, range.length};
        return true;
    }

    bool SegmentSentences(KvStringRef part) {
        KvBreakIterator *iterator = nullptr;
        if (!KvLocaleBreakIteratorCreate(KvLocaleGetDefault(), kKvBreakIteratorSentence, iterator))
            return false;
        bool ok = KvBreakIteratorSetText(iterator, part);
        int32_t previous = 0;
        // Each sentence runs from the previous boundary to the next, so boundaries 6 and 12 give
        // {0, 6} and {6, 6}. A boundary that does not advance, including a negative one, ends the
        // loop.
        for (int32_t boundary = ok ? KvBreakIteratorNext(iterator) : -1; ok && boundary > previous;
             boundary = KvBreakIteratorNext(iterator)) {
            ok = Add(Span(uint32_t(previous), uint32_t(boundary)));
            previous = boundary;
        }
        KvBreakIteratorRelease(iterator);
        return ok;
    }

    bool SegmentWords(KvStringRef part) {
        KvBreakIterator *iterator = nullptr;
        if (!KvLocaleBreakIteratorCreate(KvLocaleGetDefault(), kKvBreakIteratorWord, iterator))
            return false;
        bool ok = KvBreakIteratorSetText(iterator, part);
        KvIndexRange word{0, 0};
        // Each range from the helper is stored as it comes, with no joining up as for sentences,
        // so text between words need not belong to any chunk. A failed Add stops the loop and
        // fails the segmentation.
        while (ok && KvBreakIteratorNextWordRange(part, iterator, word))
            ok = Add(word);
        KvBreakIteratorRelease(iterator);
        return ok;
    }

    KvIndexRange *m_ranges = nullptr;
    uint32_t m_count = 0;
    uint32_t m_allocated = 0;
    uint32_t m_next = 0;
};

// Only null selects the fallback; an empty delimiter is passed on as it is.
KvStringRef OrDefault(KvStringRef delimiter, const char *fallback) {
    return delimiter != nullptr ? delimiter : KvSTR(fallback);
}

} // namespace

// Where the string's own test allows it, characters or code points are walked as code units, whose
// iterator counts by subtraction. The iterator then carries the reduced type, not the one
// requested.
KvTextChunkType KvTextChunkIteratorEffectiveType(KvStringRef text, KvTextChunkType type) {
    if (type == kKvTextChunkTypeCharacter && KvStringIsTrivial(text))
        return kKvTextChunkTypeCodeunit;
    if (type == kKvTextChunkTypeCodepoint && KvStringIsBasic(text))
        return kKvTextChunkTypeCodeunit;
    return type;
}

// Any unit other than 0 or 1 means characters.
KvTextChunkType KvTextChunkTypeForUnit(uint32_t unit) {
    if (unit == 0)
        return kKvTextChunkTypeCodeunit;
    if (unit == 1)
        return kKvTextChunkTypeCodepoint;
    return kKvTextChunkTypeCharacter;
}

// The caller owns the returned iterator and must delete it. Null means an unknown type, a failed
// segmentation or no memory; only the last raises its error here.
KvTextChunkIterator *KvTextChunkIteratorCreate(KvStringRef text, const KvIndexRange *range, KvTextChunkType type,
                                               KvStringRef line_delimiter, KvStringRef item_delimiter,
                                               KvCompareOption option) {
    KvTextChunkIterator *iterator = nullptr;
    switch (KvTextChunkIteratorEffectiveType(text, type)) {
    case kKvTextChunkTypeLine:
        iterator = new (std::nothrow) DelimitedIterator(text, range, type, OrDefault(line_delimiter, "\n"));
        break;
    case kKvTextChunkTypeParagraph:
        // Paragraphs ignore the line delimiter passed in and break at a newline, while lines use
        // it when given.
        iterator = new (std::nothrow) DelimitedIterator(text, range, type, KvSTR("\n"));
        break;
    case kKvTextChunkTypeItem:
        iterator = new (std::nothrow) DelimitedIterator(text, range, type, OrDefault(item_delimiter, ","));
        break;
    case kKvTextChunkTypeSentence:
    case kKvTextChunkTypeTrueWord: {
        SegmentedIterator *segmented = new (std::nothrow) SegmentedIterator(text, range, type);
        // Segmentation can fail after the object exists, so it is deleted here rather than
        // returned half filled.
        if (segmented != nullptr && !segmented->Segment()) {
            delete segmented;
            return nullptr;
        }
        iterator = segmented;
        break;
    }
    case kKvTextChunkTypeWord:
        // Words need the line delimiter only to end a quoted word that is not closed on its line.
        iterator = new (std::nothrow) WordIterator(text, range, OrDefault(line_delimiter, "\n"));
        break;
    case kKvTextChunkTypeCharacter:
        iterator = new (std::nothrow) CharacterIterator(text, range);
        break;
    case kKvTextChunkTypeCodepoint:
        iterator = new (std::nothrow) CodepointIterator(text, range);
        break;
    case kKvTextChunkTypeCodeunit:
        iterator = new (std::nothrow) CodeunitIterator(text, range);
        break;
    default:
        return nullptr;
    }
    if (iterator == nullptr) {
        KvErrorThrowOutOfMemory();
        return nullptr;
    }
    // Replaces the caseless default from the constructor. It has to come before the first Next,
    // because delimiter searches use the option as well as needle comparisons.
    iterator->SetOption(option);
    return iterator;
}
