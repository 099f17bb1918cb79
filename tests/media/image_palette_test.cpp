// Quantising, the web palette, palettes from text, nearest colours, mapping
// with and without dithering, alpha diffusion, and export with a palette.
#include <cstring>

#include "engine/media/image_palette.h"
#include "foundation/kv_memory.h"
#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// Runs the palette functions on bitmaps simple enough for the right palette or mapping to be
// worked out by hand. Palette channels are 16 bits wide; Quantize asks for a palette, keeps the
// top 8 bits of each channel as 0xRRGGBB, and reads all the requested entries, because unused ones
// are expected to be black. The palettes that the functions return are released here with
// KvMemoryDelete, and indexed bitmaps with their own free call. ExportPaletted sends a bitmap
// through a palette export, and its result is judged by decoding it or by its size.
std::vector<uint32_t> Quantize(const KvImageBitmap *bitmap, uint32_t count) {
    KvImagePaletteColour *palette = nullptr;
    EXPECT_TRUE(KvImageBitmapQuantize(bitmap, count, palette));
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; i++)
        out.push_back(uint32_t(palette[i].red >> 8) << 16 | uint32_t(palette[i].green >> 8) << 8 | (palette[i].blue >> 8));
    KvMemoryDelete(palette);
    return out;
}

// The first picture shows blue, green, red from left to right, yet red is expected first: its sort
// key is 255, against 65280 for green. Transparent pixels add no colour, so a clear picture gives
// only black.
TEST(ImagePaletteTest, QuantizeSmallPictures) {
    BitmapHolder three{MakeBitmap(3, 2, [](uint32_t x, uint32_t) {
        static const uint32_t c[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
        return c[x];
    })};
    // Sorted by red + 256 green + 65536 blue, then black.
    EXPECT_EQ(Quantize(three.bitmap, 8),
              (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0, 0, 0, 0, 0}));
    BitmapHolder clear{MakeBitmap(2, 2, [](uint32_t, uint32_t) { return 0u; })};
    EXPECT_EQ(Quantize(clear.bitmap, 3), (std::vector<uint32_t>{0, 0, 0}));
    BitmapHolder mostly_white{MakeBitmap(4, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; })};
    // One entry must stand for one black and three white pixels: 3 x 255 / 4 = 191, or 0xBF.
    EXPECT_EQ(Quantize(mostly_white.bitmap, 1), (std::vector<uint32_t>{0xBFBFBF}));
    EXPECT_EQ(Quantize(mostly_white.bitmap, 2), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
}

TEST(ImagePaletteTest, MedianCutKeepsDistantClusters) {
    // Four tight clusters of colours: four boxes land one in each.
    BitmapHolder clusters{MakeBitmap(40, 10, [](uint32_t x, uint32_t y) {
        static const uint32_t centre[4] = {0x200000, 0x00E000, 0x0000C0, 0xE0E0E0};
        // Each cluster adds 0 to 9 to red and to blue. The largest sum, 0xE0 + 9, stays below 256,
        // so nothing carries into another channel. The mean offset is 4.5, hence the expected
        // centres with 4 added to both.
        return 0xFF000000u | (centre[x / 10] + ((x % 10) << 16 | y));
    })};
    std::vector<uint32_t> palette = Quantize(clusters.bitmap, 4);
    for (uint32_t centre : {0x240004u, 0x04E004u, 0x0400C4u, 0xE4E0E4u}) {
        bool found = false;
        for (uint32_t colour : palette)
            found |= Near(colour, centre, 8);
        EXPECT_TRUE(found) << std::hex << centre;
    }
}

TEST(ImagePaletteTest, WebPaletteAndPaletteText) {
    uint32_t count = 0;
    KvImagePaletteColour *web = nullptr;
    ASSERT_TRUE(KvImageWebPalette(count, web));
    EXPECT_EQ(count, 216u);
    EXPECT_EQ(web[0].red, 65535);
    EXPECT_EQ(web[0].blue, 65535);
    // Entry 1 differs from white in blue, so blue changes fastest. Multiplying by 257 widens 8
    // bits to 16: 255 becomes 65535 and 204 becomes 52428.
    EXPECT_EQ(web[1].blue, 204 * 257);
    // The three channels are joined with OR, so the result is 0 only if the last entry is pure
    // black.
    EXPECT_EQ(web[215].red | web[215].green | web[215].blue, 0);
    KvMemoryDelete(web);
    struct Case {
        const char *text;
        bool ok;
        uint32_t count;
    } cases[] = {{"red\n0,0,255\n#00FF00", true, 3}, {"", false, 0}, {"red\nnot a colour", false, 0}, {"12", true, 1}};
    for (const Case &c : cases) {
        KvAutoString text;
        ASSERT_TRUE(KvStringCreateWithCString(c.text, text.OutRef()));
        KvImagePaletteColour *palette = nullptr;
        uint32_t parsed = 0;
        EXPECT_EQ(KvImageParsePalette(text, parsed, palette), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed, c.count);
            KvMemoryDelete(palette);
        }
    }
}

