// Text forms of the list-valued property types: elements joined by one
// delimiter, and text split back into elements.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_types.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_base.h"

// Joining: no elements give the empty string; no delimiter after the last.
bool KvPropertyListJoinStrings(const KvStringRef *elements, uint32_t count, KvUnichar delimiter,
                               KvStringRef &r_text);
// Each as "%d" of its 32-bit pattern.
bool KvPropertyListJoinUnsigned(const uint32_t *elements, uint32_t count, char delimiter, KvStringRef &r_text);
// Each as "%f".
bool KvPropertyListJoinReals(const double *elements, uint32_t count, char delimiter, KvStringRef &r_text);
// Each as "x,y"; the break point is an empty piece.
bool KvPropertyListJoinPoints(const KvPoint *elements, uint32_t count, char delimiter, KvStringRef &r_text);

// Every piece between delimiters, empty ones and an empty last one included;
// the empty text gives none. False only when memory runs out.
bool KvPropertyListSplitStrings(KvStringRef text, KvUnichar delimiter, std::vector<KvAutoString> &r_pieces);
// The number and point splits: the empty text gives none, a final delimiter
// adds none, an empty piece is 0 (the break point for points). False when a
// piece does not read: a whole 32-bit integer, a real, or "x,y".
bool KvPropertyListSplitUnsigned(KvStringRef text, KvUnichar delimiter, std::vector<uint32_t> &r_numbers);
bool KvPropertyListSplitReals(KvStringRef text, KvUnichar delimiter, std::vector<double> &r_numbers);
bool KvPropertyListSplitPoints(KvStringRef text, KvUnichar delimiter, std::vector<KvPoint> &r_points);
