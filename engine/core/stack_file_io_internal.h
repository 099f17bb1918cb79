// Helpers shared by the stack-file readers.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_read_state.h"

// Exactly count bytes: 3 when the handle's data ends first, 2 on any other
// shortfall.
KvIoStatus KvStackFileReadExact(void *buffer, uint32_t count, KvIoHandle *handle);

// A new buffer of count bytes read from the handle, with a zero byte after
// them. A count beyond the input's known end fails before anything is
// allocated; with no known end the buffer grows only as data arrives.
KvIoStatus KvStackFileReadBlock(KvIoHandle *handle, uint64_t count, const KvStackFileReadState &state,
                                char *&r_bytes);
