/*
 * Turns arrays into text and back, combines them as sets, filters them, and treats arrays with
 * "row,column" keys as matrices. The entry points rest on the helpers in the unnamed namespace:
 * Entries lists an array's contents, the extent and shape functions interpret index keys, and the
 * Into and Values pairs walk nested arrays. Delimiters, compare options and case sensitivity come
 * from the execution context, which also receives failures, as an error status or as a thrown
 * error. Arrays being built sit in an auto holder and are handed to the caller by Take once
 * complete, so an early return leaves the output untouched.
 */
#include "engine/script/exec/array_ops.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

KvCompareOption Option(KvExecutionContext &context) {
    return KvCompareOption(context.stringOptions);
}

// Returns void so that the void entry points can write "return Fail(context)" as a single step.
void Fail(KvExecutionContext &context) {
    context.status = kKvEngineStatusError;
}

// Both references are borrowed from the array: nothing here retains or releases them, so an Entry
// must not outlive the array's hold on its key and value.
struct Entry {
    KvNameRef key;
    KvValueRef value;
};

// Lists the entries up front, in the array's own iteration order, so that callers can loop over a
// plain vector while they store into or remove from an array.
std::vector<Entry> Entries(KvArrayRef array) {
    std::vector<Entry> entries;
    entries.reserve(KvArrayGetCount(array));
    uintptr_t cursor = 0;
    Entry entry;
    while (KvArrayIterate(array, cursor, entry.key, entry.value))
        entries.push_back(entry);
    return entries;
}

// Exact text order of the keys (so "10" before "2"); each key's text is
// read once, not on every comparison.
std::vector<Entry> EntriesInKeyOrder(KvArrayRef array) {
    struct Keyed {
        KvStringRef text;
        Entry entry;
    };
    std::vector<Keyed> keyed;
    for (const Entry &entry : Entries(array))
        keyed.push_back(Keyed{KvNameGetString(entry.key), entry});
    // The comparison is exact whatever the context's case setting, so the order of combined text
    // does not change with that setting.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return KvStringCompareTo(a.text, b.text, kKvCompareExact) < 0;
    });
    std::vector<Entry> entries;
    entries.reserve(keyed.size());
    for (const Keyed &item : keyed)
        entries.push_back(item.entry);
    return entries;
}

// An element's text; values without one (nested arrays) write nothing.
bool AppendElement(KvExecutionContext &context, KvStringRef x_text, KvValueRef value) {
    KvAutoString text;
    // Failure to convert still returns true, as the caller has already written the delimiter and
    // perhaps the key. The values "a", a nested array and "b" joined by commas give "a,,b". False
    // is kept for a failed append.
    if (!context.coerceToString(value, text.OutRef()))
        return true;
    return KvStringAppend(x_text, text);
}

bool AppendNative(KvStringRef x_text, const char *chars) {
    return KvStringAppendNativeChars(x_text, reinterpret_cast<const KvNativeChar *>(chars),
                                     uint32_t(strlen(chars)));
}

// An immutable copy of a mutable result.
void Finish(KvExecutionContext &context, KvStringRef text, KvStringRef &r_string) {
    // Uses up the caller's reference to text, which is why callers pass text.Take() and not the
    // holder itself.
    if (!KvStringCopyAndRelease(text, r_string))
        Fail(context);
}

// --- index keys ---------------------------------------------------------------

// One component: a number rounded half away from zero, within 32 bits.
bool ParseIndexComponent(KvStringRef key, KvIndexRange range, int32_t &r_value) {
    // Rejects an empty component, such as the middle one of "1,,2".
    if (range.length == 0)
        return false;
    KvAutoNumber number;
    if (!KvNumberParseOffset(key, range.offset, range.length, number.OutRef()))
        return false;
    // 2.5 becomes 3 and -2.5 becomes -3.
    double value = std::round(KvNumberFetchAsReal(number));
    // Checked while still a double, because converting a value outside the range of int32_t is
    // undefined behaviour in C++.
    if (!std::isfinite(value) || value < double(INT32_MIN) || value > double(INT32_MAX))
        return false;
    r_value = int32_t(value);
    return true;
}

