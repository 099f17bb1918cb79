// The image control drawn into a raster context, read back by pixels: plain,
// turned, stretched at each quality, nine-part scaling, the placeholder of a
// named picture that is missing; the one resampled copy "best" keeps; hit
// testing by the picture's alpha; every shape kind given back; a density
// set drawn from the member that matches the device scale.
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/media/media_test_support.h"
#include "tests/support/script_object_support.h"

using namespace media_test;

namespace {

// Draws image controls into small white rasters and compares the result pixel by pixel. A list of
// pixels is encoded as a PNG and given to an image, the image gets its rectangle and settings, and
// the canvas it is drawn into is read back by row or column. Pictures of one to three pixels a
// side, in pure colours, make each moved, stretched or blended pixel easy to tell. Resampled
// copies are watched through the global cache list, and hit testing, shapes and density sets are
// checked on images of the same kind.
const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, K = 0xFF000000, W = 0xFFFFFFFF;

// The list runs row by row from the top and must hold width * height entries, as the index is not
// checked.
std::string Png(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels) {
    BitmapHolder bitmap{MakeBitmap(width, height, [&](uint32_t x, uint32_t y) { return pixels[y * width + x]; })};
    return Encode(bitmap.bitmap, kKvImageFormatPng);
}

// A white raster the image draws into.
struct Canvas {
    uint32_t width, height;
    std::vector<uint32_t> pixels;
    // Declared after the pixels because it is built from their address: members are initialised in
    // order of declaration. The vector must keep its size afterwards, or the context would draw
    // into freed memory.
    KvGraphicsContext context;
    Canvas(uint32_t w, uint32_t h)
        : width(w), height(h), pixels(size_t(w) * h, W), context(w, h, w * 4, pixels.data(), true) {}
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    std::vector<uint32_t> row(uint32_t y) const {
        return std::vector<uint32_t>(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    }
    std::vector<uint32_t> column(uint32_t x) const {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < height; y++)
            out.push_back(at(x, y));
        return out;
    }
};

void Draw(KvImage &image, Canvas &canvas) {
    image.draw(&canvas.context, image.getRect(), false, false);
}

// The list is global and may already hold copies from elsewhere, so callers compare the counts
// before and after a draw.
size_t CachedReps() {
    size_t count = 0;
    for (KvCachedImageRep *rep = g_imageRepCacheHead; rep != nullptr; rep = rep->next)
        count++;
    return count;
}

class ImageDrawTest : public ObjectModelTest {};

TEST_F(ImageDrawTest, PlainAndTurnedPictures) {
    std::string png = Png(2, 1, {R, B});
    Canvas plain(4, 3);
    KvImage image;
    ASSERT_TRUE(image.setEncodedBytes(png.data(), uint32_t(png.size())));
    image.applyRect(KvRectangle{1, 1, 2, 1});
    Draw(image, plain);
    EXPECT_EQ(plain.row(1), (std::vector<uint32_t>{W, R, B, W}));
    EXPECT_EQ(plain.row(0), std::vector<uint32_t>(4, W));

    // A quarter turn counter-clockwise: the right end goes up, the rectangle
    // turns about its centre.
    image.applyRect(KvRectangle{0, 0, 2, 1});
    // Turned about its centre (1, 0.5), the 2 x 1 rectangle becomes 1 x 2 with its left edge at
    // 0.5. Whole coordinates cannot hold that, so the check below reads the column from the
    // image's rectangle.
    image.setAngle(90);
    EXPECT_EQ(image.getRect().width, 1);
    EXPECT_EQ(image.getRect().height, 2);
    Canvas turned(2, 2);
    Draw(image, turned);
    EXPECT_EQ(turned.column(image.getRect().x), (std::vector<uint32_t>{B, R}));

    // With lockLocation the turned picture is fitted to the kept rectangle.
    KvImage fitted;
    ASSERT_TRUE(fitted.setEncodedBytes(png.data(), uint32_t(png.size())));
    // The first argument holds the new values, the second the flags to change. It is set before
    // the angle so that the turn leaves the 2 x 4 rectangle alone.
    fitted.changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    fitted.applyRect(KvRectangle{0, 0, 2, 4});
    fitted.setAngle(90);
    EXPECT_EQ(fitted.getRect().width, 2);
    EXPECT_EQ(fitted.getRect().height, 4);
    Canvas tall(2, 4);
    Draw(fitted, tall);
    // The turned picture is 1 x 2, blue over red; fitted to 2 x 4, each of its pixels covers 2 x
    // 2.
    EXPECT_EQ(tall.column(0), (std::vector<uint32_t>{B, B, R, R}));
}

TEST_F(ImageDrawTest, StretchedAtEachQualityAndOneResampledCopyForBest) {
    std::string png = Png(2, 1, {R, B});
    struct Case {
        uint8_t quality;
    } cases[] = {{0}, {1}, {2}};
    auto red = [](uint32_t pixel) { return (pixel >> 16) & 0xFF; };
    auto blue = [](uint32_t pixel) { return pixel & 0xFF; };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.quality));
        KvImage image;
        ASSERT_TRUE(image.setEncodedBytes(png.data(), uint32_t(png.size())));
        image.changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        image.applyRect(KvRectangle{0, 0, 4, 1});
        image.setResizeQuality(c.quality);
        Canvas canvas(4, 1);
        size_t before = CachedReps();
        Draw(image, canvas);
        if (c.quality == 0) {
            // Unfiltered, each source pixel simply covers two canvas pixels.
            EXPECT_EQ(canvas.row(0), (std::vector<uint32_t>{R, R, B, B}));
        } else {
            // Filtered: red fades into blue along the row.
            for (uint32_t x = 0; x + 1 < 4; x++) {
                EXPECT_GT(red(canvas.at(x, 0)), red(canvas.at(x + 1, 0))) << x;
                EXPECT_LT(blue(canvas.at(x, 0)), blue(canvas.at(x + 1, 0))) << x;
            }
        }
        // "best" draws from one resampled copy, made on the first draw.
        size_t made = CachedReps() - before;
        EXPECT_EQ(made, c.quality == 2 ? 1u : 0u);
        // An unchanged count alone would not rule out that the copy was thrown away and made anew;
        // the same head after the second draw shows that it was reused.
        KvCachedImageRep *head = g_imageRepCacheHead;
        Canvas again(4, 1);
        Draw(image, again);
        EXPECT_EQ(CachedReps() - before, made);
        EXPECT_EQ(again.pixels, canvas.pixels);
        if (c.quality == 2) {
            EXPECT_EQ(g_imageRepCacheHead, head);
        }
    }
}

