/*
 * Generates, parses and formats UUIDs for scripts, either random or derived from a namespace and a
 * name through MD5 or SHA-1. A derived one starts with parsing the namespace text, then its bytes
 * and the name are hashed, the version and variant bits are stamped over the result, and the
 * fields are formatted as text. The script entry points turn failures into a thrown script error
 * or an error status.
 */
#include "engine/script/exec/uuids.h"

#include <cstdio>
#include <cstring>

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/message_digests.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"

namespace {

// Writes the wider fields high byte first whatever the machine's own order, so timeLow 0x01020304
// becomes 01 02 03 04. FromBytes must stay the exact inverse, or a parsed namespace would be
// hashed from bytes other than those in its text.
void ToBytes(const KvUuid &uuid, uint8_t r_bytes[16]) {
    r_bytes[0] = uint8_t(uuid.timeLow >> 24);
    r_bytes[1] = uint8_t(uuid.timeLow >> 16);
    r_bytes[2] = uint8_t(uuid.timeLow >> 8);
    r_bytes[3] = uint8_t(uuid.timeLow);
    r_bytes[4] = uint8_t(uuid.timeMid >> 8);
    r_bytes[5] = uint8_t(uuid.timeMid);
    r_bytes[6] = uint8_t(uuid.timeHiAndVersion >> 8);
    r_bytes[7] = uint8_t(uuid.timeHiAndVersion);
    r_bytes[8] = uuid.clockSeqHiAndReserved;
    r_bytes[9] = uuid.clockSeqLow;
    std::memcpy(r_bytes + 10, uuid.node, 6);
}

void FromBytes(const uint8_t bytes[16], KvUuid &r_uuid) {
    r_uuid.timeLow = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    r_uuid.timeMid = uint16_t(bytes[4] << 8 | bytes[5]);
    r_uuid.timeHiAndVersion = uint16_t(bytes[6] << 8 | bytes[7]);
    r_uuid.clockSeqHiAndReserved = bytes[8];
    r_uuid.clockSeqLow = bytes[9];
    std::memcpy(r_uuid.node, bytes + 10, 6);
}

// Replaces the top four bits of timeHiAndVersion with the version and the top two bits of the
// clock byte with the variant, binary 10. With version 4, 0xABCD becomes 0x4BCD, and a clock byte
// of 0xFF becomes 0xBF. It must run after the fields are filled, since filling them would
// overwrite these bits.
void SetVersion(KvUuid &x_uuid, uint16_t version) {
    x_uuid.timeHiAndVersion = uint16_t((x_uuid.timeHiAndVersion & 0x0FFF) | version << 12);
    x_uuid.clockSeqHiAndReserved = uint8_t((x_uuid.clockSeqHiAndReserved & 0x3F) | 0x80);
}

// The namespace's bytes then the name's native bytes, through the digest.
template <typename Digest>
bool Named(const KvUuid &space, KvStringRef name, uint16_t version, Digest digest, KvUuid &r_uuid) {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(name, chars, count))
        return false;
    uint8_t spaceBytes[16];
    ToBytes(space, spaceBytes);
    // Room for the longer digest: SHA-1 fills all 20 bytes, MD5 the first 16. FromBytes reads 16,
    // so the tail of a SHA-1 hash is dropped.
    uint8_t hash[20];
    digest(spaceBytes, reinterpret_cast<const uint8_t *>(chars), count, hash);
    KvMemoryDeallocate(chars);
    FromBytes(hash, r_uuid);
    SetVersion(r_uuid, version);
    return true;
}

// Accepts both letter cases and returns -1 for anything else, so callers can test the sign.
int HexDigit(KvUnichar c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

typedef bool (*NamedGenerator)(const KvUuid &, KvStringRef, KvUuid &);

void EvalNamed(KvExecutionContext &context, KvStringRef space, KvStringRef name, NamedGenerator generate,
               KvStringRef &r_uuid) {
    KvUuid parsed, uuid;
    // A malformed namespace gets its own script error before the name is touched; a failure in
    // generating or formatting only sets the status.
    if (!KvUuidParse(space, parsed)) {
        context.throwError(kKvScriptErrorUuidNamespaceText);
        return;
    }
    if (!generate(parsed, name, uuid) || !KvUuidFormat(uuid, r_uuid))
        context.status = kKvEngineStatusError;
}

} // namespace