// Splits a key such as "3,-4" at its commas into the components 3 and -4. One bad component
// rejects the whole key, and r_components may then hold the parts before it, so callers use it
// only after true.
bool ParseIndexKey(KvNameRef name, std::vector<int32_t> &r_components) {
    r_components.clear();
    KvStringRef key = KvNameGetString(name);
    uint32_t length = KvStringGetLength(key);
    if (length == 0)
        return false;
    uint32_t start = 0;
    for (;;) {
        // The end of the key stands in for a comma when none is found, which makes the last
        // component end there.
        uint32_t comma = length;
        KvStringFirstIndexOfChar(key, ',', start, kKvCompareExact, comma);
        if (comma > length)
            comma = length;
        int32_t component;
        if (!ParseIndexComponent(key, KvIndexRange{start, comma - start}, component))
            return false;
        r_components.push_back(component);
        if (comma >= length)
            return true;
        // For "1," this sets start to 2, the key's length. The next pass then sees an empty
        // component and rejects the key.
        start = comma + 1;
    }
}

// The smallest and largest index seen in one dimension, both inclusive.
struct Extent {
    int32_t minimum;
    int32_t maximum;
};

// Finds the index range of each dimension over all keys: "1,1" and "2,3" give 1 to 2 and 1 to 3.
// It fails for an empty array, for a key that is not an index, and for keys with different numbers
// of components. Gaps are not noticed here; ComputeShape checks for those.
bool ComputeExtents(KvArrayRef array, std::vector<Extent> &r_extents) {
    r_extents.clear();
    std::vector<int32_t> components;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value)) {
        if (!ParseIndexKey(key, components))
            return false;
        // ParseIndexKey yields at least one component on success, so an empty list means this is
        // the first key. That key fixes the number of dimensions for the rest.
        if (r_extents.empty()) {
            for (int32_t component : components)
                r_extents.push_back(Extent{component, component});
            continue;
        }
        if (components.size() != r_extents.size())
            return false;
        for (size_t i = 0; i < components.size(); i += 1) {
            r_extents[i].minimum = std::min(r_extents[i].minimum, components[i]);
            r_extents[i].maximum = std::max(r_extents[i].maximum, components[i]);
        }
    }
    return !r_extents.empty();
}

// Writes the plain form "r,c" with no spaces. Callers pass indexes within the 32-bit range, at
// most 11 characters each, so 23 characters and the terminator fit in the buffer.
bool MakeIndexKey(int64_t row, int64_t column, KvNameRef &r_name) {
    char text[32];
    int length = snprintf(text, sizeof text, "%" PRId64 ",%" PRId64, row, column);
    return KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text), uint32_t(length), r_name);
}

// A dense two-dimensional index array: its bases and shape. The shape is
// checked against the element count (in 64 bits) before anything is
// allocated for it.
struct Shape {
    // The bases are the smallest indexes in use, so a grid may start at 0, 1 or a negative number.
    int32_t rowBase;
    int32_t columnBase;
    // Held in 64 bits because a span between two 32-bit indexes can reach 2 to the power 32.
    int64_t rows;
    int64_t columns;
};

// Accepts arrays whose keys all have two components and whose count fills the rectangle they span.
// Keys "1,1", "1,2", "2,1" and "2,2" give 2 by 2; without "2,1" the count is 3 and the shape is
// refused.
bool ComputeShape(KvArrayRef array, Shape &r_shape) {
    std::vector<Extent> extents;
    if (!ComputeExtents(array, extents) || extents.size() != 2)
        return false;
    r_shape.rowBase = extents[0].minimum;
    r_shape.columnBase = extents[1].minimum;
    // Widened before the subtraction, which could overflow in 32 bits.
    r_shape.rows = int64_t(extents[0].maximum) - extents[0].minimum + 1;
    r_shape.columns = int64_t(extents[1].maximum) - extents[1].minimum + 1;
    // Division first: the product of two 32-bit spans can pass 64 bits.
    int64_t count = KvArrayGetCount(array);
    // With 3 rows, 2 columns and 5 entries, 5 / 2 is 2 and the test stops before multiplying.
    // Columns is at least 1, so the division is defined.
    return r_shape.rows <= count / r_shape.columns && r_shape.rows * r_shape.columns == count;
}

// The value under "r,c", borrowed.
bool FetchCell(KvArrayRef array, int64_t row, int64_t column, KvValueRef &r_value) {
    // The lookup uses the plain key text. A key like "1.4,2" counts as row 1 in the extents but is
    // not found as "1,2", so callers must handle false even after ComputeShape has succeeded.
    KvAutoName key;
    return MakeIndexKey(row, column, key.OutRef()) && KvArrayFetchValue(array, true, key, r_value);
}

