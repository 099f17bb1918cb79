// The digests by name and the script operations over them.
#include <cstring>

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/message_digests.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

bool MakeDigest(const uint8_t *digest, uint32_t length, KvDataRef &r_digest) {
    return KvDataCreateWithBytes(digest, length, r_digest);
}

// The local array matches the 16 bytes of an MD5 digest, and its content is handed to MakeDigest
// before it goes out of scope.
bool ComputeMd5(KvDataRef data, KvDataRef &r_digest) {
    uint8_t digest[16];
    KvMd5Digest(KvDataGetBytePtr(data), KvDataGetLength(data), digest);
    return MakeDigest(digest, 16, r_digest);
}

bool ComputeSha1(KvDataRef data, KvDataRef &r_digest) {
    KvSha1Context context;
    KvSha1Init(context);
    KvSha1Append(context, KvDataGetBytePtr(data), KvDataGetLength(data));
    uint8_t digest[20];
    KvSha1Finish(context, digest);
    return MakeDigest(digest, 20, r_digest);
}

// The initialiser passed as template argument selects the variant, so SHA-224 and SHA-256 share
// this body and differ in the start state and digestLength.
template <void (*Init)(KvSha256Context &)>
bool ComputeSha256(KvDataRef data, KvDataRef &r_digest) {
    KvSha256Context context;
    Init(context);
    // Read before the finish call, so the length does not depend on what that call leaves in the
    // context. The buffer below is sized for the longest digest of the family.
    uint32_t length = context.digestLength;
    KvSha256Append(context, KvDataGetBytePtr(data), KvDataGetLength(data));
    uint8_t digest[32];
    KvSha256Finish(context, digest);
    return MakeDigest(digest, length, r_digest);
}

template <void (*Init)(KvSha512Context &)>
bool ComputeSha512(KvDataRef data, KvDataRef &r_digest) {
    KvSha512Context context;
    Init(context);
    uint32_t length = context.digestLength;
    KvSha512Append(context, KvDataGetBytePtr(data), KvDataGetLength(data));
    uint8_t digest[64];
    KvSha512Finish(context, digest);
    return MakeDigest(digest, length, r_digest);
}

// Here the length is asked for after KvSha3Finish. That works because finishing changes the lanes,
// the buffer and bufferCount but leaves the rate alone.
template <void (*Init)(KvSha3Context &)>
bool ComputeSha3(KvDataRef data, KvDataRef &r_digest) {
    KvSha3Context context;
    Init(context);
    KvSha3Append(context, KvDataGetBytePtr(data), KvDataGetLength(data));
    uint8_t digest[64];
    KvSha3Finish(context, digest);
    return MakeDigest(digest, KvSha3DigestLength(context), r_digest);
}

} // namespace

// Names must be lower case ASCII of at most 8 characters, or KvSecurityLookupDigest cannot match
// them. The size has to equal the number of rows: a larger one would leave zeroed rows that the
// lookup passes to strcmp.
const KvDigestTableRow kKvDigestTable[10] = {
    {"md5", ComputeMd5},
    {"sha-1", ComputeSha1},
    {"sha-224", ComputeSha256<KvSha224Init>},
    {"sha-256", ComputeSha256<KvSha256Init>},
    {"sha-384", ComputeSha512<KvSha384Init>},
    {"sha-512", ComputeSha512<KvSha512Init>},
    {"sha3-224", ComputeSha3<KvSha3Init224>},
    {"sha3-256", ComputeSha3<KvSha3Init256>},
    {"sha3-384", ComputeSha3<KvSha3Init384>},
    {"sha3-512", ComputeSha3<KvSha3Init512>},
};

void KvMd5Compute(const void *bytes, size_t count, uint8_t r_digest[16]) {
    KvMd5Digest(bytes, count, r_digest);
}

// Matches without regard to ASCII case, so "SHA-256" finds "sha-256". False means either an
// unknown name or a digest that could not be made; callers cannot tell which.
bool KvSecurityLookupDigest(KvStringRef name, KvDataRef data, KvDataRef &r_digest) {
    // Longer than every table name: no match, whatever its case.
    constexpr uint32_t kLongest = 8;
    uint32_t length = KvStringGetLength(name);
    if (length > kLongest)
        return false;
    char lowered[kLongest + 1];
    for (uint32_t i = 0; i < length; ++i) {
        KvUnichar unit = KvStringGetCharAtIndex(name, i);
        if (unit >= 'A' && unit <= 'Z')
            unit = KvUnichar(unit - 'A' + 'a');
        // A zero inside the name would end the comparison early and let "md5" plus trailing
        // characters match. Units above 0x7f would lose bits when narrowed to char: 0x016d would
        // turn into 'm'.
        if (unit == 0 || unit > 0x7f)
            return false;
        lowered[i] = char(unit);
    }
    lowered[length] = '\0';
    for (const KvDigestTableRow &row : kKvDigestTable)
        if (std::strcmp(row.name, lowered) == 0)
            return row.compute(data, r_digest);
    return false;
}

// Sets the error status without an error code, both for an unknown algorithm and for a failed
// computation.
void KvSecurityEvalMessageDigest(KvExecutionContext &context, KvDataRef data, KvNameRef algorithm,
                                 KvDataRef &r_digest) {
    if (!KvSecurityLookupDigest(KvNameGetString(algorithm), data, r_digest))
        context.status = kKvEngineStatusError;
}

// Calls the computation directly, so no name lookup is involved and a failure can only come from
// making the digest.
void KvSecurityEvalMd5Digest(KvExecutionContext &context, KvDataRef data, KvDataRef &r_digest) {
    if (!ComputeMd5(data, r_digest))
        context.status = kKvEngineStatusError;
}

void KvSecurityEvalSha1Digest(KvExecutionContext &context, KvDataRef data, KvDataRef &r_digest) {
    if (!ComputeSha1(data, r_digest))
        context.status = kKvEngineStatusError;
}
