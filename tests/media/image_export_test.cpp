// The engine's own writers as exact bytes of small pictures: BMP at each
// depth, packed palette indices, raw pixels in their four byte orders, the P6
// fallback and the P4 mask; a palette image exported through the expansion;
// a stream that refuses writes.
#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// Encodes pictures of a few pixels and compares the output, byte for byte, with strings built by
// hand. Picture turns a list of ARGB words into a bitmap, Encode or a write stream gives the
// actual bytes, and Le16, Le32, Bytes and BmpHeader assemble the expected ones. Palette indices
// follow the order in which colours first appear, so the order of pixels in a case matters. The
// last test turns the check round: on a stream opened for reading, the writers must fail and leave
// the caller's byte count alone.
const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000, W = 0xFFFFFFFF;

std::string Le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// The values come in as int because a braced list of char would reject constants above 127 where
// char is signed. Zero bytes survive, since push_back counts them in the length.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes)
        out.push_back(char(b));
    return out;
}

// The 54-byte file and information header of an uncompressed BMP.
std::string BmpHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t colours, uint32_t image_size) {
    // Pixel data starts after the 54 header bytes and 4 bytes per table colour: 2 colours give 62,
    // and with 8 bytes of pixels the size field is 70.
    uint32_t offset = 54 + 4 * colours;
    return "BM" + Le32(offset + image_size) + Le32(0) + Le32(offset) + Le32(40) + Le32(width) + Le32(height) +
           Le16(1) + Le16(bits) + Le32(0) + Le32(image_size) + Le32(0) + Le32(0) + Le32(colours) + Le32(0);
}

KvImageBitmap *Picture(uint32_t width, uint32_t height, std::vector<uint32_t> pixels) {
    return MakeBitmap(width, height, [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; });
}

