/*
 * Turns a request such as "word 2 to 4" into start and finish offsets within a text or a block of
 * bytes. KvChunkMarkPart evaluates the indexes and passes them to the delimiter fast path, the
 * ordinal resolver or KvChunkMarkUnitRange, which makes negative indexes positive by counting and
 * then lets KvChunkLocateUnits search. The KvTextMark is the shared state: a part searches inside
 * the range the mark already holds, and narrows it. The mark owns its text, so padding and the
 * move to bytes release the old value when they replace it. Counting and locating have to agree on
 * unit borders, or negative indexes would land on the wrong unit.
 */
#include "engine/script/core/chunk_marking.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/random.h"
#include "engine/script/core/chunk_iterator.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_text_iterator.h"
#include "foundation/kv_unicode.h"

namespace {

// Ends a paragraph just as a line feed does. Both are one code unit long, which FindDelimiter and
// the delete case of LocateDelimited rely on.
constexpr KvUnichar kParagraphSeparator = 0x2029;

// Units whose delimiter is taken from the context. Paragraphs are left out because their
// separators are fixed, so they get neither padding nor the fast path.
bool IsDelimitedUnit(int32_t unit) {
    return unit == kKvChunkLine || unit == kKvChunkItem;
}

// Returns the context's own reference without retaining it, so callers must not release it. A unit
// other than item gets the line delimiter.
KvStringRef DelimiterOf(KvExecutionContext &context, int32_t unit) {
    return unit == kKvChunkItem ? context.itemDelimiter : context.lineDelimiter;
}

// Read afresh for each search, so a changed option takes effect at the next one.
KvCompareOption OptionOf(const KvExecutionContext &context) {
    return KvCompareOption(context.stringOptions);
}

// The next delimiter of a unit in [from, end): its offset and length.
bool FindDelimiter(KvExecutionContext &context, KvStringRef text, int32_t unit, uint32_t from, uint32_t end,
                   uint32_t &r_offset, uint32_t &r_length) {
    // Also keeps the unsigned end - from below from wrapping around.
    if (from >= end)
        return false;
    if (unit == kKvChunkParagraph) {
        for (uint32_t i = from; i < end; i++) {
            KvUnichar c = KvStringGetCharAtIndex(text, i);
            if (c == '\n' || c == kParagraphSeparator) {
                r_offset = i;
                r_length = 1;
                return true;
            }
        }
        return false;
    }
    KvStringRef delimiter = DelimiterOf(context, unit);
    // With no delimiter nothing can be found, so the whole range counts as a single unit.
    if (delimiter == nullptr || KvStringIsEmpty(delimiter))
        return false;
    KvIndexRange found;
    if (!KvStringFind(text, KvIndexRange{from, end - from}, delimiter, OptionOf(context), found))
        return false;
    r_offset = found.offset;
    // A length of at least 1 makes callers move forward after a match; their loops continue from
    // offset + length and would otherwise stay in place.
    r_length = std::max<uint32_t>(found.length, 1);
    return true;
}

bool IsSpaceAt(KvStringRef text, uint32_t index) {
    return KvUnicodeIsWhitespace(KvStringGetCodepointAtIndex(text, index));
}

// Stepping by this width keeps a walk from stopping between the two halves of a surrogate pair.
uint32_t UnitWidthAt(KvStringRef text, uint32_t index) {
    return KvStringIsValidSurrogatePair(text, index) ? 2 : 1;
}

uint32_t SkipSpace(KvStringRef text, uint32_t p, uint32_t end) {
    while (p < end && IsSpaceAt(text, p))
        p += UnitWidthAt(text, p);
    // A pair that straddles the end of the range can carry p one past it, hence the clamp.
    return std::min(p, end);
}

// Where the word starting at p ends: a run of non-space characters, or a
// quoted phrase through its closing quote unless a line delimiter comes
// first.
uint32_t SkipWord(KvExecutionContext &context, KvStringRef text, uint32_t p, uint32_t end) {
    // For "a b" c, with the quotes in the text, the closing quote is at 4 and the word ends at 5.
    // If the quote is not closed on its line, the plain rule below applies and the word ends at
    // the first space, at 2.
    if (p < end && KvStringGetCharAtIndex(text, p) == '"') {
        uint32_t lineAt = end, lineLength = 0;
        if (!FindDelimiter(context, text, kKvChunkLine, p + 1, end, lineAt, lineLength))
            lineAt = end;
        for (uint32_t q = p + 1; q < lineAt; q++)
            if (KvStringGetCharAtIndex(text, q) == '"')
                return q + 1;
    }
    while (p < end && !IsSpaceAt(text, p))
        p += UnitWidthAt(text, p);
    return std::min(p, end);
}

// The range's text as a string of its own (the text itself when whole).
bool RangeText(KvStringRef text, uint32_t start, uint32_t end, KvStringRef &r_text) {
    // The caller owns the result in both cases; for the whole text it is one more reference and no
    // copy.
    if (start == 0 && end == KvStringGetLength(text)) {
        r_text = static_cast<KvStringRef>(KvValueRetain(text));
        return true;
    }
    return KvStringCopySubstring(text, KvIndexRange{start, end - start}, r_text);
}

// Takes "a,b,c" with skip 1 and count 1: the first search moves position to 2, the second finds
// the comma at 3, so the range is 2..3. With skip 4 two delimiters are found and the third search
// fails, so r_missing is 4 - 2 = 2, the number of delimiters KvChunkPad must add before a fifth
// item exists.
void LocateDelimited(KvExecutionContext &context, KvStringRef text, int32_t unit, uint32_t s, uint32_t e,
                     uint32_t skip, uint32_t count, bool includeDelimiter, bool finerUnits, uint32_t &r_start,
                     uint32_t &r_finish, uint32_t &r_missing) {
    uint32_t position = s;
    for (uint32_t i = 0; i < skip; i++) {
        uint32_t at = 0, length = 0;
        if (!FindDelimiter(context, text, unit, position, e, at, length)) {
            r_missing = skip - i;
            r_start = r_finish = e;
            return;
        }
        position = at + length;
    }
    r_start = position;
    r_finish = e;
    uint32_t finishLength = 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t at = 0, length = 0;
        // Fewer units than asked for is no error: the range runs to the end and there is no
        // closing delimiter to take.
        if (!FindDelimiter(context, text, unit, position, e, at, length)) {
            r_finish = e;
            finishLength = 0;
            break;
        }
        r_finish = at;
        finishLength = length;
        position = at + length;
    }
    // When a finer unit follows, the range is just the place to search next, and a delimiter in it
    // would be taken for content.
    if (!includeDelimiter || finerUnits)
        return;
    // Deleting item 2 of "a,b,c" takes "b," and leaves "a,c".
    if (r_finish < e) {
        r_finish += finishLength;
    } else if (r_start > s) {
        // The last unit goes with the delimiter before it.
        if (unit == kKvChunkParagraph) {
            r_start -= 1;
        } else {
            uint32_t length = KvStringGetLength(DelimiterOf(context, unit));
            // Deleting item 3 of "a,b,c" moves the start from 4 back to 3 and leaves "a,b". The
            // comparison keeps the start from going below s or wrapping around.
            r_start = r_start - s >= length ? r_start - length : s;
        }
    }
}

