// Resampling filters and flips.
#include "engine/media/image_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The stride is in bytes and data points to 32-bit pixels, hence the division by 4. Widening y
// first keeps the product from wrapping in 32 bits.
uint32_t *Row(const KvImageBitmap *bitmap, uint32_t y) {
    return bitmap->data + size_t(y) * (bitmap->stride / 4);
}

void Nearest(const KvImageBitmap *source, KvImageBitmap *target) {
    // Steps are 16.16 fixed point, rounded down. Going from 3 columns to 2 gives 98304, so the
    // outputs read columns 0 and 1. The target must not be empty, since its sides are divisors
    // here.
    uint64_t step_x = (uint64_t(65536) * source->width) / target->width;
    uint64_t step_y = (uint64_t(65536) * source->height) / target->height;
    uint64_t position_y = 0;
    for (uint32_t r = 0; r < target->height; r++, position_y += step_y) {
        const uint32_t *from = Row(source, uint32_t(std::min<uint64_t>(position_y >> 16, source->height - 1)));
        uint32_t *to = Row(target, r);
        uint64_t position_x = 0;
        for (uint32_t c = 0; c < target->width; c++, position_x += step_x)
            to[c] = from[std::min<uint64_t>(position_x >> 16, source->width - 1)];
    }
}

void Bilinear(const KvImageBitmap *source, KvImageBitmap *target) {
    uint32_t W = source->width, H = source->height;
    for (uint32_t r = 0; r < target->height; r++) {
        // Positions carry 8 fraction bits. With 2 source rows and 4 target rows, r = 1 gives 128,
        // which is row 0 with fraction 128, and r = 3 gives 384, which is row 1 with fraction 128.
        // On the last row and column the neighbour is the pixel itself, so nothing past the edge
        // is read.
        uint64_t Y = uint64_t(r) * 256 * H / target->height;
        uint32_t y = uint32_t(Y >> 8), fy = uint32_t(Y & 255);
        const uint32_t *row0 = Row(source, y);
        const uint32_t *row1 = y < H - 1 ? Row(source, y + 1) : row0;
        uint32_t *to = Row(target, r);
        for (uint32_t c = 0; c < target->width; c++) {
            uint64_t X = uint64_t(c) * 256 * W / target->width;
            uint32_t x = uint32_t(X >> 8), fx = uint32_t(X & 255);
            uint32_t x1 = x < W - 1 ? x + 1 : x;
            uint32_t p00 = row0[x], p01 = row1[x], p10 = row0[x1], p11 = row1[x1];
            // This is fx * fy / 255, rounded without a division. The other weights are derived
            // from it so that the four always add up to 255: fx = fy = 128 gives 64, 64, 64 and
            // 63. A flat area therefore keeps its exact value.
            uint32_t t = fx * fy + 128;
            uint32_t w11 = (t + (t >> 8)) >> 8;
            uint32_t w10 = fx - w11, w01 = fy - w11, w00 = 255 - fx - fy + w11;
            // Two channels are summed in one word, 16 bits apart. Each lane reaches at most 255 *
            // 255 + 128 = 65153, so no carry spills into its neighbour.
            uint32_t rb = w00 * (p00 & 0xFF00FF) + w10 * (p10 & 0xFF00FF) + w01 * (p01 & 0xFF00FF) +
                          w11 * (p11 & 0xFF00FF) + 0x800080;
            // Divides both lanes by 255 with rounding, the 0x800080 above being the half.
            rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
            uint32_t ag = w00 * ((p00 >> 8) & 0xFF00FF) + w10 * ((p10 >> 8) & 0xFF00FF) +
                          w01 * ((p01 >> 8) & 0xFF00FF) + w11 * ((p11 >> 8) & 0xFF00FF) + 0x800080;
            // Same division, but the results are left in the high byte of each lane, which is
            // already their place in the pixel.
            ag = (ag + ((ag >> 8) & 0xFF00FF)) & 0xFF00FF00;
            to[c] = ag | rb;
        }
    }
}

// The spline can overshoot its samples, so values are clamped before the conversion; halves round
// up, 0.5 giving 128.
uint8_t ToByte(double value) {
    value = std::clamp(value, 0.0, 1.0);
    return uint8_t(std::floor(value * 255 + 0.5));
}

