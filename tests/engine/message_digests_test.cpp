/*
 * Checks the engine's message digests against OpenSSL and against fixed published values. A table
 * puts every algorithm behind one function type, so the same loops can feed a generated message
 * whole or in pieces and compare the results as hex text. Two tests use a context directly, to see
 * what happens to it after a digest has been taken. The last one goes through the lookup by name,
 * where only the length of the digest is compared.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/script/exec/message_digests.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Each algorithm behind one incremental interface, beside OpenSSL's.
struct Algorithm {
    // Labels failures and links the rows of published digests to their algorithm, so it has to
    // match the name in those rows exactly.
    const char *name;
    const char *openSslName;
    // In bytes. It only chooses the lengths and piece sizes to test. For SHA-3 it is 200 less
    // twice the digest length: 200 - 2 * 32 = 136 for sha3-256.
    size_t blockSize;
    // The pieces must add up to no more than the bytes behind message, which carries no length of
    // its own.
    std::vector<uint8_t> (*digest)(const std::vector<size_t> &pieces, const uint8_t *message);
};

// Taking the three steps as template arguments gives each algorithm a plain function of one
// signature, whatever its context type. kLength sizes the buffer that Finish writes into, so it
// has to be the true digest length. SHA-224 and SHA-256 share Append and Finish and differ only in
// Init and this length.
template <typename Context, void (*Init)(Context &), void (*Append)(Context &, const void *, size_t),
          void (*Finish)(Context &, uint8_t *), size_t kLength>
std::vector<uint8_t> Pieces(const std::vector<size_t> &pieces, const uint8_t *message) {
    Context context;
    Init(context);
    for (size_t piece : pieces) {
        Append(context, message, piece);
        // A piece of 0 leaves the pointer where it is but still makes an Append call, which the
        // test with empty pieces relies on.
        message += piece;
    }
    std::vector<uint8_t> digest(kLength);
    Finish(context, digest.data());
    return digest;
}

// A function used as a template argument must have the exact parameter and return types, which
// this wrapper provides.
void Md5Finish(KvMd5Context &context, uint8_t *digest) {
    KvMd5Final(context, digest);
}
void Sha1Finish(KvSha1Context &context, uint8_t *digest) {
    KvSha1Finish(context, digest);
}

const Algorithm kAlgorithms[] = {
    {"md5", "MD5", 64, Pieces<KvMd5Context, KvMd5Init, KvMd5Update, Md5Finish, 16>},
    {"sha-1", "SHA1", 64, Pieces<KvSha1Context, KvSha1Init, KvSha1Append, Sha1Finish, 20>},
    {"sha-224", "SHA224", 64, Pieces<KvSha256Context, KvSha224Init, KvSha256Append, KvSha256Finish, 28>},
    {"sha-256", "SHA256", 64, Pieces<KvSha256Context, KvSha256Init, KvSha256Append, KvSha256Finish, 32>},
    {"sha-384", "SHA384", 128, Pieces<KvSha512Context, KvSha384Init, KvSha512Append, KvSha512Finish, 48>},
    {"sha-512", "SHA512", 128, Pieces<KvSha512Context, KvSha512Init, KvSha512Append, KvSha512Finish, 64>},
    {"sha3-224", "SHA3-224", 144, Pieces<KvSha3Context, KvSha3Init224, KvSha3Append, KvSha3Finish, 28>},
    {"sha3-256", "SHA3-256", 136, Pieces<KvSha3Context, KvSha3Init256, KvSha3Append, KvSha3Finish, 32>},
    {"sha3-384", "SHA3-384", 104, Pieces<KvSha3Context, KvSha3Init384, KvSha3Append, KvSha3Finish, 48>},
    {"sha3-512", "SHA3-512", 72, Pieces<KvSha3Context, KvSha3Init512, KvSha3Append, KvSha3Finish, 64>},
};

// The seed is fixed, so every run sees the same bytes and a shorter message is the beginning of a
// longer one. The unsigned arithmetic wraps by definition. The top byte is taken because the low
// bits of such a generator repeat after a short cycle.
std::vector<uint8_t> Message(size_t length) {
    std::vector<uint8_t> message(length);
    uint32_t seed = 2166136261u;
    for (uint8_t &byte : message) {
        seed = seed * 16777619u + 0x9e3779b9u;
        byte = uint8_t(seed >> 24);
    }
    return message;
}

std::vector<uint8_t> OpenSsl(const char *name, const std::vector<uint8_t> &message) {
    // Large enough for any digest of the library; length then tells how many bytes were written,
    // and only those are returned.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest, &length, EVP_get_digestbyname(name), nullptr);
    return std::vector<uint8_t>(digest, digest + length);
}

// Lower case, as in the published rows. Comparing text instead of bytes makes a failure print both
// digests in readable form.
std::string Hex(const std::vector<uint8_t> &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// The message cut into pieces of one size, the last one shorter.
std::vector<size_t> CutInto(size_t length, size_t piece) {
    // A length of 10 in pieces of 4 gives 4, 4 and 2. A length of 0 gives no pieces, so nothing is
    // appended at all. The piece must not be 0, or the loop would not advance.
    std::vector<size_t> pieces;
    for (size_t at = 0; at < length; at += piece)
        pieces.push_back(std::min(piece, length - at));
    return pieces;
}

TEST(MessageDigests, EqualOpenSslForEveryLengthUpTo300) {
    for (const Algorithm &algorithm : kAlgorithms)
        for (size_t length = 0; length <= 300; ++length) {
            // For length 0 data() may be null, so this round also needs an append of no bytes to
            // work with such a pointer.
            std::vector<uint8_t> message = Message(length);
            EXPECT_EQ(Hex(algorithm.digest({length}, message.data())), Hex(OpenSsl(algorithm.openSslName, message)))
                << algorithm.name << " of " << length << " bytes";
        }
}

TEST(MessageDigests, AroundEachBlockSizeAndInPieces) {
    for (const Algorithm &algorithm : kAlgorithms) {
        size_t b = algorithm.blockSize;
        std::vector<size_t> pieceSizes = {1, 63, 64, 65, 127, 128, 129, b - 1, b, b + 1};
        // With blocks of 64, the padding of MD5, SHA-1 and SHA-256 takes one byte and a length of
        // 8, so 55 bytes still fit into one block and 56 do not. Starting 9 below each multiple
        // includes that change. The smallest block is 64, so the subtraction cannot go below zero.
        for (size_t multiple = 1; multiple <= 4; ++multiple)
            for (size_t length = multiple * b - 9; length <= multiple * b + 9; ++length) {
                std::vector<uint8_t> message = Message(length);
                // Computed once per length, since the digest must not depend on how the message is
                // cut.
                std::string expected = Hex(OpenSsl(algorithm.openSslName, message));
                for (size_t piece : pieceSizes)
                    EXPECT_EQ(Hex(algorithm.digest(CutInto(length, piece), message.data())), expected)
                        << algorithm.name << " of " << length << " bytes in pieces of " << piece;
                // Empty appends between the pieces change nothing.
                std::vector<size_t> withEmpty = {0, length / 2, 0, length - length / 2, 0};
                EXPECT_EQ(Hex(algorithm.digest(withEmpty, message.data())), expected) << algorithm.name;
            }
    }
}

// These values are fixed in the source, so they hold the digests to the standards without asking
// OpenSSL.
TEST(MessageDigests, PublishedDigestsOfTheEmptyMessageAndAbc) {
    struct Row {
        const char *name;
        const char *message;
        const char *digest;
    };
    const Row rows[] = {
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"sha-1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a block of its own.
        {"sha-256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha-1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // FIPS 202, not Keccak-256 (c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470).
        {"sha3-256", "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"sha3-256", "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    };
    for (const Row &row : rows)
        for (const Algorithm &algorithm : kAlgorithms)
            if (std::strcmp(algorithm.name, row.name) == 0) {
                size_t length = std::strlen(row.message);
                EXPECT_EQ(Hex(algorithm.digest({length}, reinterpret_cast<const uint8_t *>(row.message))),
                          row.digest)
                    << row.name << "(\"" << row.message << "\")";
            }
}

TEST(MessageDigests, Sha3FinishIsFinal) {
    std::vector<uint8_t> message = Message(200);
    KvSha3Context context;
    KvSha3Init256(context);
    KvSha3Append(context, message.data(), message.size());
    std::vector<uint8_t> first(32), second(32);
    KvSha3Finish(context, first.data());
    // An append after Finish must have no effect: the second Finish gives the first digest again,
    // not that of 400 bytes. The comparison with OpenSSL below keeps two equal but wrong results
    // from passing.
    KvSha3Append(context, message.data(), message.size());
    KvSha3Finish(context, second.data());
    EXPECT_EQ(Hex(first), Hex(second));
    EXPECT_EQ(Hex(first), Hex(OpenSsl("SHA3-256", message)));
}

TEST(MessageDigests, Md5FinishCopyLeavesTheContextGoingOn) {
    std::vector<uint8_t> message = Message(150);
    KvMd5Context context;
    KvMd5Init(context);
    // 70 bytes are one full block and 6 waiting bytes, so the copy has to take over both the state
    // and the partly filled buffer.
    KvMd5Update(context, message.data(), 70);
    uint8_t partial[16];
    KvMd5FinishCopy(context, partial);
    EXPECT_EQ(Hex(std::vector<uint8_t>(partial, partial + 16)),
              Hex(OpenSsl("MD5", std::vector<uint8_t>(message.begin(), message.begin() + 70))));
    // The remaining 80 bytes go into the same context. Had the padding of the partial digest
    // reached it, the digest of all 150 would differ.
    KvMd5Update(context, message.data() + 70, 80);
    uint8_t whole[16];
    KvMd5Final(context, whole);
    EXPECT_EQ(Hex(std::vector<uint8_t>(whole, whole + 16)), Hex(OpenSsl("MD5", message)));
}

// Case is ignored but nothing else is: a missing hyphen as in "sha512", a trailing space or an
// empty name is not found.
TEST(MessageDigests, LookupByNameIgnoresCaseAndKnowsOnlyTheTableNames) {
    KvDataRef data = nullptr;
    ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>("abc"), 3, data));
    struct Row {
        const char *name;
        size_t length; // 0: unknown
    };
    const Row rows[] = {
        {"md5", 16},     {"MD5", 16},      {"sha-1", 20},    {"SHA-1", 20},    {"sha-224", 28}, {"Sha-256", 32},
        {"sha-384", 48}, {"SHA-512", 64},  {"sha-512", 64},  {"sha3-224", 28}, {"SHA3-256", 32},
        {"sha3-384", 48}, {"sha3-512", 64}, {"sha512", 0},    {"sha1", 0},      {"sha256", 0},   {"", 0},
        {"keccak-256", 0}, {"md5 ", 0},
    };
    for (const Row &row : rows) {
        KvDataRef digest = nullptr;
        bool found = KvSecurityLookupDigest(KvSTR(row.name), data, digest);
        EXPECT_EQ(found, row.length != 0) << row.name;
        // Only a lookup that succeeded hands over a digest to release.
        if (found) {
            EXPECT_EQ(KvDataGetLength(digest), row.length) << row.name;
            KvValueRelease(digest);
        }
    }
    KvValueRelease(data);
}

} // namespace
