// Typed values: one tag byte (KvStackFileValueTag) and its payload, for null,
// booleans, numbers, names, strings, data, arrays and proper lists.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_read_state.h"
#include "foundation/kv_base.h"

typedef uint8_t KvStackFileValueTag;
enum : KvStackFileValueTag {
    kKvStackFileValueTagNull = 0,
    kKvStackFileValueTagFalse = 1,
    kKvStackFileValueTagTrue = 2,
    kKvStackFileValueTagInteger = 3,
    kKvStackFileValueTagReal = 4,
    kKvStackFileValueTagEmptyName = 5,
    kKvStackFileValueTagName = 6,
    kKvStackFileValueTagEmptyString = 7,
    kKvStackFileValueTagString = 8,
    kKvStackFileValueTagEmptyData = 9,
    kKvStackFileValueTagData = 10,
    kKvStackFileValueTagEmptyArray = 11,
    kKvStackFileValueTagSequence = 12,
    kKvStackFileValueTagArray = 13,
    kKvStackFileValueTagEmptyProperList = 14,
    kKvStackFileValueTagProperList = 15,
};

// A new value (the caller owns one reference); on failure nothing is
// returned and no partly built value survives.
KvIoStatus KvIoReadValue(KvValueRef &r_value, KvIoHandle *handle, const KvStackFileReadState &state);
// Kinds without a tag (sets, records, handlers ...) and nesting deeper than
// the limit give 2 before anything is written for that value.
KvIoStatus KvIoWriteValue(KvValueRef value, KvIoHandle *handle);