bool KvUuidGenerateRandom(KvUuid &r_uuid) {
    KvDataRef random = nullptr;
    if (!KvSRandomData(16, random))
        return false;
    // Takes over the reference, so the data is released on every return below.
    KvAutoValue held(random);
    if (KvDataGetLength(random) != 16)
        return false;
    // Copied straight into the struct without FromBytes, as random bits have no byte order to
    // preserve.
    std::memcpy(&r_uuid, KvDataGetBytePtr(random), 16);
    SetVersion(r_uuid, 4);
    return true;
}

bool KvUuidGenerateMd5(const KvUuid &space, KvStringRef name, KvUuid &r_uuid) {
    return Named(space, name, 3,
                 [](const uint8_t *spaceBytes, const uint8_t *bytes, uint32_t count, uint8_t r_hash[20]) {
                     KvMd5Context md5;
                     KvMd5Init(md5);
                     KvMd5Update(md5, spaceBytes, 16);
                     KvMd5Update(md5, bytes, count);
                     KvMd5Final(md5, r_hash);
                 },
                 r_uuid);
}

// Differs from the MD5 generator only in the digest and the version number; both hash the
// namespace before the name, and swapping the two would give different UUIDs.
bool KvUuidGenerateSha1(const KvUuid &space, KvStringRef name, KvUuid &r_uuid) {
    return Named(space, name, 5,
                 [](const uint8_t *spaceBytes, const uint8_t *bytes, uint32_t count, uint8_t r_hash[20]) {
                     KvSha1Context sha1;
                     KvSha1Init(sha1);
                     KvSha1Append(sha1, spaceBytes, 16);
                     KvSha1Append(sha1, bytes, count);
                     KvSha1Finish(sha1, r_hash);
                 },
                 r_uuid);
}

// Accepts only the 36-character hyphenated form, without braces or spaces, and writes r_uuid only
// once the whole text has proved valid.
bool KvUuidParse(KvStringRef text, KvUuid &r_uuid) {
    if (KvStringGetLength(text) != 36)
        return false;
    uint8_t bytes[16];
    uint32_t byte = 0;
    for (uint32_t at = 0; at < 36;) {
        // The groups hold 8, 4, 4, 4 and 12 digits, so pairs never straddle a hyphen and at + 1
        // never passes index 35. The 32 digits fill the 16 bytes exactly; the pair "7f" gives 7 <<
        // 4 | 15 = 0x7F.
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (KvStringGetCharAtIndex(text, at) != '-')
                return false;
            ++at;
            continue;
        }
        int high = HexDigit(KvStringGetCharAtIndex(text, at));
        int low = HexDigit(KvStringGetCharAtIndex(text, at + 1));
        if (high < 0 || low < 0)
            return false;
        bytes[byte++] = uint8_t(high << 4 | low);
        at += 2;
    }
    FromBytes(bytes, r_uuid);
    return true;
}

bool KvUuidFormat(const KvUuid &uuid, KvStringRef &r_text) {
    // Holds 32 digits, 4 hyphens and the terminator that snprintf writes; only the first 36
    // characters go into the string. Zero padding in the format keeps that length fixed for small
    // field values.
    char text[37];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(uuid.timeLow), uuid.timeMid, uuid.timeHiAndVersion,
                  uuid.clockSeqHiAndReserved, uuid.clockSeqLow, uuid.node[0], uuid.node[1], uuid.node[2],
                  uuid.node[3], uuid.node[4], uuid.node[5]);
    return KvStringCreateWithNativeChars(text, 36, r_text);
}

// Failing to get random bytes throws a script error, while a formatting failure only sets the
// status.
void KvEngineEvalRandomUuid(KvExecutionContext &context, KvStringRef &r_uuid) {
    KvUuid uuid;
    if (!KvUuidGenerateRandom(uuid)) {
        context.throwError(kKvScriptErrorUuidRandom);
        return;
    }
    if (!KvUuidFormat(uuid, r_uuid))
        context.status = kKvEngineStatusError;
}

void KvEngineEvalMd5Uuid(KvExecutionContext &context, KvStringRef space, KvStringRef name, KvStringRef &r_uuid) {
    EvalNamed(context, space, name, KvUuidGenerateMd5, r_uuid);
}

void KvEngineEvalSha1Uuid(KvExecutionContext &context, KvStringRef space, KvStringRef name, KvStringRef &r_uuid) {
    EvalNamed(context, space, name, KvUuidGenerateSha1, r_uuid);
}
