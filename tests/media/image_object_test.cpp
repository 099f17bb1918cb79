// The image control outside a stack: the frame sequence of an animation,
// the device-independent bitmap of its pixels, and its window shapes.
#include <string>
#include <vector>

#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "foundation/kv_data.h"
#include "tests/media/media_test_support.h"
#include "tests/support/script_object_support.h"

using namespace media_test;

namespace {

// Feeds encoded pictures to a fresh KvImage for each case and checks what the control derives from
// them. The animation test steps through a three-frame GIF with advanceFrame and records the frame
// after each step. The other two encode a small bitmap as PNG, load it, apply a rectangle of the
// picture's own size and only then ask for the bitmap data or the window shape. The fixture adds
// nothing to its base class.
class ImageObjectTest : public ObjectModelTest {};

// The repeat count is a number of passes, and with the palindrome flag the way back counts as one:
// 2 gives 1 2 3 2 1, without showing frame 3 twice at the turn. A negative count never stops.
TEST_F(ImageObjectTest, FramesRunTheirPasses) {
    std::string gif = ThreeFrameGif();
    struct Case {
        int32_t repeat;
        bool palindrome;
        std::vector<int> shown; // 1-based, the first is the start
    } cases[] = {
        {2, false, {1, 2, 3, 1, 2, 3}},
        {1, false, {1, 2, 3}},
        {2, true, {1, 2, 3, 2, 1}},
        {-1, false, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.repeat);
        KvImage image;
        ASSERT_TRUE(image.setEncodedBytes(gif.data(), uint32_t(gif.size())));
        ASSERT_EQ(image.getFrameCount(), 3u);
        image.changeFlags(c.palindrome ? uint32_t(kKvImageFlagPalindrome) : 0u, kKvImageFlagPalindrome);
        image.setRepeatCount(c.repeat);
        std::vector<int> shown{image.getCurrentFrame() + 1};
        // The list may grow two entries past the expected length, so a sequence that fails to stop
        // shows up as a mismatch. The same limits end the case that repeats for ever.
        for (int step = 0; step < 12 && shown.size() < c.shown.size() + 2; step++) {
            int before = image.getCurrentFrame();
            image.advanceFrame();
            if (image.getCurrentFrame() == before)
                break; // stopped
            shown.push_back(image.getCurrentFrame() + 1);
        }
        // An endless run has no stop to find, so only its first ten entries are compared. Had it
        // stopped early, resize would pad with 0, which no 1-based frame number equals.
        if (c.repeat < 0)
            shown.resize(c.shown.size());
        EXPECT_EQ(shown, c.shown);
    }
}

// Version 0x60000 expects a 108-byte header (16 + 24 + 20 + 48) and premultiplied pixels, so white
// at alpha 0x80 becomes four bytes of 0x80. Version 0x50000 expects a 40-byte header and straight
// colours with the fourth byte 0, so the same white stays FF FF FF. The strings need explicit
// lengths because they contain zero bytes.
TEST_F(ImageObjectTest, DeviceIndependentBitmapsInBothHeaders) {
    // One opaque red pixel, one half-transparent white one.
    BitmapHolder bitmap{MakeBitmap(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 0xFFFF0000u : 0x80FFFFFFu; })};
    std::string png = Encode(bitmap.bitmap, kKvImageFormatPng);
    KvImage image;
    ASSERT_TRUE(image.setEncodedBytes(png.data(), uint32_t(png.size())));
    image.applyRect(KvRectangle{0, 0, 2, 1});
    struct Case {
        uint32_t version;
        std::string header;
        std::string pixels;
    } cases[] = {
        {0x60000,
         std::string("\x6c\0\0\0\x02\0\0\0\xff\xff\xff\xff\x01\0\x20\0", 16) + std::string(24, '\0') +
             std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0\0\0\0\xff\x20\x6e\x69\x57", 20) + std::string(48, '\0'),
         std::string("\0\0\xff\xff\x80\x80\x80\x80", 8)},
        {0x50000, std::string("\x28\0\0\0\x02\0\0\0\xff\xff\xff\xff\x01\0\x20\0", 16) + std::string(24, '\0'),
         std::string("\0\0\xff\0\xff\xff\xff\0", 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        KvDataRef data = nullptr;
        ASSERT_TRUE(image.getDibData(c.version, data));
        std::string bytes(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data));
        KvValueRelease(data);
        EXPECT_EQ(bytes, c.header + c.pixels);
    }
}

// An opaque picture needs no shape: the call still returns true and leaves the pointer null. Full
// transparency alone gives a shape with flag 1 and no alpha bytes. Partial alpha gives one byte
// per pixel, the row of 3 padded to a stride of 4.
TEST_F(ImageObjectTest, WindowShapesByTransparency) {
    struct Case {
        uint32_t second; // the second of three pixels
        bool made;
        uint8_t flags;
        uint32_t stride;
        std::vector<uint8_t> alpha;
    } cases[] = {
        {0xFF00FF00, false, 0, 0, {}},
        {0x00000000, true, 1, 0, {}},
        {0x8000FF00, true, 0, 4, {255, 128, 255, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second);
        BitmapHolder bitmap{MakeBitmap(3, 1, [&](uint32_t x, uint32_t) { return x == 1 ? c.second : 0xFF0000FFu; })};
        std::string png = Encode(bitmap.bitmap, kKvImageFormatPng);
        KvImage image;
        ASSERT_TRUE(image.setEncodedBytes(png.data(), uint32_t(png.size())));
        image.applyRect(KvRectangle{0, 0, 3, 1});
        KvImageWindowShape *shape = nullptr;
        ASSERT_TRUE(image.makeWindowShape(KvPoint{3, 1}, shape));
        ASSERT_EQ(shape != nullptr, c.made);
        if (shape == nullptr)
            continue;
        EXPECT_EQ(shape->width, 3u);
        EXPECT_EQ(shape->flags, c.flags);
        EXPECT_EQ(shape->stride, c.stride);
        std::vector<uint8_t> alpha;
        // The picture is one row high, so a single stride covers the whole alpha buffer.
        if (shape->alpha != nullptr)
            alpha.assign(shape->alpha, shape->alpha + shape->stride);
        EXPECT_EQ(alpha, c.alpha);
        KvImageWindowShapeFree(shape);
    }
}

} // namespace
