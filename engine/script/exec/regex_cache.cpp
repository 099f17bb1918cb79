/*
 * Compiles patterns with PCRE2 and keeps the results in a small table, so that a repeated pattern
 * costs a lookup instead of a compile. KvRegexCompile searches the slots, compiles on a miss and
 * returns a new matcher that shares the entry by reference count. The matcher's exec methods all
 * end in run, which matches into one shared block and copies the offsets into the matcher's own
 * pairs. Failures leave their text in a shared last error, which a later success does not clear.
 */
#include "engine/script/exec/regex_cache.h"

// Has to precede the include, since pcre2.h reads it to choose the code unit width; 16 bits fits
// the string units passed here.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <new>

#include "foundation/kv_auto.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

// One compiled pattern, shared by its cache slot and by each matcher made from it. It is freed
// when the last of them lets go, so eviction cannot pull the code from under a live matcher.
struct KvRegexCacheEntry {
    pcre2_code_16 *code;
    uint32_t groupCount;
    int32_t errorOffset;
    // Retained, which also keeps its address from being reused while the cache compares patterns
    // by pointer.
    KvStringRef pattern;
    bool caseless;
    uint32_t references;
};

namespace {

constexpr uint32_t kSlotCount = 20;

KvRegexCacheEntry *s_slots[kSlotCount];
// Room for the pairs of one match, shared: a matcher copies its pairs out
// before anything else can match.
pcre2_match_data_16 *s_matchData = nullptr;
KvStringRef s_lastError = nullptr;
// Counts calls to the PCRE2 compiler, failed ones included; clearing the cache does not reset it.
uint32_t s_compileCount = 0;

// Error kinds of the last-error text.
enum : uint32_t {
    kKindInternal = 1,
    kKindRepeatCounts = 2,
    kKindPattern = 3,
    kKindRepeat = 4,
    kKindBraces = 5,
    kKindBrackets = 6,
    kKindClass = 8,
    kKindEscape = 9,
    kKindParentheses = 11,
    kKindRange = 12,
    kKindTooBig = 13,
    kKindMemory = 14,
    kKindBackReference = 15,
    kKindArgument = 16,
};

// Indexed by kind minus one, so the order must follow the kind numbers: kKindEscape is 9 and finds
// the ninth text, "bad escape sequence". Texts without a constant hold their place to keep the
// later ones aligned.
const char *const kErrorTexts[] = {
    "internal error",
    "invalid repeat counts in {}",
    "pattern error",
    "? * + invalid",
    "unbalanced {}",
    "unbalanced []",
    "collation error - not relevant",
    "bad class",
    "bad escape sequence",
    "empty expression",
    "unbalanced ()",
    "bad range inside []",
    "expression too big",
    "failed to get memory",
    "bad back reference",
    "bad argument",
    "match failed",
};

// PCRE2's compile errors that have a kind of their own; others are
// "pattern error".
const struct {
    int code;
    uint32_t kind;
} kCompileErrorKinds[] = {
    {PCRE2_ERROR_END_BACKSLASH, kKindEscape},
    {PCRE2_ERROR_END_BACKSLASH_C, kKindEscape},
    {PCRE2_ERROR_UNKNOWN_ESCAPE, kKindEscape},
    {PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER, kKindRepeatCounts},
    {PCRE2_ERROR_QUANTIFIER_TOO_BIG, kKindRepeatCounts},
    {PCRE2_ERROR_MISSING_SQUARE_BRACKET, kKindBrackets},
    {PCRE2_ERROR_CLASS_RANGE_ORDER, kKindRange},
    {PCRE2_ERROR_QUANTIFIER_INVALID, kKindRepeat},
    {PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS, kKindParentheses},
    {PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS, kKindParentheses},
    {PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE, kKindBackReference},
    {PCRE2_ERROR_PATTERN_TOO_LARGE, kKindTooBig},
    {PCRE2_ERROR_HEAP_FAILED, kKindMemory},
    {PCRE2_ERROR_UNKNOWN_POSIX_CLASS, kKindClass},
    {PCRE2_ERROR_POSIX_CLASS_NOT_IN_CLASS, kKindClass},
};

void SetLastError(uint32_t kind) {
    const char *text = kind >= 1 && kind <= sizeof(kErrorTexts) / sizeof(kErrorTexts[0]) ? kErrorTexts[kind - 1]
                                                                                          : "unknown error code";
    KvStringRef string = nullptr;
    // When the new string cannot be made, the previous error text stays in place.
    if (!KvStringCreateWithCString(text, string))
        return;
    KvValueRelease(s_lastError);
    s_lastError = string;
}

uint32_t CompileErrorKind(int code) {
    for (const auto &row : kCompileErrorKinds)
        if (row.code == code)
            return row.kind;
    return kKindPattern;
}

void EntryRelease(KvRegexCacheEntry *entry) {
    if (entry == nullptr || --entry->references != 0)
        return;
    pcre2_code_free_16(entry->code);
    KvValueRelease(entry->pattern);
    delete entry;
}

// Returns an entry holding one reference, which the caller hands to a cache slot, or null with the
// last error set. Failures are not cached, so a bad pattern is compiled again on each use.
KvRegexCacheEntry *EntryCompile(KvStringRef pattern, bool caseless) {
    KvRegexSubject units;
    if (!units.assign(pattern))
        return nullptr;
    // The invalid UTF option lets subjects with lone surrogates be matched instead of refused. It
    // does not cover the pattern, where such a unit still fails the compile.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    s_compileCount++;
    pcre2_code_16 *code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(units.units()), units.count(), options,
                                           &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
        SetLastError(CompileErrorKind(errorCode));
        return nullptr;
    }
    KvRegexCacheEntry *entry = new (std::nothrow) KvRegexCacheEntry();
    if (entry == nullptr) {
        pcre2_code_free_16(code);
        SetLastError(kKindMemory);
        return nullptr;
    }
    // Compiled code handles invalid UTF itself; the interpreter checks the
    // rest of the subject before every match, which makes repeated
    // matching along one text quadratic. Without it the interpreter runs.
    pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
    uint32_t groups = 0;
    // Counts the capturing groups without the whole match: "(a)(b)" gives 2.
    pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    entry->code = code;
    entry->groupCount = groups;
    entry->errorOffset = -1;
    entry->pattern = KvRetain(pattern);
    entry->caseless = caseless;
    entry->references = 1;
    return entry;
}