TEST(ImagePaletteTest, NearestColourAndMapping) {
    KvImagePaletteColour black_white[2] = {{0, 0, 0}, {65535, 65535, 65535}};
    // Grey 0x80 is 127 away from white and 128 from black; 0x7F is the other way round. With no
    // colours to choose from, the answer is index 0.
    EXPECT_EQ(KvImageNearestColour(0xFF808080, black_white, 2), 1u);
    EXPECT_EQ(KvImageNearestColour(0xFF7F7F7F, black_white, 2), 0u);
    EXPECT_EQ(KvImageNearestColour(0xFF7F7F7F, black_white, 0), 0u);

    BitmapHolder grey{MakeBitmap(32, 32, [](uint32_t, uint32_t) { return 0xFF808080u; })};
    KvImageIndexedBitmap *plain = nullptr, *dithered = nullptr;
    ASSERT_TRUE(KvImageBitmapMapToPalette(grey.bitmap, black_white, 2, false, false, plain));
    ASSERT_TRUE(KvImageBitmapMapToPalette(grey.bitmap, black_white, 2, true, false, dithered));
    uint32_t white_plain = 0, white_dithered = 0;
    // The indices are 0 for black and 1 for white, so their sum counts the white pixels. Without
    // dithering all 1024 go to the nearer white; with it, about half do, as 1024 x 128 / 255 is
    // 514.
    for (uint32_t i = 0; i < 32 * 32; i++)
        white_plain += plain->data[i], white_dithered += dithered->data[i];
    EXPECT_EQ(white_plain, 1024u);
    EXPECT_NEAR(double(white_dithered), 512.0, 24.0);
    KvImageIndexedBitmapFree(plain);
    KvImageIndexedBitmapFree(dithered);

    BitmapHolder holes{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0u : 0xFFFFFFFFu; })};
    KvImageIndexedBitmap *mapped = nullptr;
    ASSERT_TRUE(KvImageBitmapMapToPalette(holes.bitmap, black_white, 2, true, true, mapped));
    // The entry for transparent pixels is added after the two given colours, so it takes index 2
    // and neither colour is lost.
    EXPECT_EQ(mapped->transparent_index, 2u);
    EXPECT_EQ(mapped->data[0], 2);
    EXPECT_EQ(mapped->data[1], 1);
    KvImageIndexedBitmapFree(mapped);
    std::vector<KvImagePaletteColour> full(256, KvImagePaletteColour{0, 0, 0});
    // The pointer still holds the bitmap just freed, so it is cleared for the check below. A
    // palette of 256 has no index left for transparency, and the mapping must fail without handing
    // out a bitmap.
    mapped = nullptr;
    EXPECT_FALSE(KvImageBitmapMapToPalette(holes.bitmap, full.data(), 256, false, true, mapped));
    EXPECT_EQ(mapped, nullptr);
}

TEST(ImagePaletteTest, DitherAlphaGivesOnlyWholeValues) {
    BitmapHolder soft{MakeBitmap(16, 16, [](uint32_t, uint32_t) { return 0x80FF0000u; })};
    KvImageBitmapDitherAlpha(soft.bitmap);
    uint32_t opaque = 0;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t alpha = soft.bitmap->data[i] >> 24;
        EXPECT_TRUE(alpha == 0 || alpha == 255);
        EXPECT_EQ(soft.bitmap->data[i] & 0xFFFFFF, 0xFF0000u);
        opaque += alpha == 255;
    }
    // Alpha 0x80 should leave about 256 x 128 / 255, or 128, pixels opaque; the margin allows for
    // the diffusion pattern.
    EXPECT_NEAR(double(opaque), 128.0, 8.0);
    EXPECT_FALSE(soft.bitmap->has_alpha);
}

