/*
 * Combines a rectangle of 32-bit source pixels into a destination, using a routine looked up by
 * ink number or one of two direct entry points. An ink is a small type with a static apply for one
 * pixel; LogicalInk and SeparableInk build such types from simpler functions that see the colours
 * or one channel. Combine settles the opacity once per call and hands over to Walk, which runs the
 * ink along the rows, while plain source-over has its own loop with an SSE2 path. The arithmetic
 * is in integers on 8-bit channels with alpha in the top byte, and products are mostly brought
 * back to 0-255 by the rounding called r() in the comments.
 */
#include "graphics/kv_pixel_combiners.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Picks bytes 0 and 2 of a pixel, leaving 8 spare bits above each. Shifting the pixel right by 8
// first picks bytes 1 and 3, so two multiplications cover four channels.
constexpr uint32_t kLanes = 0x00FF00FF;

// r() of the two 16-bit lanes of t, each at most 255 x 255.
inline uint32_t LaneRound(uint32_t t) {
    // Divides by 255 to the nearest whole number without a division: 65025 becomes 65153, adding
    // its upper byte 254 gives 65407, and the shift leaves 255. That is also the largest possible
    // sum, so a lane cannot carry into its neighbour.
    t += 0x00800080;
    return ((t + ((t >> 8) & kLanes)) >> 8) & kLanes;
}

// r(a x p + b x q) on every channel; p + q <= 255.
inline uint32_t Mix(uint32_t a, uint32_t p, uint32_t b, uint32_t q) {
    // The limit on p + q keeps each lane within 65025. The two products are rounded once, as a
    // sum: 200 x 128 + 100 x 127 = 38300 gives 150.
    uint32_t low = (a & kLanes) * p + (b & kLanes) * q;
    uint32_t high = ((a >> 8) & kLanes) * p + ((b >> 8) & kLanes) * q;
    return LaneRound(low) | (LaneRound(high) << 8);
}

// r(a x p) on every channel.
inline uint32_t Scale(uint32_t a, uint32_t p) {
    return LaneRound((a & kLanes) * p) | (LaneRound(((a >> 8) & kLanes) * p) << 8);
}

// Lane-wise sum of two words whose per-channel sums stay below 256.
inline uint32_t Add(uint32_t a, uint32_t b) {
    // The masks after the sums drop any carry, so a channel that does pass 255 wraps within its
    // own byte and leaves its neighbours alone.
    return (((a & kLanes) + (b & kLanes)) & kLanes) | (((((a >> 8) & kLanes) + ((b >> 8) & kLanes)) & kLanes) << 8);
}

inline uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }
inline uint32_t Channel(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// The opacity mix M.
template <bool kFull>
inline uint32_t Finish(uint32_t result, uint32_t destination, uint32_t opacity) {
    // Mixing at 255 would return the same value, because r(255 x v) is v; the full form merely
    // saves the work.
    if constexpr (kFull)
        return result;
    else
        return Mix(result, opacity, destination, 255 - opacity);
}

// The row and column walk shared by every combiner: Ink::apply(s, d, op)
// answers the new destination pixel.
template <typename Ink, bool kFull>
void Walk(uint32_t *destination, int32_t destination_stride, const uint32_t *source, uint32_t source_stride,
          uint32_t width, uint32_t height, uint32_t opacity) {
    // Strides count bytes, hence the casts. The destination stride is signed, so its rows may run
    // upwards in memory, while the source can only advance.
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++)
            destination[x] = Ink::template apply<kFull>(source[x], destination[x], opacity);
        destination = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(destination) + destination_stride);
        source = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(source) + source_stride);
    }
}

template <typename Ink>
void Combine(uint32_t *destination, int32_t destination_stride, const uint32_t *source, uint32_t source_stride,
             uint32_t width, uint32_t height, uint8_t opacity) {
    // Returning here also keeps the destination exactly as it was, including for inks that would
    // otherwise alter its alpha.
    if (opacity == 0)
        return;
    if (opacity == 255)
        Walk<Ink, true>(destination, destination_stride, source, source_stride, width, height, 255);
    else
        Walk<Ink, false>(destination, destination_stride, source, source_stride, width, height, opacity);
}

