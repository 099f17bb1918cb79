// The engine's own readers over the files tests/fixtures/make_image_files.py
// writes: each good file's pixels, hot spot and name, and every damaged one
// failing without a picture.
#include <dirent.h>

#include <fstream>
#include <sstream>

#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// Opaque colours laid out as 0xAARRGGBB; U is blue. A plain 0 in the tables below is a fully
// transparent pixel.
const uint32_t B = 0xFF000000, W = 0xFFFFFFFF, R = 0xFFFF0000, G = 0xFF00FF00, U = 0xFF0000FF;

// The generator runs once for the suite and the tests read its files by name from the shared
// folder. Engine globals are reset on both sides of each test, so no state passes from one to the
// next.
class ImageReadersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/halvex-image-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        // The single quotes keep the shell from splitting paths that contain spaces.
        std::string command = std::string("'") + HALVEX_TEST_PYTHON + "' '" + HALVEX_TEST_FIXTURE_FOLDER +
                              "/make_image_files.py' '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + s_folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void SetUp() override { KvEngineResetGlobals(); }
    void TearDown() override { KvEngineResetGlobals(); }

    // A file that cannot be opened yields an empty string and no error here; the caller notices
    // when the decode fails.
    static std::string Read(const std::string &name) {
        std::ifstream file(s_folder + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    static inline std::string s_folder;
};

TEST_F(ImageReadersTest, GoodFilesDecodeToTheirPixels) {
    // The first seven BMP rows expect one and the same picture, so a change in header size or row
    // order must not alter the pixels.
    struct Case {
        const char *file;
        KvImageFormat format;
        uint32_t width, height;
        std::vector<uint32_t> pixels; // rows top first
        // True for the rows whose pixels include an alpha below 0xFF, whether that is 0 or a
        // partial 0x80.
        bool transparency;
    } cases[] = {
        {"bmp_info_40.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_info_52.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_info_56.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_info_108.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_info_124.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_os2.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_top_down.bmp", kKvImageFormatBmpFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"bmp_4bit.bmp", kKvImageFormatBmpFile, 4, 2, {U, G, R, B, B, R, G, U}, false},
        {"bmp_8bit_gap.bmp", kKvImageFormatBmpFile, 4, 2, {U, G, R, B, B, R, G, U}, false},
        {"bmp_24bit.bmp", kKvImageFormatBmpFile, 4, 2,
         {0xFFC86400, 0xFFC8640A, 0xFFC86414, 0xFFC8641E, 0xFFC80000, 0xFFC8000A, 0xFFC80014, 0xFFC8001E},
         false},
        {"bmp_32bit.bmp", kKvImageFormatBmpFile, 4, 2, std::vector<uint32_t>(8, 0xFF030201), false},
        {"bmp_bitfields_alpha.bmp", kKvImageFormatBmpFile, 4, 2,
         {0xFF102030, 0x80102030, 0xFF102030, 0x80102030, 0xFF102030, 0x80102030, 0xFF102030, 0x80102030}, true},
        {"bmp_16bit.bmp", kKvImageFormatBmpFile, 4, 2, std::vector<uint32_t>(8, 0xFFFF0083), false},
        {"bmp_bitfields_565.bmp", kKvImageFormatBmpFile, 4, 2, std::vector<uint32_t>(8, G), false},
        {"bmp_bitfields_10bit.bmp", kKvImageFormatBmpFile, 4, 2, std::vector<uint32_t>(8, 0xFFFF7F00), false},
        {"bmp_rle8.bmp", kKvImageFormatBmpFile, 4, 2, {0, R, 0, 0, R, R, G, U}, true},
        {"bmp_rle4.bmp", kKvImageFormatBmpFile, 4, 2, {U, G, R, 0, R, G, R, G}, true},
        {"pbm_ascii.pbm", kKvImageFormatNetpbmFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"pgm_ascii_maxval_1.pgm", kKvImageFormatNetpbmFile, 4, 2, {B, W, B, W, W, W, B, B}, false},
        {"ppm_ascii.ppm", kKvImageFormatNetpbmFile, 4, 2,
         {0xFF000009, 0xFF3C0009, 0xFF780009, 0xFFB40009, 0xFF00C809, 0xFF3CC809, 0xFF78C809, 0xFFB4C809}, false},
        {"pbm_raw.pbm", kKvImageFormatNetpbmFile, 4, 2, {W, B, B, W, B, W, W, B}, false},
        {"pgm_raw_16.pgm", kKvImageFormatNetpbmFile, 4, 2, {B, W, 0xFF808080, 0xFF010101, B, B, B, B}, false},
        {"ppm_raw_comment.ppm", kKvImageFormatNetpbmFile, 4, 2,
         {0xFF000102, 0xFF030405, 0xFF060708, 0xFF090A0B, 0xFF0C0D0E, 0xFF0F1011, 0xFF121314, 0xFF151617}, false},
        {"xbm_centre.xbm", kKvImageFormatXbm, 4, 2, {B, W, W, B, W, B, B, W}, false},
        {"xbm_hot.xbm", kKvImageFormatXbm, 4, 2, {B, W, W, B, W, B, B, W}, false},
        {"xpm_c_form.xpm", kKvImageFormatXpm, 4, 2, {R, U, 0, 0xFF123456, 0xFF123456, 0, U, R}, true},
        {"xpm_crlf.xpm", kKvImageFormatXpm, 4, 2, {R, U, 0, 0xFF123456, 0xFF123456, 0, U, R}, true},
        {"xpm_wide_keys.xpm", kKvImageFormatXpm, 2, 1, {G, R}, false},
        {"xpm_version1.xpm", kKvImageFormatXpm, 2, 1, {G, 0}, true},
        {"xwd_1bit.xwd", kKvImageFormatXwd, 4, 2, {B, W, W, B, W, B, B, W}, false},
        {"xwd_4bit.xwd", kKvImageFormatXwd, 4, 2, {B, 0xFF808080, R, 0, 0xFF808080, R, B, B}, true},
        {"xwd_8bit.xwd", kKvImageFormatXwd, 4, 2, {B, 0xFF808080, R, 0, R, 0xFF808080, B, B}, true},
        {"xwd_16bit.xwd", kKvImageFormatXwd, 4, 2,
         {0xFF00FC00, 0xFFF80000, 0xFF00FC00, 0xFFF80000, 0xFF00FC00, 0xFFF80000, 0xFF00FC00, 0xFFF80000}, false},
        {"xwd_16bit_wide_mask.xwd", kKvImageFormatXwd, 4, 2, std::vector<uint32_t>(8, 0xFFFF0000), false},
        {"xwd_32bit.xwd", kKvImageFormatXwd, 4, 2, std::vector<uint32_t>(8, 0xFF0A141E), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The "#define" form of XPM sniffs as XBM: it is read when named.
        bool version1 = std::string(c.file) == "xpm_version1.xpm";
        Decoded decoded;
        // Passing -1 leaves the choice of reader to sniffing, so the format check below tests the
        // sniffed result for the other files.
        Decode(Read(c.file), decoded, version1 ? int(kKvImageFormatXpm) : -1);
        // Ends the whole test on failure, since the frame read below would not be there.
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.format, c.format);
        ASSERT_EQ(decoded.count, 1u);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        const KvImageBitmap *frame = decoded.frame();
        // Has to hold before the loop, which indexes the frame by the expected count: 4 * 2 = 8
        // for most rows of the table.
        ASSERT_EQ(frame->width * frame->height, c.pixels.size());
        // The index runs along the rows without padding, so in a picture 4 wide pixel 5 is column
        // 1 of row 1.
        for (uint32_t i = 0; i < c.pixels.size(); i++)
            EXPECT_EQ(frame->data[i], c.pixels[i]) << "pixel " << i << std::hex << " " << frame->data[i];
        EXPECT_EQ(frame->has_transparency, c.transparency);
    }
}

TEST_F(ImageReadersTest, HotSpotsAndNames) {
    // Files without a hot spot or a name must report 0, 0 and an empty name. For the 4 by 2
    // xbm_centre.xbm the expected spot is half of each side: 4 / 2 = 2 and 2 / 2 = 1.
    struct Case {
        const char *file;
        int32_t hot_x, hot_y;
        const char *name;
    } cases[] = {
        {"bmp_info_40.bmp", 3, 5, ""}, // the reserved words
        {"xbm_centre.xbm", 2, 1, "pic"},
        {"xbm_hot.xbm", 1, 0, "pic"},
        {"xwd_8bit.xwd", 0, 0, "win"},
        {"pbm_raw.pbm", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded decoded;
        Decode(Read(c.file), decoded);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.hot_x, c.hot_x);
        EXPECT_EQ(decoded.hot_y, c.hot_y);
        EXPECT_EQ(decoded.name, c.name);
    }
}

TEST_F(ImageReadersTest, DamagedFilesFail) {
    // Scanning the folder means that a new bad_ file from the generator is covered without
    // touching this test.
    DIR *folder = opendir(s_folder.c_str());
    ASSERT_NE(folder, nullptr);
    int checked = 0;
    while (dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        // With position 0, rfind can match at the very start alone, which makes this a prefix
        // test; it also passes over the "." and ".." entries.
        if (name.rfind("bad_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        EXPECT_FALSE(Decodes(Read(name)));
        checked++;
    }
    closedir(folder);
    // Without a lower bound, a folder lacking bad files would let the loop pass having checked
    // nothing.
    EXPECT_GE(checked, 30);
}

// Decodes prefixes of each file, from zero bytes upwards, and expects failure until the remaining
// bytes no longer matter to the reader.
TEST_F(ImageReadersTest, EveryCutOfAGoodFileFails) {
    for (const char *file : {"bmp_rle8.bmp", "bmp_24bit.bmp", "ppm_ascii.ppm", "pgm_raw_16.pgm", "xbm_centre.xbm",
                             "xpm_c_form.xpm", "xwd_4bit.xwd", "dib_1bit.dib"}) {
        std::string bytes = Read(file);
        // Writing length + 1 keeps an empty file from wrapping the unsigned size. The longest
        // prefix tried is two bytes short of the file, so a 10-byte file would be cut at 0 to 8.
        // For XPM the loop ends once the prefix holds the row dcba up to its closing quote.
        for (size_t length = 0; length + 1 < bytes.size(); length++) {
            // Text formats may end early where what is cut is no longer needed.
            if (std::string(file).find("xpm") != std::string::npos && length >= bytes.find("\"dcba\"") + 5)
                break;
            // A cut just before 0x09 must still fail; once the prefix holds the first character of
            // that value, cutting stops.
            if (std::string(file).find("xbm") != std::string::npos && length > bytes.find("0x09"))
                break;
            // The longest cut tried here is four bytes short of the file, because a decimal number
            // that loses its last digits can still be read as a number.
            if (std::string(file).find("ppm_ascii") != std::string::npos && length >= bytes.size() - 3)
                break;
            // The bare DIB is not cut here; the next test cuts it and calls KvImageDecodeDib
            // directly.
            if (std::string(file) == "dib_1bit.dib")
                continue;
            EXPECT_FALSE(Decodes(bytes.substr(0, length))) << file << " cut at " << length;
        }
    }
}

TEST_F(ImageReadersTest, BareDibAndDirectDecoders) {
    std::string dib = Read("dib_1bit.dib");
    KvIoHandle *stream = KvIoHandleCreateForReading(dib.data(), dib.size());
    KvImageBitmap *bitmap = nullptr;
    // On success the bitmap belongs to the caller, who frees it below.
    ASSERT_TRUE(KvImageDecodeDib(stream, bitmap));
    KvIoHandleClose(stream);
    // White in row 0 over black in row 1 shows that the two rows have not been exchanged.
    EXPECT_EQ(Pixel(bitmap, 0, 0), W);
    EXPECT_EQ(Pixel(bitmap, 0, 1), B);
    KvImageBitmapFree(bitmap);
    // With the standard 40-byte info header, the first cut ends inside the header and the second
    // leaves nothing after it. The third lacks a single byte, so even the last one is required.
    for (size_t length : {size_t(10), size_t(40), dib.size() - 1}) {
        std::string cut = dib.substr(0, length);
        KvIoHandle *short_stream = KvIoHandleCreateForReading(cut.data(), cut.size());
        // Cleared each round because the earlier bitmap has been freed, and so that the null check
        // below proves the failed decode handed nothing out.
        bitmap = nullptr;
        EXPECT_FALSE(KvImageDecodeDib(short_stream, bitmap)) << length;
        EXPECT_EQ(bitmap, nullptr);
        KvIoHandleClose(short_stream);
    }
    std::string pgm = Read("pgm_raw_16.pgm");
    stream = KvIoHandleCreateForReading(pgm.data(), pgm.size());
    ASSERT_TRUE(KvImageDecodeNetpbm(stream, bitmap));
    KvIoHandleClose(stream);
    // The same white second pixel as in the table for this file, now reached without sniffing.
    EXPECT_EQ(Pixel(bitmap, 1, 0), W);
    KvImageBitmapFree(bitmap);
}

TEST_F(ImageReadersTest, SniffingNeedsEightBytes) {
    struct Case {
        // Entries with embedded NUL bytes give their length explicitly; built from a plain
        // literal, the string would end at the first NUL.
        std::string bytes;
        // Says whether there were enough bytes to judge, not whether the format is known: "P7 1 1
        // 255" is sniffed and comes out as unknown. The four-byte first entry fails although it
        // begins like the JPEG one, and its format is not compared.
        bool sniffed;
        KvImageFormat format;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0", false, 0},
        {std::string("\x89PNGxxxx", 8), true, kKvImageFormatSniffPng},
        {std::string("\xFF\xD8\x00\x00\x00\x00\x00\x00", 8), true, kKvImageFormatSniffJpeg},
        {std::string("GIF87a\x01\x00", 8), true, kKvImageFormatSniffGif},
        {std::string("GIF88a\x01\x00", 8), true, kKvImageFormatUnknown},
        {std::string("OXD\0\0\0\x80\x3F\0\0\0\x40", 12), true, kKvImageFormatDrawing},
        {"BMxxxxxx", true, kKvImageFormatBmpFile},
        {"#define x", true, kKvImageFormatXbm},
        {"/* XPM */", true, kKvImageFormatXpm},
        {"P6 1 1 255", true, kKvImageFormatNetpbmFile},
        {"P7 1 1 255", true, kKvImageFormatUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        KvIoHandle *stream = KvIoHandleCreateForReading(c.bytes.data(), c.bytes.size());
        // Starts from a value that is not in the table, so a sniff that succeeds without writing
        // the format is noticed.
        KvImageFormat format = 99;
        EXPECT_EQ(KvImageSniffFormat(stream, format), c.sniffed);
        if (c.sniffed) {
            EXPECT_EQ(format, c.format);
            // Sniffing has to rewind, or the reader chosen afterwards would miss the start of the
            // file.
            EXPECT_EQ(KvIoHandleTell(stream), 0);
        }
        KvIoHandleClose(stream);
    }
    // Drawings are sniffed but never decoded.
    std::string drawing("OXD\0\0\0\x80\x3F\0\0\0\x40", 12);
    EXPECT_FALSE(Decodes(drawing));
}

} // namespace
