// The run-length form: packet bytes of small cases, record layouts, round
// trips, and malformed records.
#include <cstring>

#include "engine/media/image_rle.h"
#include "foundation/kv_memory.h"
#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// Takes over the buffer an encoder allocated: the bytes are copied out and the buffer is released,
// so data must not be used after the call.
std::vector<uint8_t> Bytes(uint8_t *data, uint32_t size) {
    std::vector<uint8_t> out(data, data + size);
    KvMemoryDeallocate(data);
    return out;
}

// Frees the record when the scope ends, also when a failed ASSERT leaves the test early. The
// record is handed to the calls by reference and filled in place. Do not copy a holder, as both
// copies would free the same record.
struct RecordHolder {
    KvImageCompressed *record = nullptr;
    ~RecordHolder() { KvImageCompressedFree(record); }
};

// A packet starts with a count byte: below 0x80 that many literal units follow, and with the top
// bit set one unit follows that is repeated count & 0x7F times. Thus 0x83 and a pixel stand for
// three equal pixels. Pixels are written top byte first, so A becomes 1, 2, 3, 4.
TEST(ImageRleTest, PacketsOfSmallInputs) {
    const uint32_t A = 0x01020304, Bp = 0x05060708, C = 0x090A0B0C;
    struct Case32 {
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> bytes;
    } cases32[] = {
        {{A, Bp, C}, {2, 1, 2, 3, 4, 5, 6, 7, 8, 1, 9, 10, 11, 12}},
        {{A, Bp, Bp, Bp, C}, {1, 1, 2, 3, 4, 0x83, 5, 6, 7, 8, 1, 9, 10, 11, 12}},
        {{A}, {1, 1, 2, 3, 4}},
        {{A, A}, {0x82, 1, 2, 3, 4}},
    };
    for (const Case32 &c : cases32) {
        uint8_t *data = nullptr;
        uint32_t size = 0;
        // The length is given in bytes, four for each pixel. In the first case the 32-bit encoder
        // puts the last pixel in a literal of its own (2, A, Bp, then 1, C), whereas the 8-bit
        // encoder keeps X, Y, Z in one literal of 3.
        ASSERT_TRUE(KvRLEEncode32(c.pixels.data(), uint32_t(c.pixels.size() * 4), data, size));
        EXPECT_EQ(Bytes(data, size), c.bytes);
    }
    struct Case8 {
        std::vector<uint8_t> input, bytes;
    } cases8[] = {
        {{'X', 'Y', 'Y'}, {1, 'X', 0x82, 'Y'}},
        {{'X', 'Y', 'Z'}, {3, 'X', 'Y', 'Z'}},
        {{'X'}, {1, 'X'}},
        {std::vector<uint8_t>(130, 7), {0xFF, 7, 0x83, 7}},
    };
    for (const Case8 &c : cases8) {
        uint8_t *data = nullptr;
        uint32_t size = 0;
        // The 130 equal bytes exceed the 127 a count can hold, so they split into 0xFF (127) and
        // 0x83 (3).
        ASSERT_TRUE(KvRLEEncode8(c.input.data(), uint32_t(c.input.size()), data, size));
        EXPECT_EQ(Bytes(data, size), c.bytes);
    }
    // A run of 127 alternating bytes and a long literal split at 127.
    std::vector<uint8_t> alternating(300);
    // The values wrap from 255 to 0, so neighbours differ throughout and no run can form.
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = uint8_t(i);
    uint8_t *data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(KvRLEEncode8(alternating.data(), 300, data, size));
    std::vector<uint8_t> encoded = Bytes(data, size);
    // 300 literals split into 127 + 127 + 46, and three count bytes make 303.
    EXPECT_EQ(encoded.size(), 303u);
    EXPECT_EQ(encoded[0], 127);
    std::vector<uint8_t> back(300);
    EXPECT_TRUE(KvRLEDecode8(encoded.data(), uint32_t(encoded.size()), back.data(), 300));
    EXPECT_EQ(back, alternating);
}

TEST(ImageRleTest, MalformedPacketsFail) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t room;
        bool ok;
    } cases[] = {
        {{0x83, 1}, 3, true},
        {{0x84, 1}, 3, false},  // run past the output
        {{3, 1, 2}, 3, false},  // literal past the input
        {{0x82}, 3, false},     // run without its byte
        {{0, 0, 0}, 3, true},   // empty literals
    };
    // Compares the return value alone. The empty-literal case succeeds without producing a byte,
    // so true does not mean that the output was filled.
    for (const Case &c : cases) {
        std::vector<uint8_t> out(c.room, 0xEE);
        EXPECT_EQ(KvRLEDecode8(c.data.data(), uint32_t(c.data.size()), out.data(), c.room), c.ok);
    }
    uint32_t pixels[2];
    // A run of one pixel needs four bytes after its count, and three are there.
    std::vector<uint8_t> short_run = {0x81, 1, 2, 3};
    EXPECT_FALSE(KvRLEDecode32(short_run.data(), 4, pixels, 8));
    // All twelve literal bytes are present, but three pixels do not fit the eight bytes of output.
    std::vector<uint8_t> long_literal = {3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_FALSE(KvRLEDecode32(long_literal.data(), 13, pixels, 8));
}