void LocateWords(KvExecutionContext &context, KvStringRef text, uint32_t s, uint32_t e, uint32_t skip,
                 uint32_t count, bool includeDelimiter, uint32_t &r_start, uint32_t &r_finish) {
    // Leading space belongs to no word, so the first word starts after it.
    uint32_t p = SkipSpace(text, s, e);
    for (uint32_t i = 0; i < skip && p < e; i++)
        p = SkipSpace(text, SkipWord(context, text, p, e), e);
    r_start = p;
    for (uint32_t i = 0; i < count && p < e; i++) {
        p = SkipWord(context, text, p, e);
        // Space is skipped between wanted words but not after the last one, so that p stays at
        // that word's end.
        if (i + 1 < count)
            p = SkipSpace(text, p, e);
    }
    r_finish = p;
    // Asking for five words of "one two" with two trailing spaces leaves p at 9, beyond the
    // spaces; stepping back gives 7.
    if (!includeDelimiter) {
        while (r_finish > r_start && IsSpaceAt(text, r_finish - 1))
            r_finish--;
        return;
    }
    // A deleted word takes the space after it. If it was the last word, the space before it goes
    // too, so that the remaining text does not end in a gap.
    r_finish = SkipSpace(text, r_finish, e);
    if (r_finish >= e)
        while (r_start > s && IsSpaceAt(text, r_start - 1))
            r_start--;
}

