// The MD5 message digest (RFC 1321): the capsule checksum and the script
// digest functions. Incremental (init, update, final) or in one call.
#pragma once

#include "foundation/kv_base.h"

struct KvMd5Context {
    uint32_t state[4];
    uint64_t bitCount;
    uint8_t buffer[64];
};

enum : uint32_t { kKvMd5DigestSize = 16 };

KV_API void KvMd5Init(KvMd5Context &r_context);
// Adds count bytes to the message; any number of calls, any sizes.
KV_API void KvMd5Update(KvMd5Context &x_context, const void *bytes, size_t count);
// Writes the 16-byte digest of everything added; the context must be
// initialised again before further use.
KV_API void KvMd5Final(KvMd5Context &x_context, uint8_t r_digest[16]);
// The digest of everything added so far; the context goes on taking bytes.
KV_API void KvMd5FinishCopy(const KvMd5Context &context, uint8_t r_digest[16]);
// The digest of one block of bytes.
KV_API void KvMd5Digest(const void *bytes, size_t count, uint8_t r_digest[16]);
