// halvex-win's colour management: the calibrated colour space a
// description gives (with its refusals), the mscms stand-in's profiles and
// transforms, and the display device's records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_color_management.h"
#include "platform/windows/standin/win_files.h"
#include "tests/support/colour_profiles.h"

namespace {

// Uses the sRGB primaries and white point. Gamma is left to the caller, since the tests feed both
// 2.2 and its reciprocal 0.45455. Fields not named here stay zero through info{}.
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

// The descriptor points straight at the vector's storage, so the vector has to live through the
// call. The cast is there because PROFILE takes a non-const pointer. A handle that is not null
// belongs to the caller, who closes it.
HPROFILE OpenMemory(const std::vector<uint8_t> &bytes) {
    PROFILE profile = {PROFILE_MEMBUFFER, const_cast<uint8_t *>(bytes.data()), DWORD(bytes.size())};
    return OpenColorProfileA(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

TEST(WinColorSpace, GammaOf2Point2Gives116ShiftedBy8InEachField) {
    LOGCOLORSPACEA space;
    ASSERT_TRUE(KvWinCalibratedColorSpace(SrgbDescription(2.2), space));
    // The field holds the reciprocal of the gamma in 256ths, moved up by 8 bits: 256 / 2.2 is
    // 116.36, cut to 116, and 116 * 256 = 29696. The fraction is lost before the shift, so the low
    // byte is zero.
    EXPECT_EQ(space.lcsGammaRed, 29696u);
    EXPECT_EQ(space.lcsGammaGreen, 29696u);
    EXPECT_EQ(space.lcsGammaBlue, 29696u);
    EXPECT_EQ(space.lcsSignature, 0x50534F43u);
    EXPECT_EQ(space.lcsVersion, 0x400u);
    // The size of the whole ANSI structure: 68 bytes of fields and the 260 characters of its file
    // name.
    EXPECT_EQ(space.lcsSize, 328u);
    EXPECT_EQ(space.lcsIntent, 2);
    // Red's XYZ in 2.30 fixed point.
    EXPECT_NEAR(space.lcsEndpoints.ciexyzRed.ciexyzX / double(1 << 30), 0.4124, 1e-3);
    // 1 << 30 is one in this format. The primaries are scaled so that they add up to the white
    // point, which gives blue a Y near 0.0722; its Z is then 0.79 / 0.06 times that, about 0.95.
    EXPECT_NEAR(space.lcsEndpoints.ciexyzBlue.ciexyzZ / double(1 << 30), 0.9505, 1e-3);
}

// Each case spoils one property of a description that is otherwise accepted, so a refusal can only
// come from that property.
TEST(WinColorSpace, DescriptionsTheFieldsCannotHoldAreRefused) {
    struct Case {
        const char *name;
        void (*damage)(KvColorSpaceInfo &);
    };
    // Worked values: 256 / 1e-8 is 2.56e10, beyond 2^31. White at (0.3, 0.01) has X = 0.3 / 0.01 =
    // 30, while a signed 2.30 field ends below 2. Green placed on red leaves no triangle, so the
    // primaries' matrix has no inverse. A NaN compares false with everything, so a plain "gamma <=
    // 0" test would let it through.
    const Case cases[] = {
        {"gamma 0", [](KvColorSpaceInfo &i) { i.gamma = 0; }},
        {"negative gamma", [](KvColorSpaceInfo &i) { i.gamma = -0.45; }},
        {"gamma not a number", [](KvColorSpaceInfo &i) { i.gamma = std::numeric_limits<double>::quiet_NaN(); }},
        {"256 / gamma past 2^31", [](KvColorSpaceInfo &i) { i.gamma = 1e-8; }},
        {"white y of 0", [](KvColorSpaceInfo &i) { i.white_y = 0; }},
        {"a component of 2 or more", [](KvColorSpaceInfo &i) { i.white_x = 0.3, i.white_y = 0.01; }},
        {"collinear primaries", [](KvColorSpaceInfo &i) { i.green_x = i.red_x, i.green_y = i.red_y; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's damage does not reach the next.
        KvColorSpaceInfo info = SrgbDescription(0.45455);
        c.damage(info);
        LOGCOLORSPACEA space;
        EXPECT_FALSE(KvWinCalibratedColorSpace(info, space));
    }
}

TEST(WinColorProfiles, TheDisplayProfileOpensByItsNameUnlessRemoved) {
    HPROFILE display = KvWinOpenDisplayProfile();
    ASSERT_NE(display, nullptr);
    PROFILEHEADER header;
    ASSERT_TRUE(GetColorProfileHeader(display, &header));
    EXPECT_EQ(header.phDataColorSpace, 0x52474220u); // 'RGB '
    EXPECT_TRUE(CloseColorProfile(display));
    // The size counts the terminator: nine characters and the zero make 10.
    PROFILE other = {PROFILE_FILENAME, const_cast<char *>("other.icm"), 10};
    EXPECT_EQ(OpenColorProfileA(&other, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING), nullptr);
    setenv("HALVEX_STANDIN_NO_DISPLAY_PROFILE", "1", 1);
    EXPECT_EQ(KvWinOpenDisplayProfile(), nullptr);
    unsetenv("HALVEX_STANDIN_NO_DISPLAY_PROFILE");
}

TEST(WinColorProfiles, ProfileBytesThatAreNoProfileDoNotOpen) {
    // No bytes at all, too few for a header, and enough for the 128-byte ICC header but with
    // nonsense in it.
    const std::vector<uint8_t> cases[] = {{}, std::vector<uint8_t>(4, 0), std::vector<uint8_t>(200, 0xFF)};
    for (const std::vector<uint8_t> &bytes : cases)
        EXPECT_EQ(OpenMemory(bytes), nullptr) << bytes.size();
    // A profile cut short may open (its tags are read when used), but it
    // makes no transform.
    std::vector<uint8_t> cut = KvTestSwappedProfile();
    cut.resize(cut.size() / 2);
    HPROFILE opened = OpenMemory(cut);
    // Both outcomes pass: a refusal at once, or a handle that then fails to make a transform. Only
    // in the second case are there handles to close.
    if (opened != nullptr) {
        HPROFILE display = KvWinOpenDisplayProfile();
        HPROFILE profiles[2] = {opened, display};
        DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
        EXPECT_EQ(CreateMultiProfileTransform(profiles, 2, &intent, 1, 0, 0), nullptr);
        CloseColorProfile(display);
        CloseColorProfile(opened);
    }
}

TEST(WinColorTransforms, CmykProfileTurnsKymcQuadsIntoXrgbKeepingTheFourthByte) {
    std::vector<uint8_t> bytes = KvTestCmykProfile();
    HPROFILE cmyk = OpenMemory(bytes);
    ASSERT_NE(cmyk, nullptr);
    PROFILEHEADER header;
    ASSERT_TRUE(GetColorProfileHeader(cmyk, &header));
    EXPECT_EQ(header.phDataColorSpace, kKvWinColorSpaceCmyk);
    HPROFILE display = KvWinOpenDisplayProfile();
    HPROFILE profiles[2] = {cmyk, display};
    DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
    // The order of the array is the direction of the conversion: the first profile describes the
    // input pixels, the last one the output. One intent serves the whole chain.
    HTRANSFORM transform = CreateMultiProfileTransform(profiles, 2, &intent, 1, 0, 0);
    // Closed before the transform is used: the transform does not need the profile's handle once
    // it is made.
    CloseColorProfile(cmyk);
    ASSERT_NE(transform, nullptr);
    // C | M << 8 | Y << 16 | K << 24: no ink, cyan, magenta, yellow, black.
    std::vector<uint32_t> pixels = {0x00000000, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    std::vector<uint32_t> before = pixels;
    // Five pixels in one row, with strides of 0 for rows that follow without a gap. Input and
    // output are the same buffer, which is why the values were copied to "before" first.
    ASSERT_TRUE(TranslateBitmapBits(transform, pixels.data(), BM_KYMCQUADS, DWORD(pixels.size()), 1, 0,
                                    pixels.data(), BM_xRGBQUADS, 0, nullptr, 0));
    // The top byte is K on the way in and the unused byte on the way out. It is carried over as it
    // was, so the black pixel still has 0xFF there.
    for (size_t i = 0; i < pixels.size(); i++)
        EXPECT_EQ(pixels[i] >> 24, before[i] >> 24) << i;
    // In the xRGB result red sits at shift 16, green at 8 and blue at 0. The bounds below leave
    // room for rounding and for inks that are not ideal.
    auto channel = [&](size_t i, int shift) { return (pixels[i] >> shift) & 0xFF; };
    EXPECT_GE(channel(0, 16), 253u);
    EXPECT_GE(channel(0, 8), 253u);
    EXPECT_GE(channel(0, 0), 253u);
    EXPECT_LT(channel(1, 16), 64u); // cyan takes red
    EXPECT_LT(channel(2, 8), 64u);  // magenta takes green
    EXPECT_LT(channel(3, 0), 64u);  // yellow takes blue
    // The input must be the layout the profile describes.
    EXPECT_FALSE(TranslateBitmapBits(transform, pixels.data(), BM_xRGBQUADS, 1, 1, 0, pixels.data(), BM_xRGBQUADS,
                                     0, nullptr, 0));
    DeleteColorTransform(transform);
    CloseColorProfile(display);
}

TEST(WinColorTransforms, SwappedPrimariesTurnRedGreenAndKeepAlpha) {
    std::vector<uint8_t> bytes = KvTestSwappedProfile();
    HPROFILE swapped = OpenMemory(bytes);
    HPROFILE display = KvWinOpenDisplayProfile();
    HPROFILE profiles[2] = {swapped, display};
    DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
    HTRANSFORM transform = CreateMultiProfileTransform(profiles, 2, &intent, 1, 0, 0);
    // Both profiles are closed before the transform is used, so the translation below rests on the
    // transform alone.
    CloseColorProfile(swapped);
    CloseColorProfile(display);
    ASSERT_NE(transform, nullptr);
    // Half-transparent red and opaque blue. The profile swaps red and green, so the first becomes
    // about 0x8000FF00 and the second stays blue. The strides of 8 passed below are two pixels of
    // four bytes.
    uint32_t pixels[2] = {0x80FF0000, 0xFF0000FF};
    ASSERT_TRUE(
        TranslateBitmapBits(transform, pixels, BM_xRGBQUADS, 2, 1, 8, pixels, BM_xRGBQUADS, 8, nullptr, 0));
    EXPECT_EQ(pixels[0] >> 24, 0x80u);
    EXPECT_LE((pixels[0] >> 16) & 0xFF, 2u);
    EXPECT_GE((pixels[0] >> 8) & 0xFF, 253u);
    EXPECT_GE(pixels[1] & 0xFF, 253u);
    DeleteColorTransform(transform);
}

TEST(WinColorTransforms, AnUnknownKindGivesARecordThatTransformsNothing) {
    KvWinScreen screen;
    KvColorSpaceInfo info{};
    info.kind = 7;
    // An unknown kind still yields a record, not null. The refusal comes later, when the record is
    // used: the transform returns false and the pixels stay as they were.
    KvColorTransform *transform = screen.createColorTransform(info);
    ASSERT_NE(transform, nullptr);
    uint32_t pixels[2] = {0xFF102030, 0x80405060};
    KvImageBitmap bitmap{2, 1, 8, pixels, true, true};
    EXPECT_FALSE(screen.transformImageColors(transform, &bitmap));
    EXPECT_EQ(pixels[0], 0xFF102030u);
    EXPECT_EQ(pixels[1], 0x80405060u);
    screen.destroyColorTransform(transform);
    // Destroying null is allowed, so a caller need not check what createColorTransform gave it.
    screen.destroyColorTransform(nullptr);
    // Without an open display there is no profile: calibrated and ICC
    // descriptions give none.
    EXPECT_EQ(screen.createColorTransform(SrgbDescription(0.45455)), nullptr);
}

} // namespace