// Source colour channels divided by the source alpha (which is not 0);
// channels above the alpha clamp to 255.
inline uint32_t Unpremultiply(uint32_t s) {
    uint32_t sa = Alpha(s);
    // An opaque pixel comes back with its alpha byte still set, any other with that byte 0, so
    // callers must not rely on it.
    if (sa == 255)
        return s;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // Truncates: a channel of 100 under alpha 128 gives 199, while 200 would give 398 and is
        // held at 255.
        uint32_t c = Channel(s, shift) * 255 / sa;
        result |= (c > 255 ? 255 : c) << shift;
    }
    return result;
}

// Inks 0-2 and 4-25: X(S', D) per colour channel, the source alpha acting
// as coverage.
template <typename Function>
struct LogicalInk {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        uint32_t sa = Alpha(s);
        if (sa == 0)
            return d;
        // The function may leave anything in the top byte, so it is replaced by 255. The mix below
        // then gives an alpha of sa plus the uncovered part of the destination's, and an opaque
        // destination stays opaque.
        uint32_t x = (Function::value(Unpremultiply(s), d, sa) & 0x00FFFFFF) | 0xFF000000;
        return Finish<kFull>(Mix(x, sa, d, 255 - sa), d, opacity);
    }
};

// Functions over whole words (lane-independent bit operations).
#define KV_WORD_FUNCTION(NAME, EXPRESSION)                                     \
    struct NAME {                                                              \
        static inline uint32_t value(uint32_t s, uint32_t d, uint32_t) {       \
            (void)s;                                                           \
            (void)d;                                                           \
            return EXPRESSION;                                                 \
        }                                                                      \
    };
// Bitwise operations carry nothing between channels, so they can take the whole word. NoopX
// returns the colours unchanged, yet as an ink it can still raise a destination alpha below 255.
KV_WORD_FUNCTION(ClearX, 0)
KV_WORD_FUNCTION(AndX, s &d)
KV_WORD_FUNCTION(AndReverseX, s & ~d)
KV_WORD_FUNCTION(NotSrcAndX, ~s & d)
KV_WORD_FUNCTION(NoopX, d)
KV_WORD_FUNCTION(XorX, s ^ d)
KV_WORD_FUNCTION(OrX, s | d)
KV_WORD_FUNCTION(NotOrX, ~(s | d))
KV_WORD_FUNCTION(NotXorX, ~(s ^ d))
KV_WORD_FUNCTION(ReverseX, ~d)
KV_WORD_FUNCTION(OrReverseX, s | ~d)
KV_WORD_FUNCTION(NotSrcX, ~s)
KV_WORD_FUNCTION(NotSrcOrX, ~s | d)
KV_WORD_FUNCTION(NotSrcOrReverseX, ~s | ~d)
KV_WORD_FUNCTION(SetX, 0xFFFFFFFF)
#undef KV_WORD_FUNCTION

// Functions of one 8-bit channel pair, applied to the three colour channels.
template <typename Channelwise>
struct ChannelFunction {
    // The mask gives the wrapping forms their result: AddOverX turns 200 + 100 into 44, and
    // SubOverX turns 50 - 100 into 206. The pinned forms stop at 255 and 0 instead.
    static inline uint32_t value(uint32_t s, uint32_t d, uint32_t) {
        uint32_t result = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            result |= (Channelwise::value(Channel(s, shift), Channel(d, shift)) & 0xFF) << shift;
        return result;
    }
};
#define KV_CHANNEL_FUNCTION(NAME, EXPRESSION)                                     \
    struct NAME##Channel {                                                        \
        static inline uint32_t value(uint32_t s, uint32_t d) { return EXPRESSION; } \
    };                                                                            \
    typedef ChannelFunction<NAME##Channel> NAME;
KV_CHANNEL_FUNCTION(BlendX, (s + d) / 2)
KV_CHANNEL_FUNCTION(AddPinX, s + d > 255 ? 255 : s + d)
KV_CHANNEL_FUNCTION(AddOverX, s + d)
KV_CHANNEL_FUNCTION(SubPinX, s > d ? s - d : 0)
KV_CHANNEL_FUNCTION(AddMaxX, s > d ? s : d)
KV_CHANNEL_FUNCTION(SubOverX, s - d)
KV_CHANNEL_FUNCTION(AdMinX, s < d ? s : d)
#undef KV_CHANNEL_FUNCTION

