// GIF pictures made by giflib's writer decode frame by frame with their
// disposals; our encoder's output reads back through giflib.
#include <gif_lib.h>

#include <cstring>

#include "tests/media/media_test_support.h"

using namespace media_test;

namespace {

// Tests GIF reading and writing against giflib in both directions. For decoding, a list of frame
// descriptions goes through giflib's writer into a string, which our decoder turns into composed
// canvases; the failure tests damage such strings at known byte offsets. For encoding, our output
// goes through giflib's reader into a plain record of map, raster and transparency. The fixture
// resets the engine's globals before and after each test.
struct FrameSpec {
    int left, top, width, height;
    int disposal;     // -1: no graphic control extension
    int transparent;  // -1: none
    // Counted in hundredths of a second as the file stores it; the decoded duration is ten times
    // that, so 5 is expected back as 50.
    int delay;
    uint8_t index;    // every pixel's index
    bool own_map;
};

// giflib's write callback: it must return the number of bytes taken, since giflib treats any other
// count as a failed write. UserData is the string given to EGifOpen.
int AppendBytes(GifFileType *gif, const GifByteType *bytes, int length) {
    static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), size_t(length));
    return length;
}

// Global map: 0 black, 1 red, 2 green, 3 blue; a frame's own map is
// 0 white, 1 yellow.
std::string WriteGif(int width, int height, const std::vector<FrameSpec> &frames) {
    std::string out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, AppendBytes, &error);
    // Has to come before EGifPutScreenDesc, which writes the signature; the control extensions
    // below belong to GIF89a.
    EGifSetGifVersion(gif, true);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // A map's size must be a power of two. These 4 entries take 12 bytes in the file, a length
    // NoMapAtAllGivesTransparentPixels relies on.
    ColorMapObject *map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    for (const FrameSpec &f : frames) {
        if (f.disposal >= 0) {
            GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
            GifByteType extension[4];
            EGifGCBToExtension(&gcb, extension);
            // A graphic control extension applies to the image that follows it, so it is written
            // ahead of the descriptor.
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        GifColorType own[2] = {{255, 255, 255}, {255, 255, 0}};
        // The smallest LZW code size in a GIF is 2 bits, so index 3 can still be written under
        // this map of two entries; the case of indices beyond the map depends on that.
        ColorMapObject *local = f.own_map ? GifMakeMapObject(2, own) : nullptr;
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local);
        std::vector<GifPixelType> line(size_t(f.width), f.index);
        for (int y = 0; y < f.height; y++)
            EGifPutLine(gif, line.data(), f.width);
        if (local != nullptr)
            GifFreeMapObject(local);
    }
    // Closing writes the trailer byte, so the string is a whole file only from here on. giflib
    // copied the maps it was given, which is why ours are freed separately.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

const uint32_t kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

class GifCodecTest : public ::testing::Test {
protected:
    void SetUp() override { KvEngineResetGlobals(); }
    void TearDown() override { KvEngineResetGlobals(); }
};

