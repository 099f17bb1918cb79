// The engine's own message digests: SHA-1 and SHA-2 (FIPS 180-4), SHA-3
// (FIPS 202, domain bits 0x06), with MD5 from the foundation; the table the
// scripts name them by, and the script operations over them.
//
// Contexts are plain records on the caller's stack: init, any number of
// appends of any length (zero included), finish. Nothing is allocated and
// nothing is shared, so digests may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/kv_base.h"
#include "foundation/kv_md5.h"

class KvExecutionContext;

struct KvSha1Context {
    uint32_t state[5];
    uint32_t bitCountLow;
    uint32_t bitCountHigh;
    uint8_t buffer[64];
};

// SHA-224 and SHA-256.
struct KvSha256Context {
    uint8_t buffer[64];
    uint64_t byteCount;
    uint32_t state[8];
    uint32_t digestLength;
};

// SHA-384 and SHA-512; the upper half of the 128-bit length is always zero.
struct KvSha512Context {
    uint8_t buffer[128];
    uint64_t byteCount;
    uint64_t state[8];
    uint32_t digestLength;
};

// SHA3-224 ... SHA3-512; bufferCount is negative once the digest is taken.
struct KvSha3Context {
    uint64_t lanes[25];
    uint8_t buffer[144];
    int32_t bufferCount;
    uint32_t rate;
};

void KvSha1Init(KvSha1Context &r_context);
void KvSha1Append(KvSha1Context &x_context, const void *bytes, size_t count);
// 20 bytes; the context must be initialised again before further use.
void KvSha1Finish(KvSha1Context &x_context, uint8_t r_digest[20]);

void KvSha224Init(KvSha256Context &r_context);
void KvSha256Init(KvSha256Context &r_context);
void KvSha256Append(KvSha256Context &x_context, const void *bytes, size_t count);
// digestLength bytes (28 or 32).
void KvSha256Finish(KvSha256Context &x_context, uint8_t *r_digest);

void KvSha384Init(KvSha512Context &r_context);
void KvSha512Init(KvSha512Context &r_context);
void KvSha512Append(KvSha512Context &x_context, const void *bytes, size_t count);
// digestLength bytes (48 or 64).
void KvSha512Finish(KvSha512Context &x_context, uint8_t *r_digest);

void KvSha3Init224(KvSha3Context &r_context);
void KvSha3Init256(KvSha3Context &r_context);
void KvSha3Init384(KvSha3Context &r_context);
void KvSha3Init512(KvSha3Context &r_context);
// Ignored once the digest has been taken.
void KvSha3Append(KvSha3Context &x_context, const void *bytes, size_t count);
// 100 - rate / 2 bytes; final: a second finish writes the same digest again.
void KvSha3Finish(KvSha3Context &x_context, uint8_t *r_digest);
inline uint32_t KvSha3DigestLength(const KvSha3Context &context) {
    return 100 - context.rate / 2;
}

// The one-shot MD5 of the platform layers.
void KvMd5Compute(const void *bytes, size_t count, uint8_t r_digest[16]);

// The digests by name, in table order: "md5", "sha-1", "sha-224",
// "sha-256", "sha-384", "sha-512", "sha3-224", "sha3-256", "sha3-384",
// "sha3-512".
typedef bool (*KvDigestCompute)(KvDataRef data, KvDataRef &r_digest);
struct KvDigestTableRow {
    const char *name;
    KvDigestCompute compute;
};
extern const KvDigestTableRow kKvDigestTable[10];

// The name lower-cased and compared exactly with the table names; false for
// an unknown name (nothing pending) or when the result cannot be made.
bool KvSecurityLookupDigest(KvStringRef name, KvDataRef data, KvDataRef &r_digest);

// The script operations: the digest as binary data, or status error.
void KvSecurityEvalMessageDigest(KvExecutionContext &context, KvDataRef data, KvNameRef algorithm,
                                 KvDataRef &r_digest);
void KvSecurityEvalMd5Digest(KvExecutionContext &context, KvDataRef data, KvDataRef &r_digest);
void KvSecurityEvalSha1Digest(KvExecutionContext &context, KvDataRef data, KvDataRef &r_digest);