struct TransparentX {
    // The colour counts as transparent only when all three channels are 0 and the source is not
    // opaque; opaque black is still painted.
    static inline uint32_t value(uint32_t s, uint32_t d, uint32_t sa) {
        return (s & 0x00FFFFFF) == 0 && sa < 255 ? d : s;
    }
};

struct SourceOver {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        // No branch: a zero source scales D by 255, which r() returns
        // unchanged, and an opaque one scales it by 0; the loop vectorises.
        if constexpr (!kFull)
            s = Scale(s, opacity);
        // Opacity has already scaled the source's alpha along with its colours, so no final mix is
        // needed. An opaque source at opacity 128 has alpha 128 and leaves 127 parts of the
        // destination.
        return Add(s, Scale(d, 255 - Alpha(s)));
    }
};

#if defined(__SSE2__)
// r() of eight 16-bit lanes.
inline __m128i RoundLanes(__m128i t) {
    // Lane values can pass 32767, so the shifts must be the logical kind; an arithmetic shift
    // would treat those as negative.
    t = _mm_add_epi16(t, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Two pixels in 16-bit lanes: the same arithmetic as SourceOver.
inline __m128i OverLanes(__m128i s, __m128i d, __m128i opacity, bool full) {
    // The low 16 bits of each product are enough, as 255 x 255 fits in them.
    if (!full)
        s = RoundLanes(_mm_mullo_epi16(s, opacity));
    // Copies the fourth lane of each half, a pixel's alpha, over all four lanes of that pixel.
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    __m128i result = _mm_add_epi16(s, RoundLanes(_mm_mullo_epi16(d, inverse)));
    // Each channel wraps within its byte, as the word form does.
    return _mm_and_si128(result, _mm_set1_epi16(0xFF));
}
#endif

// Source-over four pixels at a time where the machine has 128-bit lanes.
template <bool kFull>
void SourceOverRows(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                    uint32_t source_stride, uint32_t width, uint32_t height, uint32_t opacity) {
    for (uint32_t y = 0; y < height; y++) {
        uint32_t x = 0;
#if defined(__SSE2__)
        __m128i zero = _mm_setzero_si128(), op = _mm_set1_epi16(int16_t(opacity));
        // Written as x + 4 <= width because width - 4 would wrap round for narrow rectangles. A
        // width of 10 takes two steps here and leaves two pixels to the loop below, which gives
        // the same values, so no seam shows.
        for (; x + 4 <= width; x += 4) {
            // Unaligned loads, since a row may start at any pixel.
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + x));
            __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(destination + x));
            // Interleaving with zero widens bytes to 16-bit lanes: the low half holds the first
            // two pixels and the high half the other two.
            __m128i low = OverLanes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), op, kFull);
            __m128i high = OverLanes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), op, kFull);
            // The lanes are already masked to 0-255, so the saturating pack alters no value and
            // puts the pixels back in order.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + x), _mm_packus_epi16(low, high));
        }
#endif
        for (; x < width; x++)
            destination[x] = SourceOver::apply<kFull>(source[x], destination[x], opacity);
        destination = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(destination) + destination_stride);
        source = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(source) + source_stride);
    }
}

void CombineSourceOver(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                       uint32_t source_stride, uint32_t width, uint32_t height, uint8_t opacity) {
    if (opacity == 0)
        return;
    if (opacity == 255)
        SourceOverRows<true>(destination, destination_stride, source, source_stride, width, height, 255);
    else
        SourceOverRows<false>(destination, destination_stride, source, source_stride, width, height, opacity);
}

// Compositing operators 26-40: R from S and D, then M.
#define KV_COMPOSITE_INK(NAME, EXPRESSION)                                                   \
    struct NAME {                                                                            \
        template <bool kFull>                                                                \
        static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {             \
            (void)s;                                                                         \
            return Finish<kFull>(EXPRESSION, d, opacity);                                    \
        }                                                                                    \
    };
