// The chunk rows of a field's table that answer for a range's text rather
// than its style: the range's text in its forms (plain, labelled, wrapped,
// UTF-16, RTF, HTML), where it starts (character and line index), the
// encoding it needs, its flagged runs and its laid-out geometry. A range is
// the code units [start, finish) of a card's text, as for the character
// attributes (field_attributes.h). None of these reads answers "mixed".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/model/property_table.h"

class KvField;

// The flagged runs of a range as {first, last} pairs of 1-based character
// positions, the last inclusive: the storage of the rows that list them.
struct KvFieldRanges {
    std::vector<int32_t> *pairs;
};

// Text forms; the writes of "rtftext" and "htmltext" replace the range with
// what the reader built, marked as a text import while they run.
void KvFieldGetTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetUnicodeTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetUnicodeTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetPlainTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetUnicodePlainTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFormattedTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetUnicodeFormattedTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target,
                                           void *storage);
void KvFieldGetRtfTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetRtfTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
template <bool kEffective>
void KvFieldGetHtmlTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// While another import into the field runs the write changes nothing and
// says so in the result.
void KvFieldSetHtmlTextOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Positions and encoding.
void KvFieldGetCharIndexOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetLineIndexOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetEncodingOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Flagged runs (field_flagged_ranges.cpp), counted from the range's first
// character; the whole-field rows pass the whole text. A write clears the
// flag over the range and flags each pair's characters inside it.
void KvFieldGetFlaggedRangesOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetFlaggedRangesOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFlaggedRanges(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldSetFlaggedRanges(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Geometry of the laid-out range in card coordinates (field_geometry.cpp):
// 0, and a rectangle of zeros, unless the field is open showing the card.
void KvFieldGetFormattedTopOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFormattedLeftOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFormattedWidthOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFormattedHeightOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvFieldGetFormattedRectOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// The laid-out box of [start, end) of the card's text: left and top in card
// coordinates; false (all 0) when the field does not show that text.
struct KvFieldRangeBox {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};
bool KvFieldGetRangeBox(KvField *field, uint32_t cardId, int32_t start, int32_t end, KvFieldRangeBox &r_box);
