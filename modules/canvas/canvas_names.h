// The enumeration name tables: each maps an index to a name, made at the
// library's start. Indices are those of the graphics library.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

enum KvCanvasNameTable : uint32_t {
    kKvCanvasNameTableBlendModes,
    kKvCanvasNameTableEffectKinds,
    kKvCanvasNameTableEffectProperties,
    kKvCanvasNameTableEffectSources,
    kKvCanvasNameTableGradientKinds,
    kKvCanvasNameTableFillRules,
    kKvCanvasNameTableImageResizeQualities,
    kKvCanvasNameTableJoinStyles,
    kKvCanvasNameTableCapStyles,
    kKvCanvasNameTableCount,
};

bool KvCanvasNamesCreate(void);
void KvCanvasNamesRelease(void);
// The table's number of slots (named or not).
uint32_t KvCanvasNameTableGetSize(KvCanvasNameTable table);
// The name of the index (not retained), or null for an unnamed index.
KvNameRef KvCanvasNameTableGetName(KvCanvasNameTable table, uint32_t index);
// The first index whose name equals the string without regard to case.
bool KvCanvasNameTableLookup(KvCanvasNameTable table, KvStringRef string, uint32_t &r_index);