// These have no early exit for a clear source, because it has an effect: BlendDstIn then erases
// the destination. BlendSrcAtop uses the source-over formula but applies opacity by a final mix,
// not by scaling the source first, so rounding may differ.
KV_COMPOSITE_INK(BlendClear, 0u)
KV_COMPOSITE_INK(BlendSrc, s)
KV_COMPOSITE_INK(BlendDstIn, Scale(d, Alpha(s)))
KV_COMPOSITE_INK(BlendDstOut, Scale(d, 255 - Alpha(s)))
KV_COMPOSITE_INK(BlendSrcAtop, Add(s, Scale(d, 255 - Alpha(s))))
#undef KV_COMPOSITE_INK

// min(S + D, 255) per channel, in lanes.
inline uint32_t AddSaturated(uint32_t a, uint32_t b) {
    uint32_t low = (a & kLanes) + (b & kLanes);
    uint32_t high = ((a >> 8) & kLanes) + ((b >> 8) & kLanes);
    // Bit 8 of a lane is set when its sum passes 255, and multiplying it by 0xFF fills the low
    // byte. 200 + 100 = 300 carries, so the lane reads 255; a sum without a carry is left alone.
    low = (low | (((low >> 8) & 0x00010001) * 0xFF)) & kLanes;
    high = (high | (((high >> 8) & 0x00010001) * 0xFF)) & kLanes;
    return low | (high << 8);
}

// The r() of a single value, with the same steps as LaneRound.
inline uint32_t Round(uint32_t t) { return ((t + 128) + ((t + 128) >> 8)) >> 8; }

struct BlendPlus {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        return Finish<kFull>(AddSaturated(s, d), d, opacity);
    }
};

// Products of two channels, one channel at a time.
struct BlendMultiply {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        // The part of the destination that the source does not cover is added back. The alpha byte
        // goes through the same formula, which keeps the destination's alpha to within rounding.
        // An opaque 128 over 200 gives 100.
        uint32_t inverse = 255 - Alpha(s);
        uint32_t result = 0;
        for (int shift = 0; shift <= 24; shift += 8) {
            uint32_t dc = Channel(d, shift);
            result |= ((Round(Channel(s, shift) * dc) + Round(inverse * dc)) & 0xFF) << shift;
        }
        return Finish<kFull>(result, d, opacity);
    }
};

struct BlendScreen {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        uint32_t result = 0;
        for (int shift = 0; shift <= 24; shift += 8) {
            uint32_t dc = Channel(d, shift);
            // Cannot overflow: the rounded product is at most 255 - dc.
            result |= ((dc + Round((255 - dc) * Channel(s, shift))) & 0xFF) << shift;
        }
        return Finish<kFull>(result, d, opacity);
    }
};

// Separable blend inks 41-49 over an opaque destination: each colour
// channel from S, Sa and D; the alpha byte is 0 before the mix.
template <typename Blend>
struct SeparableInk {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        // A source of 0 gets no early exit here: the colours come out unchanged, but at full
        // opacity the alpha byte is still stored as 0.
        uint32_t sa = Alpha(s);
        uint32_t result = 0;
        for (int shift = 0; shift <= 16; shift += 8)
            result |= (Blend::channel(Channel(s, shift), sa, Channel(d, shift)) & 0xFF) << shift;
        return Finish<kFull>(result, d, opacity);
    }
};

// t kept to 16 bits, then rounded.
inline uint32_t FromT(int64_t t) { return Round(uint32_t(t) & 0xFFFF); }

// The destination chooses the branch: below 128 it multiplies, otherwise it screens. For an opaque
// source of 100 over 50, t is 2 x 100 x 50 = 10000, which gives 39.
struct OverlayT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t t = (255 - sa) * d;
        return FromT(d < 128 ? t + 2 * s * d : t + 255 * sa - 2 * (sa - s) * (255 - d));
    }
};
struct DarkenT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        // Both sides carry a factor of 255, so the straight colours are compared without dividing.
        // With sa 128, s 64 and d 200 the smaller is 16320; adding 127 x 200 gives 41720, or 164.
        int64_t a = sa * d, b = 255 * s;
        return FromT((255 - sa) * d + (a < b ? a : b));
    }
};
struct LightenT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t a = sa * d, b = 255 * s;
        return FromT((255 - sa) * d + (a > b ? a : b));
    }
};
struct DodgeT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t t = (255 - sa) * d;
        // The test can only hold when s is below sa, so the divisor is positive. An opaque 128
        // over 64 gives 129; once the test fails, the covered part is full white.
        if (255 * s + sa * d < 255 * sa)
            return FromT(t + sa * (sa * d) / (sa - s));
        return FromT(t + 255 * sa);
    }
};
struct BurnT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t t = (255 - sa) * d;
        // How far the source and destination together exceed full coverage; at or below 0 the
        // covered part is black. An opaque 128 over 200 leaves 18615, which divided by the source
        // gives 145.
        int64_t excess = 255 * s + sa * d - 255 * sa;
        if (excess > 0)
            return FromT(s == 0 ? t : t + sa * excess / s);
        return FromT(t);
    }
};
struct HardLightT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t t = (255 - sa) * d;
        // The overlay formulas again, but chosen by the source: 2s < sa asks whether its straight
        // colour is below half.
        return FromT(2 * s < sa ? t + 2 * s * d : t + 255 * sa - 2 * (sa - s) * (255 - d));
    }
};

