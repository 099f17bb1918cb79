// Paths filled through cairo without antialiasing (non-zero winding) against
// the shapes' equations at pixel centres; centres within 0.05 of an edge are
// skipped.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>

#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_path.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

constexpr uint32_t kWidth = 120, kHeight = 100;
constexpr double kEdgeMargin = 0.05;
constexpr double kDegrees = M_PI / 180;

struct Vec {
    double x, y;
};

Vec Sub(Vec a, Vec b) {
    return Vec{a.x - b.x, a.y - b.y};
}

double Cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}

double Length(Vec a) {
    return std::hypot(a.x, a.y);
}

// Signed distance to the infinite line through a and b (positive left of
// a -> b in y-down terms of Cross).
double LineDistance(Vec p, Vec a, Vec b) {
    return Cross(Sub(b, a), Sub(p, a)) / Length(Sub(b, a));
}

double SegmentDistance(Vec p, Vec a, Vec b) {
    Vec ab = Sub(b, a);
    double t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0, 1.0);
    return Length(Sub(p, Vec{a.x + t * ab.x, a.y + t * ab.y}));
}

struct Ellipse {
    Vec centre;
    double rx, ry, rotation;  // rotation in radians

    // The point in the ellipse's own frame.
    Vec Local(Vec p) const {
        Vec d = Sub(p, centre);
        double c = std::cos(rotation), s = std::sin(rotation);
        return Vec{c * d.x + s * d.y, -s * d.x + c * d.y};
    }
    Vec PointAt(double angle) const {
        double x = rx * std::cos(angle), y = ry * std::sin(angle);
        double c = std::cos(rotation), s = std::sin(rotation);
        return Vec{centre.x + x * c - y * s, centre.y + x * s + y * c};
    }
    // Approximate signed distance, positive inside.
    double Distance(Vec p) const {
        Vec q = Local(p);
        double g = q.x * q.x / (rx * rx) + q.y * q.y / (ry * ry) - 1;
        double gradient = 2 * std::hypot(q.x / (rx * rx), q.y / (ry * ry));
        return gradient == 0 ? rx : -g / gradient;
    }
    // Parametric angle of a point, in [0, 2 pi).
    double AngleOf(Vec p) const {
        Vec q = Local(p);
        double a = std::atan2(q.y / ry, q.x / rx);
        return a < 0 ? a + 2 * M_PI : a;
    }
};

// 1 inside, 0 outside, -1 too near an edge to judge.
using Judge = std::function<int(Vec)>;

int Decide(bool inside, double edge_distance) {
    if (std::fabs(edge_distance) < kEdgeMargin)
        return -1;
    return inside ? 1 : 0;
}

PixelGrid Fill(KvGPathRef path) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
    cairo_t *context = cairo_create(surface);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_set_tolerance(context, 0.001);
    EXPECT_TRUE(KvGPathAppendToCairo(path, context));
    cairo_fill(context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    PixelGrid grid = PixelGridFromBytes(cairo_image_surface_get_data(surface), kWidth, kHeight,
                                        uint32_t(cairo_image_surface_get_stride(surface)), true);
    cairo_surface_destroy(surface);
    return grid;
}

void ExpectFillMatches(const std::string &name, KvGPathRef path, const Judge &judge) {
    PixelGrid expected(kWidth, kHeight, true);
    std::vector<uint8_t> skip(size_t(kWidth) * kHeight);
    size_t inside = 0;
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) {
            int verdict = judge(Vec{x + 0.5, y + 0.5});
            skip[size_t(y) * kWidth + x] = verdict < 0;
            expected.at(x, y) = verdict == 1 ? 255 : 0;
            inside += verdict == 1;
        }
    EXPECT_GT(inside, 100u) << name;
    EXPECT_TRUE(PixelGridsMatch(name, Fill(path), expected, skip));
}

struct Path {
    KvGPathRef path = nullptr;
    Path() { EXPECT_TRUE(KvGPathCreateMutable(&path)); }
    ~Path() { KvGPathRelease(path); }
    operator KvGPathRef() const { return path; }
};

KvGPoint Point(Vec v) {
    return KvGPoint{float(v.x), float(v.y)};
}