TEST(ImagePaletteTest, FlattenAlpha) {
    struct Case {
        uint32_t pixel;
        bool keep;
        uint32_t expected;
    } cases[] = {
        {0x00FFFFFF, true, 0x00000000}, {0x00FFFFFF, false, 0xFF000000}, {0x80FF8000, true, 0xFF804000},
        {0xFF123456, false, 0xFF123456},
    };
    for (const Case &c : cases) {
        // The second pixel has partial alpha, so the picture always needs flattening. Colours are
        // blended onto black: at alpha 128, green 128 becomes 128 x 128 / 255 = 64, or 0x40. The
        // keep flag decides whether a fully transparent pixel becomes the zero word or opaque
        // black.
        BitmapHolder picture{MakeBitmap(2, 1, [&](uint32_t x, uint32_t) { return x == 0 ? c.pixel : 0x80000000u; })};
        KvImageBitmapFlattenAlpha(picture.bitmap, c.keep);
        EXPECT_EQ(Pixel(picture.bitmap, 0, 0), c.expected) << std::hex << c.pixel;
        EXPECT_FALSE(picture.bitmap->has_alpha);
    }
    // Only full transparency with keep: nothing changes.
    BitmapHolder holes{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0x00FFFFFFu : 0xFF000000u; })};
    KvImageBitmapFlattenAlpha(holes.bitmap, true);
    EXPECT_EQ(Pixel(holes.bitmap, 0, 0), 0x00FFFFFFu);
}

struct Exported {
    std::string bytes;
    bool ok;
};

// The kind selects the palette: the calls below use 1 for a standard one, 2 for an optimised one
// and 3 for the colours given. Kind 7 is expected to fail. Success is returned beside the bytes,
// so callers check ok before they trust the output.
Exported ExportPaletted(const KvImageBitmap *bitmap, uint32_t format, uint32_t kind, uint32_t count,
                        const KvImagePaletteColour *colours = nullptr) {
    KvImagePaletteSettings settings{kind, colours, count};
    KvIoHandle *stream = KvIoHandleCreateForWriting();
    uint64_t bytes = 0;
    bool ok = KvImageExportWithPalette(bitmap, format, &settings, true, nullptr, stream, nullptr, bytes);
    void *buffer = nullptr;
    size_t length = 0;
    KvIoHandleTakeData(stream, buffer, length);
    Exported out{std::string(static_cast<char *>(buffer), length), ok};
    free(buffer);
    return out;
}

TEST(ImagePaletteTest, ExportWithPalettes) {
    KvEngineResetGlobals();
    BitmapHolder photo{MakeBitmap(32, 32, [](uint32_t x, uint32_t y) {
        return x + y < 4 ? 0u : 0xFF000000u | (x * 8) << 16 | (y * 8) << 8 | ((x * y) & 0xFF);
    })};
    // An optimised palette of 16 with transparency: at most 15 + 1 colours.
    Exported gif = ExportPaletted(photo.bitmap, kKvImageFormatGif, 2, 16);
    ASSERT_TRUE(gif.ok);
    Decoded decoded;
    Decode(gif.bytes, decoded);
    ASSERT_TRUE(decoded.ok);
    std::vector<uint32_t> seen;
    // Gathers the distinct colours of the decoded frame. The list stays short, so a linear search
    // is enough, and the zero word must be among them because the top-left corner is transparent.
    for (uint32_t i = 0; i < 32 * 32; i++)
        if (std::find(seen.begin(), seen.end(), decoded.frame()->data[i]) == seen.end())
            seen.push_back(decoded.frame()->data[i]);
    EXPECT_LE(seen.size(), 16u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0u), seen.end());
    // Raw packed indices of a standard palette: one byte per pixel.
    Exported raw = ExportPaletted(photo.bitmap, kKvImageFormatIndices, 1, 0);
    ASSERT_TRUE(raw.ok);
    EXPECT_EQ(raw.bytes.size(), 32u * 32u);
    // A given palette of two colours: one bit per pixel, rows of 4 bytes.
    KvImagePaletteColour two[2] = {{0, 0, 0}, {65535, 65535, 65535}};
    Exported bits = ExportPaletted(photo.bitmap, kKvImageFormatIndices, 3, 2, two);
    ASSERT_TRUE(bits.ok);
    EXPECT_EQ(bits.bytes.size(), 32u * 4u);
    // A PNG with an optimised palette is a palette PNG.
    Exported png = ExportPaletted(photo.bitmap, kKvImageFormatPng, 2, 64);
    ASSERT_TRUE(png.ok);
    // Offset 25 follows the 8-byte signature, 8 bytes of chunk length and type, 8 of width and
    // height, and 1 of bit depth. Type 3 means palette colour.
    EXPECT_EQ(png.bytes[25], 3); // IHDR colour type
    EXPECT_FALSE(ExportPaletted(photo.bitmap, kKvImageFormatPng, 7, 4).ok);
}

} // namespace
