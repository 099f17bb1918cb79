/*
 * Evaluates the script operators that join strings and bytes, compare strings, and test membership
 * in texts, byte data and arrays. Answers come back through r_result, while a failed allocation or
 * an unsupported chunk unit is reported in the context, so a caller has to check the context
 * before it relies on the result. String comparisons take their options from the context at the
 * time of the call. The line, item and word tests all lead to one general chunk test, which turns
 * a numeric code into a chunk type and lets an iterator search the text.
 */
#include "engine/script/string_ops.h"

#include <memory>

#include "engine/core/value_helpers.h"
#include "engine/script/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_text_iterator.h"
#include "foundation/kv_value.h"

namespace {

// The numeric codes by which callers name a chunk unit. ChunkType translates them, so a new code
// needs a case there as well.
enum : uint32_t {
    kChunkLines = 61,
    kChunkParagraphs = 62,
    kChunkSentences = 63,
    kChunkItems = 64,
    kChunkWords = 65,
    kChunkTrueWords = 66,
    kChunkTokens = 67,
    kChunkChars = 68,
    kChunkCodepoints = 69,
    kChunkCodeunits = 70,
};

// Raised until token chunks exist.
constexpr uint16_t kErrorChunkUnitUnavailable = 952;

// Read anew for each comparison, so a change to the context's string options takes effect with the
// next operator.
KvCompareOption Option(KvExecutionContext &context) {
    return KvCompareOption(context.stringOptions);
}

// Common part of the space and comma joins: "a" and "b" with ',' give "a,b". A failure shows only
// in context.status.
void Joined(KvExecutionContext &context, KvStringRef left, KvUnichar separator, KvStringRef right,
            KvStringRef &r_result) {
    if (!KvStringCreateWithStringsAndSeparator(r_result, separator, left, right))
        context.status = kKvEngineStatusError;
}

// Returns false and leaves r_type unset for a code it does not know. Code 67, tokens, has no case,
// so it ends in the caller's error 952.
bool ChunkType(uint32_t chunkCode, KvTextChunkType &r_type) {
    switch (chunkCode) {
    case kChunkLines: r_type = kKvTextChunkTypeLine; return true;
    case kChunkParagraphs: r_type = kKvTextChunkTypeParagraph; return true;
    case kChunkSentences: r_type = kKvTextChunkTypeSentence; return true;
    case kChunkItems: r_type = kKvTextChunkTypeItem; return true;
    case kChunkWords: r_type = kKvTextChunkTypeWord; return true;
    case kChunkTrueWords: r_type = kKvTextChunkTypeTrueWord; return true;
    case kChunkChars: r_type = kKvTextChunkTypeCharacter; return true;
    case kChunkCodepoints: r_type = kKvTextChunkTypeCodepoint; return true;
    case kChunkCodeunits: r_type = kKvTextChunkTypeCodeunit; return true;
    default: return false;
    }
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

// An empty needle is contained in nothing, not even in an empty string. The check comes first, so
// the search never sees an empty needle.
void KvStringsEvalContains(KvExecutionContext &context, KvStringRef string, KvStringRef needle, bool &r_result) {
    r_result = !KvStringIsEmpty(needle) && KvStringContains(string, needle, Option(context));
}

// The exact negation of the contains test, so an empty needle gives true here.
void KvStringsEvalDoesNotContain(KvExecutionContext &context, KvStringRef string, KvStringRef needle,
                                 bool &r_result) {
    KvStringsEvalContains(context, string, needle, r_result);
    r_result = !r_result;
}

// Unlike the contains test, this has no check for an empty prefix; the answer for one is whatever
// KvStringBeginsWith gives. The suffix test below works the same way.
void KvStringsEvalBeginsWith(KvExecutionContext &context, KvStringRef string, KvStringRef prefix, bool &r_result) {
    r_result = KvStringBeginsWith(string, prefix, Option(context), nullptr);
}

void KvStringsEvalEndsWith(KvExecutionContext &context, KvStringRef string, KvStringRef suffix, bool &r_result) {
    r_result = KvStringEndsWith(string, suffix, Option(context), nullptr);
}

// On an error r_result is left as the caller set it; only the paths without an error write it.
void KvStringsEvalIsAmongTheChunksOf(KvExecutionContext &context, uint32_t chunkCode, KvStringRef needle,
                                     KvStringRef text, bool &r_result) {
    // Has to come before the type lookup, which would accept this code and compare single
    // characters. Here "bc" is among the characters of "abcd".
    if (chunkCode == kChunkChars) {
        // The characters of a text are its substrings for this test.
        KvStringsEvalContains(context, text, needle, r_result);
        return;
    }
    KvTextChunkType type;
    if (!ChunkType(chunkCode, type)) {
        context.throwError(kErrorChunkUnitUnavailable);
        return;
    }
    // The iterator splits the text by the line and item delimiters the context holds now. The
    // unique_ptr frees it on each way out.
    std::unique_ptr<KvTextChunkIterator> chunks(KvTextChunkIteratorCreate(
        text, nullptr, type, context.lineDelimiter, context.itemDelimiter, Option(context)));
    if (chunks == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The needle is matched against whole chunks: with a comma as item delimiter, "b" is among the
    // items of "a,b", but not of "a,bc".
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

// Bytes are compared as they are, so the string options play no part and the context is unused. An
// empty needle gives false, as it does for strings.
void KvStringsEvalIsAmongTheBytesOf(KvExecutionContext &, KvDataRef needle, KvDataRef data, bool &r_result) {
    r_result = !KvDataIsEmpty(needle) && KvDataContains(data, needle);
}

// Only the success of the lookup counts. The element is ignored, so a key that holds an empty
// value is still among the keys.
void KvArraysEvalIsAmongTheKeysOf(KvExecutionContext &context, KvNameRef key, KvArrayRef array, bool &r_result) {
    KvValueRef element = nullptr;
    r_result = KvArrayFetchValue(array, context.isCaseSensitive(), key, element);
}

// An empty array answers false. The type test must stay first, because the cast is valid only for
// an array.
void KvArraysEvalIsAnArray(KvExecutionContext &, KvValueRef value, bool &r_result) {
    r_result = KvValueIsArray(value) && !KvArrayIsEmpty(static_cast<KvArrayRef>(value));
}
