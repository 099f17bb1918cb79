// What one read of a stack file, pickle section or capsule section knows
// about its input: whether native text is translated, and where the input
// ends when the handle cannot say. It belongs to that one read and is passed
// through it, so that a nested load cannot disturb an outer one.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"

struct KvStackFileReadState {
    // Native text comes from the other player's character set.
    bool translateCharset = false;
    // The absolute handle position at which the input ends; negative when the
    // handle's own size holds (a streamed capsule section reports no size, so
    // its reader sets the section's end here).
    int64_t end = -1;

    // The state for a file whose charset byte is the one given.
    static KvStackFileReadState ForFileCharset(uint8_t fileCharset);

    // The bytes left before the end; false when neither the state nor the
    // handle knows the end.
    bool GetRemaining(KvIoHandle *handle, uint64_t &r_remaining) const;
    // False when the input is known to hold fewer than count bytes more.
    bool CanHold(KvIoHandle *handle, uint64_t count) const;
};

// Typed values and extended arrays nest at most this deep, both when read
// and when written, so that whatever is saved can be loaded again.
constexpr uint32_t kKvStackFileMaxNesting = 256;
