// A non-owned run of native 8-bit characters; parsers advance it in place.
#pragma once

#include "foundation/kv_base.h"

struct KvCharSpan {
    const KvNativeChar *chars;
    uint32_t length;

    bool IsEmpty() const { return length == 0; }
    KvNativeChar Front() const { return chars[0]; }
    void Advance(uint32_t count = 1) {
        chars += count;
        length -= count;
    }
};
