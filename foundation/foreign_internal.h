// The layout of foreign value cells.
#pragma once

#include <cstddef>

#include "foundation/kv_base.h"

struct __KvForeignValue {
    __KvValue header;
    KvTypeInfoRef typeinfo; // as given at creation (a named typeinfo stays named)
    alignas(max_align_t) unsigned char contents[];
};