TEST_F(GifCodecTest, FramesComposeWithTheirDisposals) {
    // A frame's disposal shows only in the frame after it. With disposal 3, green covers the red
    // canvas in frame 2, red comes back before frame 3 is drawn, and frame 3 adds one blue pixel:
    // (0, 0) is red and (3, 3) blue.
    struct Case {
        const char *name;
        std::vector<FrameSpec> frames;
        // Per frame: pixels (0, 0) and (3, 3) of the 4 x 4 canvas.
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        std::vector<uint32_t> durations;
    } cases[] = {
        {"part of the screen stays transparent", {{0, 0, 2, 2, 0, -1, 5, 1, false}}, {{kRed, 0}}, {50}},
        {"disposal 1 keeps the canvas under a transparent frame",
         {{0, 0, 4, 4, 1, -1, 0, 1, false}, {0, 0, 4, 4, 0, 2, 0, 2, false}},
         {{kRed, kRed}, {kRed, kRed}},
         {0, 0}},
        {"disposal 2 clears the first frame's area",
         {{0, 0, 4, 4, 2, -1, 0, 1, false}, {2, 2, 2, 2, 0, 3, 0, 2, false}},
         {{kRed, kRed}, {0, kGreen}},
         {0, 0}},
        {"disposal 3 restores the canvas as it was before",
         {{0, 0, 4, 4, 1, -1, 0, 1, false}, {0, 0, 4, 4, 3, -1, 0, 2, false}, {3, 3, 1, 1, 0, -1, 0, 3, false}},
         {{kRed, kRed}, {kGreen, kGreen}, {kRed, kBlue}},
         {0, 0, 0}},
        {"an off-screen frame is not drawn but still given",
         {{0, 0, 4, 4, 1, -1, 0, 1, false}, {3, 3, 2, 2, 0, -1, 0, 2, false}},
         {{kRed, kRed}, {kRed, kRed}},
         {0, 0}},
        {"no graphic control extension: opaque, no delay",
         {{0, 0, 4, 4, -1, -1, 0, 0, false}, {1, 1, 3, 3, -1, -1, 0, 3, false}},
         {{kBlack, kBlack}, {kBlack, kBlue}},
         {0, 0}},
        {"a frame's own map wins over the global one", {{0, 0, 4, 4, 0, -1, 0, 1, true}}, {{0xFFFFFF00, 0xFFFFFF00}}, {0}},
        {"indices beyond the map give transparent black", {{0, 0, 4, 4, 0, -1, 0, 3, true}}, {{0, 0}}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded decoded;
        Decode(WriteGif(4, 4, c.frames), decoded);
        ASSERT_TRUE(decoded.ok);
        ASSERT_EQ(decoded.count, c.expected.size());
        for (uint32_t i = 0; i < decoded.count; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Pixel(decoded.frame(i), 0, 0), c.expected[i].first);
            EXPECT_EQ(Pixel(decoded.frame(i), 3, 3), c.expected[i].second);
            EXPECT_EQ(decoded.frames[i].duration, c.durations[i]);
            EXPECT_EQ(decoded.frames[i].x_scale, 1.0f);
            // Looks at all 16 pixels, not just the two compared above: the flag must be set
            // exactly when some pixel has alpha 0. In the first case 12 of them are never painted.
            bool transparent = false;
            for (uint32_t p = 0; p < 16; p++)
                transparent |= (decoded.frame(i)->data[p] >> 24) == 0;
            EXPECT_EQ(decoded.frame(i)->has_transparency, transparent);
        }
    }
}

TEST_F(GifCodecTest, NoMapAtAllGivesTransparentPixels) {
    // giflib's writer refuses to leave out both maps: drop the global one.
    std::string bytes = WriteGif(2, 2, {{0, 0, 2, 2, -1, -1, 0, 1, false}});
    // Byte 10 follows the 6-byte signature and the 4 bytes of width and height; its top bit
    // announces a global map. The map starts at byte 13, so flag and 12 bytes go together, or the
    // colours would be read as blocks.
    bytes[10] = char(uint8_t(bytes[10]) & 0x7F);
    bytes.erase(13, 12);
    Decoded decoded;
    Decode(bytes, decoded);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(Pixel(decoded.frame(), 1, 1), 0u);
}

TEST_F(GifCodecTest, BadFilesFail) {
    std::string good = WriteGif(4, 4, {{0, 0, 4, 4, 0, -1, 0, 1, false}, {0, 0, 4, 4, 0, -1, 0, 2, false}});
    // The undamaged file has to decode, or the failures below would prove nothing.
    ASSERT_TRUE(Decodes(good));
    // 8 ends inside the screen descriptor, 13 just before the global map, 30 inside the first
    // control extension (13 + 12 = 25, plus 8 bytes). Two bytes short of the end, the second
    // frame's data lacks its terminator; the complete first frame does not save the file.
    for (size_t length : {size_t(8), size_t(13), size_t(30), good.size() / 2, good.size() - 2})
        EXPECT_FALSE(Decodes(good.substr(0, length))) << length;
    // A screen of 65535 x 65535 asks for more than the pixel cap.
    std::string huge = good;
    huge[6] = huge[7] = huge[8] = huge[9] = char(0xFF);
    EXPECT_FALSE(Decodes(huge));
    // So does a descriptor announcing a raster of that size on a small screen.
    std::string big_frame = good;
    size_t descriptor = big_frame.find('\x2C');
    ASSERT_NE(descriptor, std::string::npos);
    // The separator byte is followed by left and top, 2 bytes each, so width and height are the 4
    // bytes from offset 5.
    std::memset(&big_frame[descriptor + 5], 0xFF, 4);
    EXPECT_FALSE(Decodes(big_frame));
    // An empty screen.
    std::string empty = good;
    empty[6] = empty[7] = 0;
    EXPECT_FALSE(Decodes(empty));
    EXPECT_FALSE(Decodes(std::string("GIF89a") + std::string(30, '\0')));
}