TEST_F(ImageDrawTest, NinePartScalingKeepsCornersAndEdges) {
    std::string png = Png(3, 3, {R, G, B, G, K, G, B, G, R});
    KvImage image;
    ASSERT_TRUE(image.setEncodedBytes(png.data(), uint32_t(png.size())));
    image.changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    image.applyRect(KvRectangle{0, 0, 5, 5});
    // The middle pixel of the 3 x 3 picture. Going to 5 x 5, the outer pixels stay 1 wide and the
    // centre grows from 1 to 3, so the top row R, G, B becomes R, G, G, G, B.
    KvRectangle centre{1, 1, 1, 1};
    image.setCenterRect(&centre);
    Canvas canvas(5, 5);
    Draw(image, canvas);
    EXPECT_EQ(canvas.row(0), (std::vector<uint32_t>{R, G, G, G, B}));
    EXPECT_EQ(canvas.row(2), (std::vector<uint32_t>{G, K, K, K, G}));
    EXPECT_EQ(canvas.row(4), (std::vector<uint32_t>{B, G, G, G, R}));
}

TEST_F(ImageDrawTest, PlaceholderOnlyForANamedPictureThatIsMissing) {
    KvImage unnamed;
    unnamed.applyRect(KvRectangle{0, 0, 4, 4});
    Canvas nothing(4, 4);
    Draw(unnamed, nothing);
    // The untouched white canvas also serves as the comparison for the placeholder further down.
    EXPECT_EQ(nothing.pixels, std::vector<uint32_t>(16, W));

    KvImage missing;
    missing.applyRect(KvRectangle{0, 0, 4, 4});
    KvStringRef name = nullptr;
    ASSERT_TRUE(KvStringCreateWithCString("no such folder/no such picture.png", name));
    // The call reports that no picture was loaded, but the image still counts as named, and this
    // is what sets it apart from the unnamed one when drawn.
    EXPECT_FALSE(missing.setFileName(name));
    KvValueRelease(name);
    Canvas placeholder(4, 4);
    Draw(missing, placeholder);
    std::set<uint32_t> colours(placeholder.pixels.begin(), placeholder.pixels.end());
    EXPECT_GE(colours.size(), 2u) << "a stipple, not a solid fill";
    EXPECT_NE(placeholder.pixels, nothing.pixels);
}

