// halvex-mac's colour transforms: a picture's colour space redrawn into
// sRGB through the CoreGraphics stand-in, each pixel's high byte kept.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_screen.h"
#include "tests/support/colour_profiles.h"

namespace {

// Each test describes a colour space, asks for a transform, applies it in place to a one-row
// bitmap and checks the channels that come back. Pixels are 32-bit words: Channel takes red at
// shift 16, green at 8 and blue at 0, while bits 24 to 31 must come through unchanged. Where
// creation succeeds, the test gives the transform back at its end. The last test goes through the
// screen's methods and checks how references are counted.
KvColorSpaceInfo SrgbDescription(double gamma) {
    KvColorSpaceInfo info{};
    info.kind = kKvColorSpaceCalibrated;
    info.white_x = 0.3127, info.white_y = 0.3290;
    info.red_x = 0.64, info.red_y = 0.33;
    info.green_x = 0.30, info.green_y = 0.60;
    info.blue_x = 0.15, info.blue_y = 0.06;
    info.gamma = gamma;
    return info;
}

// The description only points into the vector, so the vector must stay alive and unresized for as
// long as the description is in use.
KvColorSpaceInfo IccDescription(const std::vector<uint8_t> &bytes) {
    KvColorSpaceInfo info{};
    info.kind = kKvColorSpaceIcc;
    info.profile = bytes.data();
    info.profile_size = uint32_t(bytes.size());
    return info;
}

uint32_t Channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFF;
}

TEST(MacColorTransforms, CalibratedGammaIsTheInverseOfTheFilesGamma) {
    // A file gamma of 1 / 2.2 with sRGB's primaries: the values barely move
    // (sRGB's curve is close to 2.2); the wrong exponent would darken grey.
    KvColorTransform *transform = KvMacColorTransformCreate(SrgbDescription(1 / 2.2));
    ASSERT_NE(transform, nullptr);
    uint32_t pixels[3] = {0xFF808080, 0xFFFF0000, 0x40FFFFFF};
    // One row of three pixels at four bytes each gives the 12 bytes per row.
    KvImageBitmap bitmap{3, 1, 12, pixels, true, true};
    ASSERT_TRUE(KvMacColorTransformApply(transform, &bitmap));
    // 0x80 is 128, so 125 to 131 passes. The slack is needed because a pure 2.2 power and sRGB's
    // piecewise curve differ slightly.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(Channel(pixels[0], shift)), 128, 3);
    EXPECT_GE(Channel(pixels[1], 16), 253u);
    EXPECT_LE(Channel(pixels[1], 8), 2u);
    EXPECT_EQ(pixels[2] >> 24, 0x40u);
    KvMacColorTransformRelease(transform);
}

TEST(MacColorTransforms, DescriptionsWithoutAColourSpaceGiveNone) {
    struct Case {
        const char *name;
        KvColorSpaceInfo info;
    };
    // Each bad description spoils one thing. A white point with y of 0 has no XYZ value, since the
    // conversion divides by y.
    KvColorSpaceInfo zero_gamma = SrgbDescription(0), no_white = SrgbDescription(0.45), unknown{};
    no_white.white_y = 0;
    unknown.kind = 9;
    // At 300 bytes the junk is longer than the 128-byte ICC header, so a full header can be read
    // and its content is what is wrong.
    std::vector<uint8_t> junk(300, 0x5A);
    const Case cases[] = {{"gamma 0", zero_gamma},
                          {"white y of 0", no_white},
                          {"unknown kind", unknown},
                          {"bytes that are no profile", IccDescription(junk)}};
    for (const Case &c : cases)
        EXPECT_EQ(KvMacColorTransformCreate(c.info), nullptr) << c.name;
    uint32_t pixel = 0xFF112233;
    KvImageBitmap bitmap{1, 1, 4, &pixel, false, false};
    EXPECT_FALSE(KvMacColorTransformApply(nullptr, &bitmap));
    EXPECT_EQ(pixel, 0xFF112233u);
}

TEST(MacColorTransforms, CmykProfileReadsFourBytesAndKeepsTheFourth) {
    std::vector<uint8_t> bytes = KvTestCmykProfile();
    KvColorTransform *transform = KvMacColorTransformCreate(IccDescription(bytes));
    ASSERT_NE(transform, nullptr);
    // Bytes C, M, Y, K: no ink, cyan, magenta, yellow, black.
    std::vector<uint32_t> pixels = {0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    // The transform overwrites its input, so the high bytes need a copy to be compared with.
    std::vector<uint32_t> before = pixels;
    KvImageBitmap bitmap{uint32_t(pixels.size()), 1, uint32_t(pixels.size() * 4), pixels.data(), false, false};
    ASSERT_TRUE(KvMacColorTransformApply(transform, &bitmap));
    // The top byte is K on the way in and is kept on the way out: 0xFF000000 turns near black in
    // its lower three bytes and still has 0xFF on top.
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i] >> 24, before[i] >> 24) << i;
    for (int shift : {0, 8, 16})
        EXPECT_GE(Channel(pixels[0], shift), 253u);
    // Each ink absorbs its complement: cyan lowers red, magenta green and yellow blue.
    EXPECT_LT(Channel(pixels[1], 16), 64u);
    EXPECT_LT(Channel(pixels[2], 8), 64u);
    EXPECT_LT(Channel(pixels[3], 0), 64u);
    for (int shift : {0, 8, 16})
        EXPECT_LT(Channel(pixels[4], shift), 64u);
    KvMacColorTransformRelease(transform);
}

TEST(MacColorTransforms, SwappedPrimariesTurnRedGreen) {
    std::vector<uint8_t> bytes = KvTestSwappedProfile();
    KvColorTransform *transform = KvMacColorTransformCreate(IccDescription(bytes));
    ASSERT_NE(transform, nullptr);
    uint32_t pixels[2] = {0xFFFF0000, 0x8000FF00};
    KvImageBitmap bitmap{2, 1, 8, pixels, true, true};
    ASSERT_TRUE(KvMacColorTransformApply(transform, &bitmap));
    // Full red, 0xFFFF0000, must come out close to 0xFF00FF00, and full green must gain full red.
    EXPECT_LE(Channel(pixels[0], 16), 2u);
    EXPECT_GE(Channel(pixels[0], 8), 253u);
    EXPECT_GE(Channel(pixels[1], 16), 253u);
    EXPECT_EQ(pixels[1] >> 24, 0x80u);
    KvMacColorTransformRelease(transform);
}

TEST(MacColorTransforms, DestroyingARetainedTransformLeavesItAlive) {
    KvMacScreen screen;
    KvColorSpaceInfo srgb{};
    srgb.kind = kKvColorSpaceSrgb;
    KvColorTransform *transform = screen.createColorTransform(srgb);
    ASSERT_NE(transform, nullptr);
    // Retaining returns the same pointer and adds a second reference, so two destroy calls are
    // needed: the first leaves the transform usable, the second balances the creation.
    EXPECT_EQ(KvMacColorTransformRetain(transform), transform);
    screen.destroyColorTransform(transform);
    uint32_t pixel = 0x7F336699;
    KvImageBitmap bitmap{1, 1, 4, &pixel, true, true};
    EXPECT_TRUE(screen.transformImageColors(transform, &bitmap));
    // From sRGB to sRGB the pixel must match exactly, with no tolerance.
    EXPECT_EQ(pixel, 0x7F336699u);
    screen.destroyColorTransform(transform);
    screen.destroyColorTransform(nullptr);
}

} // namespace