KvRegexMatcher *NewMatcher(KvRegexCacheEntry *entry) {
    KvRegexMatcher *matcher = new (std::nothrow) KvRegexMatcher(entry);
    if (matcher == nullptr)
        SetLastError(kKindMemory);
    return matcher;
}

} // namespace

KvRegexSubject::~KvRegexSubject() {
    if (m_units != m_inline)
        KvMemoryDeallocate(m_units);
}

bool KvRegexSubject::assign(KvStringRef text) {
    if (m_units != m_inline)
        KvMemoryDeallocate(m_units);
    m_units = m_inline;
    m_count = KvStringGetLength(text);
    // A text of exactly kInlineUnits units already goes to the heap, because the terminating zero
    // needs one more place. Widening to size_t before adding one keeps the size from wrapping.
    if (m_count >= kInlineUnits &&
        !KvMemoryAllocate((size_t(m_count) + 1) * sizeof(KvUnichar), reinterpret_cast<void **>(&m_units))) {
        // Back to the inline buffer, so that the destructor does not free a pointer that was never
        // allocated.
        m_units = m_inline;
        m_count = 0;
        SetLastError(kKindMemory);
        return false;
    }
    KvStringGetChars(text, {0, m_count}, m_units);
    m_units[m_count] = 0;
    return true;
}

KvRegexMatcher::KvRegexMatcher(KvRegexCacheEntry *entry) : m_entry(entry) {
    entry->references++;
    for (auto &pair : m_pairs)
        pair[0] = pair[1] = -1;
}

KvRegexMatcher::~KvRegexMatcher() {
    EntryRelease(m_entry);
}

uint32_t KvRegexMatcher::groupCount() const {
    return m_entry->groupCount;
}

bool KvRegexMatcher::isAnchored() const {
    // Judged from the first character of the pattern text alone; an empty pattern counts as not
    // anchored.
    return KvStringGetLength(m_entry->pattern) > 0 && KvStringGetCharAtIndex(m_entry->pattern, 0) == '^';
}

bool KvRegexMatcher::exec(KvStringRef text, KvIndexRange range) {
    KvRegexSubject subject;
    if (!subject.assign(text))
        return false;
    return execUnits(subject.units(), range);
}

// Matches the range as if it were the whole subject: "^" can match at its start, lookbehind sees
// nothing before it, and the pairs count from range.offset. In "xab" with offset 1 and length 2,
// "a" is reported as 0 to 1. The range must lie inside the units.
bool KvRegexMatcher::execUnits(const KvUnichar *units, KvIndexRange range) {
    return run(units + range.offset, range.length, 0);
}

// Keeps the text before start visible to lookbehind and counts pairs from the beginning of units,
// so "a" in "xab" searched from 1 is reported as 1 to 2.
bool KvRegexMatcher::execFrom(const KvUnichar *units, uint32_t count, uint32_t start) {
    return run(units, count, start);
}

