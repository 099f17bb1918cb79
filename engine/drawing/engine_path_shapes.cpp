// The engine path constructors: point lists, rectangles, rounded rectangles,
// arcs, sectors and dots, the frequent shapes from one cached path each.
#include <algorithm>
#include <cmath>

#include "engine/drawing/engine_path.h"

namespace {

// Turns pixel shapes into command and coordinate lists in 256ths of a pixel. Shapes of fixed size
// take their path from a slot of their kind and overwrite it from the start, while point lists get
// a fresh allocation because their room depends on the count. Either way a writer appends commands
// and points without checking bounds, so the room asked for must match what is appended.
// Degenerate shapes share one empty path. The slots are plain globals without locking, so calls
// that use them must not overlap.
constexpr int16_t kBreak = -32768;
// 36195 / 65536 approximates the cubic control length of a quarter circle.
constexpr int32_t kQuarterControl = 36195;

KvPathCacheSlot s_emptySlot = {nullptr};
KvPathCacheSlot s_lineSlot = {nullptr};
KvPathCacheSlot s_rectangleSlot = {nullptr};
KvPathCacheSlot s_roundRectangleSlot = {nullptr};
KvPathCacheSlot s_arcSlot = {nullptr};
KvPathCacheSlot s_sectorSlot = {nullptr};
KvPathCacheSlot s_dotSlot = {nullptr};

// The slot's path with one reference for the caller. Each kind always asks
// for the same room, so a path only the cache holds can be refilled.
KvPath *FromSlot(KvPathCacheSlot &slot, uint32_t commands, uint32_t points) {
    // A count of 1 means the slot is the sole owner. The old contents stay in place, so the caller
    // has to rewrite the path from its first command to the end.
    if (slot.path != nullptr && slot.path->referenceCount == 1)
        return slot.path->retain();
    // Someone still draws with the old path, so it can't be overwritten. The slot gives up its own
    // reference and the remaining holders keep the path alive.
    if (slot.path != nullptr)
        slot.path->release();
    slot.path = KvPathAllocate(commands, points);
    // The allocation's first reference belongs to the slot and the retain adds the caller's, so
    // the count is 2. After a failed allocation the slot is null and the next call tries again.
    return slot.path != nullptr ? slot.path->retain() : nullptr;
}

// Pixel 3 becomes 768, or 896 with adjust, which is 3.5 pixels.
int32_t Fixed(int32_t pixels, bool adjust) { return pixels * 256 + (adjust ? 128 : 0); }

// Builds into a path as commands and points are appended.
struct Writer {
    // These are moving cursors, copied from the path; the path's own pointers stay at the start of
    // its arrays.
    uint8_t *commands;
    int32_t *coordinates;
    void add(uint8_t command) { *commands++ = command; }
    void add(uint8_t command, int32_t x, int32_t y) {
        *commands++ = command;
        *coordinates++ = x;
        *coordinates++ = y;
    }
    // Adds a further point to the command added last, as cubics need three.
    void point(int32_t x, int32_t y) {
        *coordinates++ = x;
        *coordinates++ = y;
    }
};

// The arc's pieces into a path with room for a move, five cubics, a line,
// a close and the end.
KvPath *BuildArc(KvPathCacheSlot &slot, const KvRectangle &rect, uint32_t start, uint32_t arc, bool adjust,
                 bool sector) {
    if (rect.width == 0 || rect.height == 0 || arc == 0)
        return KvPathGetEmpty();
    // Five cubics are the most a sweep can need: 360 degrees from 45 splits into 45, 90, 90, 90
    // and 45. With the move and the sector's line that makes 1 + 15 + 1 = 17 points.
    KvPath *path = FromSlot(slot, 9, 17);
    if (path == nullptr)
        return nullptr;
    int32_t d = adjust ? 1 : 0;
    // Centre and radii are in half pixels, which keeps them whole for odd sizes. For x 10 and
    // width 20 the centre is 40 (pixel 20) and the radius 20 (10 pixels), or 19 with adjust,
    // matching a half-pixel inset on each side.
    int32_t cx = int32_t(rect.width) + 2 * rect.x, cy = int32_t(rect.height) + 2 * rect.y;
    int32_t rx = int32_t(rect.width) - d, ry = int32_t(rect.height) - d;
    uint32_t a = start % 360, sweep = std::min<uint32_t>(arc, 360);
    uint8_t *commands = path->commands;
    int32_t *coordinates = path->coordinates;
    uint32_t remaining = sweep, at = a;
    bool first = true;
    while (remaining > 0) {
        // Each piece ends at the next multiple of 90 degrees at the latest, so no cubic spans more
        // than a quarter: start 30 with arc 100 gives 60 and then 40.
        uint32_t piece = std::min(remaining, 90 - at % 90);
        KvPathAppendArcPiece(commands, coordinates, cx, cy, rx, ry, double(at), double(at + piece), first);
        first = false;
        at += piece;
        remaining -= piece;
    }
    // Continues where the pieces stopped, since they advanced both cursors.
    Writer writer{commands, coordinates};
    if (sector) {
        // A half pixel is 128 units. The line runs from the arc's end to the centre, and the close
        // adds the other straight edge.
        writer.add(kKvPathCommandLineTo, cx * 128, cy * 128);
        writer.add(kKvPathCommandClose);
    } else if (arc >= 360) {
        writer.add(kKvPathCommandClose);
    }
    writer.add(kKvPathCommandEnd);
    return path;
}

} // namespace