TEST(ImageRleTest, PlanarLayoutMovesTheTransparentEntryLast) {
    // Five opaque colours and the transparent entry at index 2.
    const uint32_t colours[5] = {0xFF110000, 0xFF220000, 0xFF330000, 0xFF440000, 0xFF550000};
    // Entry -1 stands for the transparent pixel at x = 2; the other pixels have a colour each.
    BitmapHolder picture{MakeBitmap(6, 1, [&](uint32_t x, uint32_t) {
        static const int order[6] = {0, 1, -1, 2, 3, 4};
        return order[x] < 0 ? 0u : colours[order[x]];
    })};
    KvImageIndexedBitmap *indexed = nullptr;
    ASSERT_TRUE(KvImageBitmapToIndexed(picture.bitmap, false, indexed));
    // Palette entries follow first appearance, so the transparent one sits in the middle, at 2,
    // and the compressor has to move it.
    ASSERT_EQ(indexed->transparent_index, 2u);
    RecordHolder record;
    // The compressor exchanges the transparent entry with the last one: pixel x = 2 goes from
    // index 2 to 5, and x = 5 from index 5 to 2. The count of 5 leaves the transparent entry out.
    ASSERT_TRUE(KvImageIndexedBitmapCompressRLE(indexed, record.record));
    KvImageIndexedBitmapFree(indexed);
    EXPECT_EQ(record.record->colour_count, 5u);
    EXPECT_EQ(record.record->depth, 8);
    // With this few colours the picture is held as one-bit planes, one for each colour, and the
    // indexed data stays null.
    EXPECT_EQ(record.record->data, nullptr);
    EXPECT_EQ(record.record->colours[2].red, 0x5555); // the last colour moved to 2
    EXPECT_EQ(record.record->colours[5].red, 0xFFFF); // the transparent entry stands last
    std::vector<uint8_t> plane(4);
    // One row of six one-bit pixels unpacks to four bytes, leftmost pixel in the top bit. x = 5 is
    // therefore 0x80 >> 5 = 0x04.
    ASSERT_TRUE(KvRLEDecodeRows(record.record->planes[2], record.record->plane_sizes[2], plane.data(), 4, 1));
    EXPECT_EQ(plane[0], 0x04); // the last colour's pixel, x = 5
    ASSERT_TRUE(KvRLEDecodeRows(record.record->mask, record.record->mask_size, plane.data(), 4, 1));
    // 0xDC is 1101 1100: bits for x = 0, 1, 3, 4 and 5 are set and the one for x = 2 is clear.
    EXPECT_EQ(plane[0], 0xDC); // every pixel but x = 2
    KvImageBitmap *back = nullptr;
    ASSERT_TRUE(KvImageDecompressRLE(record.record, back));
    EXPECT_EQ(std::memcmp(back->data, picture.bitmap->data, 24), 0);
    EXPECT_TRUE(back->has_transparency);
    KvImageBitmapFree(back);
}