// Lexer offsets into the range's own text.
void LocateTokens(KvStringRef rangeText, uint32_t skip, uint32_t count, uint32_t &r_start, uint32_t &r_finish) {
    KvScriptLexer lexer(rangeText);
    // Taken before the first token is read, so that later positions become offsets by subtraction.
    const KvUnichar *base = lexer.getPosition();
    uint32_t length = KvStringGetLength(rangeText);
    // Text that is no valid script must not report errors to the user. The count has to be lowered
    // again at the end, so an early return must not be added in between.
    g_errorSuppressCount++;
    uint32_t type = 0;
    bool ended = false;
    for (uint32_t i = 0; i < skip && !ended; i++)
        ended = lexer.nextTokenSkippingLineEnds(type) != kKvLexerToken;
    // The result when the first wanted token does not exist: an empty range at the end.
    r_start = r_finish = length;
    if (!ended && count > 0 && lexer.nextTokenSkippingLineEnds(type) == kKvLexerToken) {
        r_start = uint32_t(lexer.getTokenStart() - base);
        r_finish = uint32_t(lexer.getPosition() - base);
        for (uint32_t i = 1; i < count; i++) {
            if (lexer.nextTokenSkippingLineEnds(type) != kKvLexerToken)
                break;
            // Moves only after a token was read, so a range that asks for too many tokens stops at
            // the end of the last real one.
            r_finish = uint32_t(lexer.getPosition() - base);
        }
    }
    g_errorSuppressCount--;
    r_start = std::min(r_start, length);
    r_finish = std::min(std::max(r_finish, r_start), length);
}

uint32_t CountTokens(KvStringRef rangeText) {
    // Steps through the text with the same call as LocateTokens, so a count used for a negative
    // index matches the tokens found there.
    KvScriptLexer lexer(rangeText);
    g_errorSuppressCount++;
    uint32_t type = 0, count = 0;
    while (lexer.nextTokenSkippingLineEnds(type) == kKvLexerToken)
        count++;
    g_errorSuppressCount--;
    return count;
}

// The 1-based range first..last as a 0-based index and a count.
void ResolveExtents(int64_t first, int64_t last, uint32_t &r_skip, uint32_t &r_count) {
    // 2..4 gives skip 1 and count 3. 0..2 starts at index -1 with count 3; the part before the
    // first unit is cut off, leaving skip 0 and count 2. 5..3 gives count 0.
    int64_t index = first - 1;
    int64_t count = std::max<int64_t>(last - first + 1, 0);
    if (index < 0) {
        count = std::max<int64_t>(count + index, 0);
        index = 0;
    }
    // The cap keeps an oversized value from wrapping into a small, valid-looking index.
    r_skip = uint32_t(std::min<int64_t>(index, UINT32_MAX));
    r_count = uint32_t(std::min<int64_t>(count, UINT32_MAX));
}