KvPath *KvPathGetEmpty() {
    // The contents never change, so this path is shared even while callers hold it, unlike the
    // refilled ones. It must not be written to.
    if (s_emptySlot.path == nullptr) {
        s_emptySlot.path = KvPathAllocate(1, 0);
        if (s_emptySlot.path == nullptr)
            return nullptr;
        s_emptySlot.path->commands[0] = kKvPathCommandEnd;
    }
    return s_emptySlot.path->retain();
}

KvPath *KvPathCreateLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool adjust) {
    KvPath *path = FromSlot(s_lineSlot, 3, 2);
    if (path == nullptr)
        return nullptr;
    Writer writer{path->commands, path->coordinates};
    writer.add(kKvPathCommandMoveTo, Fixed(x1, adjust), Fixed(y1, adjust));
    writer.add(kKvPathCommandLineTo, Fixed(x2, adjust), Fixed(y2, adjust));
    writer.add(kKvPathCommandEnd);
    return path;
}

// No points give just the end command, and one point gives a lone move.
KvPath *KvPathCreatePolyline(const KvPoint *points, uint32_t count, bool adjust) {
    KvPath *path = KvPathAllocate(count + 1, count);
    if (path == nullptr)
        return nullptr;
    Writer writer{path->commands, path->coordinates};
    for (uint32_t i = 0; i < count; i++)
        writer.add(i == 0 ? kKvPathCommandMoveTo : kKvPathCommandLineTo, Fixed(points[i].x, adjust),
                   Fixed(points[i].y, adjust));
    writer.add(kKvPathCommandEnd);
    return path;
}

KvPath *KvPathCreateSegments(const KvPoint *points, uint32_t count, bool adjust) {
    KvPath *path = KvPathAllocate(2 * count + 1, 2 * count);
    if (path == nullptr)
        return nullptr;
    Writer writer{path->commands, path->coordinates};
    // Reads 2 * count points; even ones move and odd ones draw, so the segments stay unconnected.
    for (uint32_t i = 0; i < 2 * count; i++)
        writer.add(i % 2 == 0 ? kKvPathCommandMoveTo : kKvPathCommandLineTo, Fixed(points[i].x, adjust),
                   Fixed(points[i].y, adjust));
    writer.add(kKvPathCommandEnd);
    return path;
}

KvPath *KvPathCreatePolygon(const KvPoint *points, uint32_t count, bool adjust) {
    KvPath *path = KvPathAllocate(count + 2, count);
    if (path == nullptr)
        return nullptr;
    Writer writer{path->commands, path->coordinates};
    for (uint32_t i = 0; i < count; i++)
        writer.add(i == 0 ? kKvPathCommandMoveTo : kKvPathCommandLineTo, Fixed(points[i].x, adjust),
                   Fixed(points[i].y, adjust));
    // Without a point there is no sub-path to close.
    if (count > 0)
        writer.add(kKvPathCommandClose);
    writer.add(kKvPathCommandEnd);
    return path;
}

