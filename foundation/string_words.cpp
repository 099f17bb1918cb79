// Mapping ranges between code units and the true words or sentences of the
// locale's break iterators.
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_index.h"

namespace {

// A locale's break iterator set on a string, released on scope exit.
class BreakWalk {
public:
    // A null locale selects the default one. If either step fails the iterator ends up null, which
    // IsReady reports, so callers test that before using Get.
    BreakWalk(KvLocale *locale, uint32_t kind, KvStringRef string) {
        if (!KvLocaleBreakIteratorCreate(locale != nullptr ? locale : KvLocaleGetDefault(), kind, m_iterator))
            m_iterator = nullptr;
        else if (!KvBreakIteratorSetText(m_iterator, string))
            Release();
    }
    ~BreakWalk() { Release(); }
    BreakWalk(const BreakWalk &) = delete;
    BreakWalk &operator=(const BreakWalk &) = delete;

    bool IsReady() const { return m_iterator != nullptr; }
    KvBreakIterator *Get() const { return m_iterator; }

private:
    void Release() {
        if (m_iterator != nullptr)
            KvBreakIteratorRelease(m_iterator);
        // Nulling the pointer keeps the destructor from releasing again after the constructor has
        // already done so.
        m_iterator = nullptr;
    }

    KvBreakIterator *m_iterator = nullptr;
};

bool EndsBeyond(KvStringRef string, KvIndexRange range) {
    // The sum is made in 64 bits, so an offset of 0xFFFFFFFF with length 2 cannot wrap into range.
    // Once this test passes, callers can add the two in 32 bits.
    return uint64_t(range.offset) + range.length > KvStringGetLength(string);
}

// True when [start, end) holds a word part.
bool HoldsWordPart(KvStringRef string, uint32_t start, uint32_t end) {
    for (uint32_t position = start; position < end;) {
        KvCodepoint codepoint = KvStringGetCodepointAtIndex(string, position);
        if (KvStringCodepointIsWordPart(codepoint))
            return true;
        // A code point above 0xFFFF takes two UTF-16 units, so the step skips its second half.
        position += codepoint > 0xFFFF ? 2 : 1;
    }
    return false;
}

} // namespace

bool KvStringMapTrueWordIndices(KvStringRef string, KvLocale *locale, KvIndexRange words,
                                KvIndexRange &r_codeunits) {
    BreakWalk walk(locale, kKvBreakIteratorWord, string);
    if (!walk.IsReady())
        return false;
    KvIndexRange word{0, 0};
    // Runs offset + 1 times, leaving word at the first one wanted. The 64-bit counter lets the
    // loop end even for an offset of 0xFFFFFFFF. Too few words give an empty range at the end of
    // the string.
    for (uint64_t i = 0; i <= words.offset; ++i) {
        if (!KvBreakIteratorNextWordRange(string, walk.Get(), word)) {
            r_codeunits = KvIndexRange{KvStringGetLength(string), 0};
            return true;
        }
    }
    uint32_t start = word.offset;
    // A length of 0 wraps round, as callers rely on: it runs to the last word.
    uint32_t further = words.length - 1;
    for (uint32_t i = 0; i < further; ++i)
        if (!KvBreakIteratorNextWordRange(string, walk.Get(), word))
            break;
    // For words {1, 2}, start is the second word's offset and word has moved to the third, so the
    // range covers both and the gap between them.
    r_codeunits = KvIndexRange{start, word.offset + word.length - start};
    return true;
}

bool KvStringUnmapTrueWordIndices(KvStringRef string, KvLocale *locale, KvIndexRange codeunits,
                                  KvIndexRange &r_words) {
    if (EndsBeyond(string, codeunits))
        return false;
    BreakWalk walk(locale, kKvBreakIteratorWord, string);
    if (!walk.IsReady())
        return false;
    uint32_t end = codeunits.offset + codeunits.length;
    uint32_t before = 0;
    uint32_t inside = 0;
    uint32_t previous = 0;
    // Walks the segments between boundaries and counts those holding a word part. In "one two
    // three" with range {4, 3}, "one" ends at 3 and counts as before, "two" ends at 7 and counts
    // as inside, and the boundary at 8 stops the walk, giving {1, 1}.
    for (int32_t boundary = KvBreakIteratorNext(walk.Get()); boundary >= 0;
         boundary = KvBreakIteratorNext(walk.Get())) {
        uint32_t segment_end = uint32_t(boundary);
        // A word that runs past the end of the range is not counted, while one the range enters
        // midway counts as inside.
        if (segment_end > end)
            break;
        if (HoldsWordPart(string, previous, segment_end)) {
            if (segment_end <= codeunits.offset)
                ++before;
            else
                ++inside;
        }
        previous = segment_end;
    }
    r_words = KvIndexRange{before, inside};
    return true;
}

bool KvStringMapSentenceIndices(KvStringRef string, KvLocale *locale, KvIndexRange sentences,
                                KvIndexRange &r_codeunits) {
    BreakWalk walk(locale, kKvBreakIteratorSentence, string);
    if (!walk.IsReady())
        return false;
    uint32_t length = KvStringGetLength(string);
    int32_t start = 0;
    // An offset of 0 starts at code unit 0 without moving the iterator. Larger counts are capped
    // because the advance takes a signed 32-bit number.
    if (sentences.offset > 0)
        start = KvBreakIteratorAdvance(walk.Get(), int32_t(sentences.offset > 0x7FFFFFFF ? 0x7FFFFFFF : sentences.offset));
    if (start < 0) {
        r_codeunits = KvIndexRange{length, 0};
        return true;
    }
    int32_t end = start;
    if (sentences.length > 0)
        end = KvBreakIteratorAdvance(walk.Get(), int32_t(sentences.length > 0x7FFFFFFF ? 0x7FFFFFFF : sentences.length));
    // Fewer sentences than asked for means the range runs to the end of the string.
    if (end < 0)
        end = int32_t(length);
    r_codeunits = KvIndexRange{uint32_t(start), uint32_t(end - start)};
    return true;
}

bool KvStringUnmapSentenceIndices(KvStringRef string, KvLocale *locale, KvIndexRange codeunits,
                                  KvIndexRange &r_sentences) {
    if (EndsBeyond(string, codeunits))
        return false;
    BreakWalk walk(locale, kKvBreakIteratorSentence, string);
    if (!walk.IsReady())
        return false;
    uint32_t end = codeunits.offset + codeunits.length;
    uint32_t before = 0;
    uint32_t inside = 0;
    // A sentence is counted by where it starts, beginning with the one at 0. With starts at 0, 10
    // and 20 and range {10, 10}, 0 is before, 10 is inside and 20 ends the loop, giving {1, 1}.
    for (int32_t boundary = 0; boundary >= 0 && uint32_t(boundary) < end;
         boundary = KvBreakIteratorNext(walk.Get())) {
        if (uint32_t(boundary) < codeunits.offset)
            ++before;
        else
            ++inside;
    }
    r_sentences = KvIndexRange{before, inside};
    return true;
}
