// PNG pictures made by libpng's writer decode with the transformations and
// metadata they carry; our encoder's output reads back through libpng.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

struct PngSpec {
    int colour_type;
    int bit_depth;
    bool interlace;
    bool trns;
    bool phys;
    bool srgb;
};

void Append(png_structp png, png_bytep bytes, png_size_t length) {
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(bytes), length);
}

void Flush(png_structp) {}

// A 4 x 3 picture: left column black, the rest a ramp; in the palette form
// index 0 is black and index 1 (the transparent one with tRNS) red.
std::string WritePng(const PngSpec &spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, Append, Flush);
    const uint32_t width = 4, height = 3;
    png_set_IHDR(png, info, width, height, spec.bit_depth, spec.colour_type,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{0, 0, 0}, {255, 0, 0}};
        png_set_PLTE(png, info, palette, 2);
        if (spec.trns) {
            png_byte alpha[2] = {255, 0};
            png_set_tRNS(png, info, alpha, 2, nullptr);
        }
    } else if (spec.trns) {
        png_color_16 colour{};
        png_set_tRNS(png, info, nullptr, 0, &colour); // black is transparent
    }
    if (spec.phys)
        png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    if (spec.srgb)
        png_set_sRGB(png, info, 0);
    png_write_info(png, info);
    int channels = spec.colour_type == PNG_COLOR_TYPE_PALETTE ? 1
                   : spec.colour_type == PNG_COLOR_TYPE_GRAY  ? 1
                   : spec.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                   : spec.colour_type == PNG_COLOR_TYPE_RGB ? 3
                                                             : 4;
    int bytes_per_sample = spec.bit_depth == 16 ? 2 : 1;
    std::vector<png_byte> row(width * channels * bytes_per_sample + 8);
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++)
        for (uint32_t y = 0; y < height; y++) {
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < width; x++) {
                uint32_t level = x == 0 ? 0 : 60 * x + 20 * y;
                for (int c = 0; c < channels; c++) {
                    uint32_t value = level;
                    if (spec.colour_type == PNG_COLOR_TYPE_PALETTE)
                        value = x == 0 ? 0 : 1;
                    else if ((channels == 2 && c == 1) || (channels == 4 && c == 3))
                        value = x == 3 ? 128 : 255;
                    if (spec.bit_depth == 16) {
                        row[(x * channels + c) * 2] = png_byte(value);
                        row[(x * channels + c) * 2 + 1] = 0x7F;
                    } else if (spec.bit_depth == 8) {
                        row[x * channels + c] = png_byte(value);
                    } else {
                        // Low depths: 1 = white for grey, index for palette.
                        uint32_t sample = spec.colour_type == PNG_COLOR_TYPE_PALETTE ? value : (x == 0 ? 0 : 1);
                        row[x * spec.bit_depth / 8] |= png_byte(sample << (8 - spec.bit_depth * (x % (8 / spec.bit_depth) + 1)));
                    }
                }
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct PngRead {
    bool ok = false;
    int colour_type = -1, bit_depth = 0;
    bool trns = false;
    double gamma = 0;
    png_uint_32 ppm = 0;
    std::vector<std::vector<png_byte>> rows;
    int channels = 0;
};

struct MemoryReader {
    const std::string *bytes;
    size_t position;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t length) {
    MemoryReader *reader = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (length > reader->bytes->size() - reader->position)
        png_error(png, "short");
    std::memcpy(out, reader->bytes->data() + reader->position, length);
    reader->position += length;
}

void ReadPng(const std::string &bytes, PngRead &out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, &reader, ReadMemory);
    png_read_info(png, info);
    out.colour_type = png_get_color_type(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_get_gAMA(png, info, &out.gamma);
    int unit = 0;
    png_uint_32 y_ppm = 0;
    png_get_pHYs(png, info, &out.ppm, &y_ppm, &unit);
    png_set_expand(png);
    png_read_update_info(png, info);
    out.channels = png_get_channels(png, info);
    uint32_t height = png_get_image_height(png, info);
    out.rows.assign(height, std::vector<png_byte>(png_get_rowbytes(png, info)));
    for (auto &row : out.rows)
        png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out.ok = true;
}

class PngCodecTest : public ::testing::Test {
protected:
    void SetUp() override { KvEngineResetGlobals(); }
    void TearDown() override {
        g_screen = nullptr;
        KvEngineResetGlobals();
    }
};

TEST_F(PngCodecTest, WrittenFormsDecodeWithTheirFlags) {
    struct Case {
        const char *name;
        PngSpec spec;
        uint32_t pixel_1_0; // the second pixel of the first row
        uint32_t pixel_0_0;
        bool transparency, alpha;
    } cases[] = {
        {"rgb 8", {PNG_COLOR_TYPE_RGB, 8, false, false, false, false}, 0xFF3C3C3C, 0xFF000000, false, false},
        {"rgb 16 interlaced", {PNG_COLOR_TYPE_RGB, 16, true, false, false, false}, 0xFF3C3C3C, 0xFF000000, false, false},
        {"rgba partial alpha", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, false}, 0xFF3C3C3C, 0xFF000000, true, true},
        {"grey with tRNS", {PNG_COLOR_TYPE_GRAY, 8, false, true, false, false}, 0xFF3C3C3C, 0x00000000, true, false},
        {"grey 1 bit", {PNG_COLOR_TYPE_GRAY, 1, false, false, false, false}, 0xFFFFFFFF, 0xFF000000, false, false},
        {"grey alpha 8", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false, false, false}, 0xFF3C3C3C, 0xFF000000, true, true},
        {"palette", {PNG_COLOR_TYPE_PALETTE, 8, false, false, false, false}, 0xFFFF0000, 0xFF000000, false, false},
        {"palette 2 bits tRNS", {PNG_COLOR_TYPE_PALETTE, 2, false, true, false, false}, 0x00FF0000, 0xFF000000, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = WritePng(c.spec);
        ASSERT_FALSE(bytes.empty());
        Decoded decoded;
        Decode(bytes, decoded);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.format, kKvImageFormatSniffPng);
        ASSERT_EQ(decoded.count, 1u);
        EXPECT_EQ(decoded.width, 4u);
        EXPECT_EQ(decoded.height, 3u);
        const KvImageBitmap *frame = decoded.frame();
        EXPECT_EQ(Pixel(frame, 1, 0), c.pixel_1_0);
        EXPECT_EQ(Pixel(frame, 0, 0), c.pixel_0_0);
        EXPECT_EQ(frame->has_transparency, c.transparency);
        EXPECT_EQ(frame->has_alpha, c.alpha);
        EXPECT_EQ(decoded.frames[0].duration, 0u);
    }
}