KvPath *KvPathCreatePolygons(const KvPoint *points, uint32_t count, bool adjust) {
    uint32_t used = 0;
    // Break points take no room, so they are left out of the count before allocating.
    for (uint32_t i = 0; i < count; i++)
        if (points[i].x != kBreak)
            used++;
    KvPath *path = KvPathAllocate(used + 2, used);
    if (path == nullptr)
        return nullptr;
    Writer writer{path->commands, path->coordinates};
    bool startRun = true;
    for (uint32_t i = 0; i < count; i++) {
        if (points[i].x == kBreak) {
            // Just sets the flag, so breaks in a row or at either end add no empty sub-path.
            // Points A, B, break, C, D give move, line, move, line, close, end.
            startRun = true;
            continue;
        }
        writer.add(startRun ? kKvPathCommandMoveTo : kKvPathCommandLineTo, Fixed(points[i].x, adjust),
                   Fixed(points[i].y, adjust));
        startRun = false;
    }
    if (used > 0)
        writer.add(kKvPathCommandClose);
    writer.add(kKvPathCommandEnd);
    return path;
}

KvPath *KvPathCreateRectangle(const KvRectangle &rect, bool adjust) {
    if (rect.width == 0 || rect.height == 0)
        return KvPathGetEmpty();
    KvPath *path = FromSlot(s_rectangleSlot, 6, 4);
    if (path == nullptr)
        return nullptr;
    int32_t inset = adjust ? 128 : 0;
    // With adjust, x 2 and width 10 give a left edge of 640 (2.5 pixels) and a right edge of 2944
    // (11.5 pixels).
    int32_t left = rect.x * 256 + inset, top = rect.y * 256 + inset;
    int32_t right = (rect.x + int32_t(rect.width)) * 256 - inset;
    int32_t bottom = (rect.y + int32_t(rect.height)) * 256 - inset;
    Writer writer{path->commands, path->coordinates};
    writer.add(kKvPathCommandMoveTo, left, top);
    writer.add(kKvPathCommandLineTo, right, top);
    writer.add(kKvPathCommandLineTo, right, bottom);
    writer.add(kKvPathCommandLineTo, left, bottom);
    writer.add(kKvPathCommandClose);
    writer.add(kKvPathCommandEnd);
    return path;
}

KvPath *KvPathCreateRoundRectangle(const KvRectangle &rect, uint32_t radius, bool adjust) {
    // The inset takes a whole pixel from each dimension, so a side of 1 would leave nothing.
    if (rect.width == 0 || rect.height == 0 || (adjust && (rect.width <= 1 || rect.height <= 1)))
        return KvPathGetEmpty();
    if (radius == 0)
        return KvPathCreateRectangle(rect, adjust);
    // Half-pixel units.
    int64_t X = 2 * int64_t(rect.x), Y = 2 * int64_t(rect.y), W = 2 * int64_t(rect.width), H = 2 * int64_t(rect.height);
    if (adjust) {
        X += 1;
        Y += 1;
        W -= 2;
        H -= 2;
    }
    // A radius is held to half the side so that opposite corners can't overlap. A 10 by 6
    // rectangle with radius 4, not adjusted, has W 20 and H 12, hence rx 8 and ry 6, and control
    // lengths kx 4 and ky 3.
    int64_t rx = std::min<int64_t>(2 * int64_t(radius), W / 2), ry = std::min<int64_t>(2 * int64_t(radius), H / 2);
    int64_t kx = rx * kQuarterControl / 65536, ky = ry * kQuarterControl / 65536;
    // Radii of one half pixel truncate to control lengths of 0, which leaves no curve worth
    // drawing.
    if (kx == 0 && ky == 0)
        return KvPathCreateRectangle(rect, adjust);
    KvPath *path = FromSlot(s_roundRectangleSlot, 10, 16);
    if (path == nullptr)
        return nullptr;
    int64_t L = X, T = Y, R = X + W, B = Y + H;
    Writer w{path->commands, path->coordinates};
    // Half pixels to 256ths, computed in 64 bits and then narrowed.
    auto pt = [&](int64_t x, int64_t y) { w.point(int32_t(x * 128), int32_t(y * 128)); };
    w.add(kKvPathCommandMoveTo);
    // Starts at the right end of the top edge and goes clockwise on screen: corner, edge, corner.
    // The final close draws the top edge, which is why there are four cubics but three lines.
    pt(R - rx, T);
    w.add(kKvPathCommandCubicTo);
    pt(R - rx + kx, T), pt(R, T + ry - ky), pt(R, T + ry);
    w.add(kKvPathCommandLineTo);
    pt(R, B - ry);
    w.add(kKvPathCommandCubicTo);
    pt(R, B - ry + ky), pt(R - rx + kx, B), pt(R - rx, B);
    w.add(kKvPathCommandLineTo);
    pt(L + rx, B);
    w.add(kKvPathCommandCubicTo);
    pt(L + rx - kx, B), pt(L, B - ry + ky), pt(L, B - ry);
    w.add(kKvPathCommandLineTo);
    pt(L, T + ry);
    w.add(kKvPathCommandCubicTo);
    pt(L, T + ry - ky), pt(L + rx - kx, T), pt(L + rx, T);
    w.add(kKvPathCommandClose);
    w.add(kKvPathCommandEnd);
    return path;
}

