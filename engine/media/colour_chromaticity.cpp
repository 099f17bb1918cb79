/*
 * Finds how strongly each primary must shine for the three together to give the white point, and
 * scales the primaries' columns by that. Linear RGB (1, 1, 1) thus maps to white. One determinant
 * helper serves both the test for a usable set of primaries and the solution by Cramer's rule. On
 * failure the result may be partly filled, so callers must use it only when true is returned.
 */
#include "engine/media/colour_chromaticity.h"

#include <cmath>

#include "engine/core/screen.h"

namespace {

double Determinant(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

} // namespace

bool KvColorComputeChromaticityMatrix(const KvColorSpaceInfo &info, KvChromaticityMatrix &r_matrix) {
    const float x[4] = {float(info.white_x), float(info.red_x), float(info.green_x), float(info.blue_x)};
    const float y[4] = {float(info.white_y), float(info.red_y), float(info.green_y), float(info.blue_y)};
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return false;
    if (y[0] == 0)
        return false;
    // For x = 0.3127 and y = 0.3290 this gives about 0.9505, 1, 1.0891.
    double white[3] = {double(x[0]) / y[0], 1, (1 - double(x[0]) - y[0]) / y[0]};
    // P: a column (x, y, 1 - x - y) for each primary.
    double p[3][3];
    // Index 0 of x and y is the white point, hence the column + 1.
    for (int column = 0; column < 3; column++) {
        p[0][column] = x[column + 1];
        p[1][column] = y[column + 1];
        p[2][column] = 1 - double(x[column + 1]) - y[column + 1];
    }
    double determinant = Determinant(p);
    // Rounding seldom leaves an exact zero for collinear primaries, so a small tolerance is used.
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-7)
        return false;
    // S = P^-1 W, by Cramer's rule: each S[i] is P with column i replaced by W.
    double scale[3];
    for (int i = 0; i < 3; i++) {
        double replaced[3][3];
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++)
                replaced[row][column] = column == i ? white[row] : p[row][column];
        scale[i] = Determinant(replaced) / determinant;
    }
    for (int column = 0; column < 3; column++)
        for (int row = 0; row < 3; row++) {
            r_matrix.columns[column][row] = p[row][column] * scale[column];
            if (!std::isfinite(r_matrix.columns[column][row]))
                return false;
        }
    for (int i = 0; i < 3; i++)
        r_matrix.white[i] = white[i];
    return std::isfinite(white[0]) && std::isfinite(white[2]);
}