// floor(sqrt(255 x D)), the square-root branch of soft light in 0-255.
struct SoftLightRoots {
    uint8_t value[256];
    constexpr SoftLightRoots() : value() {
        for (uint32_t d = 0; d < 256; d++) {
            uint32_t root = 0;
            // Compares squares, so the root is exact and rounded down: for 128, 255 x 128 = 32640
            // gives 180. The table is built at compile time, so the blend needs no floating point.
            while ((root + 1) * (root + 1) <= 255 * d)
                root++;
            value[d] = uint8_t(root);
        }
    }
};
constexpr SoftLightRoots kSoftLightRoots;

// The premultiplied soft light: 2S < Sa darkens; otherwise it lightens
// towards sqrt(D) from D = 32 on and towards the cubic below it.
struct SoftLightT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t t = (255 - sa) * d;
        // An opaque 64 over 100 takes 127 x 100 x 155 / 255 = 7719 from 25500, leaving 17781, or
        // 70.
        if (2 * s < sa)
            return FromT(t + sa * d - (sa - 2 * s) * d * (255 - d) / 255);
        // The cubic is 16d^3 - 12d^2 + 4d for d in 0-1, scaled to 0-255 and evaluated in integers.
        // It gives 52 for d = 16, while the table gives 90 for d = 32.
        int64_t lifted = d >= 32 ? kSoftLightRoots.value[d] : ((16 * d - 3060) * d + 65025 * 4) * d / 65025;
        return FromT(t + sa * d + (2 * s - sa) * (lifted - d));
    }
};
struct DifferenceT {
    static inline uint32_t channel(int64_t s, int64_t sa, int64_t d) {
        int64_t a = sa * d, b = 255 * s;
        // For an opaque source this is the distance between the colours: 200 over 50 gives 250 - 2
        // x 50 = 150. The smaller product is rounded before it is doubled, so the result does not
        // go through FromT.
        return uint32_t(d + s - 2 * int64_t(Round(uint32_t(a < b ? a : b)))) & 0xFF;
    }
};
struct ExclusionT {
    // Source alpha plays no part: a premultiplied source of 0 already leaves d unchanged.
    static inline uint32_t channel(int64_t s, int64_t, int64_t d) { return FromT(255 * s + 255 * d - 2 * s * d); }
};

// Inks whose destination never changes.
void CombineNothing(uint32_t *, int32_t, const uint32_t *, uint32_t, uint32_t, uint32_t, uint8_t) {}

struct StraightOver {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        uint32_t k = Alpha(s);
        if (k == 0)
            return d;
        // The source is not premultiplied, so opacity acts on the coverage alone and the colours
        // stay as they are. Forcing the source alpha to 255 in the mix makes it add exactly k to a
        // destination whose alpha is 0.
        if constexpr (!kFull)
            k = Round(k * opacity);
        return Mix(d, 255 - k, s | 0xFF000000, k);
    }
};

