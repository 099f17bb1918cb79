// Fill patterns: pixels answer their own image whatever the device; an image
// representation gives the frame of the density a scale needs; a rotated
// tile is rendered once per frame scale; sizes in user space.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/drawing/image_rep.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_context.h"

namespace {

// Returns an image the caller owns and must release. The rows are packed, so the stride is width *
// 4 bytes. A failed creation is reported by EXPECT, since ASSERT cannot be used in a function that
// returns a value, and the result is then null.
KvGImageRef SolidImage(uint32_t width, uint32_t height, uint32_t color) {
    std::vector<uint32_t> pixels(size_t(width) * height, color);
    KvGImageRef image = nullptr;
    EXPECT_TRUE(KvGImageCreateWithRaster(
        KvGRaster{kKvGRasterFormatPremultipliedARGB, width, height, width * 4, pixels.data()}, &image));
    return image;
}

// A representation of 10 x 10 units with a density-1 and a density-2 frame;
// it counts its renders and locks.
class FakeImageRep : public KvImageRep {
public:
    FakeImageRep() : m_frames{SolidImage(10, 10, 0xFFFF0000u), SolidImage(20, 20, 0xFF0000FFu)} {}
    bool getSize(uint32_t &r_width, uint32_t &r_height) override {
        r_width = r_height = 10;
        return true;
    }
    // Scales above 1 take the density-2 frame, and a scale of exactly 1 stays with density 1. The
    // frame is retained here because unlockFrame releases it; the two must stay paired or the
    // member frames would lose their own reference.
    bool lockFrame(uint32_t, float scale, KvGImageRef &r_image, float &r_xScale, float &r_yScale) override {
        uint32_t density = scale > 1 ? 2 : 1;
        r_image = KvGImageRetain(m_frames[density - 1]);
        r_xScale = r_yScale = float(density);
        locks++;
        return true;
    }
    void unlockFrame(uint32_t, KvGImageRef image) override {
        KvGImageRelease(image);
        locks--;
    }
    // Stands in for real drawing: it answers a new green image of the size of the frame it was
    // given and notes the transform, so a test can tell from the count and from lastRender what
    // the pattern asked for.
    bool renderTransformed(KvGImageRef image, const KvGAffineTransform &transform, int32_t,
                           KvGImageRef &r_image) override {
        renders++;
        lastRender = transform;
        r_image = SolidImage(uint32_t(KvGImageGetWidth(image)), uint32_t(KvGImageGetHeight(image)), 0xFF00FF00u);
        return true;
    }
    KvGImageRef frame(uint32_t density) const { return m_frames[density - 1]; }

    int renders = 0;
    int locks = 0;
    KvGAffineTransform lastRender{};

protected:
    // Protected, so a test cannot put the object on the stack or delete it; it goes away through
    // release().
    ~FakeImageRep() override {
        KvGImageRelease(m_frames[0]);
        KvGImageRelease(m_frames[1]);
    }

private:
    KvGImageRef m_frames[2];
};

class PatternTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
};

TEST_F(PatternTest, PixelPatternsIgnoreTheDeviceTransform) {
    uint32_t pixels[4] = {0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu};
    KvPattern *pattern = nullptr;
    // The 3 is the scale and the 2 the filter, as the checks below read them back: 2 pixels at
    // scale 3 give a size of 6, and the lock transform has 3 on its diagonal.
    ASSERT_TRUE(KvPatternCreateWithImage(KvGRaster{kKvGRasterFormatXRGB, 2, 2, 8, pixels}, 3, 2,
                                         pattern));
    EXPECT_TRUE(KvPatternIsOpaque(pattern));
    KvGImageRef first = nullptr, second = nullptr;
    KvGAffineTransform t1, t2;
    ASSERT_TRUE(KvPatternLockForTransform(pattern, KvGAffineTransformMakeIdentity(), first, t1));
    ASSERT_TRUE(KvPatternLockForTransform(pattern, KvGAffineTransformMakeRotation(30), second, t2));
    EXPECT_EQ(first, second);
    EXPECT_EQ(3.0f, t1.a);
    EXPECT_EQ(3.0f, t2.d);
    EXPECT_EQ(0.0f, t2.b);
    // Both locks gave the same image, yet each lock is paid back by its own unlock.
    KvPatternUnlock(pattern, first);
    KvPatternUnlock(pattern, second);
    int32_t filter;
    ASSERT_TRUE(KvPatternGetFilter(pattern, filter));
    EXPECT_EQ(2, filter);
    uint32_t width, height;
    ASSERT_TRUE(KvPatternGetSize(pattern, width, height));
    EXPECT_EQ(6u, width);
    EXPECT_EQ(6u, height);
    // Retain answers the same pointer and adds a reference, which is why two releases follow.
    EXPECT_EQ(pattern, KvPatternRetain(pattern));
    KvPatternRelease(pattern);
    KvPatternRelease(pattern);

    EXPECT_FALSE(KvPatternGetFilter(nullptr, filter));
    EXPECT_FALSE(KvPatternGetSize(nullptr, width, height));
    KvGImageRef none;
    EXPECT_FALSE(KvPatternLockForTransform(nullptr, KvGAffineTransformMakeIdentity(), none, t1));
    EXPECT_EQ(1.0f, KvPatternGetTransform(nullptr).a);
}