TEST(ImageRleTest, RoundTripsKeepFullTransparencyOnly) {
    struct Case {
        const char *name;
        uint32_t width, height, depth, colour_count;
        std::function<uint32_t(uint32_t, uint32_t)> pixel;
        // Gives the pixel expected after the round trip. Partial alpha comes back as 255, and a
        // pixel of zero alpha loses its colour and becomes 0.
        std::function<uint32_t(uint32_t)> expected; // from the source pixel
    } cases[] = {
        {"many colours with partial alpha", 20, 17, 32, 0,
         [](uint32_t x, uint32_t y) { return (x == 3 ? 0x40u : x == 4 ? 0u : 0xFFu) << 24 | x << 16 | y << 8 | (x * y); },
         [](uint32_t p) { return (p >> 24) == 0 ? 0u : p | 0xFF000000u; }},
        {"twelve colours in nibbles", 7, 3, 8, 12, [](uint32_t x, uint32_t y) { return 0xFF000000u | ((x + 3 * y) % 12) * 20; },
         [](uint32_t p) { return p; }},
        {"twelve colours and transparency", 7, 3, 8, 12,
         [](uint32_t x, uint32_t y) { return x == 6 ? 0u : 0xFF000000u | ((x + 3 * y) % 12) * 20; },
         [](uint32_t p) { return p; }},
        {"two hundred colours", 25, 8, 8, 200, [](uint32_t x, uint32_t y) { return 0xFF000000u | (y * 25 + x) << 8; },
         [](uint32_t p) { return p; }},
        {"three colours", 9, 2, 8, 3, [](uint32_t x, uint32_t) { return 0xFF000000u | (x % 3) << 4; },
         [](uint32_t p) { return p; }},
        {"fully transparent", 5, 5, 8, 1, [](uint32_t, uint32_t) { return 0u; }, [](uint32_t) { return 0u; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BitmapHolder picture{MakeBitmap(c.width, c.height, c.pixel)};
        RecordHolder record;
        // The compressor picks the layout from the number of colours. The first picture has too
        // many for a palette and is stored at depth 32 with a count of 0; the others are stored at
        // depth 8 with their count.
        ASSERT_TRUE(KvImageBitmapCompressRLE(picture.bitmap, record.record));
        EXPECT_EQ(record.record->depth, int32_t(c.depth));
        EXPECT_EQ(record.record->colour_count, c.colour_count);
        RecordHolder copy;
        ASSERT_TRUE(KvImageCompressedCopy(record.record, copy.record));
        EXPECT_EQ(copy.record->depth, 0);
        KvImageBitmap *back = nullptr;
        // Decodes the copy, not the original, so the copied buffers are tested too. The copy's
        // depth is 0, which means the decoder must find the layout without it.
        ASSERT_TRUE(KvImageDecompressRLE(copy.record, back));
        bool transparent = false;
        for (uint32_t i = 0; i < c.width * c.height; i++) {
            EXPECT_EQ(back->data[i], c.expected(picture.bitmap->data[i])) << i;
            transparent |= (back->data[i] >> 24) == 0;
        }
        // The flag has to match the restored pixels exactly, set when at least one has zero alpha
        // and clear otherwise. has_alpha stays clear because partial alpha does not survive.
        EXPECT_EQ(back->has_transparency, transparent);
        EXPECT_FALSE(back->has_alpha);
        KvImageBitmapFree(back);
    }
}

TEST(ImageRleTest, TwelveColoursPackTwoPixelsPerByteLowNibbleFirst) {
    BitmapHolder picture{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return 0xFF000000u | x; })};
    // Ten more colours so that the nibble layout applies.
    KvImageIndexedBitmap *indexed = nullptr;
    ASSERT_TRUE(KvImageBitmapToIndexed(picture.bitmap, false, indexed));
    // Fills entries 2 to 11 by hand, which relies on the palette having room beyond its current
    // count. Multiplying by 257 repeats the byte in both halves of the 16-bit value: 11 becomes
    // 0x0B0B.
    for (uint32_t i = 2; i < 12; i++)
        indexed->palette[i] = {uint16_t(i * 257), 0, 0};
    indexed->colour_count = 12;
    indexed->data[0] = 1, indexed->data[1] = 11;
    RecordHolder record;
    ASSERT_TRUE(KvImageIndexedBitmapCompressRLE(indexed, record.record));
    KvImageIndexedBitmapFree(indexed);
    std::vector<uint8_t> rows(1);
    ASSERT_TRUE(KvRLEDecode8(record.record->data, record.record->data_size, rows.data(), 1));
    // Pixel 0 has index 1 and goes in the low nibble; pixel 1 has index 11 (0xB) and goes in the
    // high one.
    EXPECT_EQ(rows[0], 0xB1);
}

TEST(ImageRleTest, MalformedRecordsFail) {
    BitmapHolder picture{MakeBitmap(4, 4, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 8 | y; })};
    RecordHolder record;
    ASSERT_TRUE(KvImageBitmapCompressRLE(picture.bitmap, record.record));
    KvImageBitmap *back = nullptr;
    // One good record is spoiled in several ways in turn, so each field must be put right before
    // the next check. Here 2 * 4 = 8 pixels are announced while the packets describe 16.
    record.record->width = 2; // the packets now overrun the output
    EXPECT_FALSE(KvImageDecompressRLE(record.record, back));
    record.record->width = 0;
    EXPECT_FALSE(KvImageDecompressRLE(record.record, back));
    record.record->width = 4;
    // Makes sure that the record was not stored as planes, which the next step depends on.
    ASSERT_EQ(record.record->colour_count, 16u);
    record.record->colour_count = 3; // planes announced, none stored
    EXPECT_FALSE(KvImageDecompressRLE(record.record, back));
    record.record->colour_count = 0;
    // A million squared is 10^12 pixels, far beyond 32 bits, so the size has to be refused before
    // it is used.
    record.record->height = 1000000;
    record.record->width = 1000000;
    EXPECT_FALSE(KvImageDecompressRLE(record.record, back));
    // None of the failed calls may leave a bitmap behind; one left here would also leak.
    EXPECT_EQ(back, nullptr);
}

} // namespace
