// Script arrays in stack files: the legacy block of flat values (16- or
// 32-bit text lengths) and the extended block on an object stream, which
// holds nested arrays and numbers.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_read_state.h"
#include "foundation/kv_base.h"

// Extended entry tags.
enum : uint8_t {
    kKvArrayEntryEnd = 0,
    kKvArrayEntryEmpty = 1,
    kKvArrayEntryText = 2,
    kKvArrayEntryNumber = 3,
    kKvArrayEntryLegacyNumber = 4,
    kKvArrayEntryArray = 5,
};

// The non-array values; 0 or 2.
KvIoStatus KvArraySaveLegacy(KvArrayRef array, KvIoHandle *handle);
// Stores the block's entries into the mutable array (keys compared with case).
KvIoStatus KvArrayLoadLegacy(KvArrayRef array, KvIoHandle *handle, const KvStackFileReadState &state);

// With nestedOnly only the entries whose values are arrays are written (the
// count still counts all); nested arrays are always written whole.
KvIoStatus KvArraySaveToObjectStream(KvArrayRef array, bool nestedOnly, KvObjectOutputStream &stream);
// Reads one block into the mutable array; entries stored before a failure stay.
KvIoStatus KvArrayLoadFromObjectStream(KvArrayRef array, KvObjectInputStream &stream);

// The bytes KvArraySaveToObjectStream writes; 0 with nestedOnly when no value
// is an array.
uint32_t KvArrayMeasureExtended(KvArrayRef array, bool nestedOnly);
// One extended entry, its tag included.
uint32_t KvArrayEntrySize(KvNameRef key, KvValueRef value);