struct GifRead {
    bool ok = false;
    std::string version;
    int colours = 0;
    int transparent = -1;
    bool gcb = false;
    std::vector<GifByteType> raster;
    std::vector<GifColorType> map;
};

struct MemorySource {
    const std::string *bytes;
    size_t position;
};

// Near the end it hands over fewer bytes than asked for, which giflib takes as a read error. The
// position never passes the size, so the subtraction cannot wrap.
int ReadMemory(GifFileType *gif, GifByteType *out, int length) {
    MemorySource *source = static_cast<MemorySource *>(gif->UserData);
    size_t n = std::min(size_t(length), source->bytes->size() - source->position);
    std::memcpy(out, source->bytes->data() + source->position, n);
    source->position += n;
    return int(n);
}

// Copies out all that the tests look at before DGifCloseFile frees the map and raster. If opening
// or reading fails, or there is not exactly one image, ok stays false.
void ReadGif(const std::string &bytes, GifRead &out) {
    MemorySource source{&bytes, 0};
    int error = 0;
    GifFileType *gif = DGifOpen(&source, ReadMemory, &error);
    if (gif == nullptr)
        return;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
        out.ok = true;
        out.version = bytes.substr(0, 6);
        ColorMapObject *map = gif->SColorMap;
        out.colours = map != nullptr ? map->ColorCount : 0;
        if (map != nullptr)
            out.map.assign(map->Colors, map->Colors + map->ColorCount);
        GraphicsControlBlock gcb;
        out.gcb = DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK;
        if (out.gcb)
            out.transparent = gcb.TransparentColor;
        const SavedImage &image = gif->SavedImages[0];
        out.raster.assign(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    }
    DGifCloseFile(gif, &error);
}

TEST_F(GifCodecTest, EncoderOutputReadsBackThroughGiflib) {
    // 300 colours: the default palette of 255 entries, dithered or not.
    BitmapHolder rich{MakeBitmap(30, 10, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 8) << 16 | (y * 25) << 8 | 77; })};
    for (bool dither : {false, true}) {
        GifRead read;
        ReadGif(Encode(rich.bitmap, kKvImageFormatGif, dither), read);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.version, "GIF87a");
        // Map sizes are powers of two, so 255 palette entries are stored as 256; the last one is
        // padding that no pixel may use.
        EXPECT_EQ(read.colours, 256);
        EXPECT_FALSE(read.gcb);
        for (GifByteType index : read.raster)
            EXPECT_LT(index, 255);
    }
    // 200 colours and some fully transparent pixels: exact, with a GCE.
    BitmapHolder exact{MakeBitmap(20, 10, [](uint32_t x, uint32_t y) {
        return x == 0 && y == 0 ? 0u : 0xFF000000u | (y * 20 + x) << 8;
    })};
    GifRead read;
    ReadGif(Encode(exact.bitmap, kKvImageFormatGif), read);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.version, "GIF89a");
    EXPECT_EQ(read.colours, 256);
    ASSERT_TRUE(read.gcb);
    EXPECT_EQ(read.transparent, 0);
    EXPECT_EQ(read.raster[0], 0);
    // Raster entry 5 is the pixel (5, 0), whose green was made as 0 * 20 + 5.
    EXPECT_EQ(read.map[read.raster[5]].Green, 5);
    EXPECT_EQ(read.map[0].Red, 255); // the transparent entry is white
    // Partial alpha is written opaque.
    BitmapHolder soft{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0x80FF0000u : 0xFF00FF00u; })};
    Decoded back;
    Decode(Encode(soft.bitmap, kKvImageFormatGif), back);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(Pixel(back.frame(), 0, 0) >> 24, 255u);
    EXPECT_FALSE(back.frame()->has_transparency);
}

TEST_F(GifCodecTest, RoundTripKeepsExactColoursAndFullTransparency) {
    BitmapHolder picture{MakeBitmap(7, 5, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0 ? 0u : 0xFF000000u | x << 20 | y << 4; })};
    Decoded back;
    Decode(Encode(picture.bitmap, kKvImageFormatGif), back);
    ASSERT_TRUE(back.ok);
    // The 35 pixels cannot need more colours than a map holds, so nothing may be approximated.
    // Transparent pixels must come back as 0, not as the white their map entry stores.
    EXPECT_EQ(std::memcmp(back.frame()->data, picture.bitmap->data, 7 * 5 * 4), 0);
    EXPECT_TRUE(back.frame()->has_transparency);
}

} // namespace
