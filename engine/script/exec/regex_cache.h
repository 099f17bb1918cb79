// Regular expressions over PCRE2 (16-bit code units, UTF-16 mode) and the
// process-wide cache of the 20 most recently compiled patterns.
//
// A pattern is found again only by the same string value and case flag, so
// a literal in a loop compiles once while the same text built twice
// compiles twice. Entries are reference-counted: a matcher keeps its entry
// alive after the cache has evicted or cleared it. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvRegexCacheEntry;

// Capture pairs a match fills: pair 0 the whole match, 1-49 the groups.
constexpr uint32_t kKvRegexPairCount = 50;

class KvRegexMatcher {
public:
    explicit KvRegexMatcher(KvRegexCacheEntry *entry);
    ~KvRegexMatcher();
    KvRegexMatcher(const KvRegexMatcher &) = delete;
    KvRegexMatcher &operator=(const KvRegexMatcher &) = delete;

    // Matches the range of the text as a subject of its own: "^" matches at
    // the range start and pairs are relative to it. The text is copied to
    // UTF-16 for this call; callers matching often use the forms below.
    bool exec(KvStringRef text, KvIndexRange range);
    // The same over UTF-16 units the caller already holds.
    bool execUnits(const KvUnichar *units, KvIndexRange range);
    // Matches the whole subject from a start offset, so lookbehind, \b and
    // (?m)^ see the text before it; pairs are offsets into the subject.
    bool execFrom(const KvUnichar *units, uint32_t count, uint32_t start);

    // {start, end} code units; (-1, -1) for a group that took no part.
    int32_t pairStart(uint32_t pair) const { return m_pairs[pair][0]; }
    int32_t pairEnd(uint32_t pair) const { return m_pairs[pair][1]; }
    uint32_t groupCount() const;
    // The pattern's first unit is "^".
    bool isAnchored() const;

private:
    bool run(const KvUnichar *subject, uint32_t length, uint32_t start);

    KvRegexCacheEntry *m_entry;
    int32_t m_pairs[kKvRegexPairCount][2];
};

// A new matcher on the cached or newly compiled pattern; null when it does
// not compile (the last error text says why) or memory runs out. The caller
// deletes the matcher.
KvRegexMatcher *KvRegexCompile(KvStringRef pattern, bool caseless);
// Empties all slots; matchers made before keep working. Called at engine
// open and close.
void KvRegexCacheClear(void);
// The text of the last compile or match error other than "no match"; empty
// when none. Borrowed.
KvStringRef KvRegexGetLastError(void);

// Test hooks: compiles since start, and the pattern value in a slot (null
// when empty), borrowed.
uint32_t KvRegexCacheCompileCount(void);
KvStringRef KvRegexCacheSlotPattern(uint32_t slot);

// One UTF-16 copy of a text for a whole operation (matching piece after
// piece never copies again).
class KvRegexSubject {
public:
    KvRegexSubject() = default;
    ~KvRegexSubject();
    KvRegexSubject(const KvRegexSubject &) = delete;
    KvRegexSubject &operator=(const KvRegexSubject &) = delete;

    // False when memory runs out (the last error text says so).
    bool assign(KvStringRef text);
    const KvUnichar *units() const { return m_units; }
    uint32_t count() const { return m_count; }

private:
    // Short texts (a line, a word) need no allocation.
    static constexpr uint32_t kInlineUnits = 128;
    KvUnichar m_inline[kInlineUnits];
    KvUnichar *m_units = m_inline;
    uint32_t m_count = 0;
};
