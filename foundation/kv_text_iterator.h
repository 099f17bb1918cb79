// Chunk addressing of text, data and lists: resolving a chunk range or index
// (1-based, negative from the end, 0 before the first) into a 0-based start
// and a count, and iterators that walk the chunks of one kind through a
// string or a part of it.
#pragma once

#include "foundation/kv_base.h"

typedef uint32_t KvTextChunkType;
enum : uint32_t {
    kKvTextChunkTypeLine = 0,
    kKvTextChunkTypeParagraph = 1,
    kKvTextChunkTypeSentence = 2,
    kKvTextChunkTypeItem = 3,
    kKvTextChunkTypeTrueWord = 4,
    kKvTextChunkTypeWord = 5,
    kKvTextChunkTypeToken = 6, // made by the script layer, not here
    kKvTextChunkTypeCharacter = 7,
    kKvTextChunkTypeCodepoint = 8,
    kKvTextChunkTypeCodeunit = 9,
};

// Range forms: chunks first..last; index forms: one chunk. With strict,
// out-of-range positions fail (allow before / after admit the places just
// before the first and just after the last chunk); the outs are then
// unchanged. The optional range limits the number of chunks to
// min(length, total - start), with start clamped to the total.
KV_API bool KvChunkGetByteRangeExtents(KvDataRef data, const KvIndexRange *range, int32_t first, int32_t last,
                                       bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                       uint32_t &r_count);
KV_API bool KvChunkGetByteIndexExtents(KvDataRef data, const KvIndexRange *range, int32_t index, bool strict,
                                       bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count);
KV_API bool KvChunkGetCodeunitRangeExtents(KvStringRef string, const KvIndexRange *range, int32_t first,
                                           int32_t last, bool strict, bool allow_before, bool allow_after,
                                           uint32_t &r_start, uint32_t &r_count);
KV_API bool KvChunkGetCodeunitIndexExtents(KvStringRef string, const KvIndexRange *range, int32_t index,
                                           bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                           uint32_t &r_count);
// Characters are grapheme clusters; results are in characters.
KV_API bool KvChunkGetCharRangeExtents(KvStringRef string, const KvIndexRange *range, int32_t first, int32_t last,
                                       bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                       uint32_t &r_count);
KV_API bool KvChunkGetCharIndexExtents(KvStringRef string, const KvIndexRange *range, int32_t index, bool strict,
                                       bool allow_before, bool allow_after, uint32_t &r_start, uint32_t &r_count);
KV_API bool KvChunkGetElementRangeExtents(KvProperListRef list, const KvIndexRange *range, int32_t first,
                                          int32_t last, bool strict, bool allow_before, bool allow_after,
                                          uint32_t &r_start, uint32_t &r_count);
KV_API bool KvChunkGetElementIndexExtents(KvProperListRef list, const KvIndexRange *range, int32_t index,
                                          bool strict, bool allow_before, bool allow_after, uint32_t &r_start,
                                          uint32_t &r_count);

// Walks the chunks of one kind. It starts before its first chunk; the first
// Next makes the first chunk current. Chunks never extend past the iterated
// range. ChunkOffset, CountChunks and IsAmong walk on from the current
// position, so on a new iterator they cover every chunk.
class KV_EXPORT KvTextChunkIterator {
public:
    virtual ~KvTextChunkIterator();
    // Advances to the following chunk; false when there is none.
    virtual bool Next() = 0;
    // Skips skip chunks, then numbers the following chunks from 1 and gives
    // the number of the first that equals (whole) or contains the needle; 0
    // when none does within the limit (when given).
    virtual uint32_t ChunkOffset(KvStringRef needle, uint32_t skip, const uint32_t *limit, bool whole);
    // The number of chunks.
    virtual uint32_t CountChunks();
    // True when some chunk equals the needle under the option.
    virtual bool IsAmong(KvStringRef needle);

    KvIndexRange GetChunk() const { return m_chunk; }
    bool IsLastChunk() const { return m_last; }
    KvTextChunkType GetType() const { return m_type; }
    KvStringRef GetText() const { return m_text; }
    void SetOption(KvCompareOption option) { m_option = option; }
    KvCompareOption GetOption() const { return m_option; }

    KvTextChunkIterator(const KvTextChunkIterator &) = delete;
    KvTextChunkIterator &operator=(const KvTextChunkIterator &) = delete;

protected:
    KvTextChunkIterator(KvStringRef text, const KvIndexRange *range, KvTextChunkType type);

    // Where the chunk after the current one would start.
    uint32_t ChunkEnd() const { return m_chunk.offset + m_chunk.length; }

    KvStringRef m_text;     // retained
    KvIndexRange m_chunk;   // the current chunk, {range start, 0} at first
    bool m_last;            // the current chunk is the last one
    uint32_t m_range_start; // the first unit iterated
    uint32_t m_end;         // one past the last unit iterated
    KvCompareOption m_option;
    KvTextChunkType m_type;
};

// A new iterator (the caller deletes it), or null when memory runs out.
// range may be null; a range length of 0xFFFFFFFF runs to the end of the
// text. Token chunks and types above 9 are not made here (null).
KV_API KvTextChunkIterator *KvTextChunkIteratorCreate(KvStringRef text, const KvIndexRange *range,
                                                      KvTextChunkType type, KvStringRef line_delimiter,
                                                      KvStringRef item_delimiter, KvCompareOption option);
// Code units for characters of a trivial text and code points of a basic one.
KV_API KvTextChunkType KvTextChunkIteratorEffectiveType(KvStringRef text, KvTextChunkType type);
// 9 for 0 (code units), 8 for 1 (code points), 7 otherwise (characters).
KV_API KvTextChunkType KvTextChunkTypeForUnit(uint32_t unit);
