// The chromaticity routine both players' calibrated colour spaces use.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/screen.h"
#include "engine/media/colour_chromaticity.h"

namespace {

// Checks the routine that turns the chromaticities of a white point and three primaries into a
// matrix. Both tests start from the description built here: one compares its matrix with the known
// figures, the other spoils a fresh copy in one way per case and expects a refusal.
KvColorSpaceInfo Srgb() {
    KvColorSpaceInfo info{};
    info.kind = kKvColorSpaceCalibrated;
    info.white_x = 0.3127, info.white_y = 0.3290;
    info.red_x = 0.64, info.red_y = 0.33;
    info.green_x = 0.30, info.green_y = 0.60;
    info.blue_x = 0.15, info.blue_y = 0.06;
    info.gamma = 1 / 2.2;
    return info;
}

TEST(ColourChromaticity, SrgbPrimariesGiveTheKnownMatrix) {
    KvChromaticityMatrix matrix;
    ASSERT_TRUE(KvColorComputeChromaticityMatrix(Srgb(), matrix));
    // Each inner array is one primary's X, Y, Z, so red is 0.4124, 0.2126, 0.0193 and the table is
    // the transpose of the usual printed form.
    const double expected[3][3] = {{0.4124, 0.2126, 0.0193}, {0.3576, 0.7152, 0.1192}, {0.1805, 0.0722, 0.9505}};
    for (int column = 0; column < 3; column++)
        for (int row = 0; row < 3; row++)
            EXPECT_NEAR(matrix.columns[column][row], expected[column][row], 1e-3) << column << "," << row;
    // With Y set to 1, X is 0.3127 / 0.3290 = 0.9505 and Z is (1 - 0.3127 - 0.3290) / 0.3290 =
    // 1.0891.
    EXPECT_NEAR(matrix.white[0], 0.9505, 1e-3);
    EXPECT_EQ(matrix.white[1], 1);
    EXPECT_NEAR(matrix.white[2], 1.0891, 1e-3);
    // The columns add up to the white point.
    for (int row = 0; row < 3; row++)
        EXPECT_NEAR(matrix.columns[0][row] + matrix.columns[1][row] + matrix.columns[2][row], matrix.white[row], 1e-6);
}

TEST(ColourChromaticity, DescriptionsWithoutAMatrixFail) {
    struct Case {
        const char *name;
        void (*damage)(KvColorSpaceInfo &);
    };
    // The collinear green is the midpoint of red and blue: (0.64 + 0.15) / 2 = 0.395, (0.33 +
    // 0.06) / 2 = 0.195. 1e300 is a finite double but far above the largest float.
    const Case cases[] = {
        {"white y of 0", [](KvColorSpaceInfo &i) { i.white_y = 0; }},
        {"collinear primaries", [](KvColorSpaceInfo &i) { i.green_x = 0.395, i.green_y = 0.195; }},
        {"two primaries alike", [](KvColorSpaceInfo &i) { i.green_x = i.red_x, i.green_y = i.red_y; }},
        {"not a number", [](KvColorSpaceInfo &i) { i.blue_x = std::numeric_limits<double>::quiet_NaN(); }},
        {"infinite", [](KvColorSpaceInfo &i) { i.red_y = std::numeric_limits<double>::infinity(); }},
        {"too large for a float", [](KvColorSpaceInfo &i) { i.white_x = 1e300; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvColorSpaceInfo info = Srgb();
        c.damage(info);
        KvChromaticityMatrix matrix;
        EXPECT_FALSE(KvColorComputeChromaticityMatrix(info, matrix));
    }
}

} // namespace
