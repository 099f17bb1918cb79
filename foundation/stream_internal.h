// Helpers for readers of outside data through streams (value reads, pickles):
// counts taken from the input are checked against what the stream can still
// give before memory is set aside for them.
#pragma once

#include "foundation/kv_base.h"

// False when the stream tells that fewer than count bytes remain; true when
// they may remain (also when the stream cannot tell).
bool KvStreamMayHold(KvStreamRef stream, uint64_t count);

// Reads count bytes into a new block of the foundation allocator. Without a
// count of the remaining bytes the block grows with what arrives, so a false
// count costs no more memory than the stream holds. False on a short stream
// (no error) or when memory runs out (out-of-memory error pending).
bool KvStreamReadNewBlock(KvStreamRef stream, uint64_t count, void *&r_block);

// The unread bytes of a memory input stream, for readers that decode in
// place instead of copying out byte by byte; null (and 0) for any other
// stream.
const uint8_t *KvStreamPeekMemory(KvStreamRef stream, size_t &r_remaining);
// Moves a memory input stream past count of the bytes KvStreamPeekMemory
// answered.
void KvStreamAdvanceMemory(KvStreamRef stream, size_t count);

// Where a memory input stream reads, for readers that decode many small
// items in place and move the position themselves.
struct KvStreamMemoryCursor {
    const uint8_t *bytes;
    uint64_t length;
    uint64_t *position; // null for any other stream
};
KvStreamMemoryCursor KvStreamGetMemoryCursor(KvStreamRef stream);
