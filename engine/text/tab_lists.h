// Tab lists as text, shared by the field's tab rows, paragraph attributes
// and styledText arrays: stops from and to a comma-separated list (widths
// for tabwidths), and tab alignments by name.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// The tabwidths property: each value is a width from the previous stop.
constexpr uint32_t kKvPropertyIdTabWidths = 610;

// Each item an integer; for tabwidths every value, for tabstops a value
// below the previous stop, is added to that stop. A non-integer item fails
// with 204 (the item as hint); an item below 0, or an item or stop above
// 65,535, with 453. The stops are a new[] array the caller deletes.
bool KvParseTabStops(KvExecutionContext &context, uint32_t property, KvStringRef text, uint16_t *&r_stops,
                     uint16_t &r_count);
// The stops, or for tabwidths the first stop and each difference.
bool KvFormatTabStops(uint32_t property, const uint16_t *stops, uint16_t count, KvStringRef &r_text);
// "left", "center" and "right" (any case) as 0, 1, 2; anything else fails.
// The alignments are a new[] array the caller deletes.
bool KvParseTabAlignments(KvStringRef text, int32_t *&r_alignments, uint16_t &r_count);
// Names 0 "left" to 3 "justify", comma-separated; another value fails.
bool KvFormatTabAlignments(const int32_t *alignments, uint16_t count, KvStringRef &r_text);

// The storage of "Interface.FieldTabAlignments" rows: a new[] array of
// alignments, freed by the type.
struct KvTabAlignList {
    int32_t *values;
    uint16_t count;
};
extern const KvPropertyCustomInfo kKvTabAlignListCustomInfo;