// Cells are stored row by row: the cell r rows and c columns from the bases is at r * columns + c.
struct Matrix {
    Shape shape;
    std::vector<double> cells;
};

// Reads a dense grid into doubles. It fails on a bad shape, a cell that cannot be fetched or one
// that does not convert to a number, and leaves it to the caller to raise the error.
bool MatrixFromArray(KvExecutionContext &context, KvArrayRef array, Matrix &r_matrix) {
    if (!ComputeShape(array, r_matrix.shape))
        return false;
    const Shape &shape = r_matrix.shape;
    // ComputeShape has matched this product to the element count, so the allocation cannot be far
    // larger than the array itself.
    r_matrix.cells.resize(size_t(shape.rows * shape.columns));
    for (int64_t r = 0; r < shape.rows; r += 1)
        for (int64_t c = 0; c < shape.columns; c += 1) {
            KvValueRef value;
            if (!FetchCell(array, shape.rowBase + r, shape.columnBase + c, value) ||
                !context.coerceToReal(value, r_matrix.cells[size_t(r * shape.columns + c)]))
                return false;
        }
    return true;
}

// The reverse of MatrixFromArray: adds the bases back to the zero-based positions to form the
// keys.
bool MatrixToArray(const Matrix &matrix, KvArrayRef &r_array) {
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    const Shape &shape = matrix.shape;
    for (int64_t r = 0; r < shape.rows; r += 1)
        for (int64_t c = 0; c < shape.columns; c += 1) {
            KvAutoName key;
            KvAutoNumber number;
            if (!MakeIndexKey(shape.rowBase + r, shape.columnBase + c, key.OutRef()) ||
                !KvNumberCreateWithReal(matrix.cells[size_t(r * shape.columns + c)], number.OutRef()) ||
                !KvArrayStoreValue(array, true, key, number))
                return false;
        }
    r_array = array.Take();
    return true;
}

// --- set operations -----------------------------------------------------------

bool IsArray(KvValueRef value) {
    return KvValueGetTypeCode(value) == kKvValueTypeCodeArray;
}

// A plain cast without a check, so IsArray has to be asked first.
KvArrayRef AsArray(KvValueRef value) {
    return static_cast<KvArrayRef>(value);
}

// Keys match by the context's case setting. Store and the removals in the set operations use the
// same setting, so one operation agrees with itself about which keys are equal.
bool Has(KvExecutionContext &context, KvArrayRef array, KvNameRef key, KvValueRef &r_value) {
    return KvArrayFetchValue(array, context.isCaseSensitive(), key, r_value);
}

bool Store(KvExecutionContext &context, KvArrayRef array, KvNameRef key, KvValueRef value) {
    return KvArrayStoreValue(array, context.isCaseSensitive(), key, value);
}

// Retains the operand, so the caller owns its result in the same way whether it is a new array or
// one of the inputs.
void Keep(KvValueRef value, KvValueRef &r_result) {
    r_result = KvValueRetain(value);
}

// Declared ahead because UnionValues and UnionInto call each other for nested arrays.
bool UnionInto(KvExecutionContext &context, KvArrayRef left, KvArrayRef right, bool recursive,
               KvArrayRef &r_result);

// An operand that is not an array gives way to the other one. If neither is an array, the first
// test returns left.
bool UnionValues(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool recursive,
                 KvValueRef &r_result) {
    if (!IsArray(right)) {
        Keep(left, r_result);
        return true;
    }
    if (!IsArray(left)) {
        Keep(right, r_result);
        return true;
    }
    KvArrayRef merged;
    if (!UnionInto(context, AsArray(left), AsArray(right), recursive, merged))
        return false;
    r_result = merged;
    return true;
}

