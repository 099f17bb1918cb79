// The matrix from linear RGB to CIE XYZ that a picture's white point and
// primaries describe: both players' colour transforms build their
// calibrated colour spaces from it.
#pragma once

struct KvColorSpaceInfo;

struct KvChromaticityMatrix {
    // The white point in XYZ, with Y = 1.
    double white[3];
    // columns[0] is red's XYZ, [1] green's, [2] blue's.
    double columns[3][3];
};

// False when the white point's y is 0, a value is not finite, or the
// primaries are collinear (the matrix of their chromaticities is singular).
// The chromaticities are taken as floats, as the platforms' colour calls do.
bool KvColorComputeChromaticityMatrix(const KvColorSpaceInfo &info, KvChromaticityMatrix &r_matrix);
