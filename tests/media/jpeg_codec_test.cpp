// JPEG pictures made by libjpeg's writer decode with their Exif orientation,
// ICC profile, CMYK samples and density; our encoder's output reads back
// through libjpeg.
#include <cstdio>
// libjpeg's header needs FILE and size_t first.
#include <jpeglib.h>

#include <cstring>

#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// One extra segment for the writer: the marker code and its payload. libjpeg adds the segment
// length itself, so data holds the payload alone.
struct Marker {
    int code;
    std::string data;
};

// Blocks of 16 x 16 pixels, colour given per block; CMYK writes the four
// samples of the block word (C in the top byte).
std::string WriteJpeg(uint32_t blocks_x, uint32_t blocks_y, const std::function<uint32_t(uint32_t, uint32_t)> &block,
                      const std::vector<Marker> &markers = {}, bool cmyk = false, bool adobe = true,
                      int density_unit = 0, int density = 1) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before the create call, which may already report
    // errors. libjpeg's standard one ends the process on a fatal error, so there is no failure
    // path below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer as it grows. buffer and size are final after
    // jpeg_finish_compress, and the caller has to free the memory, as destroying the compressor
    // does not.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = blocks_x * 16;
    info.image_height = blocks_y * 16;
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space to choose the stored colour space, so the input fields come before it.
    // It also resets quality, density and the Adobe flag, so those are set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    info.write_Adobe_marker = cmyk && adobe;
    info.density_unit = UINT8(density_unit);
    info.X_density = info.Y_density = UINT16(density);
    jpeg_start_compress(&info, TRUE);
    // Markers are allowed between the start call and the first scanline; they land after the
    // header segments libjpeg writes itself.
    for (const Marker &m : markers)
        jpeg_write_marker(&info, m.code, reinterpret_cast<const JOCTET *>(m.data.data()), unsigned(m.data.size()));
    std::vector<JSAMPLE> row(info.image_width * info.input_components);
    while (info.next_scanline < info.image_height) {
        for (uint32_t x = 0; x < info.image_width; x++) {
            // With libjpeg's default chroma sampling an RGB picture is coded in units of 16 x 16
            // pixels. Blocks of that size keep one colour from bleeding into the next.
            uint32_t word = block(x / 16, info.next_scanline / 16);
            // Takes samples from the top down: shifts 24, 16, 8, 0 for CMYK, and 16, 8, 0 for RGB,
            // where the top byte is ignored.
            for (int c = 0; c < info.input_components; c++)
                row[x * info.input_components + c] = JSAMPLE(word >> (cmyk ? 24 - 8 * c : 16 - 8 * c));
        }
        JSAMPROW rows[1] = {row.data()};
        // Advances next_scanline, which both ends the loop and selects the block row.
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char *>(buffer), size);
    free(buffer);
    return out;
}

// Builds an Exif payload: a TIFF header in the chosen byte order, then a directory of two entries
// at offset 8. The strings carry explicit lengths because they contain zero bytes.
std::string Exif(uint16_t orientation, bool little) {
    std::string tiff = little ? std::string("II\x2A\0\x08\0\0\0", 8) : std::string("MM\0\x2A\0\0\0\x08", 8);
    auto put16 = [&](uint16_t v) {
        tiff += little ? std::string{char(v), char(v >> 8)} : std::string{char(v >> 8), char(v)};
    };
    put16(2);
    // Tag 0x0112 is the orientation and type 3 a 16-bit value. The value fills the first two of
    // the four value bytes in both byte orders, so the zero follows it.
    put16(0x0112), put16(3), put16(0), put16(1), put16(orientation), put16(0); // count 1 (as two halves)
    // A second entry whose value, 8, would itself be a valid orientation. A reader that mixes up
    // the entries gives a wrongly turned picture.
    put16(0x0100), put16(3), put16(0), put16(1), put16(8), put16(0);
    tiff += std::string(4, '\0');
    if (little) {
        // The count of an entry is 32-bit: swap its halves into place.
        for (size_t entry = 10; entry < 10 + 24; entry += 12)
            std::swap(tiff[entry + 4], tiff[entry + 6]), std::swap(tiff[entry + 5], tiff[entry + 7]);
    }
    return std::string("Exif\0\0", 6) + tiff;
}