// Byte units over data: the mark's range is first converted to data.
bool MarkBytes(KvExecutionContext &context, int64_t first, int64_t last, KvTextMark &x_mark) {
    // Just the marked range is converted, so the new data starts at offset 0 and the old offsets
    // no longer apply. A mark that already holds data keeps its text and its offsets.
    if (KvValueGetTypeCode(x_mark.text) != kKvValueTypeCodeData) {
        KvAutoString range;
        if (!KvChunkTextOfRange(x_mark, range.OutRef()))
            return false;
        KvAutoData data;
        if (!context.coerceToData(range, data.OutRef())) {
            context.status = kKvEngineStatusError;
            return false;
        }
        // The old text is released after the conversion has succeeded; on failure the mark still
        // holds it.
        KvValueRelease(x_mark.text);
        x_mark.text = data.Take();
        x_mark.start = 0;
        x_mark.finish = KvDataGetLength(static_cast<KvDataRef>(x_mark.text));
    }
    int64_t n = x_mark.finish - x_mark.start;
    // With 5 bytes, -1 becomes 5 and -2 becomes 4. An index still below 1 after this is cut off by
    // ResolveExtents.
    if (first < 0)
        first = n + first + 1;
    if (last < 0)
        last = n + last + 1;
    uint32_t skip = 0, count = 0;
    ResolveExtents(first, last, skip, count);
    // The sums are made in 64 bits, since skip and count can be as large as UINT32_MAX, and are
    // then clipped to the range.
    uint32_t start = uint32_t(std::min<int64_t>(int64_t(x_mark.start) + skip, x_mark.finish));
    uint32_t finish = uint32_t(std::min<int64_t>(int64_t(start) + count, x_mark.finish));
    x_mark.start = start;
    x_mark.finish = finish;
    return true;
}

int64_t ByteCount(const KvTextMark &mark) {
    return int64_t(mark.finish) - int64_t(mark.start);
}

} // namespace

// Offsets outside the text are clipped first, so the result lies within s..e for each unit. A unit
// that is not there yields an empty range and true; false means that the range could not be copied
// or mapped.
bool KvChunkLocateUnits(KvExecutionContext &context, KvStringRef text, uint32_t start, uint32_t end, int32_t unit,
                        uint32_t skip, uint32_t count, bool includeDelimiter, bool finerUnits, uint32_t &r_start,
                        uint32_t &r_finish, uint32_t &r_missing) {
    uint32_t length = KvStringGetLength(text);
    uint32_t e = std::min(end, length);
    uint32_t s = std::min(start, e);
    r_missing = 0;
    // An empty request sits at the start of the range. Words and characters go on, so that their
    // empty range lies at the skipped position instead.
    if (count == 0 && unit != kKvChunkWord && unit != kKvChunkCharacter) {
        r_start = r_finish = s;
        return true;
    }
    // Nothing can be found in an empty text, so each skipped unit is a missing one: item 3 of ""
    // needs two delimiters.
    if (e == 0) {
        r_start = r_finish = 0;
        r_missing = skip;
        return true;
    }
    switch (unit) {
    case kKvChunkLine:
    case kKvChunkItem:
    case kKvChunkParagraph:
        LocateDelimited(context, text, unit, s, e, skip, count, includeDelimiter, finerUnits, r_start, r_finish,
                        r_missing);
        break;
    case kKvChunkWord:
        LocateWords(context, text, s, e, skip, count, includeDelimiter && !finerUnits, r_start, r_finish);
        break;
    case kKvChunkSentence:
    case kKvChunkTrueword:
    case kKvChunkCharacter:
    case kKvChunkCodepoint:
    case kKvChunkToken: {
        // The mapping functions and the lexer work on a whole string, so the range is cut out
        // first and the offsets they give are relative to s.
        KvAutoString range;
        if (!RangeText(text, s, e, range.OutRef())) {
            context.status = kKvEngineStatusError;
            return false;
        }
        KvIndexRange units{0, 0};
        bool mapped = true;
        KvIndexRange wanted{skip, count};
        if (unit == kKvChunkSentence)
            mapped = KvStringMapSentenceIndices(range, KvLocaleGetDefault(), wanted, units);
        else if (unit == kKvChunkTrueword)
            mapped = KvStringMapTrueWordIndices(range, KvLocaleGetDefault(), wanted, units);
        else if (unit == kKvChunkCharacter)
            mapped = KvStringMapIndices(range, kKvStringIndexUnitGrapheme, wanted, units);
        else if (unit == kKvChunkCodepoint)
            mapped = KvStringMapIndices(range, kKvStringIndexUnitCodepoint, wanted, units);
        if (unit == kKvChunkToken) {
            uint32_t tokenStart = 0, tokenFinish = 0;
            LocateTokens(range, skip, count, tokenStart, tokenFinish);
            units = KvIndexRange{tokenStart, tokenFinish - tokenStart};
        }
        if (!mapped) {
            context.status = kKvEngineStatusError;
            return false;
        }
        r_start = s + units.offset;
        r_finish = r_start + units.length;
        break;
    }
    default:
        // Code units need no search: the offsets are plain sums, made in 64 bits so that a huge
        // skip cannot wrap.
        r_start = uint32_t(std::min<uint64_t>(uint64_t(s) + skip, e));
        r_finish = uint32_t(std::min<uint64_t>(uint64_t(r_start) + count, e));
        break;
    }
    r_start = std::min(r_start, e);
    r_finish = std::min(std::max(r_finish, r_start), e);
    return true;
}