bool KvRegexMatcher::run(const KvUnichar *subject, uint32_t length, uint32_t start) {
    // Cleared first, so a failed match or a group that took no part reads as -1 rather than as a
    // leftover of the previous match.
    for (auto &pair : m_pairs)
        pair[0] = pair[1] = -1;
    if (s_matchData == nullptr) {
        s_matchData = pcre2_match_data_create_16(kKvRegexPairCount, nullptr);
        if (s_matchData == nullptr) {
            SetLastError(kKindMemory);
            return false;
        }
    }
    // An empty subject still needs a valid pointer.
    static const KvUnichar kEmpty[1] = {0};
    pcre2_match_data_16 *data = s_matchData;
    PCRE2_SPTR16 units = reinterpret_cast<PCRE2_SPTR16>(subject != nullptr ? subject : kEmpty);
    int result = pcre2_match_16(m_entry->code, units, length, start, 0, data, nullptr);
    // Compiled code has a small fixed stack; the interpreter grows its own.
    if (result == PCRE2_ERROR_JIT_STACKLIMIT)
        result = pcre2_match_16(m_entry->code, units, length, start, PCRE2_NO_JIT, data, nullptr);
    if (result < 0) {
        // A plain miss returns false without touching the last error, so false alone does not tell
        // a miss from a failure.
        if (result == PCRE2_ERROR_NOMATCH)
            return false;
        if (result == PCRE2_ERROR_NOMEMORY)
            SetLastError(kKindMemory);
        else if (result == PCRE2_ERROR_BADMAGIC || result == PCRE2_ERROR_BADOPTION || result == PCRE2_ERROR_NULL)
            SetLastError(kKindArgument);
        else
            SetLastError(kKindInternal);
        return false;
    }
    // 0: more groups than room, and every pair is filled.
    uint32_t filled = result == 0 ? kKvRegexPairCount : uint32_t(result);
    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer_16(data);
    // The result is one more than the highest group that matched. For "(a)|(b)" on "b" it is 3:
    // pairs 0 and 2 become 0 to 1, and group 1 is unset and keeps -1. On "a" it is 2, and group 2
    // is never visited.
    for (uint32_t i = 0; i < filled; i++) {
        if (vector[2 * i] == PCRE2_UNSET)
            continue;
        m_pairs[i][0] = int32_t(vector[2 * i]);
        m_pairs[i][1] = int32_t(vector[2 * i + 1]);
    }
    return true;
}

KvRegexMatcher *KvRegexCompile(KvStringRef pattern, bool caseless) {
    int32_t empty = -1;
    for (uint32_t i = 0; i < kSlotCount; i++) {
        KvRegexCacheEntry *entry = s_slots[i];
        if (entry == nullptr)
            empty = int32_t(i);
        else if (entry->pattern == pattern && entry->caseless == caseless)
            return NewMatcher(entry);
    }
    KvRegexCacheEntry *entry = EntryCompile(pattern, caseless);
    if (entry == nullptr)
        return nullptr;
    // Compiling comes before eviction, so a bad pattern costs no cached entry. The scan leaves the
    // last empty slot in empty; only a full table gives up a slot, picked by the pattern's
    // address.
    uint32_t victim = empty >= 0 ? uint32_t(empty) : KvHashPointer(pattern) % kSlotCount;
    if (empty < 0) {
        EntryRelease(s_slots[victim]);
        s_slots[victim] = nullptr;
    }
    // The new entry takes slot 0 and the one there moves to the freed slot. From an empty table,
    // the first pattern lands in slot 0; the second moves it to slot 19. Hits do not reorder
    // anything.
    s_slots[victim] = s_slots[0];
    s_slots[0] = entry;
    return NewMatcher(entry);
}

// Drops only the cache's own references, so existing matchers keep working; the next match creates
// the shared block again.
void KvRegexCacheClear(void) {
    for (auto &slot : s_slots) {
        EntryRelease(slot);
        slot = nullptr;
    }
    KvValueRelease(s_lastError);
    s_lastError = nullptr;
    pcre2_match_data_free_16(s_matchData);
    s_matchData = nullptr;
}

// The string is not retained for the caller, and the next recorded error or a cache clear releases
// it.
KvStringRef KvRegexGetLastError(void) {
    return s_lastError != nullptr ? s_lastError : kKvEmptyString;
}

uint32_t KvRegexCacheCompileCount(void) {
    return s_compileCount;
}

KvStringRef KvRegexCacheSlotPattern(uint32_t slot) {
    return slot < kSlotCount && s_slots[slot] != nullptr ? s_slots[slot]->pattern : nullptr;
}
