// Hash primitives from which every value hash is built (32-bit results).
#pragma once

#include "foundation/kv_base.h"

KV_API uint32_t KvHashBool(bool value);
// Absolute value times the multiplicative constant.
KV_API uint32_t KvHashInteger(int32_t value);
KV_API uint32_t KvHashUInteger(uint32_t value);
KV_API uint32_t KvHashInt64(int64_t value);
KV_API uint32_t KvHashUInt64(uint64_t value);
KV_API uint32_t KvHashSize(int64_t value);
KV_API uint32_t KvHashUSize(uint64_t value);
KV_API uint32_t KvHashPointer(const void *pointer);
// Integral doubles hash as KvHashInteger of the same integer; NaN and the
// infinities hash to fixed values.
KV_API uint32_t KvHashDouble(double value);
// ELF hash, seed 0.
KV_API uint32_t KvHashBytes(const void *bytes, size_t count);
// ELF hash continued from a seed.
KV_API uint32_t KvHashBytesStream(uint32_t seed, const void *bytes, size_t count);
// FNV-1a over the characters taken as UTF-16 units.
KV_API uint32_t KvHashNativeChars(const KvNativeChar *chars, size_t count);
// FNV-1a over the bytes of each UTF-16 unit, low byte first.
KV_API uint32_t KvHashChars(const KvUnichar *chars, size_t count);

KV_EXPORT uint32_t KvHashBytes(KvSpan<uint8_t> bytes);
KV_EXPORT uint32_t KvHashBytesStream(uint32_t seed, KvSpan<uint8_t> bytes);
KV_EXPORT uint32_t KvHashNativeChars(KvSpan<KvNativeChar> chars);
KV_EXPORT uint32_t KvHashChars(KvSpan<KvUnichar> chars);