// Starts from a copy of left and adds what it lacks, so left wins on shared keys: a=1 with a=2,
// b=3 gives a=1, b=3.
bool UnionInto(KvExecutionContext &context, KvArrayRef left, KvArrayRef right, bool recursive,
               KvArrayRef &r_result) {
    KvAutoArray result;
    if (!KvArrayMutableCopy(left, result.OutRef()))
        return false;
    for (const Entry &entry : Entries(right)) {
        KvValueRef mine;
        if (!Has(context, result, entry.key, mine)) {
            if (!Store(context, result, entry.key, entry.value))
                return false;
        } else if (recursive && IsArray(entry.value)) {
            KvAutoValue merged;
            // A nested array on the right merges with one on the left, but replaces a left value
            // that is not an array, since UnionValues then keeps right. The merged value is
            // finished before Store overwrites the entry that mine was read from.
            if (!UnionValues(context, mine, entry.value, true, merged.OutRef()) ||
                !Store(context, result, entry.key, merged))
                return false;
        }
    }
    r_result = result.Take();
    return true;
}

bool IntersectInto(KvExecutionContext &context, KvArrayRef left, KvArrayRef right, bool recursive,
                   KvArrayRef &r_result);

// Here left decides: if it is not an array it is returned as it is. An array on the left against
// something else on the right leaves nothing in common, which is given as the empty string.
bool IntersectValues(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool recursive,
                     KvValueRef &r_result) {
    if (!IsArray(left)) {
        Keep(left, r_result);
        return true;
    }
    if (!IsArray(right)) {
        Keep(kKvEmptyString, r_result);
        return true;
    }
    KvArrayRef kept;
    if (!IntersectInto(context, AsArray(left), AsArray(right), recursive, kept))
        return false;
    r_result = kept;
    return true;
}

// Keeps the entries of left whose keys right also has, with left's values: a=1, b=2 against b=9,
// c=3 gives b=2.
bool IntersectInto(KvExecutionContext &context, KvArrayRef left, KvArrayRef right, bool recursive,
                   KvArrayRef &r_result) {
    KvAutoArray result;
    if (!KvArrayMutableCopy(left, result.OutRef()))
        return false;
    // Walks left and not result, because entries are removed from result on the way.
    for (const Entry &entry : Entries(left)) {
        KvValueRef theirs;
        if (!Has(context, right, entry.key, theirs)) {
            if (!KvArrayRemoveValue(result, context.isCaseSensitive(), entry.key))
                return false;
        } else if (recursive && IsArray(entry.value)) {
            KvAutoValue kept;
            // When both values are arrays the nested intersection replaces the entry, even if it
            // is empty. If right holds a plain value under this key, the entry becomes the empty
            // string.
            if (!IntersectValues(context, entry.value, theirs, true, kept.OutRef()) ||
                !Store(context, result, entry.key, kept))
                return false;
        }
    }
    r_result = result.Take();
    return true;
}

} // namespace

// --- keys and extents ---------------------------------------------------------

void KvArraysEvalKeys(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return Fail(context);
    bool first = true;
    // Keys come in iteration order, not sorted as in KvArraysExecCombineByDelimiters. An empty
    // array gives an empty string.
    for (const Entry &entry : Entries(array)) {
        if ((!first && !KvStringAppendChar(text, '\n')) || !KvStringAppend(text, KvNameGetString(entry.key)))
            return Fail(context);
        first = false;
    }
    Finish(context, text.Take(), r_string);
}

void KvArraysEvalExtents(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string) {
    std::vector<Extent> extents;
    // An empty array or one without consistent index keys is answered with the empty string, not
    // an error.
    if (!ComputeExtents(array, extents)) {
        r_string = KvRetain(kKvEmptyString);
        return;
    }
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return Fail(context);
    for (size_t i = 0; i < extents.size(); i += 1) {
        // One line needs at most a newline, two numbers of 11 characters, a comma and the
        // terminator: 25 bytes. Keys "1,1" and "2,3" give the lines "1,2" and "1,3".
        char line[32];
        snprintf(line, sizeof line, "%s%d,%d", i == 0 ? "" : "\n", extents[i].minimum, extents[i].maximum);
        if (!AppendNative(text, line))
            return Fail(context);
    }
    Finish(context, text.Take(), r_string);
}

// --- combine ------------------------------------------------------------------

