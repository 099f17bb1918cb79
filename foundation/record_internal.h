// The layout of record cells.
#pragma once

#include "foundation/kv_base.h"

struct __KvRecord {
    __KvValue header;
    KvTypeInfoRef typeinfo; // as given (a named typeinfo stays named)
    KvValueRef *values;     // one retained value per field, in field order
};

enum : uint32_t { kKvRecordFlagMutable = 1u << 0 };
