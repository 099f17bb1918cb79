/*
 * Carries out the operators that join, search and test texts, data and arrays. Results go into the
 * last parameter, while a failed allocation is reported through the context's status. The text
 * tests share one idea of a match: the foundation call finds it under the context's comparison
 * option, and it then has to pass a check for character boundaries. The chunk tests run through
 * one function that asks a chunk iterator, except for characters, which are handled as a
 * containment test.
 */
#include "engine/script/exec/string_ops.h"

#include <memory>

#include "engine/core/value_helpers.h"
#include "engine/script/core/chunk_iterator.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_text_iterator.h"
#include "foundation/kv_value.h"

namespace {

// Codes handed on to the chunk iterator, apart from kChunkChars, which is caught before an
// iterator is made.
enum : uint32_t {
    kChunkLines = 61,
    kChunkItems = 64,
    kChunkWords = 65,
    kChunkChars = 68,
};

KvCompareOption Option(KvExecutionContext &context) {
    return KvCompareOption(context.stringOptions);
}

// Makes a new string from left, the separator and right. The separator goes in even when a side is
// empty, as neither side is tested here.
void Joined(KvExecutionContext &context, KvStringRef left, KvUnichar separator, KvStringRef right,
            KvStringRef &r_result) {
    if (!KvStringCreateWithStringsAndSeparator(r_result, separator, left, right))
        context.status = kKvEngineStatusError;
}

// A match counts only when it neither starts nor ends inside a character.
bool OnCharacterBoundaries(KvStringRef string, uint32_t start, uint32_t end) {
    return KvStringIsGraphemeClusterBoundary(string, start) && KvStringIsGraphemeClusterBoundary(string, end);
}

} // namespace

void KvStringsEvalConcatenate(KvExecutionContext &context, KvStringRef left, KvStringRef right,
                              KvStringRef &r_result) {
    if (!KvStringCreateWithStrings(r_result, left, right))
        context.status = kKvEngineStatusError;
}

void KvStringsEvalConcatenateBytes(KvExecutionContext &context, KvDataRef left, KvDataRef right,
                                   KvDataRef &r_result) {
    if (!KvDataCreateWithData(r_result, left, right))
        context.status = kKvEngineStatusError;
}

void KvStringsEvalConcatenateWithSpace(KvExecutionContext &context, KvStringRef left, KvStringRef right,
                                       KvStringRef &r_result) {
    Joined(context, left, ' ', right, r_result);
}

void KvStringsEvalConcatenateWithComma(KvExecutionContext &context, KvStringRef left, KvStringRef right,
                                       KvStringRef &r_result) {
    Joined(context, left, ',', right, r_result);
}

// Searches again from one code unit past each rejected match, so overlapping candidates are tried
// too. If the find reports the bare "e" of an "e" with a combining accent, at 0 to 1, its end
// falls inside a character; the search resumes at 1 and can still accept a plain "e" at 2. An
// empty text never enters the loop and answers false.
void KvStringsEvalContains(KvExecutionContext &context, KvStringRef string, KvStringRef needle, bool &r_result) {
    r_result = false;
    if (KvStringIsEmpty(needle))
        return;
    // A match inside a character does not hide a later whole one.
    uint32_t length = KvStringGetLength(string);
    // Read by the loop's step only after a successful find has filled it, since a failed one
    // returns.
    KvIndexRange found;
    for (uint32_t from = 0; from < length; from = found.offset + 1) {
        if (!KvStringFind(string, KvIndexRange{from, length - from}, needle, Option(context), found))
            return;
        if (OnCharacterBoundaries(string, found.offset, found.offset + found.length)) {
            r_result = true;
            return;
        }
    }
}

// The plain negation, so an empty needle, which is never contained, answers true here.
void KvStringsEvalDoesNotContain(KvExecutionContext &context, KvStringRef string, KvStringRef needle,
                                 bool &r_result) {
    KvStringsEvalContains(context, string, needle, r_result);
    r_result = !r_result;
}

void KvStringsEvalBeginsWith(KvExecutionContext &context, KvStringRef string, KvStringRef prefix, bool &r_result) {
    // Length of the stretch of the string that the prefix matched, in the string's own code units.
    // It is used instead of the prefix's length because the two can differ under a loose
    // comparison.
    uint32_t matched = 0;
    r_result =
        KvStringBeginsWith(string, prefix, Option(context), &matched) && OnCharacterBoundaries(string, 0, matched);
}

void KvStringsEvalEndsWith(KvExecutionContext &context, KvStringRef string, KvStringRef suffix, bool &r_result) {
    uint32_t matched = 0;
    uint32_t length = KvStringGetLength(string);
    // The order matters: length - matched is worked out only after the suffix has matched and set
    // matched.
    r_result = KvStringEndsWith(string, suffix, Option(context), &matched) &&
               OnCharacterBoundaries(string, length - matched, length);
}

// Sets r_result only when the test could be made. Without an iterator it is left as it was and the
// error status tells the caller.
void KvStringsEvalIsAmongTheChunksOf(KvExecutionContext &context, uint32_t chunkCode, KvStringRef needle,
                                     KvStringRef text, bool &r_result) {
    // Here the needle may be longer than one character: "bc" is among the chars of "abcd". Note
    // that the text goes first in the call below.
    if (chunkCode == kChunkChars) {
        // The characters of a text are its substrings for this test.
        KvStringsEvalContains(context, text, needle, r_result);
        return;
    }
    std::unique_ptr<KvTextChunkIterator> chunks(KvChunkIteratorCreate(context, int32_t(chunkCode), text, nullptr));
    if (chunks == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    chunks->SetOption(Option(context));
    r_result = chunks->IsAmong(needle);
}

void KvStringsEvalIsAmongTheLinesOf(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                    bool &r_result) {
    KvStringsEvalIsAmongTheChunksOf(context, kChunkLines, needle, text, r_result);
}

void KvStringsEvalIsAmongTheItemsOf(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                    bool &r_result) {
    KvStringsEvalIsAmongTheChunksOf(context, kChunkItems, needle, text, r_result);
}

void KvStringsEvalIsAmongTheWordsOf(KvExecutionContext &context, KvStringRef needle, KvStringRef text,
                                    bool &r_result) {
    KvStringsEvalIsAmongTheChunksOf(context, kChunkWords, needle, text, r_result);
}

// Needs no context, because bytes have neither a comparison option nor character boundaries.
void KvStringsEvalIsAmongTheBytesOf(KvExecutionContext &, KvDataRef needle, KvDataRef data, bool &r_result) {
    r_result = !KvDataIsEmpty(needle) && KvDataContains(data, needle);
}

// Only the presence of the key matters, so the fetched element is dropped. Whether keys differing
// in case are the same is decided by the context.
void KvArraysEvalIsAmongTheKeysOf(KvExecutionContext &context, KvNameRef key, KvArrayRef array, bool &r_result) {
    KvValueRef element = nullptr;
    r_result = KvArrayFetchValue(array, context.isCaseSensitive(), key, element);
}

// An array without elements answers false, just like a value that is no array. The type test has
// to stand first, as the cast relies on it.
void KvArraysEvalIsAnArray(KvExecutionContext &, KvValueRef value, bool &r_result) {
    r_result = KvValueIsArray(value) && !KvArrayIsEmpty(static_cast<KvArrayRef>(value));
}
