/*
 * Turns arrays of strings, numbers and points into delimited text and back. Numbers and points
 * share one join loop and one split loop, each given a small function for a single element, and
 * the number split builds on the string split. The splits append to the caller's vector without
 * clearing it, and after a failure the elements read so far stay in it.
 */
#include "engine/objects/model/property_list_text.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/core/geometry.h"
#include "engine/core/number_text.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"

namespace {

// The delimiter goes in by position and not by content, so an element that formats to nothing
// still leaves its empty piece.
template <typename T, typename Format>
bool JoinNative(const T *elements, uint32_t count, char delimiter, Format format, KvStringRef &r_text) {
    std::string text;
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0)
            text += delimiter;
        format(elements[i], text);
    }
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_text);
}

void AppendFormatted(std::string &x_text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatted(std::string &x_text, const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text needs, which may exceed the buffer; then the 511
    // characters that fit are appended. The largest double takes fewer than 320 characters as
    // "%f", so the formats used here fit.
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length > 0)
        x_text.append(buffer, size_t(length) < sizeof buffer ? size_t(length) : sizeof buffer - 1);
}

// The split of number-like pieces: a final delimiter adds no element.
template <typename T, typename Read>
bool SplitNumbers(KvStringRef text, KvUnichar delimiter, T empty_value, Read read, std::vector<T> &r_elements) {
    std::vector<KvAutoString> pieces;
    if (!KvPropertyListSplitStrings(text, delimiter, pieces))
        return false;
    // "1,2," splits into three pieces and gives 1 and 2, while a lone "," still gives one empty
    // element.
    if (!pieces.empty() && KvStringIsEmpty(pieces.back()) && !KvStringIsEmpty(text))
        pieces.pop_back();
    for (KvAutoString &piece : pieces) {
        T element = empty_value;
        // An empty piece never reaches read and keeps empty_value. For "1,x,3" the split fails at
        // x with 1 already appended.
        if (!KvStringIsEmpty(piece) && !read(piece.Get(), element))
            return false;
        r_elements.push_back(element);
    }
    return true;
}

} // namespace

bool KvPropertyListJoinStrings(const KvStringRef *elements, uint32_t count, KvUnichar delimiter,
                               KvStringRef &r_text) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0 && !KvStringAppendChar(text, delimiter))
            return false;
        if (!KvStringAppend(text, elements[i]))
            return false;
    }
    // Take hands the mutable string over to be consumed, and r_text is not written before this
    // step.
    return KvStringCopyAndRelease(text.Take(), r_text);
}

bool KvPropertyListJoinUnsigned(const uint32_t *elements, uint32_t count, char delimiter, KvStringRef &r_text) {
    // 4294967295 is written as -1, which KvPropertyListSplitUnsigned turns back into 4294967295.
    return JoinNative(
        elements, count, delimiter,
        [](uint32_t element, std::string &x_text) { AppendFormatted(x_text, "%d", int32_t(element)); }, r_text);
}

bool KvPropertyListJoinReals(const double *elements, uint32_t count, char delimiter, KvStringRef &r_text) {
    return JoinNative(
        elements, count, delimiter, [](double element, std::string &x_text) { AppendFormatted(x_text, "%f", element); },
        r_text);
}

bool KvPropertyListJoinPoints(const KvPoint *elements, uint32_t count, char delimiter, KvStringRef &r_text) {
    return JoinNative(
        elements, count, delimiter,
        [](const KvPoint &point, std::string &x_text) {
            // The points 1,2 and 3,4 with a break between them, joined by newlines, have an empty
            // line in the middle. A break at the very end becomes a final delimiter, which the
            // split drops.
            if (!(point.x == kKvBreakPointCoordinate && point.y == kKvBreakPointCoordinate))
                AppendFormatted(x_text, "%d,%d", point.x, point.y);
        },
        r_text);
}

bool KvPropertyListSplitStrings(KvStringRef text, KvUnichar delimiter, std::vector<KvAutoString> &r_pieces) {
    uint32_t length = KvStringGetLength(text);
    if (length == 0)
        return true;
    uint32_t start = 0;
    for (;;) {
        uint32_t end;
        // When no delimiter is left, end becomes the length, which also marks the last piece. In
        // "a," the second search starts at 2, the length, so the last piece is empty.
        if (!KvStringFirstIndexOfChar(text, delimiter, start, kKvCompareExact, end))
            end = length;
        KvAutoString piece;
        if (!KvStringCopySubstring(text, KvIndexRange{start, end - start}, piece.OutRef()))
            return false;
        r_pieces.push_back(std::move(piece));
        if (end == length)
            return true;
        start = end + 1;
    }
}

bool KvPropertyListSplitUnsigned(KvStringRef text, KvUnichar delimiter, std::vector<uint32_t> &r_numbers) {
    return SplitNumbers<uint32_t>(
        text, delimiter, 0,
        [](KvStringRef piece, uint32_t &r_number) {
            int32_t number;
            if (!KvStringToInt32(piece, number))
                return false;
            r_number = uint32_t(number);
            return true;
        },
        r_numbers);
}

bool KvPropertyListSplitReals(KvStringRef text, KvUnichar delimiter, std::vector<double> &r_numbers) {
    return SplitNumbers<double>(text, delimiter, 0.0, KvStringToReal, r_numbers);
}

bool KvPropertyListSplitPoints(KvStringRef text, KvUnichar delimiter, std::vector<KvPoint> &r_points) {
    // The break point is the empty value, so an empty line inside the text reads back as a break.
    return SplitNumbers<KvPoint>(
        text, delimiter, KvPoint{kKvBreakPointCoordinate, kKvBreakPointCoordinate},
        [](KvStringRef piece, KvPoint &r_point) { return KvStringToInt16Pair(piece, r_point.x, r_point.y); },
        r_points);
}
