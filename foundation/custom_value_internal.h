// The cell of a custom value: the header, the typeinfo it was made with
// (retained; the custom kind's destroy hook releases it), then the payload.
#pragma once

#include "foundation/kv_base.h"

struct __KvCustomValue : __KvValue {
    KvTypeInfoRef typeinfo;
};

// Bytes before the payload.
constexpr size_t kKvCustomValueHeaderSize = sizeof(__KvCustomValue);