KvPath *KvPathCreateArc(const KvRectangle &rect, uint32_t start, uint32_t arc, bool adjust) {
    return BuildArc(s_arcSlot, rect, start, arc, adjust, false);
}

KvPath *KvPathCreateSector(const KvRectangle &rect, uint32_t start, uint32_t arc, bool adjust) {
    return BuildArc(s_sectorSlot, rect, start, arc, adjust, true);
}

KvPath *KvPathCreateDot(int32_t x, int32_t y) {
    KvPath *path = FromSlot(s_dotSlot, 3, 2);
    if (path == nullptr)
        return nullptr;
    Writer writer{path->commands, path->coordinates};
    // The two ends lie one unit either side of the pixel's centre at 128.
    writer.add(kKvPathCommandMoveTo, x * 256 + 127, y * 256 + 128);
    writer.add(kKvPathCommandLineTo, x * 256 + 129, y * 256 + 128);
    writer.add(kKvPathCommandEnd);
    return path;
}

void KvPathAppendArcPiece(uint8_t *&x_commands, int32_t *&x_coordinates, int32_t cx, int32_t cy, int32_t rx,
                          int32_t ry, double e, double f, bool first) {
    double kx, ky;
    // The exact comparison works because BuildArc passes whole degrees. Quarters use the integer
    // constant; other sweeps use the tangent of a quarter of the angle, hence 720 rather than 180.
    if (f - e == 90) {
        kx = double(int64_t(rx) * kQuarterControl / 65536);
        ky = double(int64_t(ry) * kQuarterControl / 65536);
    } else {
        double k = 4.0 / 3.0 * std::tan((f - e) * M_PI / 720.0);
        kx = std::trunc(rx * k);
        ky = std::trunc(ry * k);
    }
    double er = e * M_PI / 180.0, fr = f * M_PI / 180.0;
    Writer w{x_commands, x_coordinates};
    // Truncates to whole half pixels before scaling, so the coordinates written are multiples of
    // 128.
    auto pt = [&](double x, double y) { w.point(int32_t(std::trunc(x)) * 128, int32_t(std::trunc(y)) * 128); };
    if (first) {
        w.add(kKvPathCommandMoveTo);
        pt(cx + rx * std::cos(er), cy - ry * std::sin(er));
    }
    w.add(kKvPathCommandCubicTo);
    // The control points lie on the tangents at e and f, the first ahead of the start and the
    // second behind the end. Sines are subtracted from cy because y grows downwards.
    pt(cx + rx * std::cos(er) - kx * std::sin(er), cy - ry * std::sin(er) - ky * std::cos(er));
    pt(cx + rx * std::cos(fr) + kx * std::sin(fr), cy - ry * std::sin(fr) + ky * std::cos(fr));
    pt(cx + rx * std::cos(fr), cy - ry * std::sin(fr));
    // Hands the cursors back; otherwise the next piece would overwrite this one.
    x_commands = w.commands;
    x_coordinates = w.coordinates;
}

void KvPathCacheFlush() {
    for (KvPathCacheSlot *slot :
         {&s_emptySlot, &s_lineSlot, &s_rectangleSlot, &s_roundRectangleSlot, &s_arcSlot, &s_sectorSlot, &s_dotSlot}) {
        // Drops just the cache's reference, so a path a caller still holds survives. The null
        // makes the next request allocate again.
        if (slot->path != nullptr)
            slot->path->release();
        slot->path = nullptr;
    }
}