// Returns 0 when the range cannot be copied or the iterator cannot be made, which a caller cannot
// tell from a range without units.
uint32_t KvChunkCountUnits(KvExecutionContext &context, KvStringRef text, KvIndexRange range, int32_t unit) {
    uint32_t length = KvStringGetLength(text);
    if (range.length == 0 || range.offset >= length)
        return 0;
    uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(range.offset) + range.length, length));
    range.length = end - range.offset;
    if (unit == kKvChunkCodeunit)
        return range.length;
    if (unit == kKvChunkToken) {
        KvAutoString part;
        if (!RangeText(text, range.offset, end, part.OutRef()))
            return 0;
        return CountTokens(part);
    }
    if (unit == kKvChunkParagraph) {
        // Both paragraph separators count, which the text iterator does not.
        uint32_t count = 0, position = range.offset, at = 0, delimiterLength = 0;
        while (FindDelimiter(context, text, unit, position, end, at, delimiterLength)) {
            count++;
            position = at + delimiterLength;
        }
        // Text after the last separator is one more paragraph, but a closing separator opens none:
        // "a\nb" has 2 and "a\n" has 1.
        return position < end ? count + 1 : count;
    }
    // Where a unit is one code unit long, the length is the count and no walk is needed.
    if ((unit == kKvChunkCharacter && KvStringIsTrivial(text)) || (unit == kKvChunkCodepoint && KvStringIsBasic(text)))
        return range.length;
    KvTextChunkIterator *iterator = KvChunkIteratorCreate(context, unit, text, &range);
    if (iterator == nullptr)
        return 0;
    uint32_t count = iterator->CountChunks();
    delete iterator;
    return count;
}

uint32_t KvChunkCountUnitsOfText(KvExecutionContext &context, KvStringRef text, int32_t unit) {
    return KvChunkCountUnits(context, text, KvIndexRange{0, KvStringGetLength(text)}, unit);
}

// On failure the mark is unchanged and the status is not set; KvChunkMarkUnitRange does that.
bool KvChunkPad(KvExecutionContext &context, int32_t unit, uint32_t missing, KvTextMark &x_mark) {
    if (missing == 0 || !IsDelimitedUnit(unit))
        return true;
    KvStringRef delimiter = DelimiterOf(context, unit);
    uint32_t delimiterLength = KvStringGetLength(delimiter);
    KvAutoString padded;
    // Works on a copy because other values may share the mark's string.
    if (!KvStringMutableCopy(static_cast<KvStringRef>(x_mark.text), padded.OutRef()))
        return false;
    // Item 3 of "a" has two delimiters missing and its mark is 1..1. The text becomes "a,," and
    // the mark moves to 3..3, where the new item goes.
    for (uint32_t i = 0; i < missing; i++)
        if (!KvStringInsert(padded, x_mark.finish, delimiter))
            return false;
    KvValueRelease(x_mark.text);
    x_mark.text = padded.Take();
    uint32_t added = missing * delimiterLength;
    x_mark.start += added;
    x_mark.finish += added;
    // Adds up over several parts, so it tells how many code units were inserted in total.
    x_mark.padding += int32_t(added);
    return true;
}