void KvArraysExecCombineByDelimiters(KvExecutionContext &context, KvArrayRef array, KvStringRef elementDelimiter,
                                     KvStringRef keyDelimiter, KvStringRef &r_string) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return Fail(context);
    bool first = true;
    // Elements follow the text order of their keys, so numbered lists of ten or more do not come
    // out in numeric order. KvArraysExecCombineByRow shares this.
    for (const Entry &entry : EntriesInKeyOrder(array)) {
        if (!first && !KvStringAppend(text, elementDelimiter))
            return Fail(context);
        first = false;
        // A null key delimiter leaves the keys out. With "," and ":", the entries a=1 and b=2 give
        // "a:1,b:2"; without the key delimiter, "1,2".
        if (keyDelimiter != nullptr &&
            (!KvStringAppend(text, KvNameGetString(entry.key)) || !KvStringAppend(text, keyDelimiter)))
            return Fail(context);
        if (!AppendElement(context, text, entry.value))
            return Fail(context);
    }
    Finish(context, text.Take(), r_string);
}

void KvArraysExecCombineByRow(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string) {
    KvArraysExecCombineByDelimiters(context, array, context.rowDelimiter, nullptr, r_string);
}

// Places the elements side by side as columns, each split into rows at the row delimiter. With
// newline and tab as delimiters, column 1 holding the lines "a" and "b" and column 2 holding "c"
// give the rows "a", tab, "c" and "b", tab. Short columns leave empty cells.
void KvArraysExecCombineByColumn(KvExecutionContext &context, KvArrayRef array, KvStringRef &r_string) {
    struct Column {
        int32_t index;
        KvValueRef value;
    };
    std::vector<Column> columns;
    for (const Entry &entry : Entries(array)) {
        int32_t index;
        // A key that is not a positive index is an error, whereas a gap between indexes, tested
        // below, gives an empty string.
        if (!KvNameToArrayIndex(entry.key, index) || index <= 0)
            return Fail(context);
        columns.push_back(Column{index, entry.value});
    }
    std::sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.index < b.index; });
    // Compares neighbours only, so the run may start above 1: indexes 3 and 4 pass, 1 and 3 do
    // not. A repeated index fails too.
    for (size_t i = 1; i < columns.size(); i += 1)
        if (columns[i].index != columns[i - 1].index + 1) {
            r_string = KvRetain(kKvEmptyString);
            return;
        }

    std::vector<KvAutoString> texts(columns.size());
    std::vector<uint32_t> positions(columns.size(), 0);
    // A value without text, such as a nested array, becomes an empty column and keeps its place in
    // each row.
    for (size_t i = 0; i < columns.size(); i += 1)
        if (!context.coerceToString(columns[i].value, texts[i].OutRef()))
            texts[i].Retain(kKvEmptyString);

    KvAutoString result, row;
    if (!KvStringCreateMutable(0, result.OutRef()))
        return Fail(context);
    uint32_t delimiterLength = KvStringGetLength(context.rowDelimiter);
    // Each pass takes one row from every column. The row is built in its own string because only
    // at the end of the pass is it known whether any column still had text.
    for (bool firstRow = true;; firstRow = false) {
        if (!KvStringCreateMutable(0, row.OutRef()))
            return Fail(context);
        size_t exhausted = 0;
        for (size_t i = 0; i < texts.size(); i += 1) {
            uint32_t length = KvStringGetLength(texts[i]);
            if (i != 0 && !KvStringAppend(row, context.columnDelimiter))
                return Fail(context);
            if (positions[i] >= length) {
                exhausted += 1;
                continue;
            }
            KvIndexRange found;
            uint32_t end = length;
            uint32_t next = length;
            // An empty row delimiter is not searched for, so each column's remaining text is taken
            // as one row.
            if (delimiterLength != 0 && KvStringFind(texts[i], KvIndexRange{positions[i], length - positions[i]},
                                                     context.rowDelimiter, Option(context), found)) {
                end = found.offset;
                next = found.offset + found.length;
            }
            if (!KvStringAppendSubstring(row, texts[i], KvIndexRange{positions[i], end - positions[i]}))
                return Fail(context);
            // A delimiter at the very end moves the position to the text's length, so "a" plus a
            // delimiter counts as one row, not two.
            positions[i] = next;
        }
        // The row just built holds nothing but column delimiters and is dropped. An empty array
        // also ends here, on the first pass, with an empty result.
        if (exhausted == texts.size())
            break;
        if ((!firstRow && !KvStringAppend(result, context.rowDelimiter)) || !KvStringAppend(result, row))
            return Fail(context);
    }
    Finish(context, result.Take(), r_string);
}