// One line of N samples to n through the natural cubic spline.
void SplineLine(const double *y, uint32_t N, uint8_t *out, uint32_t n, std::vector<double> &d,
                std::vector<double> &work) {
    // The samples are bytes divided by 255, so an unchanged length gives back the same bytes.
    if (N == n) {
        for (uint32_t k = 0; k < n; k++)
            out[k] = uint8_t(std::lround(y[k] * 255));
        return;
    }
    if (N == 1) {
        for (uint32_t k = 0; k < n; k++)
            out[k] = uint8_t(std::lround(y[0] * 255));
        return;
    }
    // Must come before the two-sample case, which divides by n - 1.
    if (n == 1) {
        double sum = 0;
        for (uint32_t i = 0; i < N; i++)
            sum += y[i];
        out[0] = ToByte(sum / N);
        return;
    }
    // A straight line whose ends land on both samples: 0 and 1 spread over three outputs give 0,
    // 128 and 255. The spline below spaces its outputs differently and stops short of the last
    // sample.
    if (N == 2) {
        for (uint32_t k = 0; k < n; k++)
            out[k] = ToByte(y[0] + k * (y[1] - y[0]) / (n - 1));
        return;
    }
    // Derivatives of the natural spline (tridiagonal system).
    d.resize(N);
    work.resize(N);
    std::vector<double> &c = work;
    // Forward elimination for at least three samples. The off-diagonal entries are 1 and the
    // diagonal is 4, or 2 in the end rows, which is what makes the second derivative zero at both
    // ends.
    double diagonal = 2;
    c[0] = 1 / diagonal;
    d[0] = 3 * (y[1] - y[0]) / diagonal;
    for (uint32_t i = 1; i < N; i++) {
        double main = i == N - 1 ? 2 : 4;
        double rhs = i == N - 1 ? 3 * (y[N - 1] - y[N - 2]) : 3 * (y[i + 1] - y[i - 1]);
        double m = main - c[i - 1];
        c[i] = 1 / m;
        d[i] = (rhs - d[i - 1]) / m;
    }
    // Back substitution from the second to last entry down to 0; the last one is already final.
    for (uint32_t i = N - 1; i-- > 0;)
        d[i] -= c[i] * d[i + 1];
    // Cubic of segment i for t from 0 to 1, built from both end values and slopes. It reads i + 1,
    // so i may be at most N - 2.
    auto coefficients = [&](uint32_t i, double &a, double &b, double &cc, double &e) {
        a = y[i];
        b = d[i];
        cc = 3 * (y[i + 1] - y[i]) - 2 * d[i] - d[i + 1];
        e = 2 * (y[i] - y[i + 1]) + d[i] + d[i + 1];
    };
    // Distance between outputs in samples: N = 3 and n = 4 give 0.5, so positions 0, 0.5, 1 and
    // 1.5.
    double F = double(N - 1) / n;
    if (N < n) {
        for (uint32_t k = 0; k < n; k++) {
            double position = k * F;
            uint32_t i = uint32_t(position);
            double t = position - i;
            // A position just short of a sample through rounding is moved onto it, and one at the
            // very end becomes t = 1 of the last segment, as no segment starts there.
            if (t >= 0.99999999)
                i++, t = 0;
            if (i >= N - 1)
                i = N - 2, t = 1;
            double a, b, cc, e;
            coefficients(i, a, b, cc, e);
            out[k] = ToByte(a + t * (b + t * (cc + t * e)));
        }
        return;
    }
    // The exact mean of the spline over each output's window.
    auto integral = [&](uint32_t i, double t) {
        double a, b, cc, e;
        coefficients(i, a, b, cc, e);
        return t * (a + t * (b / 2 + t * (cc / 3 + t * e / 4)));
    };
    // Prefix sums of whole segments keep this linear in N.
    std::vector<double> whole(N, 0);
    for (uint32_t s = 0; s + 1 < N; s++)
        whole[s + 1] = whole[s] + integral(s, 1);
    // Area under the spline from 0 to position: the whole segments before it plus a part of the
    // current one.
    auto fast = [&](double position) {
        uint32_t i = uint32_t(position);
        double t = position - i;
        if (t >= 1 - 1e-8)
            i++, t = 0;
        if (i >= N - 1)
            i = N - 2, t = 1;
        return whole[i] + integral(i, t);
    };
    // Shrinking averages instead of picking points: N = 5 and n = 2 give the windows 0 to 2 and 2
    // to 4.
    for (uint32_t k = 0; k < n; k++)
        out[k] = ToByte((fast((k + 1) * F) - fast(k * F)) / F);
}