bool KvChunkMarkUnitRange(KvExecutionContext &context, int32_t unit, int32_t first, int32_t last,
                          const KvChunkMarkFlags &flags, KvTextMark &x_mark) {
    if (unit == kKvChunkByte)
        return MarkBytes(context, first, last, x_mark);
    KvStringRef text = static_cast<KvStringRef>(x_mark.text);
    int64_t from = first, to = last;
    // Counting walks the range, so it is done just for negative indexes. With 3 units, -1 becomes
    // 3, while -5 becomes -1 and ends as an empty range.
    if (from < 0 || to < 0) {
        uint32_t n = KvChunkCountUnits(context, text, KvIndexRange{x_mark.start, x_mark.finish - x_mark.start}, unit);
        if (from < 0)
            from = int64_t(n) + from + 1;
        if (to < 0)
            to = int64_t(n) + to + 1;
    }
    uint32_t skip = 0, count = 0;
    ResolveExtents(from, to, skip, count);
    uint32_t start = 0, finish = 0, missing = 0;
    if (!KvChunkLocateUnits(context, text, x_mark.start, x_mark.finish, unit, skip, count, flags.includeDelimiter,
                            flags.finerUnits, start, finish, missing))
        return false;
    // Has to come before the padding, which inserts at the mark's finish.
    x_mark.start = start;
    x_mark.finish = finish;
    if (missing != 0 && flags.pad && !KvChunkPad(context, unit, missing, x_mark)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    return true;
}

bool KvChunkMarkUnitOrdinal(KvExecutionContext &context, int32_t unit, int32_t ordinal,
                            const KvChunkMarkFlags &flags, KvTextMark &x_mark) {
    if (ordinal >= kKvChunkFirst && ordinal <= kKvChunkTenth) {
        int32_t index = ordinal - kKvChunkFirst + 1;
        return KvChunkMarkUnitRange(context, unit, index, index, flags, x_mark);
    }
    // Next, previous and other codes cannot pick a unit by position, so they throw; codes outside
    // the known ones are also logged.
    if (ordinal != kKvChunkLast && ordinal != kKvChunkMiddle && ordinal != kKvChunkAny) {
        if (ordinal >= kKvChunkFirst && ordinal != kKvChunkNext && ordinal != kKvChunkPrevious)
            fprintf(stderr, "KvChunk: ERROR bad extents\n");
        context.throwError(kKvChunkErrorOrdinal);
        return false;
    }
    uint32_t n = 0;
    if (unit == kKvChunkByte) {
        // Counting bytes needs the data form first.
        if (!MarkBytes(context, 1, -1, x_mark))
            return false;
        n = uint32_t(ByteCount(x_mark));
    } else {
        n = KvChunkCountUnits(context, static_cast<KvStringRef>(x_mark.text),
                              KvIndexRange{x_mark.start, x_mark.finish - x_mark.start}, unit);
    }
    // Last, middle and any of nothing are an empty range and no error, and no delimiter is added
    // for them.
    if (n == 0) {
        x_mark.finish = x_mark.start;
        return true;
    }
    uint32_t index = n;
    // The middle of 5 units is the third, and of 4 also the third.
    if (ordinal == kKvChunkMiddle)
        index = n / 2 + 1;
    else if (ordinal == kKvChunkAny)
        index = KvRandomInteger(n) + 1;
    return KvChunkMarkUnitRange(context, unit, int32_t(index), int32_t(index), flags, x_mark);
}

bool KvChunkMarkDelimitedRange(KvExecutionContext &context, int32_t unit, int32_t first, int32_t last,
                               KvTextMark &x_mark) {
    // 0..2 reads as 1..2. 0..0 becomes 1..0 and is caught as empty below. Negative indexes must
    // not reach this method, since first - 1 is passed on as unsigned.
    if (first == 0 && last >= first)
        first = 1;
    if (last < first) {
        // An empty range reads as empty wherever it lies.
        x_mark.finish = x_mark.start;
        return true;
    }
    KvIndexRange region;
    if (!KvStringForwardDelimitedRegion(static_cast<KvStringRef>(x_mark.text),
                                        KvIndexRange{x_mark.start, x_mark.finish - x_mark.start},
                                        DelimiterOf(context, unit),
                                        KvIndexRange{uint32_t(first - 1), uint32_t(last - first + 1)},
                                        OptionOf(context), region)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // The region's offsets count from the start of the text, not of the mark's range, so nothing
    // is added.
    x_mark.start = region.offset;
    x_mark.finish = region.offset + region.length;
    return true;
}

// A null flags pointer means that a value is read: nothing is padded, no delimiter is taken, and
// the shortcuts below may be used.
bool KvChunkMarkPart(KvExecutionContext &context, const KvChunkObjectPart &part, const KvChunkMarkFlags *flags,
                     KvTextMark &x_mark) {
    static const KvChunkMarkFlags kValueFlags = {false, false, false};
    const KvChunkMarkFlags &used = flags != nullptr ? *flags : kValueFlags;
    int32_t unit = part.objectType;
    int32_t first = 0, last = 0;
    if (part.entryKind == kKvChunkByExpression || part.entryKind == kKvChunkRange) {
        if (!context.evaluateNodeAsInteger(part.first, kKvChunkErrorStartIndex, first))
            return false;
        last = first;
        if (part.entryKind == kKvChunkRange && !context.evaluateNodeAsInteger(part.second, kKvChunkErrorEndIndex, last))
            return false;
    } else if (flags == nullptr && part.entryKind == kKvChunkLast) {
        // Reading the last unit is the same as index -1, which KvChunkMarkUnitRange resolves with
        // one count.
        first = last = -1;
    } else {
        return KvChunkMarkUnitOrdinal(context, unit, part.entryKind, used, x_mark);
    }
    // Both indexes have to be non-negative, because the fast path does not count units.
    if (flags == nullptr && IsDelimitedUnit(unit) && first >= 0 && last >= 0)
        return KvChunkMarkDelimitedRange(context, unit, first, last, x_mark);
    return KvChunkMarkUnitRange(context, unit, first, last, used, x_mark);
}

bool KvChunkTextOfRange(const KvTextMark &mark, KvStringRef &r_text) {
    if (KvValueGetTypeCode(mark.text) == kKvValueTypeCodeData) {
        KvDataRef data = static_cast<KvDataRef>(mark.text);
        // Each byte becomes one native character, so the mark's byte offsets serve as character
        // offsets.
        return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(KvDataGetBytePtr(data)) +
                                                 mark.start,
                                             mark.finish - mark.start, r_text);
    }
    KvStringRef text = static_cast<KvStringRef>(mark.text);
    if (mark.start == 0 && mark.finish == KvStringGetLength(text)) {
        r_text = static_cast<KvStringRef>(KvValueRetain(text));
        return true;
    }
    return KvStringCopySubstring(text, KvIndexRange{mark.start, mark.finish - mark.start}, r_text);
}

bool KvChunkBytesOfRange(const KvTextMark &mark, KvDataRef &r_bytes) {
    // A text mark has no bytes to give; the caller gets false and no status is set.
    if (KvValueGetTypeCode(mark.text) != kKvValueTypeCodeData)
        return false;
    return KvDataCreateWithBytes(KvDataGetBytePtr(static_cast<KvDataRef>(mark.text)) + mark.start,
                                 mark.finish - mark.start, r_bytes);
}

bool KvChunkMarkWholeString(KvExecutionContext &context, KvValueRef value, KvTextMark &r_mark) {
    KvStringRef text = nullptr;
    if (!context.coerceToString(value, text)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // The mark takes over the converted string and needs a KvTextMarkRelease later. What r_mark
    // held before is overwritten, not released.
    r_mark = KvTextMark{text, 0, KvStringGetLength(text), 0};
    return true;
}

bool KvChunkMarkWholeData(KvExecutionContext &context, KvValueRef value, KvTextMark &r_mark) {
    KvDataRef data = nullptr;
    if (!context.coerceToData(value, data)) {
        context.status = kKvEngineStatusError;
        return false;
    }
    // Starting as data lets MarkBytes use the mark without converting it again.
    r_mark = KvTextMark{data, 0, KvDataGetLength(data), 0};
    return true;
}