void KvArraysExecCombineAsSet(KvExecutionContext &context, KvArrayRef array, KvStringRef delimiter,
                              KvStringRef &r_string) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return Fail(context);
    bool first = true;
    // Just the keys are written, in iteration order; the values play no part.
    for (const Entry &entry : Entries(array)) {
        if ((!first && !KvStringAppend(text, delimiter)) || !KvStringAppend(text, KvNameGetString(entry.key)))
            return Fail(context);
        first = false;
    }
    Finish(context, text.Take(), r_string);
}

// --- split --------------------------------------------------------------------

void KvArraysExecSplitByDelimiters(KvExecutionContext &context, KvStringRef string, KvStringRef elementDelimiter,
                                   KvStringRef keyDelimiter, KvArrayRef &r_array) {
    if (!KvStringSplit(string, elementDelimiter, keyDelimiter, Option(context), r_array))
        Fail(context);
}

// Builds one string per column, with its cells joined by the row delimiter. Columns stay aligned
// because after each row, counted from 0, every column has been given exactly that many row
// delimiters. With tab and newline, the rows "a", tab, "b" and "c" give column 1 the lines "a" and
// "c", and column 2 "b" and an empty line.
void KvArraysExecSplitByColumn(KvExecutionContext &context, KvStringRef string, KvArrayRef &r_array) {
    KvCompareOption option = Option(context);
    KvStringRef rowDelimiter = context.rowDelimiter;
    KvStringRef columnDelimiter = context.columnDelimiter;
    uint32_t length = KvStringGetLength(string);
    std::vector<KvAutoString> columns;

    // Finds the delimiter in [from, end); the range of the text before it.
    auto nextPiece = [&](KvStringRef delimiter, uint32_t from, uint32_t end, uint32_t &r_pieceEnd,
                         uint32_t &r_next) {
        KvIndexRange found;
        // An empty delimiter counts as not found, so the whole range becomes one piece.
        if (KvStringGetLength(delimiter) != 0 &&
            KvStringFind(string, KvIndexRange{from, end - from}, delimiter, option, found)) {
            r_pieceEnd = found.offset;
            r_next = found.offset + found.length;
            return true;
        }
        r_pieceEnd = end;
        r_next = end;
        return false;
    };

    uint32_t rowStart = 0;
    for (uint32_t row = 0; rowStart < length; row += 1) {
        uint32_t rowEnd, afterRow;
        nextPiece(rowDelimiter, rowStart, length, rowEnd, afterRow);
        size_t cell = 0;
        uint32_t cellStart = rowStart;
        // Runs at least once, so an empty row still supplies an empty first cell.
        for (bool more = true; more; cell += 1) {
            uint32_t cellEnd, afterCell;
            // The search ends at rowEnd, so a cell cannot run into the next row.
            more = nextPiece(columnDelimiter, cellStart, rowEnd, cellEnd, afterCell);
            if (cell == columns.size()) {
                // A column first seen in a later row starts with empty cells.
                columns.emplace_back();
                if (!KvStringCreateMutable(0, columns.back().OutRef()))
                    return Fail(context);
                // One delimiter for each earlier row: a column first seen in the third row starts
                // with two, which puts its cell on the third line.
                for (uint32_t earlier = 0; earlier < row; earlier += 1)
                    if (!KvStringAppend(columns.back(), rowDelimiter))
                        return Fail(context);
            } else if (row != 0 && !KvStringAppend(columns[cell], rowDelimiter)) {
                return Fail(context);
            }
            if (!KvStringAppendSubstring(columns[cell], string, KvIndexRange{cellStart, cellEnd - cellStart}))
                return Fail(context);
            cellStart = afterCell;
        }
        // Columns this row did not reach get an empty cell, or their later cells would move up a
        // row.
        for (; cell < columns.size(); cell += 1)
            if (!KvStringAppend(columns[cell], rowDelimiter))
                return Fail(context);
        // Equal positions mean no row delimiter was found, so this was the last row. After a
        // trailing delimiter the loop condition ends the work instead, and no empty row is added.
        if (afterRow == rowEnd)
            break;
        rowStart = afterRow;
    }

    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return Fail(context);
    for (size_t i = 0; i < columns.size(); i += 1) {
        KvAutoString column;
        // The vector counts from 0 and the array keys from 1. An empty input string has made no
        // columns and gives an empty array.
        if (!KvStringCopy(columns[i], column.OutRef()) || !KvArrayStoreValueAtIndex(array, int32_t(i + 1), column))
            return Fail(context);
    }
    r_array = array.Take();
}

