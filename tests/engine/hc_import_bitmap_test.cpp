// The bitmap decoder over runs of opcodes, and the generated pictures
// against the planes their encoder started from.
#include <gtest/gtest.h>

#include "engine/core/hc_import.h"
#include "tests/support/hc_fixture_folder.h"

namespace {

// One decoder run: the opcode bytes, the rows they must give, and the exact text expected in the
// reader's log, "" for a clean decode. The rows cover the full height, so rows that were never
// reached are listed as zeros.
struct DecodeCase {
    const char *what;
    uint32_t width, height;
    std::vector<uint8_t> ops;
    std::vector<uint8_t> rows;
    const char *log;
};

std::vector<uint8_t> Decode(KvHyperCardReader &reader, const std::vector<uint8_t> &ops, uint32_t width,
                            uint32_t height) {
    std::vector<uint8_t> bits;
    // Success is expected even when the opcodes are faulty: the trouble goes to the reader's log,
    // the rows decoded so far are kept and the remaining ones stay zero. Only a plane that is too
    // large makes the call return false.
    EXPECT_TRUE(KvHyperCardDecodeBitmap(reader, {ops.data(), ops.size()}, width, height, bits));
    return bits;
}

// The rows of a P4 file.
std::string PbmRows(const std::string &file) {
    // Skips the two header lines by count, because the pixel bytes after them may contain newline
    // values too. For an empty string find gives npos, npos + 1 wraps to 0, and the result is
    // empty.
    size_t at = 0;
    for (int line = 0; line < 2; line++)
        at = file.find('\n', at) + 1;
    return file.substr(at);
}

}  // namespace

TEST(HcImportDecoder, OpcodeRuns) {
    const DecodeCase cases[] = {
        {"rows of zeros and ones", 32, 2, {0x82, 0x81}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, ""},
        {"a repeat count", 32, 3, {0xA2, 0x82, 0x81}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, ""},
        {"a zero byte is skipped", 32, 1, {0x00, 0x82}, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"zeros then bytes", 32, 2, {0x21, 7, 8, 0x10, 9, 0x11, 5, 0x30, 1, 2, 3},
         {0, 7, 8, 9, 0, 5, 1, 2}, "Error: ran off end of image at offset 11 line 2"},
        {"eight bytes at a time, row bytes 8", 64, 2, {0xC2, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2, 1},
         {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2, 1}, ""},
        {"sixteen zeros at a time", 64, 4, {0x82, 0xE1, 0x82},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         ""},
        {"one literal row", 32, 1, {0x80, 9, 8, 7, 6}, {9, 8, 7, 6}, ""},
        {"rows copied from above", 32, 3, {0x80, 1, 2, 3, 4, 0x85, 0x86}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, ""},
        {"rows above the first read as zero", 32, 2, {0x85, 0x86}, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"patterns from the table", 32, 3, {0x83, 0x3C, 0x84, 0x84}, {0x3C, 0x3C, 0x3C, 0x3C, 0x55, 0x55, 0x55, 0x55,
                                                                     0xAA, 0xAA, 0xAA, 0xAA},
         ""},
        {"XOR with the row above, not for row 0", 32, 2, {0x8A, 0x40, 0xF0, 0x0F, 0, 0xFF, 0x40, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xF0, 0x0F, 0, 0xFF, 0x0F, 0xF0, 0xFF, 0}, ""},
        {"XOR two above leaves row 1", 32, 2, {0x8B, 0x40, 1, 2, 3, 4, 0x40, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, ""},
        {"XOR two above from row 2", 32, 3, {0x8B, 0x40, 1, 2, 3, 4, 0x40, 5, 6, 7, 8, 0x40, 1, 1, 1, 1},
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 3, 2, 5}, ""},
        {"bytes XORed two to the left", 32, 2, {0x88, 0x40, 1, 2, 3, 4, 0x40, 1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 2, 6}, ""},
        {"bytes XORed to the left", 32, 2, {0x8F, 0x40, 1, 2, 3, 4, 0x40, 1, 2, 3, 4}, {1, 2, 3, 4, 1, 3, 0, 4}, ""},
        {"a set bit runs on until a set bit ends it, row 0 too", 32, 1, {0x8C, 0x40, 0x01, 0, 0x80, 0},
         {0x01, 0xFF, 0x00, 0x00}, ""},
        {"every second bit", 32, 1, {0x8E, 0x40, 0x80, 0, 0x40, 0}, {0xAA, 0xAA, 0xFF, 0xFF}, ""},
        {"bit-serial then XOR above", 32, 2, {0x8D, 0x40, 0x80, 0, 0, 0, 0x40, 0x80, 0, 0, 0},
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, ""},
        {"0x87 ends the plane", 32, 2, {0x82, 0x87, 0x82}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         "Unknown BMAP opcode 87 at offset 1, line 1"},
        {"0x9F ends the plane", 32, 2, {0x82, 0x9F, 0x82}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         "Unknown BMAP opcode 9f at offset 1, line 1"},
        // 496 zero bytes after one row of a 32-pixel plane of two rows:
        // the buffer holds 264 bytes.
        {"zeros past the spare rows stop", 32, 2, {0x82, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
         "Error: ran off end of image at offset 2 line 66"},
        {"input ends early", 32, 2, {0x82}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, ""},
    };
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The pattern table is not part of the reader and outlives it, so a case that stores a
        // pattern would change later ones. A new reader for each case keeps the logs apart as
        // well.
        KvHyperCardResetPatterns();
        KvHyperCardReader reader;
        // Decoding has to come first, since it is what fills the log compared on the next line.
        EXPECT_EQ(Decode(reader, c.ops, c.width, c.height), c.rows);
        EXPECT_EQ(reader.log, c.log);
    }
}