const uint32_t kColours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};

// Starts and leaves each test with reset globals. g_screen is cleared because a test may have
// pointed it at a screen on its own stack, which is gone by then.
class JpegCodecTest : public ::testing::Test {
protected:
    void SetUp() override { KvEngineResetGlobals(); }
    void TearDown() override {
        g_screen = nullptr;
        KvEngineResetGlobals();
    }
};

TEST_F(JpegCodecTest, ExifOrientationsInBothByteOrders) {
    // Stored 2 x 3 blocks; each case maps an output block to its stored one.
    struct Case {
        uint16_t orientation;
        bool exchanged;
        // Takes a block position in the decoded picture and returns the stored block that should
        // appear there. For orientation 6 output (0, 0) comes from stored (0, 2), colour 4. Value
        // 9 is outside the defined 1 to 8 and must act like 1.
        std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)> source;
    } cases[] = {
        {1, false, [](uint32_t x, uint32_t y) { return std::make_pair(x, y); }},
        {2, false, [](uint32_t x, uint32_t y) { return std::make_pair(1 - x, y); }},
        {3, false, [](uint32_t x, uint32_t y) { return std::make_pair(1 - x, 2 - y); }},
        {4, false, [](uint32_t x, uint32_t y) { return std::make_pair(x, 2 - y); }},
        {5, true, [](uint32_t x, uint32_t y) { return std::make_pair(y, x); }},
        {6, true, [](uint32_t x, uint32_t y) { return std::make_pair(y, 2 - x); }}, // 90 degrees clockwise
        {7, true, [](uint32_t x, uint32_t y) { return std::make_pair(1 - y, 2 - x); }},
        {8, true, [](uint32_t x, uint32_t y) { return std::make_pair(1 - y, x); }},
        {9, false, [](uint32_t x, uint32_t y) { return std::make_pair(x, y); }},
    };
    auto stored = [](uint32_t x, uint32_t y) { return kColours[y * 2 + x]; };
    for (bool little : {true, false})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (little ? " II" : " MM"));
            Decoded decoded;
            Decode(WriteJpeg(2, 3, stored, {{JPEG_APP0 + 1, Exif(c.orientation, little)}}), decoded);
            ASSERT_TRUE(decoded.ok);
            // Orientations 5 to 8 exchange the axes, so the 2 x 3 blocks come out as 3 x 2.
            uint32_t bw = c.exchanged ? 3 : 2, bh = c.exchanged ? 2 : 3;
            EXPECT_EQ(decoded.width, bw * 16);
            EXPECT_EQ(decoded.height, bh * 16);
            ASSERT_EQ(decoded.frame()->width, bw * 16);
            for (uint32_t by = 0; by < bh; by++)
                for (uint32_t bx = 0; bx < bw; bx++) {
                    auto [sx, sy] = c.source(bx, by);
                    // Probes the middle of each block, away from its edges, with a tolerance of 12
                    // for the loss of compression.
                    EXPECT_TRUE(Near(Pixel(decoded.frame(), bx * 16 + 8, by * 16 + 8), 0xFF000000 | stored(sx, sy), 12))
                        << bx << "," << by;
                }
        }
}