// Makes each piece of the string a key with the value true. Repeated pieces fall on the same key,
// so "a,b,a" gives two entries; whether "a" and "A" are one key depends on the context's case
// setting.
void KvArraysExecSplitAsSet(KvExecutionContext &context, KvStringRef string, KvStringRef delimiter,
                            KvArrayRef &r_array) {
    KvAutoArray pieces, set;
    if (!KvStringSplit(string, delimiter, nullptr, Option(context), pieces.OutRef()) ||
        !KvArrayCreateMutable(set.OutRef()))
        return Fail(context);
    uint32_t count = KvArrayGetCount(pieces);
    // Split without a key delimiter, the pieces are fetched by index from 1 up to count.
    for (uint32_t index = 1; index <= count; index += 1) {
        KvValueRef piece;
        KvAutoString text;
        KvAutoName key;
        if (!KvArrayFetchValueAtIndex(pieces, int32_t(index), piece) || !context.coerceToString(piece, text.OutRef()) ||
            !KvNameCreate(text, key.OutRef()) || !Store(context, set, key, kKvTrue))
            return Fail(context);
    }
    r_array = set.Take();
}

// --- set operations -----------------------------------------------------------

void KvArraysExecUnion(KvExecutionContext &context, KvValueRef left, KvValueRef right, KvValueRef &r_result) {
    // Without recursion a shared key keeps left's value whole, even when both values are arrays.
    if (!UnionValues(context, left, right, false, r_result))
        Fail(context);
}

void KvArraysExecUnionRecursively(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                  KvValueRef &r_result) {
    if (!UnionValues(context, left, right, true, r_result))
        Fail(context);
}

void KvArraysExecIntersect(KvExecutionContext &context, KvValueRef left, KvValueRef right, KvValueRef &r_result) {
    if (!IntersectValues(context, left, right, false, r_result))
        Fail(context);
}

void KvArraysExecIntersectRecursively(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                      KvValueRef &r_result) {
    if (!IntersectValues(context, left, right, true, r_result))
        Fail(context);
}

// Removes from left the keys that right has, whatever their values: a, b, c minus b, d leaves a,
// c. If either operand is not an array, left is returned unchanged.
void KvArraysExecDifference(KvExecutionContext &context, KvValueRef left, KvValueRef right, KvValueRef &r_result) {
    if (!IsArray(left) || !IsArray(right)) {
        Keep(left, r_result);
        return;
    }
    KvAutoArray result;
    if (!KvArrayMutableCopy(AsArray(left), result.OutRef()))
        return Fail(context);
    // Keys are passed on whether or not left has them, and a false return from the removal fails
    // the whole operation.
    for (const Entry &entry : Entries(AsArray(right)))
        if (!KvArrayRemoveValue(result, context.isCaseSensitive(), entry.key))
            return Fail(context);
    r_result = result.Take();
}

// Keeps the keys found in just one operand: a, b with b, c gives a, c. An operand that is not an
// array gives way to the other, as in UnionValues.
void KvArraysExecSymmetricDifference(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                     KvValueRef &r_result) {
    if (!IsArray(right)) {
        Keep(left, r_result);
        return;
    }
    if (!IsArray(left)) {
        Keep(right, r_result);
        return;
    }
    KvAutoArray result;
    if (!KvArrayMutableCopy(AsArray(left), result.OutRef()))
        return Fail(context);
    for (const Entry &entry : Entries(AsArray(right))) {
        KvValueRef mine;
        // Asked of left and not of result, which changes during the loop. If right has both "x"
        // and "X" and case is ignored, the second must not be added back after the first removed
        // the match.
        bool ok = Has(context, AsArray(left), entry.key, mine)
                      ? KvArrayRemoveValue(result, context.isCaseSensitive(), entry.key)
                      : Store(context, result, entry.key, entry.value);
        if (!ok)
            return Fail(context);
    }
    r_result = result.Take();
}

// --- filter -------------------------------------------------------------------

void KvArraysFilter(KvExecutionContext &context, KvArrayRef array, bool keys, bool without,
                    const KvArraysEntryTest &test, KvArrayRef &r_result) {
    KvAutoArray result;
    if (!KvArrayMutableCopy(array, result.OutRef()))
        return Fail(context);
    // An entry goes when the test's answer equals without: with false the entries that fail are
    // removed, with true those that pass. The flag keys is handed to the test as it is.
    for (const Entry &entry : Entries(array))
        if (test(context, entry.key, keys) == without &&
            !KvArrayRemoveValue(result, context.isCaseSensitive(), entry.key))
            return Fail(context);
    r_result = result.Take();
}

