// The PNG encoder: colour types by content, palette and transparency
// chunks, gamma and density, write failures, read back through libpng.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

#include "graphics/kv_image_png.h"

namespace {

// The encoder's output callback: the context is the vector to append to, and true lets the encoder
// go on.
bool Collect(void *context, const void *bytes, size_t length) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    out->insert(out->end(), static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + length);
    return true;
}

// Accepts output until the running total passes 8 bytes, the length of the PNG signature, and
// refuses from then on. The failure thus comes after writing has begun.
bool RefuseAfterHeader(void *context, const void *, size_t length) {
    size_t &taken = *static_cast<size_t *>(context);
    taken += length;
    return taken <= 8;
}

// The colour type starts at -1, which no PNG colour type equals, so a picture that was never
// decoded cannot match by accident.
struct Decoded {
    uint32_t width = 0, height = 0;
    int colourType = -1;
    bool hasTrns = false;
    double gamma = 0;
    uint32_t perMetre = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB
};

struct Reader {
    const std::vector<uint8_t> *bytes;
    size_t at;
};

// libpng's read callback. On short input png_error does not return; it jumps back to the setjmp in
// DecodeRows, so the copy never runs past the end of the bytes.
void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
    Reader *reader = static_cast<Reader *>(png_get_io_ptr(png));
    if (reader->at + length > reader->bytes->size())
        png_error(png, "short");
    std::memcpy(out, reader->bytes->data() + reader->at, length);
    reader->at += length;
}

// Plain data in this frame: the long jump lands here.
bool DecodeRows(png_structp png, png_infop info, Reader *reader, Decoded *d, uint8_t *rows, size_t capacity) {
    // Must come before the libpng calls that can fail. A long jump skips destructors, so the row
    // buffer belongs to Decode and arrives here as a plain pointer.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, ReadBytes);
    png_read_info(png, info);
    d->width = png_get_image_width(png, info);
    d->height = png_get_image_height(png, info);
    // Colour type and transparency are read before png_read_update_info, which rewrites them to
    // describe the expanded rows instead of the file.
    d->colourType = png_get_color_type(png, info);
    d->hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_get_gAMA(png, info, &d->gamma);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit))
        d->perMetre = x;
    // Palette entries become RGB and a tRNS chunk becomes alpha; pictures still without alpha get
    // 0xFF after the colour. Rows are then 4 bytes a pixel for all the colour types tested, which
    // the capacity check counts on.
    png_set_expand(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (size_t(d->width) * d->height * 4 > capacity)
        return false;
    for (uint32_t row = 0; row < d->height; row++)
        png_read_row(png, rows + size_t(row) * d->width * 4, nullptr);
    return true;
}

// Runs the libpng part, frees its structures on success and failure alike, then packs the RGBA
// bytes into 0xAARRGGBB words. The 4096-byte buffer holds 1024 pixels; the largest test picture,
// 30 x 10, needs 1200 bytes.
bool Decode(const std::vector<uint8_t> &bytes, Decoded &d) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&bytes, 0};
    std::vector<uint8_t> rows(4096);
    bool ok = DecodeRows(png, info, &reader, &d, rows.data(), rows.size());
    png_destroy_read_struct(&png, &info, nullptr);
    for (size_t i = 0; ok && i < size_t(d.width) * d.height; i++) {
        const uint8_t *p = &rows[4 * i];
        d.pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return ok;
}

// The words must number width * height; an empty list leaves the pixels as created. The
// transparency check comes after the copy so that it sees the final pixels. The caller frees the
// bitmap.
KvImageBitmap *Bitmap(uint32_t width, uint32_t height, const std::vector<uint32_t> &words) {
    KvImageBitmap *bitmap = nullptr;
    EXPECT_TRUE(KvImageBitmapCreate(width, height, bitmap));
    if (!words.empty())
        std::memcpy(bitmap->data, words.data(), words.size() * 4);
    KvImageBitmapCheckTransparency(bitmap);
    return bitmap;
}