TEST_F(PngCodecTest, DensityAndColourRequests) {
    Decoded dense;
    Decode(WritePng({PNG_COLOR_TYPE_RGB, 8, false, false, true, false}), dense);
    ASSERT_TRUE(dense.ok);
    EXPECT_EQ(dense.metadata.flags, kKvImageMetadataDensity);
    EXPECT_DOUBLE_EQ(dense.metadata.density, 72);

    RecordingScreen screen;
    g_screen = &screen;
    Decoded srgb;
    Decode(WritePng({PNG_COLOR_TYPE_RGB, 8, false, false, false, true}), srgb);
    ASSERT_TRUE(srgb.ok);
    ASSERT_FALSE(screen.requests.empty());
    EXPECT_EQ(screen.requests.back().kind, kKvColorSpaceSrgb);
    EXPECT_EQ(Pixel(srgb.frame(), 2, 1), screen.marker);
    // Without a transform the pixels stay as libpng gives them.
    screen.give = false;
    Decoded plain;
    Decode(WritePng({PNG_COLOR_TYPE_RGB, 8, false, false, false, true}), plain);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(Pixel(plain.frame(), 1, 0), 0xFF3C3C3Cu);
}

TEST_F(PngCodecTest, CutAndDamagedFilesFail) {
    std::string bytes = WritePng({PNG_COLOR_TYPE_RGB, 8, false, false, false, false});
    for (size_t length : {size_t(8), size_t(20), size_t(33), bytes.size() / 2, bytes.size() - 13})
        EXPECT_FALSE(Decodes(bytes.substr(0, length))) << length;
    std::string damaged = bytes;
    damaged[40] ^= 0x55; // inside the image data, its CRC no longer matches
    EXPECT_FALSE(Decodes(damaged));
    EXPECT_FALSE(Decodes(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x')));
}

TEST_F(PngCodecTest, SizeProbe) {
    std::string bytes = WritePng({PNG_COLOR_TYPE_RGB, 8, false, false, false, false});
    uint16_t width = 0, height = 0;
    EXPECT_TRUE(KvImagePngGetSize(bytes.data(), uint32_t(bytes.size()), width, height));
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    EXPECT_FALSE(KvImagePngGetSize(bytes.data(), 20, width, height));
}

TEST_F(PngCodecTest, EncoderOutputReadsBackThroughLibpng) {
    // At most 256 colours with full transparency: a palette PNG with tRNS.
    BitmapHolder few{MakeBitmap(5, 2, [](uint32_t x, uint32_t) { return x == 0 ? 0u : 0xFF000000u | x * 40; })};
    KvImageMetadata density{kKvImageMetadataDensity, 72};
    PngRead palette;
    ReadPng(Encode(few.bitmap, kKvImageFormatPng, false, &density), palette);
    ASSERT_TRUE(palette.ok);
    EXPECT_EQ(palette.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_TRUE(palette.trns);
    EXPECT_NEAR(palette.gamma, 1 / 2.2, 1e-4);
    EXPECT_EQ(palette.ppm, 2834u);
    ASSERT_EQ(palette.channels, 4);
    EXPECT_EQ(palette.rows[0][3], 0);        // transparent
    EXPECT_EQ(palette.rows[1][4 * 2 + 2], 80); // blue of x = 2

    // Partial alpha: RGBA, values kept.
    BitmapHolder soft{MakeBitmap(3, 1, [](uint32_t x, uint32_t) { return (x * 100u + 10) << 24 | 0x102030; })};
    PngRead rgba;
    ReadPng(Encode(soft.bitmap, kKvImageFormatPng), rgba);
    ASSERT_TRUE(rgba.ok);
    EXPECT_EQ(rgba.colour_type, PNG_COLOR_TYPE_RGB_ALPHA);
    EXPECT_EQ(rgba.rows[0][4 * 2 + 3], 210);
    EXPECT_EQ(rgba.rows[0][4 * 2 + 0], 0x10);

    // Our decoder gives back what the encoder was given.
    BitmapHolder many{MakeBitmap(40, 20, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 16 | y << 8 | (x * y); })};
    Decoded back;
    Decode(Encode(many.bitmap, kKvImageFormatPng), back);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(std::memcmp(back.frame()->data, many.bitmap->data, 40 * 20 * 4), 0);
}

} // namespace