// In the first case red is index 0 and green 1. The bottom row G G R is the bits 110, stored first
// as 0xC0, then the top row R G R, 010, as 0x40. Table entries run blue, green, red, 0. In the
// 24-bit case two pixels take 6 bytes, padded to 8.
TEST(ImageExportTest, BmpDepthsAsExactBytes) {
    struct Case {
        const char *what;
        uint32_t width, height;
        std::vector<uint32_t> pixels;
        std::string expected;
    } cases[] = {
        {"two colours: 1 bit, rows bottom-up, padded to 4 bytes", 3, 2, {R, G, R, G, G, R},
         BmpHeader(3, 2, 1, 2, 8) + Bytes({0, 0, 255, 0, 0, 255, 0, 0}) + Bytes({0xC0, 0, 0, 0, 0x40, 0, 0, 0})},
        {"three colours: 2 bits raised to 4", 3, 1, {R, G, B},
         BmpHeader(3, 1, 4, 3, 4) + Bytes({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}) + Bytes({0x01, 0x20, 0, 0})},
        {"a transparent pixel takes a white entry", 2, 1, {K, 0},
         BmpHeader(2, 1, 1, 2, 4) + Bytes({0, 0, 0, 0, 255, 255, 255, 0}) + Bytes({0x40, 0, 0, 0})},
        {"partial alpha: 24 bits, no table, alpha dropped", 2, 1, {0x80FF0000, B},
         BmpHeader(2, 1, 24, 0, 8) + Bytes({0, 0, 255, 255, 0, 0, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitmapHolder picture{Picture(c.width, c.height, c.pixels)};
        EXPECT_EQ(Encode(picture.bitmap, kKvImageFormatBmp), c.expected);
    }
    // More than 256 colours: 24 bits.
    BitmapHolder rich{MakeBitmap(300, 1, [](uint32_t x, uint32_t) { return 0xFF000000u | x; })};
    std::string bmp = Encode(rich.bitmap, kKvImageFormatBmp);
    // The row is 300 x 3 = 900 bytes, already a multiple of 4, so it has no padding. Pixel 299 is
    // 0x00012B, written blue first as 2B 01 00.
    ASSERT_EQ(bmp.size(), 54u + 900u);
    EXPECT_EQ(bmp.substr(0, 54), BmpHeader(300, 1, 24, 0, 900));
    EXPECT_EQ(bmp.substr(54 + 3 * 299, 3), Bytes({0x2B, 0x01, 0}));
}

// Indices fill a byte from its high bits, and each row starts a new byte. R G B at 2 bits is 00 01
// 10 and two spare bits, 0x18; nine pixels at 1 bit need 2 bytes.
TEST(ImageExportTest, PackedIndicesAsExactBytes) {
    struct Case {
        const char *what;
        uint32_t width, height;
        std::vector<uint32_t> pixels;
        std::string expected;
    } cases[] = {
        {"two colours: 1 bit, rows top-down, no padding", 3, 2, {R, G, R, G, G, R}, Bytes({0x40, 0xC0})},
        {"three colours keep 2 bits", 3, 1, {R, G, B}, Bytes({0x18})},
        {"five colours: 4 bits, the last byte's low bits 0", 5, 1, {R, G, B, K, W}, Bytes({0x01, 0x23, 0x40})},
        {"one colour: 1 bit", 9, 1, {R, R, R, R, R, R, R, R, R}, Bytes({0, 0})},
        {"partial alpha cannot be exact", 1, 1, {0x80FF0000}, "<failed>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BitmapHolder picture{Picture(c.width, c.height, c.pixels)};
        EXPECT_EQ(Encode(picture.bitmap, kKvImageFormatIndices), c.expected);
    }
}

TEST(ImageExportTest, RawOrdersP6AndMask) {
    // The half-transparent red shows that P6 drops alpha without scaling the colour: red stays
    // 0xFF.
    BitmapHolder picture{Picture(2, 1, {0x80FF0000, 0xFF0000FF})};
    struct Case {
        uint32_t format;
        std::string expected;
    } cases[] = {
        {kKvImageFormatArgb, Bytes({0x80, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF})},
        {kKvImageFormatAbgr, Bytes({0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0})},
        {kKvImageFormatRgba, Bytes({0xFF, 0, 0, 0x80, 0, 0, 0xFF, 0xFF})},
        {kKvImageFormatBgra, std::string(reinterpret_cast<const char *>(picture.bitmap->data), 8)},
        {kKvImageFormatNetpbm, "P6\n2 1\n255\n" + Bytes({0xFF, 0, 0, 0, 0, 0xFF})},
        {kKvImageFormatRaw, "P6\n2 1\n255\n" + Bytes({0xFF, 0, 0, 0, 0, 0xFF})},
        {11, "P6\n2 1\n255\n" + Bytes({0xFF, 0, 0, 0, 0, 0xFF})},
        {12, "P6\n2 1\n255\n" + Bytes({0xFF, 0, 0, 0, 0, 0xFF})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Encode(picture.bitmap, c.format), c.expected);
    }
    // A mask bit is 1 where alpha is above 0, even for the alpha of 1 at x = 2. Pixels 1 to 3 give
    // 0x70; pixel 9 is the second bit of the second byte, 0x40.
    BitmapHolder masked{Picture(10, 1, {0, W, 0x01000000, K, 0, 0, 0, 0, 0, W})};
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    uint64_t bytes = 0;
    ASSERT_TRUE(KvImageExportMask(masked.bitmap, stream, bytes));
    void *buffer = nullptr;
    size_t length = 0;
    KvIoHandleTakeData(stream, buffer, length);
    std::string mask(static_cast<const char *>(buffer), length);
    free(buffer);
    EXPECT_EQ(mask, "P4\n10 1\n" + Bytes({0x70, 0x40}));
    EXPECT_EQ(bytes, mask.size());
}

TEST(ImageExportTest, PaletteImagesExpandForOtherFormats) {
    BitmapHolder picture{Picture(3, 2, {R, G, R, G, G, R})};
    KvImageIndexedBitmap *indexed = nullptr;
    ASSERT_TRUE(KvImageBitmapToIndexed(picture.bitmap, false, indexed));
    EXPECT_EQ(EncodeIndexed(indexed, kKvImageFormatBmp), Encode(picture.bitmap, kKvImageFormatBmp));
    EXPECT_EQ(EncodeIndexed(indexed, kKvImageFormatIndices), Bytes({0x40, 0xC0}));
    EXPECT_EQ(EncodeIndexed(indexed, kKvImageFormatArgb), Encode(picture.bitmap, kKvImageFormatArgb));
    KvImageIndexedBitmapFree(indexed);
}

TEST(ImageExportTest, ARefusedWriteFailsEveryWriter) {
    BitmapHolder picture{Picture(3, 2, {R, G, R, G, G, R})};
    const char nothing[1] = {0};
    for (uint32_t format : {kKvImageFormatBmp, kKvImageFormatIndices, kKvImageFormatArgb, kKvImageFormatNetpbm,
                            kKvImageFormatGif, kKvImageFormatPng, kKvImageFormatJpeg}) {
        SCOPED_TRACE(format);
        KvIoHandle *read_only = KvIoHandleCreateForReading(nothing, 0);
        // The odd start value shows whether a failed export touched the count; starting from 0
        // would hide a writer that resets it.
        uint64_t bytes = 77;
        EXPECT_FALSE(KvImageExport(picture.bitmap, format, false, nullptr, read_only, bytes));
        EXPECT_EQ(bytes, 77u);
        KvIoHandleClose(read_only);
    }
}

} // namespace