// Premultiplied over onto a destination with its own alpha.
struct PremultipliedOver {
    template <bool kFull>
    static inline uint32_t apply(uint32_t s, uint32_t d, uint32_t opacity) {
        uint32_t sa = Alpha(s);
        if (sa == 0)
            return d;
        if constexpr (!kFull)
            s = Scale(s, opacity);
        // Read again, because opacity may have lowered it; the destination must be scaled by the
        // alpha that is really added.
        uint32_t k = Alpha(s);
        if (k == 255)
            return s;
        // Each sum stays within 255: S <= Sa' and D x (255 - Sa') / 255 <= 255 - Sa' after rounding.
        uint32_t kept = Scale(d, 255 - k);
        uint32_t low = (s & kLanes) + (kept & kLanes), high = ((s >> 8) & kLanes) + ((kept >> 8) & kLanes);
        // Holds each lane at 255 where SourceOver would wrap. A colour of 255 under alpha 1, over
        // 10, sums to 265 and becomes 255 here but 9 there.
        auto clamp = [](uint32_t lanes) {
            uint32_t a = lanes & 0xFFFF, b = lanes >> 16;
            return (a > 255 ? 255 : a) | ((b > 255 ? 255 : b) << 16);
        };
        return clamp(low) | (clamp(high) << 8);
    }
};

template <typename Function>
using L = LogicalInk<Function>;
template <typename Blend>
using B = SeparableInk<Blend>;

}  // namespace

// The position is the ink number, so entries must not be reordered. Several numbers share a
// routine: 16 repeats 2, 17 repeats 1, and 29 is source-over like 3. Ink 5 is not CombineNothing,
// since it can change alpha. If the count grew without a new entry, the last slots would be null
// pointers.
const KvPixelCombiner KvPixelCombinerTable[kKvPixelCombinerInkCount] = {
    Combine<L<ClearX>>,           Combine<L<AndX>>,        Combine<L<AndReverseX>>,  CombineSourceOver,
    Combine<L<NotSrcAndX>>,       Combine<L<NoopX>>,       Combine<L<XorX>>,         Combine<L<OrX>>,
    Combine<L<NotOrX>>,           Combine<L<NotXorX>>,     Combine<L<ReverseX>>,     Combine<L<OrReverseX>>,
    Combine<L<NotSrcX>>,          Combine<L<NotSrcOrX>>,   Combine<L<NotSrcOrReverseX>>, Combine<L<SetX>>,
    Combine<L<AndReverseX>>,      Combine<L<AndX>>,        Combine<L<BlendX>>,       Combine<L<AddPinX>>,
    Combine<L<AddOverX>>,         Combine<L<SubPinX>>,     Combine<L<TransparentX>>, Combine<L<AddMaxX>>,
    Combine<L<SubOverX>>,         Combine<L<AdMinX>>,      Combine<BlendClear>,      Combine<BlendSrc>,
    CombineNothing,               CombineSourceOver,     CombineNothing,           Combine<BlendSrc>,
    Combine<BlendDstIn>,          Combine<BlendClear>,     Combine<BlendDstOut>,     Combine<BlendSrcAtop>,
    Combine<BlendDstIn>,          Combine<BlendDstOut>,    Combine<BlendPlus>,       Combine<BlendMultiply>,
    Combine<BlendScreen>,         Combine<B<OverlayT>>,    Combine<B<DarkenT>>,      Combine<B<LightenT>>,
    Combine<B<DodgeT>>,           Combine<B<BurnT>>,       Combine<B<HardLightT>>,   Combine<B<SoftLightT>>,
    Combine<B<DifferenceT>>,      Combine<B<ExclusionT>>,
};

// An unknown ink falls back to source-over, so the index stays inside the table.
KvPixelCombiner KvPixelCombinerForInk(uint32_t ink) {
    return KvPixelCombinerTable[ink < kKvPixelCombinerInkCount ? ink : kKvPixelCombinerSourceOverInk];
}

// Takes a source whose colours are not multiplied by its alpha, unlike the source-over inks in the
// table, and is reached only by this direct call.
void KvPixelCombineStraightOver(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                                uint32_t source_stride, uint32_t width, uint32_t height, uint8_t opacity) {
    Combine<StraightOver>(destination, destination_stride, source, source_stride, width, height, opacity);
}

// For premultiplied sources over a destination that may itself be transparent; sums that overflow
// are clamped, which is the difference from the table's source-over.
void KvGCombineBlend(uint32_t *destination, int32_t destination_stride, const uint32_t *source,
                     uint32_t source_stride, uint32_t width, uint32_t height, uint8_t opacity) {
    Combine<PremultipliedOver>(destination, destination_stride, source, source_stride, width, height, opacity);
}
