// The frames of the visual effects. E = {x, y, w, h} is the effect's area in
// window pixels, t of U milliseconds have passed; source rectangles are in
// image pixels. Integer arithmetic truncates, as the effects always have.
#include <cmath>
#include <cstdint>

#include "engine/drawing/visual_effects.h"
#include "graphics/stack_surface.h"

namespace {

// Source over at full opacity unless a renderer says otherwise.
constexpr int32_t kBlendOver = 1;

// Held in 64 bits so that milliseconds times pixels can be multiplied before dividing: 60000 ms by
// 100000 pixels is already beyond 32 bits. It also keeps the arithmetic signed when dividing by
// the unsigned u.
struct Area {
    int64_t x, y, w, h;
};

Area Of(const KvRectangle &rect) { return Area{rect.x, rect.y, rect.width, rect.height}; }

// Empty or negative sizes are skipped here, so the renderers can pass the zero-width strips of a
// first or last frame without testing for them. Source and destination sizes may differ, which is
// how shrink, stretch and zoom scale an image.
void Draw(KvStackSurface &surface, KvGImageRef image, int64_t sx, int64_t sy, int64_t sw, int64_t sh, int64_t dx,
          int64_t dy, int64_t dw, int64_t dh, float opacity = 1, int32_t blend = kBlendOver) {
    if (image == nullptr || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    surface.composite(KvGRectangle{float(dx), float(dy), float(dw), float(dh)}, image,
                      KvGRectangle{float(sx), float(sy), float(sw), float(sh)}, opacity, blend);
}

// The image whole over the area, moved by (dx, dy).
void Whole(KvStackSurface &surface, KvGImageRef image, const Area &e, int64_t dx = 0, int64_t dy = 0) {
    Draw(surface, image, 0, 0, e.w, e.h, e.x + dx, e.y + dy, e.w, e.h);
}

// A part of the image at the same place in the area.
void Part(KvStackSurface &surface, KvGImageRef image, const Area &e, int64_t x, int64_t y, int64_t w, int64_t h) {
    Draw(surface, image, x, y, w, h, e.x + x, e.y + y, w, h);
}

bool IsHorizontal(uint32_t direction) {
    return direction == kKvVisualEffectLeft || direction == kKvVisualEffectRight;
}

// Push, reveal and wipe draw only for these directions; for others they leave the surface as it is
// and still return true.
bool IsSliding(uint32_t direction) {
    return direction == kKvVisualEffectDown || direction == kKvVisualEffectLeft || direction == kKvVisualEffectRight ||
           direction == kKvVisualEffectUp;
}

// How far push, reveal and wipe have come.
int64_t Travel(const Area &e, uint32_t direction, uint32_t t, uint32_t u) {
    // Multiplying first keeps the fraction: 250 of 1000 ms over 200 pixels gives 50, where t / u
    // alone would give 0. u must not be zero.
    return int64_t(t) * (IsHorizontal(direction) ? e.w : e.h) / u;
}

// Where the before image of a push or reveal is.
void Displacement(uint32_t direction, int64_t d, int64_t &r_dx, int64_t &r_dy) {
    // Window y grows downwards, so down is the positive direction.
    r_dx = direction == kKvVisualEffectLeft ? -d : direction == kKvVisualEffectRight ? d : 0;
    r_dy = direction == kKvVisualEffectDown ? d : direction == kKvVisualEffectUp ? -d : 0;
}

// The offset of shrink and stretch for the direction; other directions use
// the elapsed time.
int64_t VerticalOffset(uint32_t direction, int64_t full, int64_t t) {
    // full is the height the scaled image leaves free. With 40 free rows, bottom puts the image 40
    // down against the lower edge, center 20 down, and top at 0.
    switch (direction) {
    case kKvVisualEffectBottom:
        return full;
    case kKvVisualEffectCenter:
        return full / 2;
    case kKvVisualEffectTop:
        return 0;
    default:
        return t;
    }
}

} // namespace

// A centred strip of full height narrows over the after image when closing, or widens over the
// before image otherwise. Closing a width of 200 at 250 of 1000 ms gives edge 25 and size 150,
// leaving 25 on either side. u - t is unsigned, so t must not pass u.
bool KvVisualEffectBarn(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                        uint32_t direction, uint32_t t, uint32_t u) {
    Area e = Of(area);
    if (direction == kKvVisualEffectClose) {
        Whole(surface, after, e);
        int64_t edge = (e.w / 2) * t / u, size = int64_t(u - t) * e.w / u;
        Draw(surface, before, edge, 0, size, e.h, e.x + edge, e.y, size, e.h);
    } else {
        Whole(surface, before, e);
        // The mirror of closing: at 250 of 1000 ms over a width of 200, the strip starts at 75 and
        // is 50 wide.
        int64_t edge = (e.w / 2) * (u - t) / u, size = int64_t(t) * e.w / u;
        Draw(surface, after, edge, 0, size, e.h, e.x + edge, e.y, size, e.h);
    }
    return true;
}

bool KvVisualEffectCheckerboard(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before,
                                KvGImageRef after, uint32_t, uint32_t t, uint32_t u) {
    Area e = Of(area);
    Whole(surface, before, e);
    // Cells in a column lie 2c apart and grow downwards from nothing to 2c, so they meet when t
    // reaches u. Neighbouring columns are staggered by c, so at half time, when m equals c, the
    // picture is an even checkerboard.
    const int64_t c = kKvVisualEffectCellSize, m = c * 2 * t / u;
    bool shifted = false;
    for (int64_t x = 0; x < e.w; x += c, shifted = !shifted)
        for (int64_t y = shifted ? -c : 0; y < e.h; y += 2 * c)
            Draw(surface, after, x, y, c, m, e.x + x, e.y + y, c, m);
    return true;
}

bool KvVisualEffectDissolve(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                            uint32_t, uint32_t t, uint32_t u) {
    Area e = Of(area);
    Draw(surface, before, 0, 0, e.w, e.h, e.x, e.y, e.w, e.h, 1, kKvGBlendModeSourceOver);
    // Only the after image fades in; the before image stays at full strength beneath it. The casts
    // matter, since t / u in integers would stay 0 until the last moment.
    Draw(surface, after, 0, 0, e.w, e.h, e.x, e.y, e.w, e.h, float(t) / float(u), kKvGBlendModeSourceOver);
    return true;
}

// A centred rectangle of one image grows or shrinks over the other. Its source and destination
// match, so the picture is uncovered in place, where zoom scales it.
bool KvVisualEffectIris(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                        uint32_t direction, uint32_t t, uint32_t u) {
    Area e = Of(area);
    double s = double(t) / u;
    if (direction == kKvVisualEffectClose) {
        Whole(surface, after, e);
        Part(surface, before, e, int64_t(std::floor((e.w / 2) * s)), int64_t(std::floor((e.h / 2) * s)),
             int64_t(std::floor(e.w * (1 - s))), int64_t(std::floor(e.h * (1 - s))));
    } else {
        Whole(surface, before, e);
        // For an area of 200 by 100 at a quarter of the time, the rectangle starts at (75, 37) and
        // measures 50 by 25.
        Part(surface, after, e, int64_t(std::floor((e.w / 2) * (1 - s))), int64_t(std::floor((e.h / 2) * (1 - s))),
             int64_t(std::floor(e.w * s)), int64_t(std::floor(e.h * s)));
    }
    return true;
}

bool KvVisualEffectPush(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                        uint32_t direction, uint32_t t, uint32_t u) {
    if (!IsSliding(direction))
        return true;
    Area e = Of(area);
    int64_t dx, dy;
    // Both images move by the same distance and stay edge to edge. Going left with a width of 200
    // and 50 travelled, the before image starts at -50 and the after image at 150.
    Displacement(direction, Travel(e, direction, t, u), dx, dy);
    Whole(surface, before, e, dx, dy);
    // The after image follows on the side it comes from.
    int64_t ax = direction == kKvVisualEffectLeft ? dx + e.w : direction == kKvVisualEffectRight ? dx - e.w : 0;
    int64_t ay = direction == kKvVisualEffectDown ? dy - e.h : direction == kKvVisualEffectUp ? dy + e.h : 0;
    Whole(surface, after, e, ax, ay);
    return true;
}

// The before image slides away while the after image stays still, drawn only in the strip already
// vacated. Going left with 50 of 200 travelled, the before image ends at 150 and the strip covers
// 150 to 200.
bool KvVisualEffectReveal(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                          uint32_t direction, uint32_t t, uint32_t u) {
    if (!IsSliding(direction))
        return true;
    Area e = Of(area);
    int64_t d = Travel(e, direction, t, u), dx, dy;
    Displacement(direction, d, dx, dy);
    Whole(surface, before, e, dx, dy);
    switch (direction) {
    case kKvVisualEffectDown:
        Part(surface, after, e, 0, 0, e.w, d);
        break;
    case kKvVisualEffectLeft:
        Part(surface, after, e, e.w - d, 0, d, e.h);
        break;
    case kKvVisualEffectRight:
        Part(surface, after, e, 0, 0, d, e.h);
        break;
    // Only up arrives here, as IsSliding has turned the other directions away.
    default:
        Part(surface, after, e, 0, e.h - d, e.w, d);
        break;
    }
    return true;
}

// The after image slides in over a before image that does not move. It starts a full width or
// height outside the area: going down a height of 100, a quarter of the time puts it at -75.
// Unlike push, another direction still draws the before image.
bool KvVisualEffectScroll(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                          uint32_t direction, uint32_t t, uint32_t u) {
    Area e = Of(area);
    Whole(surface, before, e);
    double p = double(t) / u;
    int64_t across = int64_t(std::floor(e.w * p)), down = int64_t(std::floor(e.h * p));
    switch (direction) {
    case kKvVisualEffectDown:
        Whole(surface, after, e, 0, down - e.h);
        break;
    case kKvVisualEffectLeft:
        Whole(surface, after, e, e.w - across, 0);
        break;
    case kKvVisualEffectRight:
        Whole(surface, after, e, across - e.w, 0);
        break;
    case kKvVisualEffectUp:
        Whole(surface, after, e, 0, e.h - down);
        break;
    default:
        break;
    }
    return true;
}

bool KvVisualEffectShrink(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                          uint32_t direction, uint32_t t, uint32_t u) {
    Area e = Of(area);
    // o is the height the before image has lost and f where its top now lies. With a height of 100
    // at a quarter of the time, center gives o 25 and f 12: the image is squeezed into rows 12 to
    // 87, and the after image fills 12 rows above and 13 below.
    int64_t o = int64_t(t) * e.h / u, f = VerticalOffset(direction, o, t);
    Draw(surface, before, 0, 0, e.w, e.h, e.x, e.y + f, e.w, e.h - o);
    // Top leaves no strip above and bottom none below, so each side is tested on its own.
    if (f > 0)
        Part(surface, after, e, 0, 0, e.w, f);
    if (f + (e.h - o) < e.h)
        Part(surface, after, e, 0, f + e.h - o, e.w, e.h - f - (e.h - o));
    return true;
}

bool KvVisualEffectStretch(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                           uint32_t direction, uint32_t t, uint32_t u) {
    Area e = Of(area);
    // g is the height the after image has reached, and the rows it leaves free set its offset.
    // With a height of 100, g 25 and center, the whole image is squeezed into 25 rows starting at
    // 37.
    int64_t g = int64_t(t) * e.h / u, f = VerticalOffset(direction, e.h - g, t);
    Whole(surface, before, e);
    Draw(surface, after, 0, 0, e.w, e.h, e.x, e.y + f, e.w, g);
    return true;
}

bool KvVisualEffectVenetian(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                            uint32_t, uint32_t t, uint32_t u) {
    Area e = Of(area);
    Whole(surface, before, e);
    // Each slat uncovers the after image from its top edge down by o rows. At t equal to u, o is
    // the full slat height b and the bands join up.
    const int64_t b = kKvVisualEffectCellSize, o = int64_t(t) * b / u;
    for (int64_t y = 0; y <= e.h; y += b)
        Part(surface, after, e, 0, y, e.w, o);
    return true;
}

// Neither image moves; only the line between them does. The two parts share that edge without
// overlapping: going left with 50 of 200 travelled, the before image keeps 0 to 150 and the after
// image takes 150 to 200.
bool KvVisualEffectWipe(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                        uint32_t direction, uint32_t t, uint32_t u) {
    if (!IsSliding(direction))
        return true;
    Area e = Of(area);
    int64_t d = Travel(e, direction, t, u);
    switch (direction) {
    case kKvVisualEffectDown:
        Part(surface, before, e, 0, d, e.w, e.h - d);
        Part(surface, after, e, 0, 0, e.w, d);
        break;
    case kKvVisualEffectLeft:
        Part(surface, before, e, 0, 0, e.w - d, e.h);
        Part(surface, after, e, e.w - d, 0, d, e.h);
        break;
    case kKvVisualEffectRight:
        Part(surface, before, e, d, 0, e.w - d, e.h);
        Part(surface, after, e, 0, 0, d, e.h);
        break;
    default:
        Part(surface, before, e, 0, 0, e.w, e.h - d);
        Part(surface, after, e, 0, e.h - d, e.w, d);
        break;
    }
    return true;
}

bool KvVisualEffectZoom(const KvRectangle &area, KvStackSurface &surface, KvGImageRef before, KvGImageRef after,
                        uint32_t direction, uint32_t t, uint32_t u) {
    Area e = Of(area);
    double s = double(t) / u;
    bool opening = direction == kKvVisualEffectOpen || direction == kKvVisualEffectOut;
    double scale = opening ? s : 1 - s;
    // Opening grows the after image over the before image; any other direction shrinks the before
    // image away to show the after image.
    KvGImageRef back = opening ? before : after, front = opening ? after : before;
    Whole(surface, back, e);
    int64_t w = int64_t(std::floor(e.w * scale)), h = int64_t(std::floor(e.h * scale));
    // The whole front image is scaled and centred. Opening an area of 200 by 100 at a quarter of
    // the time draws it 50 by 25 at (75, 37).
    Draw(surface, front, 0, 0, e.w, e.h, e.x + (e.w - w) / 2, e.y + (e.h - h) / 2, w, h);
    return true;
}

// Null for an unknown kind, so callers must test before calling. The renderers share one
// signature, which is why some take a direction they leave unnamed, and they keep nothing between
// calls: each frame depends only on its arguments.
KvVisualEffectRenderer KvVisualEffectGetRenderer(uint32_t kind) {
    switch (kind) {
    case kKvVisualEffectBarn:
        return KvVisualEffectBarn;
    case kKvVisualEffectCheckerboard:
        return KvVisualEffectCheckerboard;
    case kKvVisualEffectDissolve:
        return KvVisualEffectDissolve;
    case kKvVisualEffectIris:
        return KvVisualEffectIris;
    case kKvVisualEffectPush:
        return KvVisualEffectPush;
    case kKvVisualEffectReveal:
        return KvVisualEffectReveal;
    case kKvVisualEffectScroll:
        return KvVisualEffectScroll;
    case kKvVisualEffectShrink:
        return KvVisualEffectShrink;
    case kKvVisualEffectStretch:
        return KvVisualEffectStretch;
    case kKvVisualEffectVenetian:
        return KvVisualEffectVenetian;
    case kKvVisualEffectWipe:
        return KvVisualEffectWipe;
    case kKvVisualEffectZoom:
        return KvVisualEffectZoom;
    default:
        return nullptr;
    }
}