TEST(PNGEncoder, ColourTypeFollowsTheContent) {
    std::vector<uint32_t> many(300);
    // The multiplier is odd, so the 300 colours stay distinct even where the product passes 24
    // bits, and they exceed the 256 entries of a PNG palette. The OR keeps alpha at 255
    // throughout.
    for (uint32_t i = 0; i < 300; i++)
        many[i] = 0xFF000000 | i * 0x010203;
    std::vector<uint32_t> partial = many;
    // One half-transparent pixel among many colours is enough to call for a full alpha channel.
    partial[7] = 0x80102030;
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        int colourType;
        bool trns;
    };
    const Case cases[] = {
        {"few opaque colours", std::vector<uint32_t>(300, 0xFF336699), PNG_COLOR_TYPE_PALETTE, false},
        {"few colours and transparency", std::vector<uint32_t>(300, 0), PNG_COLOR_TYPE_PALETTE, true},
        {"300 opaque colours", many, PNG_COLOR_TYPE_RGB, false},
        {"partial alpha", partial, PNG_COLOR_TYPE_RGB_ALPHA, false},
    };
    for (const Case &c : cases) {
        KvImageBitmap *bitmap = Bitmap(30, 10, c.words);
        std::vector<uint8_t> bytes;
        uint64_t written = 0;
        ASSERT_TRUE(KvImagePNGEncodeBitmap(bitmap, 1 / 2.2, nullptr, Collect, &bytes, written)) << c.name;
        EXPECT_EQ(written, bytes.size()) << c.name;
        Decoded d;
        ASSERT_TRUE(Decode(bytes, d)) << c.name;
        EXPECT_EQ(d.width, 30u);
        EXPECT_EQ(d.height, 10u);
        EXPECT_EQ(d.colourType, c.colourType) << c.name;
        EXPECT_EQ(d.hasTrns, c.trns) << c.name;
        // PNG stores gamma as an integer in units of 1/100000, so 1 / 2.2 comes back as 0.45455.
        EXPECT_NEAR(d.gamma, 1 / 2.2, 1e-5);
        // Straight colours come back word for word (the transparent entry
        // is white with alpha 0).
        for (size_t i = 0; i < c.words.size(); i++) {
            uint32_t want = c.words[i] >> 24 == 0 ? 0x00FFFFFF : c.words[i];
            ASSERT_EQ(d.pixels[i], want) << c.name << " pixel " << i;
        }
        KvImageBitmapFree(bitmap);
    }
}

TEST(PNGEncoder, DensityGoesToPhysAndClampsToTheLargestInteger) {
    struct Case {
        double density;
        uint32_t perMetre;
    };
    // Pixels per inch are divided by 0.0254 and truncated: 72 gives 2834.6 and so 2834, and 0.5
    // gives 19. A huge density stops at 2^31 - 1, the largest integer PNG allows.
    const Case cases[] = {{72, 2834}, {144, 5669}, {1e12, 2147483647u}, {0.5, 19}};
    for (const Case &c : cases) {
        KvImageBitmap *bitmap = Bitmap(1, 1, {0xFF000000});
        KvImageMetadata metadata{kKvImageMetadataDensity, c.density};
        std::vector<uint8_t> bytes;
        uint64_t written = 0;
        ASSERT_TRUE(KvImagePNGEncodeBitmap(bitmap, 1 / 2.2, &metadata, Collect, &bytes, written));
        Decoded d;
        ASSERT_TRUE(Decode(bytes, d));
        EXPECT_EQ(d.perMetre, c.perMetre) << c.density;
        KvImageBitmapFree(bitmap);
    }
    EXPECT_EQ(KvImagePNGPixelsPerMetre(-1), 0u);
}

TEST(PNGEncoder, AWriteFailureOrAnEmptyPictureFails) {
    KvImageBitmap *bitmap = Bitmap(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
    size_t taken = 0;
    // Preset to 7 to show that a failed encode leaves the count alone.
    uint64_t written = 7;
    EXPECT_FALSE(KvImagePNGEncodeBitmap(bitmap, 1 / 2.2, nullptr, RefuseAfterHeader, &taken, written));
    EXPECT_EQ(written, 7u);
    KvImageBitmapFree(bitmap);
    KvImageBitmap *empty = Bitmap(0, 3, {});
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(KvImagePNGEncodeBitmap(empty, 1 / 2.2, nullptr, Collect, &bytes, written));
    KvImageBitmapFree(empty);
}

} // namespace