TEST_F(PatternTest, RepresentationsPickTheFrameForTheScale) {
    FakeImageRep *rep = new FakeImageRep;
    KvPattern *pattern = nullptr;
    ASSERT_TRUE(KvPatternCreateWithImageRep(rep, KvGAffineTransformMakeIdentity(), 0, pattern));
    EXPECT_FALSE(KvPatternIsOpaque(pattern));
    EXPECT_EQ(rep, KvPatternGetImageRep(pattern));
    struct Case {
        float scale;
        // Going back to 1 after 2 shows that an earlier lock at a higher density does not stick.
        uint32_t density;
    } cases[] = {{1, 1}, {2, 2}, {1, 1}};
    for (const Case &c : cases) {
        KvGImageRef image;
        KvGAffineTransform transform;
        ASSERT_TRUE(KvPatternLockForTransform(pattern, KvGAffineTransformMakeScale(c.scale, c.scale), image,
                                              transform));
        EXPECT_EQ(rep->frame(c.density), image) << c.scale;
        // The frame's pixels are 1 / density units.
        EXPECT_EQ(1.0f / c.density, transform.a);
        EXPECT_EQ(1.0f / c.density, transform.d);
        KvPatternUnlock(pattern, image);
        EXPECT_EQ(0, rep->locks);
    }
    EXPECT_EQ(0, rep->renders);
    // Released only here because the loop still reads the frames and the lock count through this
    // pointer.
    rep->release();
    KvPatternRelease(pattern);
}

TEST_F(PatternTest, RotatedTilesRenderOncePerFrameScale) {
    FakeImageRep *rep = new FakeImageRep;
    KvPattern *pattern = nullptr;
    ASSERT_TRUE(KvPatternCreateWithImageRep(rep, KvGAffineTransformMakeRotation(45), 0, pattern));
    rep->release();
    uint32_t width, height;
    // Sizes round up to whole units: 10 * cos 45 + 10 * sin 45 = 14.14 becomes 15.
    ASSERT_TRUE(KvPatternGetSize(pattern, width, height));
    // 10 x 10 turned by 45 degrees spans 14.14.
    EXPECT_EQ(15u, width);
    EXPECT_EQ(15u, height);

    // Locks at one device scale, checks the transform and unlocks. Scale 1 gives 1.41 and so 0.5;
    // scale 0.5 gives 0.71 and so 1. The zero b below shows that the rotation is already in the
    // tile's pixels and is not applied again.
    auto lock = [&](float scale) {
        KvGImageRef image;
        KvGAffineTransform transform;
        EXPECT_TRUE(KvPatternLockForTransform(pattern, KvGAffineTransformMakeScale(scale, scale), image,
                                              transform));
        // The rendered tile is in frame pixels: back to units by the density
        // (2 once the turned tile shows larger than 1).
        EXPECT_FLOAT_EQ(scale * std::sqrt(2.0f) > 1 ? 0.5f : 1.0f, transform.a);
        EXPECT_EQ(0.0f, transform.b);
        KvPatternUnlock(pattern, image);
    };
    lock(1);
    lock(1);
    EXPECT_EQ(1, rep->renders);
    // The rotation under scale 1 reaches 1.41: the density-2 frame.
    EXPECT_FLOAT_EQ(std::cos(float(M_PI) / 4), rep->lastRender.a);
    // 0.5 * 1.41 = 0.71 falls to the density-1 frame, so the tile made from the density-2 frame
    // cannot serve and a second render is due. Repeating the scale adds none.
    lock(0.5f);
    EXPECT_EQ(2, rep->renders);
    lock(0.5f);
    EXPECT_EQ(2, rep->renders);
    EXPECT_EQ(0, rep->locks);
    KvPatternRelease(pattern);
}

} // namespace