// --- matrices -----------------------------------------------------------------

void KvArraysEvalMatrixMultiply(KvExecutionContext &context, KvArrayRef left, KvArrayRef right,
                                KvArrayRef &r_result) {
    // Two empty arrays multiply to an empty one. If just one is empty, MatrixFromArray fails on it
    // and the operand error is thrown.
    if (KvArrayIsEmpty(left) && KvArrayIsEmpty(right)) {
        r_result = KvRetain(kKvEmptyArray);
        return;
    }
    Matrix a, b;
    // Besides matching inner sizes, both operands need the same bases, because the product takes
    // its own from a. A 2 by 3 matrix times a 3 by 4 one gives 2 by 4.
    if (!MatrixFromArray(context, left, a) || !MatrixFromArray(context, right, b) ||
        a.shape.columns != b.shape.rows || a.shape.rowBase != b.shape.rowBase ||
        a.shape.columnBase != b.shape.columnBase) {
        context.throwError(kKvArraysErrorMatrixOperands);
        return;
    }
    Matrix product;
    product.shape = Shape{a.shape.rowBase, a.shape.columnBase, a.shape.rows, b.shape.columns};
    // The product can have more cells than either operand: 3 by 1 times 1 by 3 makes nine.
    product.cells.assign(size_t(a.shape.rows * b.shape.columns), 0.0);
    for (int64_t i = 0; i < a.shape.rows; i += 1)
        for (int64_t j = 0; j < b.shape.columns; j += 1) {
            double sum = 0.0;
            // Multiplies row i of a by column j of b: the row 1, 2 and the column 5, 6 give 5 + 12
            // = 17.
            for (int64_t k = 0; k < a.shape.columns; k += 1)
                sum += a.cells[size_t(i * a.shape.columns + k)] * b.cells[size_t(k * b.shape.columns + j)];
            product.cells[size_t(i * b.shape.columns + j)] = sum;
        }
    if (!MatrixToArray(product, r_result))
        Fail(context);
}

// Moves the value under "r,c" to "c,r", so the bases swap along with the sizes. Values are stored
// without conversion, so unlike in multiplication they need not be numbers. An empty array has no
// shape and throws the operand error.
void KvArraysEvalTranspose(KvExecutionContext &context, KvArrayRef array, KvArrayRef &r_result) {
    Shape shape;
    KvAutoArray result;
    if (!ComputeShape(array, shape) || !KvArrayCreateMutable(result.OutRef())) {
        context.throwError(kKvArraysErrorTransposeOperand);
        return;
    }
    // The counters are 64-bit, so the bound one past the largest 32-bit index does not overflow.
    for (int64_t r = shape.rowBase; r < shape.rowBase + shape.rows; r += 1)
        for (int64_t c = shape.columnBase; c < shape.columnBase + shape.columns; c += 1) {
            KvValueRef value;
            KvAutoName key;
            if (!FetchCell(array, r, c, value) || !MakeIndexKey(c, r, key.OutRef()) ||
                !KvArrayStoreValue(result, true, key, value)) {
                context.throwError(kKvArraysErrorTransposeOperand);
                return;
            }
        }
    r_result = result.Take();
}

// Sums the products of values under equal keys, of whatever form: x=2, y=3 with x=4, y=5 gives 8 +
// 15 = 23. An empty left gives 0.
void KvArraysEvalVectorDotProduct(KvExecutionContext &context, KvArrayRef left, KvArrayRef right,
                                  double &r_result) {
    double sum = 0.0;
    for (const Entry &entry : Entries(left)) {
        KvValueRef other;
        double x, y;
        // Each key of left must be in right, and both values must convert to numbers. Keys that
        // only right has are not looked at, so swapping the operands can turn a result into an
        // error.
        if (!Has(context, right, entry.key, other) || !context.coerceToReal(entry.value, x) ||
            !context.coerceToReal(other, y)) {
            context.throwError(kKvArraysErrorDotProductOperands);
            return;
        }
        sum += x * y;
    }
    r_result = sum;
}