TEST_F(JpegCodecTest, IccProfileJoinsMarkersInSequence) {
    RecordingScreen screen;
    g_screen = &screen;
    std::string profile;
    // The byte pattern differs between the three hundred-byte parts, so parts joined in the wrong
    // order do not compare equal.
    for (int i = 0; i < 300; i++)
        profile.push_back(char(i * 7));
    // One profile segment: a 12-byte name with its final zero, the part's number counted from 1,
    // the number of parts, then the bytes.
    auto part = [&](int sequence, int count, size_t from, size_t length) {
        return Marker{JPEG_APP0 + 2, std::string("ICC_PROFILE\0", 12) + char(sequence) + char(count) +
                                         profile.substr(from, length)};
    };
    auto solid = [](uint32_t, uint32_t) { return 0x808080u; };
    Decoded joined;
    // The parts stand in the file as 2, 1, 3. The decoder has to order them by number, not by
    // position.
    Decode(WriteJpeg(1, 1, solid, {part(2, 3, 100, 100), part(1, 3, 0, 100), part(3, 3, 200, 100)}), joined);
    ASSERT_TRUE(joined.ok);
    ASSERT_EQ(screen.profiles.size(), 1u);
    EXPECT_EQ(screen.profiles[0], profile);
    // The pixel is the recording screen's marker and not the stored grey, so the profile really
    // took part in the conversion. What was created for it must be destroyed once.
    EXPECT_EQ(Pixel(joined.frame(), 3, 3), screen.marker);
    EXPECT_EQ(screen.destroyed, 1);
    // A missing part, a repeated one or counts that disagree give no profile.
    const std::vector<Marker> broken[] = {
        {part(1, 3, 0, 100), part(3, 3, 200, 100)},
        {part(1, 2, 0, 100), part(1, 2, 100, 100)},
        {part(1, 2, 0, 100), part(2, 3, 100, 100)},
        {part(1, 0, 0, 100)},
    };
    // An unusable profile does not make the picture fail: it decodes with its own grey.
    for (const auto &markers : broken) {
        Decoded decoded;
        Decode(WriteJpeg(1, 1, solid, markers), decoded);
        ASSERT_TRUE(decoded.ok);
        EXPECT_TRUE(Near(Pixel(decoded.frame(), 3, 3), 0xFF808080, 4));
    }
    // Still the one profile from the good file, so no broken set reached the screen.
    EXPECT_EQ(screen.profiles.size(), 1u);
}

TEST_F(JpegCodecTest, CmykWithAndWithoutAdobeMarker) {
    // Red as ink: no cyan, full magenta and yellow, no black; Adobe files
    // store the samples inverted.
    Decoded plain, adobe;
    // C, M, Y, K are 00, FF, FF, 00 here. The next file stores the complement, FF, 00, 00, FF,
    // with an Adobe marker, and both must come out red.
    Decode(WriteJpeg(1, 1, [](uint32_t, uint32_t) { return 0x00FFFF00u; }, {}, true, false), plain);
    Decode(WriteJpeg(1, 1, [](uint32_t, uint32_t) { return 0xFF0000FFu; }, {}, true, true), adobe);
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(adobe.ok);
    EXPECT_TRUE(Near(Pixel(plain.frame(), 8, 8), 0xFFFF0000, 6)) << std::hex << Pixel(plain.frame(), 8, 8);
    EXPECT_TRUE(Near(Pixel(adobe.frame(), 8, 8), 0xFFFF0000, 6)) << std::hex << Pixel(adobe.frame(), 8, 8);
}

TEST_F(JpegCodecTest, DensityUnits) {
    auto grey = [](uint32_t, uint32_t) { return 0x404040u; };
    struct Case {
        int unit, value;
        uint8_t flags;
        double density;
    } cases[] = {{0, 1, 0, 0}, {1, 96, kKvImageMetadataDensity, 96}, {2, 28, kKvImageMetadataDensity, 71}};
    for (const Case &c : cases) {
        Decoded decoded;
        Decode(WriteJpeg(1, 1, grey, {}, false, false, c.unit, c.value), decoded);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.metadata.flags, c.flags);
        EXPECT_DOUBLE_EQ(decoded.metadata.density, c.density);
    }
}