// Inside the ellipse and within the parametric angles start .. start + sweep.
int InSector(const Ellipse &e, double start, double sweep, Vec p) {
    Vec from = e.PointAt(start), to = e.PointAt(start + sweep);
    double low = sweep < 0 ? start + sweep : start;
    double a = e.AngleOf(p) - low;
    a -= 2 * M_PI * std::floor(a / (2 * M_PI));
    bool inside = e.Distance(p) > 0 && a <= std::fabs(sweep);
    double edge = std::min({std::fabs(e.Distance(p)), SegmentDistance(p, e.centre, from), SegmentDistance(p, e.centre, to)});
    return Decide(inside, edge);
}

// Inside the ellipse on the side of the chord where the arc's middle lies.
int InSegment(const Ellipse &e, double start, double sweep, Vec p) {
    Vec from = e.PointAt(start), to = e.PointAt(start + sweep), middle = e.PointAt(start + sweep / 2);
    bool same_side = (LineDistance(p, from, to) > 0) == (LineDistance(middle, from, to) > 0);
    bool inside = e.Distance(p) > 0 && same_side;
    return Decide(inside, std::min(std::fabs(e.Distance(p)), std::fabs(LineDistance(p, from, to))));
}

int InRoundedRectangle(double left, double top, double right, double bottom, double rx, double ry, Vec p) {
    double edge = std::min({p.x - left, right - p.x, p.y - top, bottom - p.y});
    bool inside = edge > 0;
    double cx = std::clamp(p.x, left + rx, right - rx), cy = std::clamp(p.y, top + ry, bottom - ry);
    if (inside && (cx != p.x && cy != p.y)) {
        Ellipse corner = {Vec{cx, cy}, rx, ry, 0};
        edge = corner.Distance(p);
        inside = edge > 0;
    }
    return Decide(inside, edge);
}

TEST(GraphicsPathPixels, RotatedEllipses) {
    for (float rotation : {0.0f, 30.0f, 125.0f}) {
        Path path;
        KvGPathAddEllipse(path, KvGPoint{60, 50}, KvGSize{45, 25}, rotation);
        Ellipse e = {Vec{60, 50}, 45, 25, rotation * kDegrees};
        ExpectFillMatches("ellipse_" + std::to_string(int(rotation)), path,
                          [&](Vec p) { return Decide(e.Distance(p) > 0, e.Distance(p)); });
    }
}

TEST(GraphicsPathPixels, SectorsAndSegments) {
    struct Case {
        const char *name;
        float rotation, start, end;
    } cases[] = {
        {"quarter", 0, 0, 90}, {"wide", 0, 20, 250}, {"rotated", 30, 20, 250},
        {"backwards", 45, 300, 100}, {"beyond_a_turn", 0, -30, 60},
    };
    for (const Case &c : cases) {
        Ellipse e = {Vec{60, 50}, 50, 35, c.rotation * kDegrees};
        double start = c.start * kDegrees, sweep = (c.end - c.start) * kDegrees;
        Path sector, segment;
        KvGPathAddSector(sector, KvGPoint{60, 50}, KvGSize{50, 35}, c.rotation, c.start, c.end);
        KvGPathAddSegment(segment, KvGPoint{60, 50}, KvGSize{50, 35}, c.rotation, c.start, c.end);
        ExpectFillMatches(std::string("sector_") + c.name, sector, [&](Vec p) { return InSector(e, start, sweep, p); });
        ExpectFillMatches(std::string("segment_") + c.name, segment,
                          [&](Vec p) { return InSegment(e, start, sweep, p); });
    }
}

TEST(GraphicsPathPixels, RoundedRectanglesAndArcToCorners) {
    Path rounded;
    KvGPathAddRoundedRectangle(rounded, KvGRectangle{10, 10, 90, 70}, KvGSize{20, 12});
    ExpectFillMatches("rounded_rectangle", rounded,
                      [](Vec p) { return InRoundedRectangle(10, 10, 100, 80, 20, 12, p); });

    // Four ArcTo corners round a rectangle with circles of radius 15, each
    // ending in the middle of the next side.
    Path corners;
    KvGPathMoveTo(corners, KvGPoint{55, 10});
    KvGPathArcTo(corners, KvGPoint{100, 10}, KvGPoint{100, 45}, 15);
    KvGPathArcTo(corners, KvGPoint{100, 80}, KvGPoint{55, 80}, 15);
    KvGPathArcTo(corners, KvGPoint{10, 80}, KvGPoint{10, 45}, 15);
    KvGPathArcTo(corners, KvGPoint{10, 10}, KvGPoint{55, 10}, 15);
    KvGPathCloseSubpath(corners);
    ExpectFillMatches("arc_to_corners", corners,
                      [](Vec p) { return InRoundedRectangle(10, 10, 100, 80, 15, 15, p); });
}

