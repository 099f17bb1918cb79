// The span routines of the generalized gradient: one per kind, each mapping
// (u, v) to a ramp position, folding it by the repeat rules and looking up
// the ramp incrementally. Positions are 64-bit so that no kind overflows;
// (u, v) step with 32-bit wrapping.
#include <algorithm>
#include <cmath>

#include "graphics/gradient_internal.h"
#include "graphics/kv_g_image.h"

namespace {

inline int32_t WrapAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

// The triangle fold: bands of 65536 alternately rising and falling.
inline int64_t Fold(uint64_t q) {
    return (q & 0x10000) != 0 ? 65535 - int64_t(q & 0xFFFF) : int64_t(q & 0x1FFFF);
}

inline uint64_t Times(int64_t p, uint32_t n) {
    return uint64_t(p) * n;
}

// Rule 4: n bands over the unit length.
inline int64_t RepeatBands(int64_t p, uint32_t n) {
    if (n > 1 && p > 0 && p < 65535)
        return int64_t(Times(p, n) & 0xFFFF);
    return p;
}

// Past the end of a mirrored gradient: the last colour after an odd
// number of bands, the first after an even number (no repeat counts as one
// band).
inline int64_t MirrorPastEnd(int64_t p, uint32_t n) {
    return n == 0 || (n & 1) != 0 ? p : -p;
}

// The repeat rules of every kind but conical, spiral and xy.
inline int64_t Repeat(const KvGGeneralizedGradientContext &c, int64_t p) {
    uint32_t n = c.repeat;
    if (c.mirror && c.wrap)
        return Fold(n > 1 ? Times(p, n) : uint64_t(p));
    if (c.mirror) {
        if (p > 65534)
            return MirrorPastEnd(p, n);
        if (n < 2 || p < 1)
            return p;
        return Fold(Times(p, n));
    }
    if (c.wrap)
        p &= 0xFFFF;
    return RepeatBands(p, n);
}

inline int64_t Magnitude(int32_t value) {
    return value < 0 ? -int64_t(value) : int64_t(value);
}

inline int64_t Round(double value) {
    return std::llround(value);
}

// u^2 + v^2 without overflow.
inline uint64_t SquaredLength(int32_t u, int32_t v) {
    return uint64_t(int64_t(u) * u) + uint64_t(int64_t(v) * v);
}

inline int64_t Angle256(int32_t u, int32_t v) {
    return Round(std::atan2(double(v), double(u)) * 256);
}

struct Linear {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t) { return Repeat(c, u); }
};

struct Radial {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v) {
        uint64_t squared = SquaredLength(u, v);
        if (!c.wrap && squared > uint64_t(65535) * 65535)
            return Repeat(c, 65536);
        return Repeat(c, Round(std::sqrt(double(squared))));
    }
};

struct Conical {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v) {
        int64_t angle = Angle256(u, v);
        if (angle < 0)
            angle += 1608;
        int64_t product = angle * 10433;
        int64_t p = product >> 8;
        uint32_t n = c.repeat;
        if (c.mirror && !c.wrap) {
            if (product > 0xFFFEFF)
                return MirrorPastEnd(p, n);
            if (n < 2 || product < 256)
                return p;
            return Fold(Times(p, n));
        }
        return Repeat(c, p);
    }
};

struct Diamond {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v) {
        return Repeat(c, std::max(Magnitude(u), Magnitude(v)));
    }
};

struct Spiral {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v) {
        int64_t angle = Angle256(u, v);
        if (angle > 0)
            angle -= 1608;
        int64_t p = (Round(std::sqrt(double(SquaredLength(u, v)))) - ((angle * 10433) >> 8)) % 65535;
        uint32_t n = c.repeat;
        if (c.mirror && c.wrap)
            return Fold(n > 1 ? Times(p, n) : uint64_t(p));
        if (c.mirror)
            return n < 2 || p < 1 ? p : Fold(Times(p, n));
        if (c.wrap)
            p &= 0xFFFF;
        return n > 1 && p != 65535 ? int64_t(Times(p, n) & 0xFFFF) : p;
    }
};

struct XY {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v) {
        int64_t p = Magnitude(u) * Magnitude(v) / 65535;
        if (c.wrap && !c.mirror)
            return int64_t((c.repeat > 1 ? Times(p, c.repeat) : uint64_t(p)) & 0xFFFF);
        return Repeat(c, p);
    }
};

struct SqrtXY {
    static int64_t Position(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v) {
        return Repeat(c, Round(std::sqrt(double(Magnitude(u)) * double(Magnitude(v)))));
    }
};

// (c1 (255 - w) + c2 w) / 255 two channels at a time.
inline KvGColor Blend(KvGColor c1, KvGColor c2, uint32_t w) {
    uint32_t rb = (c1 & 0x00FF00FF) * (255 - w) + (c2 & 0x00FF00FF) * w + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t ag = ((c1 >> 8) & 0x00FF00FF) * (255 - w) + ((c2 >> 8) & 0x00FF00FF) * w + 0x00800080;
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return ag | rb;
}

// The ramp colour at p; index carries the interval over from the last
// pixel.
inline KvGColor RampColor(const KvGGeneralizedGradientContext &c, int64_t p, uint32_t &index) {
    const KvGGradientRampEntry *ramp = c.ramp;
    uint32_t last = c.stop_count - 1;
    if (p <= ramp[0].offset)
        return ramp[0].color;
    if (p >= ramp[last].offset)
        return ramp[last].color;
    while (index + 1 < last && p >= ramp[index + 1].offset)
        index++;
    while (index > 0 && p < ramp[index].offset)
        index--;
    uint32_t w = (uint32_t(p - ramp[index].offset) * ramp[index].step) >> 24;
    return Blend(ramp[index].color, ramp[index + 1].color, w);
}

template <typename Kind>
void ShadeSpan(const KvGGeneralizedGradientContext &c, int32_t u, int32_t v, int32_t du, int32_t dv,
               uint32_t *pixels, uint32_t count, bool premultiply) {
    uint32_t index = 0;
    for (uint32_t i = 0; i < count; i++) {
        KvGColor color = RampColor(c, Kind::Position(c, u, v), index);
        pixels[i] = premultiply ? KvGPixelPremultiply(color) : color;
        u = WrapAdd(u, du);
        v = WrapAdd(v, dv);
    }
}

// The linear kind needs no v.
template <>
void ShadeSpan<Linear>(const KvGGeneralizedGradientContext &c, int32_t u, int32_t, int32_t du, int32_t,
                       uint32_t *pixels, uint32_t count, bool premultiply) {
    uint32_t index = 0;
    for (uint32_t i = 0; i < count; i++) {
        KvGColor color = RampColor(c, Repeat(c, u), index);
        pixels[i] = premultiply ? KvGPixelPremultiply(color) : color;
        u = WrapAdd(u, du);
    }
}

} // namespace

KvGGradientSpanRoutine KvGGradientSpanRoutineOfKind(KvGGradientKind kind) {
    static const KvGGradientSpanRoutine kRoutines[] = {ShadeSpan<Linear>, ShadeSpan<Radial>, ShadeSpan<Conical>,
                                                       ShadeSpan<Diamond>, ShadeSpan<Spiral>, ShadeSpan<XY>,
                                                       ShadeSpan<SqrtXY>};
    return uint32_t(kind) < sizeof kRoutines / sizeof kRoutines[0] ? kRoutines[kind] : ShadeSpan<Linear>;
}