TEST(HcImportDecoder, BitSerialTablesFollowTheirRule) {
    // One byte per row: the result bit i is the XOR of bits i, i + step ...
    for (int step : {1, 2}) {
        for (int x = 0; x < 256; x++) {
            uint8_t expected = 0;
            for (int i = 0; i < 8; i++) {
                int bit = 0;
                // Higher bits feed the lower ones. For x = 0x80, step 1 sets every bit and gives
                // 0xFF, while step 2 sets bits 7, 5, 3 and 1 and gives 0xAA.
                for (int j = i; j < 8; j += step)
                    bit ^= x >> j & 1;
                expected |= uint8_t(bit << i);
            }
            KvHyperCardReader reader;
            std::vector<uint8_t> bits =
                Decode(reader, {uint8_t(step == 1 ? 0x8C : 0x8E), 0x40, uint8_t(x), 0, 0, 0}, 32, 1);
            // Only the first byte is compared, as nothing carries into it from the left. The zero
            // bytes after it may still change: in the table above, 0x01 followed by 0 gives 0x01,
            // 0xFF.
            ASSERT_EQ(bits[0], expected) << step << " " << x;
        }
    }
}

TEST(HcImportDecoder, PatternsLastFromOneBitmapToTheNext) {
    KvHyperCardResetPatterns();
    KvHyperCardReader reader;
    // Run only for its side effect: it stores 0x12 as the pattern for row 0. The next bitmap then
    // fills its own row 0 from the table without naming a value.
    Decode(reader, {0x83, 0x12}, 32, 1);
    EXPECT_EQ(Decode(reader, {0x84}, 32, 1), (std::vector<uint8_t>{0x12, 0x12, 0x12, 0x12}));
    // Puts the default patterns back, so that tests running later do not pick up 0x12.
    KvHyperCardResetPatterns();
}

TEST(HcImportDecoder, PlanesBeyondTheCapAreLeftOut) {
    KvHyperCardReader reader;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> ops = {0x82};
    // The size alone decides, not the single byte of input: 32768 pixels are 4096 bytes a row, and
    // 32767 rows make 134,213,632 bytes even before spare rows.
    EXPECT_FALSE(KvHyperCardDecodeBitmap(reader, {ops.data(), ops.size()}, 32768, 32767, bits));
    // All the planes of one import share a budget: a plane that would pass
    // it is left out, one that fits is not.
    reader.planeBytes = kKvHyperCardMaxTotalPlaneBytes - 65 * 4;
    // One row needs a buffer of 65 rows of 4 bytes, counting the 64 spare ones, which is exactly
    // what is left. Only the real row is charged afterwards, so 64 * 4 bytes remain and the same
    // plane no longer fits.
    EXPECT_TRUE(KvHyperCardDecodeBitmap(reader, {ops.data(), ops.size()}, 32, 1, bits));
    EXPECT_EQ(reader.planeBytes, kKvHyperCardMaxTotalPlaneBytes - 64 * 4);
    EXPECT_FALSE(KvHyperCardDecodeBitmap(reader, {ops.data(), ops.size()}, 32, 1, bits));
}

TEST(HcImportDecoder, GeneratedPicturesGiveTheirPlanes) {
    ASSERT_TRUE(HcFixtureFiles().made());
    KvHyperCardResetPatterns();
    std::string bytes = HcFixtureBytes("pictures.stak");
    KvHyperCardReader reader;
    ASSERT_TRUE(KvHyperCardReadStack(reader, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    // Three messages are expected from damaged pictures, yet all seven bitmaps must be present
    // with an image. The messages are joined by newlines, with none after the last.
    EXPECT_EQ(reader.log, "Unknown BMAP opcode 87 at offset 1, line 1\n"
                          "Unknown BMAP opcode 93 at offset 1, line 1\n"
                          "Error: ran off end of image at offset 2 line 66");
    ASSERT_EQ(reader.bitmaps.size(), 7u);
    for (const KvHyperCardBitmap &bitmap : reader.bitmaps) {
        std::string name = "p" + std::to_string(bitmap.id);
        SCOPED_TRACE(name);
        ASSERT_TRUE(bitmap.hasImage);
        EXPECT_EQ(std::string(bitmap.imageBits.begin(), bitmap.imageBits.end()),
                  PbmRows(HcFixtureBytes(name + ".image.pbm")));
        std::string mask = HcFixtureBytes(name + ".mask.pbm");
        // An empty mask file stands for a picture without a mask, so the flag must agree with it
        // before any mask rows are compared.
        EXPECT_EQ(bitmap.hasMask, !mask.empty());
        if (!mask.empty()) {
            EXPECT_EQ(std::string(bitmap.maskBits.begin(), bitmap.maskBits.end()), PbmRows(mask));
        }
        // Left edges go down to the 32-pixel grid.
        EXPECT_EQ(bitmap.imageRect.x % 32, 0);
    }
    EXPECT_EQ(reader.bitmaps[0].imageRect.x, 32);
    EXPECT_EQ(reader.bitmaps[0].imageRect.width, 128);
    // Only horizontal edges follow the 32-pixel grid; a top edge of 4 is kept as it is.
    EXPECT_EQ(reader.bitmaps[0].maskRect.y, 4);
    KvHyperCardResetPatterns();
}