// Rows are resized first into a buffer of w by H, then its columns into the target, with values
// rounded to bytes in between. Both passes OR their channels in, so the target must be zeroed
// beforehand, as KvImageBitmapResample does.
bool Spline(const KvImageBitmap *source, KvImageBitmap *target) {
    uint32_t W = source->width, H = source->height, w = target->width, h = target->height;
    std::vector<uint32_t> work(size_t(w) * H, 0);
    std::vector<double> samples(std::max(W, H)), d, scratch;
    std::vector<uint8_t> out(std::max(w, h));
    for (uint32_t y = 0; y < H; y++) {
        const uint32_t *row = Row(source, y);
        for (uint32_t shift : {16u, 8u, 0u, 24u}) {
            for (uint32_t x = 0; x < W; x++)
                samples[x] = double((row[x] >> shift) & 0xFF) / 255;
            SplineLine(samples.data(), W, out.data(), w, d, scratch);
            for (uint32_t x = 0; x < w; x++)
                work[size_t(y) * w + x] |= uint32_t(out[x]) << shift;
        }
    }
    for (uint32_t x = 0; x < w; x++) {
        for (uint32_t shift : {16u, 8u, 0u, 24u}) {
            for (uint32_t y = 0; y < H; y++)
                samples[y] = double((work[size_t(y) * w + x] >> shift) & 0xFF) / 255;
            SplineLine(samples.data(), H, out.data(), h, d, scratch);
            for (uint32_t y = 0; y < h; y++)
                Row(target, y)[x] |= uint32_t(out[y]) << shift;
        }
    }
    return true;
}

void Mirror(uint32_t *row, uint32_t width) {
    std::reverse(row, row + width);
}

} // namespace

bool KvImageBitmapResample(const KvImageBitmap *source, uint32_t width, uint32_t height, uint32_t filter,
                           KvImageBitmap *&r_bitmap) {
    KvImageBitmap *target = nullptr;
    if (!KvImageBitmapCreate(width, height, target))
        return false;
    // Returned before any filter runs, because the filters divide by the target's sides.
    if (width == 0 || height == 0) {
        r_bitmap = target;
        return true;
    }
    std::memset(target->data, 0, size_t(target->stride) * height);
    if (source == nullptr || source->width == 0 || source->height == 0) {
        target->has_transparency = true;
        r_bitmap = target;
        return true;
    }
    switch (filter) {
    case kKvImageFilterBilinear:
        Bilinear(source, target);
        break;
    case kKvImageFilterSpline:
        Spline(source, target);
        break;
    // The cursor filter and unknown values also end up here.
    default:
        Nearest(source, target);
        break;
    }
    target->has_transparency = source->has_transparency;
    target->has_alpha = source->has_alpha;
    // Blending an opaque pixel with a clear one can give partial alpha that the source did not
    // have.
    if (filter == kKvImageFilterBilinear || filter == kKvImageFilterSpline)
        target->has_alpha = source->has_transparency;
    r_bitmap = target;
    return true;
}

void KvImageBitmapFlip(KvImageBitmap *bitmap, bool horizontal, bool vertical) {
    if (bitmap == nullptr || (!horizontal && !vertical))
        return;
    uint32_t W = bitmap->width, H = bitmap->height;
    if (horizontal)
        for (uint32_t y = 0; y < H; y++)
            Mirror(Row(bitmap, y), W);
    // Rows are swapped from the outside in, so an odd middle row stays put: with 5 rows, 0 swaps
    // with 4 and 1 with 3.
    if (vertical && H >= 2)
        for (uint32_t y = 0; y < H / 2; y++)
            std::swap_ranges(Row(bitmap, y), Row(bitmap, y) + W, Row(bitmap, H - 1 - y));
}

// Writes the rows in reverse order into a bitmap the caller then owns. r_copy is left alone on
// failure.
bool KvImageBitmapCopyFlippedVertically(const KvImageBitmap *bitmap, KvImageBitmap *&r_copy) {
    KvImageBitmap *copy = nullptr;
    if (bitmap == nullptr || !KvImageBitmapCreate(bitmap->width, bitmap->height, copy))
        return false;
    for (uint32_t y = 0; y < bitmap->height; y++)
        std::memcpy(Row(copy, y), Row(bitmap, bitmap->height - 1 - y), size_t(bitmap->width) * 4);
    copy->has_transparency = bitmap->has_transparency;
    copy->has_alpha = bitmap->has_alpha;
    r_copy = copy;
    return true;
}

bool KvImageBitmapCopyMirrored(const KvImageBitmap *bitmap, KvImageBitmap *&r_copy) {
    KvImageBitmap *copy = nullptr;
    if (bitmap == nullptr || !KvImageBitmapCreate(bitmap->width, bitmap->height, copy))
        return false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        std::memcpy(Row(copy, y), Row(bitmap, y), size_t(bitmap->width) * 4);
        Mirror(Row(copy, y), bitmap->width);
    }
    copy->has_transparency = bitmap->has_transparency;
    copy->has_alpha = bitmap->has_alpha;
    r_copy = copy;
    return true;
}

// With mirror set left and right change places, otherwise top and bottom.
bool KvImageBitmapCopyFlipped(const KvImageBitmap *bitmap, bool mirror, KvImageBitmap *&r_copy) {
    return mirror ? KvImageBitmapCopyMirrored(bitmap, r_copy) : KvImageBitmapCopyFlippedVertically(bitmap, r_copy);
}