TEST_F(ImageDrawTest, HitsFollowThePictureAlphaAndShapesAreGivenBack) {
    std::string holed = Png(2, 2, {0, R, R, R});
    std::string solid = Png(2, 2, {R, R, R, R});
    KvImage image;
    ASSERT_TRUE(image.setEncodedBytes(holed.data(), uint32_t(holed.size())));
    image.applyRect(KvRectangle{10, 10, 2, 2});
    // Probes use the same coordinates as the image's rectangle: (10, 10) falls on the picture's
    // transparent pixel (0, 0), (11, 10) on the red one beside it. The rectangle ends before x =
    // 12, so the last probe misses.
    EXPECT_FALSE(image.maskHit(KvRectangle{10, 10, 1, 1}));
    EXPECT_TRUE(image.maskHit(KvRectangle{11, 10, 1, 1}));
    EXPECT_TRUE(image.maskHit(KvRectangle{9, 9, 2, 2})) << "a larger probe hits the rectangle";
    EXPECT_FALSE(image.maskHit(KvRectangle{12, 10, 1, 1}));

    struct Case {
        const std::string *picture;
        // 2 is a shape with a mask, for a picture with transparent pixels; 1 is given for a wholly
        // opaque picture and 3 for no picture, both without a mask.
        uint32_t kind;
    } cases[] = {{&holed, 2}, {&solid, 1}, {nullptr, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        KvImage shaped;
        if (c.picture != nullptr) {
            ASSERT_TRUE(shaped.setEncodedBytes(c.picture->data(), uint32_t(c.picture->size())));
        }
        shaped.applyRect(KvRectangle{0, 0, 2, 2});
        KvObjectShape shape{};
        ASSERT_TRUE(shaped.getShape(shape));
        EXPECT_EQ(shape.kind, c.kind);
        EXPECT_EQ(shape.mask != nullptr, c.kind == 2);
        if (c.kind == 2) {
            // Only kind 2 carries a bitmap here, so the cast stays inside this branch.
            const KvImageBitmap *mask = static_cast<const KvImageBitmap *>(shape.mask);
            EXPECT_EQ(mask->data[0] >> 24, 0u);
            EXPECT_EQ(mask->data[1] >> 24, 255u);
        }
        // Pairs with getShape and clears the mask pointer, so the caller is not left holding a
        // mask it has given back.
        shaped.releaseShape(shape);
        EXPECT_EQ(shape.mask, nullptr);
    }
}

TEST_F(ImageDrawTest, DensitySetDrawsTheDoubleFileAtScaleTwo) {
    TestSystemInterface files;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/halvex-image-density-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    auto write = [&](const std::string &leaf, const std::string &bytes) {
        FILE *file = fopen((std::string(folder) + "/" + leaf).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    };
    write("logo.png", Png(2, 1, {R, B}));
    // Green and black occur only in the double file, so the colours drawn tell which file was
    // used.
    write("logo@2x.png", Png(4, 2, {R, G, B, K, R, G, B, K}));
    KvImage image;
    KvStringRef name = nullptr;
    // Only the plain name is given; the @2x file has to be found beside it.
    ASSERT_TRUE(KvStringCreateWithCString((std::string(folder) + "/logo.png").c_str(), name));
    EXPECT_TRUE(image.setFileName(name));
    KvValueRelease(name);
    image.applyRect(KvRectangle{0, 0, 2, 1});
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(image.getPictureGeometry(w, h));
    EXPECT_EQ(w, 2u) << "the set has the single file's size";
    EXPECT_EQ(h, 1u);

    Canvas single(2, 1);
    Draw(image, single);
    EXPECT_EQ(single.row(0), (std::vector<uint32_t>{R, B}));

    // At scale 2 the 1-pixel-high rectangle covers 2 device rows, each the
    // double file's own pixels.
    Canvas doubled(4, 2);
    // Scaling the context by 2 makes the 2 x 1 rectangle cover 4 x 2 device pixels. The single
    // file stretched to that would give R, R, B, B instead of the row expected below.
    KvGContextScaleCTM(doubled.context.getGContext(), 2, 2);
    Draw(image, doubled);
    EXPECT_EQ(doubled.row(0), (std::vector<uint32_t>{R, G, B, K}));
    EXPECT_EQ(doubled.row(1), (std::vector<uint32_t>{R, G, B, K}));
    for (const char *leaf : {"/logo.png", "/logo@2x.png"})
        unlink((std::string(folder) + leaf).c_str());
    // rmdir removes only an empty folder, so both files are deleted first.
    rmdir(folder);
}

} // namespace
