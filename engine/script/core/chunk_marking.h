// Finding text units inside a text: how lines, items, words, chars and the
// other units are counted and located, how ordinals, negative and
// out-of-range indexes resolve, and how a put pads missing lines and items.
// Every operation narrows a KvTextMark (absolute offsets into its text) and
// works with the context's delimiters and comparison options. Failures set
// the context's status; the caller reports them.
#pragma once

#include <cstdint>

#include "engine/script/core/chunk_node.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Flags of the target markers.
struct KvChunkMarkFlags {
    bool pad;              // add missing lines and items
    bool includeDelimiter; // take the delimiter after the range (delete)
    bool finerUnits;       // a finer unit follows: never take a delimiter
};

// Units first..last (1-based, negative from the end, 0 before the first)
// of one unit inside the mark's range.
bool KvChunkMarkUnitRange(KvExecutionContext &context, int32_t unit, int32_t first, int32_t last,
                          const KvChunkMarkFlags &flags, KvTextMark &x_mark);
// One unit chosen by an ordinal code (first..tenth, last, middle, any).
bool KvChunkMarkUnitOrdinal(KvExecutionContext &context, int32_t unit, int32_t ordinal,
                            const KvChunkMarkFlags &flags, KvTextMark &x_mark);
// The fast path for lines and items with non-negative indexes.
bool KvChunkMarkDelimitedRange(KvExecutionContext &context, int32_t unit, int32_t first, int32_t last,
                               KvTextMark &x_mark);
// One part of a chunk over a value: evaluates its indexes (errors 71 and
// 70) and narrows the mark. Target markers pass their flags; value markers
// pass null and use the fast path where it applies.
bool KvChunkMarkPart(KvExecutionContext &context, const KvChunkObjectPart &part, const KvChunkMarkFlags *flags,
                     KvTextMark &x_mark);

// The core: within [start, end) of the text, skip units and take count
// units; the offsets found and the delimiters that were missing.
bool KvChunkLocateUnits(KvExecutionContext &context, KvStringRef text, uint32_t start, uint32_t end, int32_t unit,
                        uint32_t skip, uint32_t count, bool includeDelimiter, bool finerUnits, uint32_t &r_start,
                        uint32_t &r_finish, uint32_t &r_missing);

// Inserts missing delimiters (lines and items only) at the mark's finish.
bool KvChunkPad(KvExecutionContext &context, int32_t unit, uint32_t missing, KvTextMark &x_mark);

// The number of units in a range of a text / in the whole text.
uint32_t KvChunkCountUnits(KvExecutionContext &context, KvStringRef text, KvIndexRange range, int32_t unit);
uint32_t KvChunkCountUnitsOfText(KvExecutionContext &context, KvStringRef text, int32_t unit);

// The text of a mark's range as a string, its bytes as data (new).
bool KvChunkTextOfRange(const KvTextMark &mark, KvStringRef &r_text);
bool KvChunkBytesOfRange(const KvTextMark &mark, KvDataRef &r_bytes);

// Starts a mark over the whole of a value converted to a string (or to
// data); false with status 0 when it cannot be converted.
bool KvChunkMarkWholeString(KvExecutionContext &context, KvValueRef value, KvTextMark &r_mark);
bool KvChunkMarkWholeData(KvExecutionContext &context, KvValueRef value, KvTextMark &r_mark);
