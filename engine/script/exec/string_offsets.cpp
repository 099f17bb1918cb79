/*
 * Finds where a needle first occurs and answers a 1-based count of units, starting after the
 * skipped ones. Characters are found by a plain search whose code-unit position is then counted in
 * grapheme clusters, lines and items by a delimiter search, and the other text units by a chunk
 * iterator; bytes are searched directly in the data. Each path sets the result to 0 before it
 * searches, so an early return means not found. The context supplies the comparison option,
 * delimiters and whole-matches flag, and takes an error status when no iterator can be made.
 */
#include "engine/script/exec/string_offsets.h"

#include <memory>

#include "engine/script/core/chunk_iterator.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_text_iterator.h"

namespace {

// Chunk unit codes of the iterated forms.
enum : int32_t {
    kUnitParagraph = 62,
    kUnitSentence = 63,
    kUnitWord = 65,
    kUnitTrueWord = 66,
    kUnitToken = 67,
    kUnitCodepoint = 69,
    kUnitCodeunit = 70,
};

KvCompareOption Option(KvExecutionContext &context) {
    return KvCompareOption(context.stringOptions);
}

bool WholeMatches(KvExecutionContext &context) {
    return (context.flags & kKvContextFlagWholeMatches) != 0;
}

// Lines and items. With whole matches a chunk that merely contains the
// needle is passed over and the search goes on after it.
void DelimitedOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, KvStringRef delimiter,
                     uint32_t skip, uint32_t &r_offset) {
    r_offset = 0;
    if (KvStringIsEmpty(needle))
        return;
    uint32_t length = KvStringGetLength(text);
    KvIndexRange range = {0, length};
    // Number of chunks that lie before the current range. It turns a chunk number found in a later
    // range back into one counted from the start of the text.
    uint32_t passed = 0;
    // Only the first search has chunks to skip. Later ones start beyond them, so this drops to 0
    // below.
    uint32_t skipHere = skip;
    for (;;) {
        uint32_t chunk = 0;
        KvIndexRange match, before, after;
        if (!KvStringDelimitedOffset(text, range, needle, delimiter, skipHere, Option(context), chunk, &match,
                                     &before, &after))
            return;
        uint32_t index = passed + chunk;
        if (!WholeMatches(context)) {
            // The index counts from the start of the text, the answer from the skipped chunks:
            // with skip 2 and the needle in chunk index 3, it is 3 - 2 + 1 = 2.
            r_offset = index - skip + 1;
            return;
        }
        // The chunk runs from the end of the delimiter before it to the start of the one after it.
        // A match is whole only when it fills that stretch exactly.
        uint32_t chunkStart = before.offset + before.length;
        if (match.offset == chunkStart && match.offset + match.length == after.offset) {
            r_offset = index - skip + 1;
            return;
        }
        // No delimiter after the chunk: nothing follows it.
        if (after.length == 0)
            return;
        // Resume behind the delimiter that ends this chunk. After a partial match in chunk index
        // 3, passed is 4, and a whole match in the very next chunk has index 4 + 0.
        passed = index + 1;
        skipHere = 0;
        uint32_t next = after.offset + after.length;
        range = {next, length - next};
    }
}

// Leaves the counting to the iterator, which gets the skip and the whole-matches flag along with
// the needle. An empty needle returns before an iterator is made and so is not an error.
void IteratedOffset(KvExecutionContext &context, int32_t unit, KvStringRef needle, KvStringRef text, uint32_t skip,
                    uint32_t &r_offset) {
    r_offset = 0;
    if (KvStringIsEmpty(needle))
        return;
    std::unique_ptr<KvTextChunkIterator> iterator(KvChunkIteratorCreate(context, unit, text, nullptr));
    if (!iterator) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Must come before the search, as ChunkOffset is given no comparison option of its own.
    iterator->SetOption(Option(context));
    r_offset = iterator->ChunkOffset(needle, skip, nullptr, WholeMatches(context));
}

} // namespace

void KvStringsEvalOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                         uint32_t &r_offset) {
    r_offset = 0;
    if (KvStringIsEmpty(needle))
        return;
    uint32_t length = KvStringGetLength(text);
    uint32_t start = 0;
    // skip counts characters but the search works in code units. The end of the mapped range is
    // where the first character to be searched begins.
    if (skip > 0) {
        KvIndexRange skipped;
        if (!KvStringMapIndices(text, kKvStringIndexUnitGrapheme, {0, skip}, skipped))
            return;
        start = skipped.offset + skipped.length;
    }
    // Also keeps the unsigned length - start below from wrapping.
    if (start >= length)
        return;
    KvIndexRange found;
    if (!KvStringFind(text, {start, length - start}, needle, Option(context), found))
        return;
    // Stays zero when the needle is found right at start, which gives the answer 1. For "abcabc"
    // with needle "c" and skip 3, start is 3 and the match is at 5, so two characters lie between
    // and the answer is 3.
    KvIndexRange between = {0, 0};
    if (found.offset > start && !KvStringUnmapIndices(text, kKvStringIndexUnitGrapheme,
                                                      {start, found.offset - start}, between))
        return;
    r_offset = between.length + 1;
}

void KvStringsEvalLineOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                             uint32_t &r_offset) {
    DelimitedOffset(context, needle, text, context.lineDelimiter, skip, r_offset);
}

void KvStringsEvalItemOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                             uint32_t &r_offset) {
    DelimitedOffset(context, needle, text, context.itemDelimiter, skip, r_offset);
}

void KvStringsEvalParagraphOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                  uint32_t skip, uint32_t &r_offset) {
    IteratedOffset(context, kUnitParagraph, needle, text, skip, r_offset);
}

void KvStringsEvalSentenceOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                 uint32_t skip, uint32_t &r_offset) {
    IteratedOffset(context, kUnitSentence, needle, text, skip, r_offset);
}

void KvStringsEvalWordOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                             uint32_t &r_offset) {
    IteratedOffset(context, kUnitWord, needle, text, skip, r_offset);
}

void KvStringsEvalTrueWordOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                 uint32_t skip, uint32_t &r_offset) {
    IteratedOffset(context, kUnitTrueWord, needle, text, skip, r_offset);
}

void KvStringsEvalTokenOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text, uint32_t skip,
                              uint32_t &r_offset) {
    IteratedOffset(context, kUnitToken, needle, text, skip, r_offset);
}

void KvStringsEvalCodepointOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                  uint32_t skip, uint32_t &r_offset) {
    IteratedOffset(context, kUnitCodepoint, needle, text, skip, r_offset);
}

void KvStringsEvalCodeunitOffset(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                 uint32_t skip, uint32_t &r_offset) {
    IteratedOffset(context, kUnitCodeunit, needle, text, skip, r_offset);
}

// The context goes unused: neither the comparison option nor the whole-matches flag has a say in a
// search for bytes.
void KvStringsEvalByteOffset(KvExecutionContext &, KvDataRef needle, KvDataRef data, uint32_t skip,
                             uint32_t &r_offset) {
    r_offset = 0;
    uint32_t length = KvDataGetLength(data);
    // A skip at or past the end is turned away here, before length - skip could wrap.
    if (KvDataIsEmpty(needle) || skip >= length)
        return;
    uint32_t index = 0;
    if (KvDataFirstIndexOf(data, needle, {skip, length - skip}, index))
        r_offset = index + 1;
}
