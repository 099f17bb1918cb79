// Image representations: the header and frame life cycle, the cache budget
// and its eviction order, sharing by file name, raw pixels, drawing data,
// density sets, and the image's frame animation.
#include <unistd.h>

#include <cstdio>

#include "engine/core/engine_globals.h"
#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "engine/media/image_sources.h"
#include "tests/media/media_test_support.h"
#include "foundation/kv_data.h"
#include "tests/support/script_object_support.h"
#include "tests/support/system_test_support.h"

using namespace media_test;

namespace {

// One solid colour, so any pixel can stand for the picture and the size is free to differ between
// tests.
std::string Png(uint32_t width, uint32_t height, uint32_t pixel) {
    BitmapHolder bitmap{MakeBitmap(width, height, [&](uint32_t, uint32_t) { return pixel; })};
    return Encode(bitmap.bitmap, kKvImageFormatPng);
}

// The caller owns the returned reference and must release it. A failed creation is recorded as a
// test failure, but the function still returns.
KvCachedImageRep *DataRep(const std::string &bytes) {
    KvCachedImageRep *rep = nullptr;
    EXPECT_TRUE(KvImageRepCreateWithEncodedBytes(bytes.data(), uint32_t(bytes.size()), rep));
    return rep;
}

// Locks and at once unlocks frame 0, which makes the representation convert its frames and leaves
// them cached with no lock outstanding.
bool Draws(KvCachedImageRep *rep) {
    KvImageDrawableFrame frame{};
    if (!rep->lockFrame(0, 1.0f, frame))
        return false;
    rep->unlockFrame(0, frame);
    return true;
}

// The cast is unchecked, so pass only representations that derive from KvFramedImageRep, as those
// from DataRep are used here.
bool HoldsFrames(KvCachedImageRep *rep) { return static_cast<KvFramedImageRep *>(rep)->hasDrawableFrames(); }

// The cache and its limit are global. Each test must release all it creates, because TearDown
// expects an empty cache list and zero usage; a leaked representation would also show up in the
// tests that run after it.
class ImageRepTest : public ::testing::Test {
protected:
    void SetUp() override { saved = g_imageCacheLimit; }
    void TearDown() override {
        g_imageCacheLimit = saved;
        EXPECT_EQ(g_imageRepCacheHead, nullptr) << "every representation released";
        EXPECT_EQ(g_imageRepCacheUsage, 0u);
    }
    uint32_t saved = 0;
};

TEST_F(ImageRepTest, FramesDecodeWhenDrawnAndCountAgainstTheBudget) {
    KvCachedImageRep *rep = DataRep(Png(4, 3, 0xFF112233));
    EXPECT_FALSE(HoldsFrames(rep));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(rep->getGeometry(w, h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(rep->getCompression(), kKvImageCompressionPng);
    EXPECT_EQ(g_imageRepCacheUsage, 0u) << "a header costs nothing";
    ASSERT_TRUE(Draws(rep));
    // 4 * 4 * 3 = 48 bytes of pixels plus 40, times one frame, makes 88.
    EXPECT_EQ(g_imageRepCacheUsage, (4u * 4 * 3 + 40) * 1);
    // Starts at 7 so that the 0 expected below must have been written by the call.
    uint32_t duration = 7;
    EXPECT_TRUE(rep->getFrameDuration(0, duration));
    EXPECT_EQ(duration, 0u);
    EXPECT_FALSE(rep->getFrameDuration(1, duration)) << "an index equal to the count";
    KvImageDrawableFrame frame{};
    EXPECT_FALSE(rep->lockFrame(1, 1.0f, frame));
    // A bitmap lock gives straight pixels; its unlock draws what it holds.
    KvImageBitmap *bitmap = nullptr;
    ASSERT_TRUE(rep->lockBitmapFrame(0, 1.0f, bitmap));
    // The far corner of the 4 by 3 picture, which a wrong width or height would miss.
    EXPECT_EQ(Pixel(bitmap, 3, 2), 0xFF112233u);
    rep->unlockBitmapFrame(0, bitmap);
    // Flushing gives the whole cost back but keeps the header, so geometry still answers and the
    // next draw decodes again.
    rep->flushFrames();
    EXPECT_EQ(g_imageRepCacheUsage, 0u);
    ASSERT_TRUE(rep->getGeometry(w, h)) << "the header stays";
    EXPECT_TRUE(Draws(rep)) << "decoded anew";
    KvImageRepRelease(rep);
}

// With a limit of 0 each conversion flushes every other representation's
// frames, whichever was drawn last; the one converting keeps its own.
TEST_F(ImageRepTest, ALimitOfZeroLeavesOnlyTheLastConvertedFrames) {
    g_imageCacheLimit = 0;
    KvCachedImageRep *a = DataRep(Png(2, 2, 0xFF0000FF));
    KvCachedImageRep *b = DataRep(Png(3, 3, 0xFF00FF00));
    KvCachedImageRep *c = DataRep(Png(1, 1, 0xFFFF0000));
    // Each step lists who holds frames after the draw. Drawing b and then a moves the frames from
    // b to a; drawing a twice in a row leaves them where they are.
    struct Step {
        KvCachedImageRep *drawn;
        bool a, b, c;
    } steps[] = {
        {b, false, true, false}, {a, true, false, false}, {b, false, true, false},
        {c, false, false, true}, {a, true, false, false}, {a, true, false, false},
    };
    for (const Step &step : steps) {
        ASSERT_TRUE(Draws(step.drawn));
        EXPECT_EQ(HoldsFrames(a), step.a);
        EXPECT_EQ(HoldsFrames(b), step.b);
        EXPECT_EQ(HoldsFrames(c), step.c);
    }
    // The last step drew a, which is 2 by 2: 2 * 4 * 2 + 40 = 56 bytes.
    EXPECT_EQ(g_imageRepCacheUsage, 2u * 4 * 2 + 40);
    // A frame lent out stays drawable after its representation is flushed.
    KvImageDrawableFrame held{};
    ASSERT_TRUE(a->lockFrame(0, 1.0f, held));
    KvImageBitmap *bitmap = nullptr;
    // Converting b under the zero limit flushes a while one of its frames is still lent out.
    ASSERT_TRUE(b->lockBitmapFrame(0, 1.0f, bitmap));
    b->unlockBitmapFrame(0, bitmap);
    EXPECT_TRUE(HoldsFrames(b));
    EXPECT_FALSE(HoldsFrames(a));
    // Reads the lent image after the flush, so the lock itself must keep it alive until
    // unlockFrame.
    EXPECT_EQ(KvGImageGetWidth(held.image), 2);
    a->unlockFrame(0, held);
    for (KvCachedImageRep *rep : {a, b, c})
        KvImageRepRelease(rep);
}

TEST_F(ImageRepTest, FilesAreSharedByTheirExactName) {
    char folder[] = "/tmp/halvex-image-rep-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/logo.png";
    std::string bytes = Png(2, 1, 0xFF000000);
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    KvAutoString name(MakeString(path)), other(MakeString(std::string(folder) + "/LOGO.png"));
    KvCachedImageRep *first = nullptr, *second = nullptr, *third = nullptr;
    ASSERT_TRUE(KvImageRepFindOrCreateWithFile(name, first));
    ASSERT_TRUE(KvImageRepFindOrCreateWithFile(name, second));
    // The test writes only logo.png, yet creation under the other name must succeed: names are
    // compared by exact case, and the file is not needed at this point.
    ASSERT_TRUE(KvImageRepFindOrCreateWithFile(other, third));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
    // The find adds no reference: its result is not released here, and TearDown would otherwise
    // see a representation left in the cache.
    EXPECT_EQ(KvImageRepCacheFind(name), first);
    // Three releases for two representations, since first and second are one object holding a
    // reference for each call.
    for (KvCachedImageRep *rep : {first, second, third})
        KvImageRepRelease(rep);
    unlink(path.c_str());
    rmdir(folder);
}

TEST_F(ImageRepTest, RawPixelsAndDrawingData) {
    // Two whole words of 3 x 1 in byte order 1 (R G B A); the third is missing.
    const uint8_t words[] = {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80, 0x99};
    KvDataRef data = nullptr;
    // Nine bytes: two whole pixels and one stray byte of the third.
    ASSERT_TRUE(KvDataCreateWithBytes(words, sizeof words, data));
    KvCachedImageRep *pixels = nullptr;
    ASSERT_TRUE(KvImageRepCreateWithPixels(data, 3, 1, 1, false, pixels));
    // Dropped before the pixels are read, so the representation has to hold on to the data itself.
    KvValueRelease(data);
    KvImageBitmap *bitmap = nullptr;
    ASSERT_TRUE(pixels->lockBitmapFrame(0, 1.0f, bitmap));
    // In byte order 1 the bytes 10 20 30 FF become 0xFF102030: the fourth byte moves to the top as
    // alpha.
    EXPECT_EQ(Pixel(bitmap, 0, 0), 0xFF102030u);
    EXPECT_EQ(Pixel(bitmap, 1, 0), 0x80405060u);
    // The stray 0x99 does not leak into the incomplete pixel, which comes out as 0x01000000 and
    // not as plain 0.
    EXPECT_EQ(Pixel(bitmap, 2, 0), 0x01000000u);
    pixels->unlockBitmapFrame(0, bitmap);
    KvImageRepRelease(pixels);
    // In order 2 the low byte 0x44 becomes the alpha and the other three move down by eight bits.
    // Order 4 is not known and gives 0.
    EXPECT_EQ(KvImageConvertPixel(2, 0x11223344), 0x44112233u);
    EXPECT_EQ(KvImageConvertPixel(4, 0x11223344), 0u);

    // A usable header is the four-byte tag and eight more bytes. The second entry stops after six
    // bytes, and the third has the full length but a wrong tag.
    struct Case {
        std::string bytes;
        bool header;
        uint32_t width, height;
    } cases[] = {
        {std::string("OXD\0", 4) + std::string("\x00\x00\xf4\x41\x00\x00\x20\x41", 8), true, 31, 10},
        {std::string("OXD\0\x00\x00", 6), false, 0, 0},
        {std::string("OXE\0", 4) + std::string(8, '\0'), false, 0, 0},
    };
    for (const Case &c : cases) {
        KvCachedImageRep *drawing = nullptr;
        // Creation succeeds even for the damaged entries; the damage shows when the geometry is
        // asked for, and the sizes then stay 0.
        ASSERT_TRUE(KvImageRepCreateWithDrawing(c.bytes.data(), uint32_t(c.bytes.size()), drawing));
        uint32_t w = 0, h = 0;
        EXPECT_EQ(drawing->getGeometry(w, h), c.header);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(drawing->getFrameCount(), 1u);
        EXPECT_FALSE(drawing->lockBitmapFrame(0, 1.0f, bitmap)) << "drawings have no frames";
        KvImageRepRelease(drawing);
    }
}

TEST_F(ImageRepTest, DensitySetsAnswerInLogicalPixels) {
    KvCachedImageRep *twice = DataRep(Png(200, 100, 0xFF00FF00));
    KvCachedImageRep *once = DataRep(Png(100, 50, 0xFFFF0000));
    KvAutoString name(MakeString("logo.png"));
    // A set picks the smallest scale that is not below the density: 1.0 takes the 1.0 member and
    // 1.5 takes the 2.0 one. Beyond the largest, as with 4.0, the largest serves, and a lone
    // member serves whatever the density.
    struct Case {
        std::vector<KvCachedImageRep *> members;
        std::vector<float> scales;
        float density;
        int32_t frameWidth;
        float scale;
    } cases[] = {
        {{twice}, {2.0f}, 1.0f, 200, 2.0f},
        {{once, twice}, {1.0f, 2.0f}, 1.0f, 100, 1.0f},
        {{once, twice}, {1.0f, 2.0f}, 1.5f, 200, 2.0f},
        {{once, twice}, {1.0f, 2.0f}, 4.0f, 200, 2.0f},
    };
    for (const Case &c : cases) {
        KvCachedImageRep *set = nullptr;
        // The members are used again in later rounds, so releasing a set must leave the caller's
        // references intact.
        ASSERT_TRUE(KvImageRepCreateDensitySet(name, c.members.data(), c.scales.data(), uint32_t(c.members.size()), set));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(set->getGeometry(w, h));
        // The same logical size for each set: 200 / 2 or 100 / 1 wide, and 100 / 2 or 50 / 1 high.
        EXPECT_EQ(w, 100u);
        EXPECT_EQ(h, 50u);
        KvImageDrawableFrame frame{};
        ASSERT_TRUE(set->lockFrame(0, c.density, frame));
        EXPECT_EQ(KvGImageGetWidth(frame.image), c.frameWidth);
        // The frame carries the scale of the chosen member, which lets the drawing code bring 200
        // pixels back to 100 logical ones.
        EXPECT_EQ(frame.x_scale, c.scale);
        set->unlockFrame(0, frame);
        KvImageRepRelease(set);
    }
    // A 1-pixel file of scale 2 has no logical size.
    KvCachedImageRep *tiny = DataRep(Png(1, 1, 0xFF000000));
    float scale = 2.0f;
    KvCachedImageRep *set = nullptr;
    ASSERT_TRUE(KvImageRepCreateDensitySet(name, &tiny, &scale, 1, set));
    uint32_t w = 9, h = 9;
    // 1 / 2 is half a logical pixel, which does not make a whole one, so the call fails.
    EXPECT_FALSE(set->getGeometry(w, h));
    for (KvCachedImageRep *rep : {set, tiny, twice, once})
        KvImageRepRelease(rep);
}

TEST_F(ImageRepTest, DensityNamesSplitAtTheirSuffix) {
    struct Case {
        const char *name;
        const char *base;
        const char *extension;
        // Set for known suffixes in exact case. @3x and @Medium are not among them, so they stay
        // in the base and the scale is 1. The dot in dir.old belongs to a folder and starts no
        // extension.
        bool tagged;
        float scale;
    } cases[] = {
        {"pics/logo@2x.png", "pics/logo", ".png", true, 2.0f},
        {"pics/logo.png", "pics/logo", ".png", false, 1.0f},
        {"pics/a@b.png", "pics/a@b", ".png", false, 1.0f},
        {"pics/logo@3x.png", "pics/logo@3x", ".png", false, 1.0f},
        {"dir.old/logo", "dir.old/logo", "", false, 1.0f},
        {"x@ultra-low.gif", "x", ".gif", true, 0.25f},
        {"x@Medium.gif", "x@Medium", ".gif", false, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvAutoString name(MakeString(c.name));
        KvImageDensityName parts{};
        ASSERT_TRUE(KvImageParseDensityName(name, parts));
        EXPECT_EQ(TextOf(parts.base), c.base);
        EXPECT_EQ(TextOf(parts.extension), c.extension);
        EXPECT_EQ(parts.tagged, c.tagged);
        EXPECT_EQ(parts.scale, c.scale);
        // The parts own their strings, so they are freed in each round, after the comparisons.
        KvImageDensityNameFree(parts);
    }
    KvImageDensityName parts{};
    EXPECT_FALSE(KvImageParseDensityName(kKvEmptyString, parts));
}

} // namespace