TEST_F(JpegCodecTest, CutAndDamagedFilesFailWhole) {
    std::string bytes = WriteJpeg(2, 2, [](uint32_t x, uint32_t y) { return kColours[x + y]; });
    ASSERT_TRUE(Decodes(bytes));
    // The last length drops just the two bytes of the end marker. libjpeg by itself warns and
    // carries on with such a file, but here a cut file must give no picture at all.
    for (size_t length : {size_t(9), size_t(40), size_t(200), bytes.size() / 2, bytes.size() - 2})
        EXPECT_FALSE(Decodes(bytes.substr(0, length))) << length;
    // The segment claims a length of 0x1111 = 4369 bytes, and 64 follow.
    EXPECT_FALSE(Decodes(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\x11')));
    uint16_t width = 0, height = 0;
    EXPECT_TRUE(KvImageJpegGetSize(bytes.data(), uint32_t(bytes.size()), width, height));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    // Thirty bytes end before the frame header, where the size is stored.
    EXPECT_FALSE(KvImageJpegGetSize(bytes.data(), 30, width, height));
}

// Starts with ok false and unit -1, a value no file has, so a field that was not read stands out
// in the comparisons.
struct JpegRead {
    bool ok = false;
    int unit = -1, density = 0;
    uint32_t width = 0, height = 0;
    std::vector<JSAMPLE> pixels;
};

void ReadJpeg(const std::string &bytes, JpegRead &out) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The density fields were filled in by jpeg_read_header; the output size is settled by
    // jpeg_start_decompress.
    out.unit = info.density_unit;
    out.density = info.X_density;
    out.width = info.output_width;
    out.height = info.output_height;
    // Three samples a pixel holds for the colour files used here, which libjpeg returns as RGB. A
    // greyscale file would have one.
    out.pixels.resize(size_t(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {out.pixels.data() + size_t(info.output_scanline) * info.output_width * 3};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Set last. As in the writer, a fatal libjpeg error ends the process before this line.
    out.ok = true;
}

TEST_F(JpegCodecTest, EncoderOutputReadsBackThroughLibjpeg) {
    BitmapHolder picture{MakeBitmap(32, 16, [](uint32_t x, uint32_t) { return x < 16 ? 0x80FF0000u : 0xFF0000FFu; })};
    // Densities are cut to whole numbers: 72.9 becomes 72. 0.5 would become 0, which says nothing,
    // so unit 0 with value 1 is expected.
    struct Case {
        double density;
        int unit, value;
    } cases[] = {{72.9, 1, 72}, {0.5, 0, 1}, {300, 1, 300}};
    for (const Case &c : cases) {
        KvImageMetadata metadata{kKvImageMetadataDensity, c.density};
        JpegRead read;
        ReadJpeg(Encode(picture.bitmap, kKvImageFormatJpeg, false, &metadata), read);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.unit, c.unit) << c.density;
        EXPECT_EQ(read.density, c.value) << c.density;
        EXPECT_EQ(read.width, 32u);
        // Alpha is ignored: the left half is red.
        EXPECT_GT(read.pixels[(8 * 32 + 4) * 3], 240);
        EXPECT_LT(read.pixels[(8 * 32 + 20) * 3], 16);
    }
    // Lower quality, fewer bytes; our decoder gives the picture back closely.
    BitmapHolder ramp{MakeBitmap(64, 64, [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 18 | y << 2; })};
    std::string best = Encode(ramp.bitmap, kKvImageFormatJpeg);
    // The encoder takes its quality from this global. best was encoded at the value in force
    // before, so the order of the two calls matters.
    g_jpegQuality = 20;
    std::string small = Encode(ramp.bitmap, kKvImageFormatJpeg);
    EXPECT_LT(small.size(), best.size());
    Decoded back;
    Decode(best, back);
    ASSERT_TRUE(back.ok);
    // Steps of 9 and 7 shift the probe by one within JPEG's 8 x 8 blocks, so the eight columns and
    // eight rows of a block are all visited.
    for (uint32_t y = 0; y < 64; y += 9)
        for (uint32_t x = 0; x < 64; x += 7)
            EXPECT_TRUE(Near(Pixel(back.frame(), x, y), Pixel(ramp.bitmap, x, y), 6)) << x << "," << y;
}

} // namespace
