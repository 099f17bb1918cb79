// Resolving chunk ranges and indices (1-based, negative from the end, 0
// before the first chunk) into a 0-based start and a count.
#include "foundation/kv_text_iterator.h"

#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_index.h"

namespace {

// Turns script-style chunk positions into a start and a count for bytes, code units, characters
// and list elements. Each exported function pairs its container with a counting lambda and passes
// it to ResolveRange or ResolveIndex, which hold the rules common to the four kinds. The lambda
// runs through LazyCount, at most once per call, since counting characters means mapping the
// string. Results are relative to the optional range, whose offset is not added back. This ceiling
// keeps totals within a signed 32-bit count.
constexpr int64_t kLargestCount = 0x7FFFFFFF;

// The number of chunks, asked for only when a rule needs it.
template <typename CountFn>
class LazyCount {
public:
    // Keeps the range pointer rather than a copy, so the range must outlive this object.
    LazyCount(CountFn count, const KvIndexRange *range) : m_count(count), m_range(range) {}

    int64_t Get() {
        if (m_value < 0) {
            uint64_t total = m_count();
            // Only the part of the range that overlaps the container counts: with 10 chunks,
            // offset 7 and length 8, there is room for 3, so the total is 3.
            if (m_range != nullptr) {
                uint64_t start = m_range->offset < total ? m_range->offset : total;
                uint64_t room = total - start;
                total = m_range->length < room ? m_range->length : room;
            }
            m_value = total > uint64_t(kLargestCount) ? kLargestCount : int64_t(total);
        }
        return m_value;
    }

private:
    CountFn m_count;
    const KvIndexRange *m_range;
    // Negative means not yet counted; a real total is zero or more, so an empty container is not
    // counted twice.
    int64_t m_value = -1;
};

template <typename CountFn>
bool ResolveRange(CountFn count_fn, const KvIndexRange *range, int32_t first, int32_t last, bool strict,
                  bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    LazyCount<CountFn> chunks(count_fn, range);
    // The start becomes 0-based and the end exclusive. With 5 chunks, 2 to -1 gives first0 = 1 and
    // last1 = 5, hence a count of 4. Working in 64 bits keeps the sums from overflowing.
    int64_t first0 = first >= 0 ? int64_t(first) - 1 : chunks.Get() + first;
    int64_t last1 = last >= 0 ? int64_t(last) : chunks.Get() + last + 1;
    int64_t count = first0 < 0 ? last1 : last1 - first0;
    if (strict) {
        // Strict checking needs the total even for positive bounds. With 5 chunks, 3 to 6 gives 2
        // + 4 = 6, one past the end, which passes only with allow_after; 3 to 7 gives 7 and fails.
        int64_t total = chunks.Get();
        if (first0 < -1 || (first0 == -1 && !allow_before) || count == 0 || first0 + count > total + 1 ||
            (first0 + count == total + 1 && !allow_after))
            return false;
    }
    // Without strict, a start before the first chunk becomes 0, but nothing is cut down to the
    // total: 9 to 9 of 5 chunks still gives start 8 and count 1.
    r_start = uint32_t(first0 > 0 ? first0 : 0);
    r_count = uint32_t(count > 0 ? count : 0);
    return true;
}

template <typename CountFn>
bool ResolveIndex(CountFn count_fn, const KvIndexRange *range, int32_t index, bool strict, bool allow_before,
                  bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    LazyCount<CountFn> chunks(count_fn, range);
    int64_t position = index > 0 ? int64_t(index) - 1 : chunks.Get() + index;
    if (strict) {
        // With 5 chunks, -6 gives position -1, which passes only with allow_before, while -7 gives
        // -2 and fails in strict mode.
        int64_t total = chunks.Get();
        if (position < -1 || (position == -1 && !allow_before) || position > total ||
            (position == total && !allow_after))
            return false;
    }
    r_start = uint32_t(position > 0 ? position : 0);
    // A position before the first chunk selects nothing: the start is 0 and the count 0.
    r_count = position >= 0 ? 1 : 0;
    return true;
}

// The lambda holds the reference without retaining it, which suffices because it is used only
// within the caller's call. The other counters do the same.
auto ByteCount(KvDataRef data) {
    return [data]() -> uint64_t { return KvDataGetLength(data); };
}

auto CodeunitCount(KvStringRef string) {
    return [string]() -> uint64_t { return KvStringGetLength(string); };
}

// Maps the string's whole code unit range onto graphemes and takes the length of the result, so
// the cost depends on the text, unlike the plain length lookups.
auto CharCount(KvStringRef string) {
    return [string]() -> uint64_t {
        KvIndexRange graphemes{0, 0};
        KvStringUnmapGraphemeIndices(string, KvIndexRange{0, KvStringGetLength(string)}, graphemes);
        return graphemes.length;
    };
}

auto ElementCount(KvProperListRef list) {
    return [list]() -> uint64_t { return KvProperListGetLength(list); };
}

} // namespace

bool KvChunkGetByteRangeExtents(KvDataRef data, const KvIndexRange *range, int32_t first, int32_t last, bool strict,
                                bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    return ResolveRange(ByteCount(data), range, first, last, strict, allow_before, allow_after, r_start, r_count);
}

bool KvChunkGetByteIndexExtents(KvDataRef data, const KvIndexRange *range, int32_t index, bool strict,
                                bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    return ResolveIndex(ByteCount(data), range, index, strict, allow_before, allow_after, r_start, r_count);
}

bool KvChunkGetCodeunitRangeExtents(KvStringRef string, const KvIndexRange *range, int32_t first, int32_t last,
                                    bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                    uint32_t &r_count) {
    return ResolveRange(CodeunitCount(string), range, first, last, strict, allow_before, allow_after, r_start,
                        r_count);
}

bool KvChunkGetCodeunitIndexExtents(KvStringRef string, const KvIndexRange *range, int32_t index, bool strict,
                                    bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    return ResolveIndex(CodeunitCount(string), range, index, strict, allow_before, allow_after, r_start, r_count);
}

// Positions and any range here are in graphemes, not code units, so the results need mapping
// before they can index the string.
bool KvChunkGetCharRangeExtents(KvStringRef string, const KvIndexRange *range, int32_t first, int32_t last,
                                bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                uint32_t &r_count) {
    return ResolveRange(CharCount(string), range, first, last, strict, allow_before, allow_after, r_start, r_count);
}

bool KvChunkGetCharIndexExtents(KvStringRef string, const KvIndexRange *range, int32_t index, bool strict,
                                bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    return ResolveIndex(CharCount(string), range, index, strict, allow_before, allow_after, r_start, r_count);
}

bool KvChunkGetElementRangeExtents(KvProperListRef list, const KvIndexRange *range, int32_t first, int32_t last,
                                   bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                   uint32_t &r_count) {
    return ResolveRange(ElementCount(list), range, first, last, strict, allow_before, allow_after, r_start,
                        r_count);
}

bool KvChunkGetElementIndexExtents(KvProperListRef list, const KvIndexRange *range, int32_t index, bool strict,
                                   bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count) {
    return ResolveIndex(ElementCount(list), range, index, strict, allow_before, allow_after, r_start, r_count);
}