// Two points of a rotated ellipse and the four arcs the flags choose
// between them: two on this ellipse, two on its reflection through the
// chord's midpoint.
TEST(GraphicsPathPixels, EndpointArcsForEachFlagPair) {
    Ellipse e = {Vec{55, 48}, 40, 25, 20 * kDegrees};
    double alpha = 200 * kDegrees, beta = 330 * kDegrees;
    Vec from = e.PointAt(alpha), to = e.PointAt(beta);
    struct Case {
        bool large_arc, sweep;
        // The arc on e, as a start and signed sweep, and whether the shape
        // is that one reflected.
        double start, arc;
        bool reflected;
    } cases[] = {
        {false, true, alpha, beta - alpha, false},
        {true, false, alpha, beta - alpha - 2 * M_PI, false},
        {false, false, alpha, beta - alpha, true},
        {true, true, alpha, beta - alpha - 2 * M_PI, true},
    };
    for (const Case &c : cases) {
        Path path;
        KvGPathMoveTo(path, Point(from));
        KvGPathEllipticArcToWithFlags(path, KvGSize{40, 25}, 20, c.large_arc, c.sweep, Point(to));
        KvGPathCloseSubpath(path);
        std::string name = std::string("flags_") + (c.large_arc ? "large" : "small") + (c.sweep ? "_sweep" : "");
        ExpectFillMatches(name, path, [&](Vec p) {
            Vec q = c.reflected ? Vec{from.x + to.x - p.x, from.y + to.y - p.y} : p;
            return InSegment(e, c.start, c.arc, q);
        });
    }
}

// The arc without flags continues the line that reaches its start: a line
// arriving along the ellipse's clockwise tangent goes on clockwise (the
// short way here), one arriving against it goes on the long way round.
TEST(GraphicsPathPixels, TangentArcsContinueTheLastSegment) {
    Ellipse e = {Vec{60, 50}, 40, 25, 20 * kDegrees};
    double alpha = 200 * kDegrees, beta = 330 * kDegrees;
    Vec from = e.PointAt(alpha), to = e.PointAt(beta);
    // Clockwise tangent at the start.
    Vec ahead = Sub(e.PointAt(alpha + 1e-6), from);
    double length = Length(ahead);
    Vec tangent = {ahead.x / length, ahead.y / length};
    for (int direction : {1, -1}) {
        Vec lead = {from.x - direction * 12 * tangent.x, from.y - direction * 12 * tangent.y};
        Path path;
        KvGPathMoveTo(path, Point(lead));
        KvGPathLineTo(path, Point(from));
        KvGPathEllipticArcTo(path, KvGSize{40, 25}, 20, Point(to));
        KvGPathCloseSubpath(path);
        double arc = direction > 0 ? beta - alpha : beta - alpha - 2 * M_PI;
        ExpectFillMatches(direction > 0 ? "tangent_clockwise" : "tangent_anticlockwise", path, [&](Vec p) {
            int in_segment = InSegment(e, alpha, arc, p);
            bool in_triangle = LineDistance(p, lead, from) * LineDistance(to, lead, from) > 0 &&
                               LineDistance(p, from, to) * LineDistance(lead, from, to) > 0 &&
                               LineDistance(p, to, lead) * LineDistance(from, to, lead) > 0;
            double edge = std::min(std::fabs(LineDistance(p, lead, from)), std::fabs(LineDistance(p, to, lead)));
            if (in_segment < 0 || edge < kEdgeMargin)
                return -1;
            return in_segment == 1 || in_triangle ? 1 : 0;
        });
    }
}

TEST(GraphicsPathPixels, QuadraticsBecomeCubics) {
    // The quadratic from (10, 90) over (60, -70) to (110, 90) is the parabola
    // x = 10 + 100 t, y = 90 - 320 t (1 - t).
    Path path;
    KvGPathMoveTo(path, KvGPoint{10, 90});
    KvGPathQuadraticTo(path, KvGPoint{60, -70}, KvGPoint{110, 90});
    KvGPathCloseSubpath(path);
    ExpectFillMatches("quadratic", path, [](Vec p) {
        double t = (p.x - 10) / 100;
        double curve = 90 - 320 * t * (1 - t);
        bool inside = t > 0 && t < 1 && p.y > curve && p.y < 90;
        return Decide(inside, std::min(std::fabs(p.y - curve) / 8, std::fabs(90 - p.y)));
    });
}

} // namespace
