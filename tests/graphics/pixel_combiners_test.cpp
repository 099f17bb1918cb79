/*
 * Checks the pixel combiners against a slow model that works out one channel at a time with plain
 * integers. A test feeds the same source, destination and opacity to a combiner and to the model
 * and compares whole 32-bit words, so a rounding difference of one step in any channel fails.
 * Literal expected words back this up, since they do not depend on the model. Further tests cover
 * row strides, rows long enough for wide code paths, ink numbers past the table, and two blends
 * outside the table that carry their own small models.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/kv_pixel_combiners.h"

namespace {

// A plain model of the inks, one channel at a time.
int R(int t) { return ((t + 128) + ((t + 128) >> 8)) >> 8; }
// Channel 0 is the lowest byte, so the indices run blue, green, red and then alpha at 3. R above
// divides by 255 with rounding: R(255 * 127) is 127.
int Ch(uint32_t p, int i) { return int((p >> (8 * i)) & 0xFF); }
// The mask confines an overflow to its own channel: 256 becomes 0 and nothing carries into the
// next byte.
uint32_t Pack(const int c[4]) {
    uint32_t p = 0;
    for (int i = 0; i < 4; i++)
        p |= uint32_t(c[i] & 0xFF) << (8 * i);
    return p;
}

// The result for one colour channel at full coverage. Here s is the source with its alpha divided
// out, and Model weighs the answer by alpha afterwards. The -1 marks an ink with no case; Model
// never gets there, because it handles ink 3 earlier and calls this only for inks up to 25.
int LogicalX(uint32_t ink, int s, int d, int sa, bool black) {
    switch (ink) {
    case 0: return 0;
    case 1: case 17: return s & d;
    case 2: case 16: return s & (255 - d);
    case 4: return (255 - s) & d;
    case 5: return d;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return 255 - (s | d);
    case 9: return 255 - (s ^ d);
    case 10: return 255 - d;
    case 11: return s | (255 - d);
    case 12: return 255 - s;
    case 13: return (255 - s) | d;
    case 14: return (255 - s) | (255 - d);
    case 15: return 255;
    case 18: return (s + d) / 2;
    case 19: return std::min(s + d, 255);
    case 20: return (s + d) % 256;
    case 21: return std::max(s - d, 0);
    // The destination shows through only where the source is black in all three channels and not
    // fully opaque; opaque black is still painted.
    case 22: return black && sa < 255 ? d : s;
    case 23: return std::max(s, d);
    // Wraps within the channel: 0x10 - 0x20 + 256 gives 0xF0. Ink 21 stops at 0 for the same
    // input.
    case 24: return (s - d + 256) % 256;
    case 25: return std::min(s, d);
    }
    return -1;
}

// Works on a premultiplied s and keeps sums at 255 times the channel range, so there is one
// rounding at the end. The term t is the share of the destination that the source's alpha leaves
// uncovered. The formulas take the destination as opaque, as no destination alpha comes in.
int SeparableChannel(uint32_t ink, int s, int sa, int d) {
    long t = long(255 - sa) * d;
    long value = 0;
    switch (ink) {
    case 41: value = d < 128 ? t + 2L * s * d : t + 255L * sa - 2L * (sa - s) * (255 - d); break;
    case 42: value = t + std::min(long(sa) * d, 255L * s); break;
    case 43: value = t + std::max(long(sa) * d, 255L * s); break;
    case 44:
        // The division needs s < sa. The condition ensures it: sa * d is never negative, so 255 *
        // s must already be below 255 * sa.
        value = 255L * s + long(sa) * d < 255L * sa ? t + long(sa) * (long(sa) * d) / (sa - s) : t + 255L * sa;
        break;
    case 45: {
        // What source and destination together exceed full coverage by. With sa 255, s 128 and d
        // 255 it is 32640, and 255 * 32640 / 128 = 65025 rounds to 255. Without an excess only t
        // remains.
        long excess = 255L * s + long(sa) * d - 255L * sa;
        value = excess > 0 ? (s == 0 ? t : t + long(sa) * excess / s) : t;
        break;
    }
    // Same two formulas as ink 41, but the source chooses the branch here where the destination
    // does there.
    case 46: value = 2 * s < sa ? t + 2L * s * d : t + 255L * sa - 2L * (sa - s) * (255 - d); break;
    case 47: {
        if (2 * s < sa) {
            value = t + long(sa) * d - long(sa - 2 * s) * d * (255 - d) / 255;
        } else {
            // The lifted destination is a floored square root from 32 up and a cubic below. For d
            // = 32 the root of 8160 gives 90; for d = 16 the cubic gives 52, where the root would
            // give 63. The small 1e-9 keeps an exact root from being floored one too low.
            long lifted = d >= 32 ? long(std::floor(std::sqrt(255.0 * d) + 1e-9))
                                  : ((16L * d - 3060) * d + 4 * 65025L) * d / 65025;
            value = t + long(sa) * d + long(2 * s - sa) * (lifted - d);
        }
        break;
    }
    // Returns early because this value is already in channel range; the last step below would
    // divide it by 255 once more.
    case 48: return (d + s - 2 * R(int(std::min(long(sa) * d, 255L * s)))) & 0xFF;
    case 49: value = 255L * s + 255L * d - 2L * s * d; break;
    }
    // The sum is cut to 16 bits before rounding. A full channel, 255 * 255 = 65025, fits, so the
    // cut only changes sums below zero or above 65535.
    return R(int(value & 0xFFFF));
}

// The expected word for one pixel. The inks fall into three groups: 3 and 29 scale the source by
// the opacity before compositing, while the others compute a full-strength result first and mix it
// with the destination at the end. The two ways round differently, so the order matters for an
// exact comparison.
uint32_t Model(uint32_t ink, uint32_t source, uint32_t destination, int op) {
    if (op == 0)
        return destination;
    int s[4], d[4], r[4];
    for (int i = 0; i < 4; i++) {
        s[i] = Ch(source, i);
        d[i] = Ch(destination, i);
    }
    int sa = s[3];
    if (ink == 3 || ink == 29) {
        if (source == 0)
            return destination;
        // For 0x80800000 at opacity 128 the alpha and red become R(128 * 128) = 64, and a blue
        // destination of 255 keeps R(255 * 191) = 191, giving 0xFF4000BF.
        if (op != 255)
            for (int i = 0; i < 4; i++)
                s[i] = R(s[i] * op);
        for (int i = 0; i < 4; i++)
            r[i] = s[i] + R(d[i] * (255 - s[3]));
        return Pack(r);
    }
    if (ink <= 25) {
        // Returning early also protects the division by sa below.
        if (sa == 0)
            return destination;
        // The source with its alpha divided out, truncated rather than rounded: red 0x40 under
        // alpha 0x80 is 64 * 255 / 128 = 127. The cap at 255 matters for a channel larger than its
        // alpha.
        int u[3];
        for (int i = 0; i < 3; i++)
            u[i] = sa == 255 ? s[i] : std::min(s[i] * 255 / sa, 255);
        bool black = u[0] == 0 && u[1] == 0 && u[2] == 0;
        for (int i = 0; i < 3; i++)
            r[i] = R(sa * LogicalX(ink, u[i], d[i], sa, black) + (255 - sa) * d[i]);
        r[3] = R(sa * 255 + (255 - sa) * d[3]);
    } else {
        for (int i = 0; i < 4; i++) {
            switch (ink) {
            case 26: case 33: r[i] = 0; break;
            case 27: case 31: r[i] = s[i]; break;
            case 28: case 30: r[i] = d[i]; break;
            case 32: case 36: r[i] = R(d[i] * sa); break;
            case 34: case 37: r[i] = R(d[i] * (255 - sa)); break;
            case 35: r[i] = s[i] + R(d[i] * (255 - sa)); break;
            case 38: r[i] = std::min(s[i] + d[i], 255); break;
            case 39: r[i] = R(s[i] * d[i]) + R((255 - sa) * d[i]); break;
            case 40: r[i] = d[i] + R((255 - d[i]) * s[i]); break;
            // The separable inks leave alpha at 0 here. At an opacity below 255 the mix that
            // follows brings back part of the destination's alpha.
            default: r[i] = i == 3 ? 0 : SeparableChannel(ink, s[i], sa, d[i]); break;
            }
        }
    }
    // Mixes the finished result with the destination. Clearing at opacity 128 over alpha 255 gives
    // R(255 * 127) = 127, or 0x7F.
    if (op != 255)
        for (int i = 0; i < 4; i++)
            r[i] = R(r[i] * op + d[i] * (255 - op));
    return Pack(r);
}

// The by-value destination serves as a 1 x 1 pixel buffer, so the caller's word is untouched.
// Strides are in bytes, hence 4 for a single pixel.
uint32_t CombineOne(KvPixelCombiner combiner, uint32_t source, uint32_t destination, uint8_t op) {
    combiner(&destination, 4, &source, 4, 1, 1, op);
    return destination;
}

// Premultiplied sources of every kind of alpha.
uint32_t Premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    // R(c * a) cannot exceed a, so the words built here keep the premultiplied rule that no colour
    // channel is above alpha.
    auto scale = [a](uint32_t c) { return uint32_t(R(int(c * a))); };
    return a << 24 | scale(r) << 16 | scale(g) << 8 | scale(b);
}

TEST(PixelCombiners, EveryInkAgreesWithThePerChannelModel) {
    // Together with the loop below this makes 40 sources, all validly premultiplied; with 7
    // destinations and 6 opacities that is 1680 checks for each ink.
    std::vector<uint32_t> sources = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0xFF123456, 0xFFFF00FF};
    for (uint32_t a : {1u, 31u, 64u, 127u, 128u, 200u, 254u})
        for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x80FF10u, 0x0F7FF0u, 0x203040u})
            sources.push_back(Premultiplied(a, colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
    // All opaque. The channel values 0x1F, 0x20, 0x21 and 0x7F, 0x80, 0x81 straddle the thresholds
    // 32 and 128 at which the formulas change branch.
    std::vector<uint32_t> destinations = {0xFF000000, 0xFFFFFFFF, 0xFF0000FF, 0xFF1F2021, 0xFF80C040,
                                          0xFF7F8081, 0xFFE0101F};
    for (uint32_t ink = 0; ink < kKvPixelCombinerInkCount; ink++)
        for (uint32_t s : sources)
            for (uint32_t d : destinations)
                for (int op : {0, 1, 77, 128, 254, 255})
                    ASSERT_EQ(CombineOne(KvPixelCombinerTable[ink], s, d, uint8_t(op)), Model(ink, s, d, op))
                        << "ink " << ink << " S " << std::hex << s << " D " << d << std::dec << " op " << op;
}

// Soft light over every destination value and a spread of sources.
TEST(PixelCombiners, SoftLightOverEveryDestinationChannel) {
    for (uint32_t d = 0; d < 256; d++)
        for (uint32_t a : {1u, 60u, 128u, 255u})
            for (uint32_t c : {0u, 40u, 127u, 128u, 200u, 255u}) {
                uint32_t s = Premultiplied(a, c, 255 - c, c / 2);
                // Red and blue rise with d while green falls, so one pixel tests two destination
                // values at once.
                uint32_t dp = 0xFF000000 | d << 16 | (255 - d) << 8 | d;
                ASSERT_EQ(CombineOne(KvPixelCombinerTable[47], s, dp, 255), Model(47, s, dp, 255)) << d << " " << a << " " << c;
            }
}

TEST(PixelCombiners, NamedCases) {
    // Worked by hand rather than taken from Model. In the first row the blue is R(255 * 127) =
    // 0x7F and the alpha 128 + 127 = 255.
    struct Case {
        uint32_t ink;
        uint32_t source;
        uint32_t destination;
        uint8_t op;
        uint32_t expected;
    } cases[] = {
        {3, 0x80800000, 0xFF0000FF, 255, 0xFF80007F},   // source-over
        {3, 0x80800000, 0xFF0000FF, 128, 0xFF4000BF},
        {29, 0x00000000, 0x12345678, 77, 0x12345678},   // a transparent source leaves D bit for bit
        {3, 0xFF123456, 0xFF0000FF, 255, 0xFF123456},   // an opaque source is written unchanged
        {26, 0xFF123456, 0xFF0000FF, 255, 0x00000000},  // blendClear
        {26, 0xFF123456, 0xFF0000FF, 128, 0x7F00007F},
        {6, 0x00000000, 0xFF0F0F0F, 255, 0xFF0F0F0F},   // logical ink, alpha-0 source
        {6, 0xFFFF00F0, 0xFF0F0F0F, 255, 0xFFF00FFF},   // logical ink, opaque source: X with alpha 255
        {21, 0xFF102030, 0xFF203040, 255, 0xFF000000},  // subPin below the destination
        {24, 0xFF102030, 0xFF203040, 255, 0xFFF0F0F0},  // subOver: the 256-complement
        {24, 0xFF100000, 0xFF200000, 255, 0xFFF00000},  // its borrow stays in red
        {24, 0xFF000010, 0xFF000020, 255, 0xFF0000F0},  // ... and in blue
        {22, 0x80000000, 0xFF336699, 255, 0xFF336699},  // transparent: translucent black shows D
        {22, 0xFF000000, 0xFF336699, 255, 0xFF000000},
        {22, 0x80400000, 0xFF336699, 255, 0xFF59334C},  // ... and the source colour elsewhere
    };
    for (const Case &c : cases)
        EXPECT_EQ(CombineOne(KvPixelCombinerTable[c.ink], c.source, c.destination, c.op), c.expected)
            << "ink " << c.ink << " S " << std::hex << c.source;
}

TEST(PixelCombiners, OpacityZeroNeverWritesAndSelfMixIsStable) {
    for (uint32_t ink = 0; ink < kKvPixelCombinerInkCount; ink++) {
        uint32_t d = 0xFF445566;
        EXPECT_EQ(CombineOne(KvPixelCombinerTable[ink], 0xFFFFFFFF, d, 0), d) << ink;
    }
    // The exactness the next loop relies on: mixing x with itself gives x * op + x * (255 - op) =
    // 255 * x, which must round back to x for each opacity.
    for (int x = 0; x < 256; x++)
        ASSERT_EQ(R(255 * x), x);
    // blendSrc of a pixel onto itself: M mixes a pixel with itself.
    for (int op = 0; op < 256; op++)
        ASSERT_EQ(CombineOne(KvPixelCombinerTable[27], 0xFF8040C0, 0xFF8040C0, uint8_t(op)), 0xFF8040C0u);
}

TEST(PixelCombiners, InksPastTheTableCompositeSourceOver) {
    // Number 50 is the first without an entry of its own and 49 the last with one; the largest
    // 32-bit value shows that no index is read out of the table.
    EXPECT_EQ(KvPixelCombinerForInk(50), KvPixelCombinerTable[3]);
    EXPECT_EQ(KvPixelCombinerForInk(0xFFFFFFFF), KvPixelCombinerTable[3]);
    EXPECT_EQ(KvPixelCombinerForInk(49), KvPixelCombinerTable[49]);
}

// Rows and strides: a 3 x 2 source inside a wider buffer onto a part of a
// wider destination; pixels outside the rectangle stay.
TEST(PixelCombiners, WalksRowsByTheirStrides) {
    std::vector<uint32_t> destination(5 * 4, 0xFF000000);
    std::vector<uint32_t> source(4 * 2, 0xFFFFFFFF);
    // Starts at pixel (1, 1) with strides of 20 and 16 bytes. Stepping the destination by 16
    // instead would begin the second row at (0, 2), which the loop below would notice.
    KvPixelCombinerTable[27](&destination[1 * 5 + 1], 5 * 4, source.data(), 4 * 4, 3, 2, 255);
    for (uint32_t y = 0; y < 4; y++)
        for (uint32_t x = 0; x < 5; x++) {
            bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(destination[y * 5 + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
}

// Long rows take the combiners' wide paths: every pixel still agrees with
// the model, whatever its place in the row.
TEST(PixelCombiners, LongRowsAgreeWithTheModelPixelByPixel) {
    // 37 is not a multiple of 4, 8 or 16, so a row handled in blocks of such a size also has
    // pixels left over.
    constexpr uint32_t kWidth = 37, kHeight = 3;
    std::vector<uint32_t> source(kWidth * kHeight), destination(kWidth * kHeight);
    uint32_t seed = 12345;
    // A fixed seed and wrapping 32-bit arithmetic give the same pixels on each run, so a failure
    // can be repeated.
    auto next = [&seed]() { return seed = seed * 1103515245 + 12345; };
    for (size_t i = 0; i < source.size(); i++) {
        uint32_t a = (next() >> 8) & 0xFF;
        // Places transparent and opaque pixels at steps of 5 and 7 so that neighbours differ in
        // kind. The later test wins where both apply: pixel 35 is opaque.
        if (i % 5 == 0)
            a = 0;
        if (i % 7 == 0)
            a = 255;
        uint32_t word = next();
        source[i] = a == 0 && i % 2 == 0 ? 0 : Premultiplied(a, word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
        destination[i] = 0xFF000000 | (next() >> 8);
    }
    for (uint32_t ink : {3u, 29u, 27u, 39u, 41u})
        for (int op : {255, 128, 1}) {
            // Starts again from the untouched destination, since the combiner overwrites its
            // buffer and the model needs the original.
            std::vector<uint32_t> result = destination;
            KvPixelCombinerTable[ink](result.data(), kWidth * 4, source.data(), kWidth * 4, kWidth, kHeight,
                                      uint8_t(op));
            for (size_t i = 0; i < result.size(); i++)
                ASSERT_EQ(result[i], Model(ink, source[i], destination[i], op)) << "ink " << ink << " op " << op
                                                                                << " pixel " << i;
        }
}

TEST(PixelCombiners, StraightOver) {
    struct Case {
        uint32_t source;
        uint32_t destination;
        uint8_t op;
    } cases[] = {{0x00FFFFFF, 0x80102030, 255}, {0xFF102030, 0x00000000, 255}, {0x80FF0000, 0xFF0000FF, 255},
                 {0x80FF0000, 0xFF0000FF, 100}, {0x40123456, 0x80654321, 1},   {0xFFFFFFFF, 0xFF000000, 0}};
    for (const Case &c : cases) {
        // Here the source colour is not premultiplied, so k weighs it directly. With alpha 128 and
        // opacity 100, k is R(12800) = 50; red over blue then gives red 50 and blue 205.
        int k = Ch(c.source, 3);
        uint32_t expected = c.destination;
        // A transparent source or zero opacity must leave the destination word as it is, even with
        // colour in the source, as in 0x00FFFFFF.
        if (k != 0 && c.op != 0) {
            if (c.op != 255)
                k = R(k * c.op);
            int r[4];
            for (int i = 0; i < 3; i++)
                r[i] = R(Ch(c.destination, i) * (255 - k) + k * Ch(c.source, i));
            r[3] = R(Ch(c.destination, 3) * (255 - k) + k * 255);
            expected = Pack(r);
        }
        uint32_t d = c.destination;
        KvPixelCombineStraightOver(&d, 4, &c.source, 4, 1, 1, c.op);
        EXPECT_EQ(d, expected) << std::hex << c.source << " " << c.destination;
    }
}

// The source is added as it stands and only the destination is weighed by the remaining alpha.
// Over 0x40400000 the source 0x80808080 gives alpha and red 128 + R(64 * 127) = 160, so
// 0xA0A08080.
TEST(PixelCombiners, BlendOverATransparentDestination) {
    struct Case {
        uint32_t source;
        uint32_t destination;
        uint8_t op;
    } cases[] = {{0x00FFFFFF, 0x80102030, 255}, {0xFF102030, 0x00000000, 255}, {0x80808080, 0x40400000, 255},
                 {0x80800000, 0xFF0000FF, 100}, {0x40123456, 0x80654321, 1},   {0xFFFFFFFF, 0xFF000000, 0},
                 {0xFFFFFFFF, 0x00000000, 128}};
    for (const Case &c : cases) {
        uint32_t expected = c.destination;
        if (Ch(c.source, 3) != 0 && c.op != 0) {
            int s[4], r[4];
            for (int i = 0; i < 4; i++)
                s[i] = c.op == 255 ? Ch(c.source, i) : R(Ch(c.source, i) * c.op);
            // The cap at 255 holds a channel whose source colour is larger than its alpha, where
            // the sum could otherwise pass 255 and wrap in Pack.
            for (int i = 0; i < 4; i++)
                r[i] = std::min(255, s[i] + R(Ch(c.destination, i) * (255 - s[3])));
            expected = Pack(r);
        }
        uint32_t d = c.destination;
        KvGCombineBlend(&d, 4, &c.source, 4, 1, 1, c.op);
        EXPECT_EQ(d, expected) << std::hex << c.source << " " << c.destination << " " << int(c.op);
    }
}

}  // namespace
