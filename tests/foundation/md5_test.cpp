/*
 * Checks MD5 digests against known hex strings, both through the single call and through the init,
 * update, final sequence. The binary digest is turned into text by Hex, so a mismatch prints
 * readably. One table of messages serves the first two tests, which ties the streaming path to the
 * same answers as the single call. The last test uses runs of one letter, since there only the
 * length matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/kv_md5.h"

namespace {

// Writes the high four bits of each byte first, so 0xd4 becomes "d4", in lower case to match the
// tables. The parameter is really a pointer, so the caller must supply 16 readable bytes.
std::string Hex(const uint8_t digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

struct Vector {
    const char *message;
    const char *digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcVectorsInOneCall) {
    for (const Vector &vector : kRfcVectors) {
        uint8_t digest[16];
        // The length stops at the terminator, which is therefore not hashed.
        KvMd5Digest(vector.message, std::char_traits<char>::length(vector.message), digest);
        EXPECT_EQ(Hex(digest), vector.digest) << '"' << vector.message << '"';
    }
}

// Feeding the message in pieces of every size must not change the digest,
// which exercises the block buffer at each fill level.
TEST(Md5, PiecewiseUpdatesMatchOneCall) {
    for (const Vector &vector : kRfcVectors) {
        std::string message = vector.message;
        // Sizes run from one byte to one more than the 64-byte block. With 65 the 80-byte message
        // arrives as 65 and 15 bytes, so one update fills a block and leaves a remainder.
        for (size_t piece = 1; piece <= 65; ++piece) {
            KvMd5Context context;
            KvMd5Init(context);
            // For the empty message the loop does not run, so final directly follows init.
            for (size_t at = 0; at < message.size(); at += piece)
                KvMd5Update(context, message.data() + at, std::min(piece, message.size() - at));
            uint8_t digest[16];
            KvMd5Final(context, digest);
            ASSERT_EQ(Hex(digest), vector.digest) << "piece " << piece;
        }
    }
}

// Lengths around the padding boundary (55, 56, 63, 64 bytes) take one or two
// final blocks.
TEST(Md5, PaddingBoundaries) {
    // Padding needs at least nine bytes: one marker byte and an eight-byte length. 55 + 9 = 64
    // still fits one block, while 56 + 9 = 65 spills into a second.
    const struct {
        size_t length;
        const char *digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
    };
    for (const auto &c : cases) {
        std::string message(c.length, 'a');
        uint8_t digest[16];
        KvMd5Digest(message.data(), message.size(), digest);
        EXPECT_EQ(Hex(digest), c.digest) << c.length;
    }
}

} // namespace
