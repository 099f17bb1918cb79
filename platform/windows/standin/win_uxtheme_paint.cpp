// DrawThemeBackground: each class's parts painted into a DC's pixels, a
// face and border per state (normal, hot, pressed, disabled, default or
// focused, read-only) and the part's own marks (checks, dots, arrows,
// grippers, fills), inside the clip rectangle and the DC's clip region.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_uxtheme.h"

namespace {

// PaintScrollbar casts the numbers 0 to 3 to this type, so the order has to follow the order of
// the arrow states.
enum Direction { kUp, kDown, kLeft, kRight };

// Colours are whole 32-bit pixel words with 0xFF in the top byte. They overwrite what is there;
// nothing is blended.
struct Colors {
    uint32_t face, border;
    int borderWidth;
};

// The picture of the base states 1 to 6; any other is drawn as 1.
Colors StateColors(int state) {
    switch (state) {
    case 2: return {0xFFE5F1FB, 0xFF0078D7, 1};
    case 3: return {0xFFCCE4F7, 0xFF005499, 1};
    case 4: return {0xFFF4F4F4, 0xFFBFBFBF, 1};
    case 5: return {0xFFE1E1E1, 0xFF0078D7, 2};
    case 6: return {0xFFF0F0F0, 0xFF7A7A7A, 1};
    default: return {0xFFE1E1E1, 0xFFADADAD, 1};
    }
}

// Drawing primitives that all end in put, which alone touches the pixels. Shapes may therefore be
// computed for the full part and run past the limit, the clip region or the surface without harm.
class Painter {
  public:
    Painter(const KvStandinDcPixels &pixels, const RECT &limit) : m_pixels(pixels), m_limit(limit) {}

    // A pixel has to pass the limit, the clip region and the surface bounds, in that order. The
    // first two are tested in the caller's coordinates, before the origin is taken off.
    void put(LONG x, LONG y, uint32_t color) const {
        if (x < m_limit.left || y < m_limit.top || x >= m_limit.right || y >= m_limit.bottom)
            return;
        // A null clip means that no region restricts the drawing.
        if (m_pixels.clip != nullptr && !pixman_region32_contains_point(m_pixels.clip, int(x), int(y), nullptr))
            return;
        // Widened to 64 bits so that subtracting the origin cannot overflow; a negative result is
        // then caught by the next test instead of becoming a huge index.
        int64_t px = int64_t(x) - m_pixels.originX, py = int64_t(y) - m_pixels.originY;
        if (px < 0 || py < 0 || px >= m_pixels.width || py >= m_pixels.height)
            return;
        // Rows are strideWords apart, which need not equal the width.
        m_pixels.pixels[size_t(py) * m_pixels.strideWords + size_t(px)] = color;
    }
    // Cutting to the limit first spares the loops from walking pixels that put would reject. An
    // empty or reversed rectangle paints nothing.
    void fill(const RECT &r, uint32_t color) const {
        LONG left = std::max(r.left, m_limit.left), right = std::min(r.right, m_limit.right);
        LONG top = std::max(r.top, m_limit.top), bottom = std::min(r.bottom, m_limit.bottom);
        for (LONG y = top; y < bottom; y++)
            for (LONG x = left; x < right; x++)
                put(x, y, color);
    }
    // Draws one-pixel rings from the outside in. Width 2 on a 10 by 10 rectangle gives the ring
    // from 0 to 10 and then the one from 1 to 9; it stops early once no ring fits.
    void frame(const RECT &r, uint32_t color, int width) const {
        for (int k = 0; k < width; k++) {
            RECT in = {r.left + k, r.top + k, r.right - k, r.bottom - k};
            if (in.right <= in.left || in.bottom <= in.top)
                return;
            fill({in.left, in.top, in.right, in.top + 1}, color);
            fill({in.left, in.bottom - 1, in.right, in.bottom}, color);
            fill({in.left, in.top, in.left + 1, in.bottom}, color);
            fill({in.right - 1, in.top, in.right, in.bottom}, color);
        }
    }
    // The face goes first because it covers the whole rectangle, and the border is painted over
    // it.
    void box(const RECT &r, const Colors &colors) const {
        fill(r, colors.face);
        frame(r, colors.border, colors.borderWidth);
    }
    // A filled disc within the rectangle's square.
    void disc(const RECT &r, LONG inset, uint32_t color) const {
        // Halves are kept, so an odd size is centred on a pixel. For 13 by 13 at the origin the
        // centre and the radius are all 6.5.
        double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
        double radius = std::min(r.right - r.left, r.bottom - r.top) / 2.0 - inset;
        for (LONG y = r.top; y < r.bottom; y++)
            for (LONG x = r.left; x < r.right; x++) {
                // Measured from the middle of the pixel. In that 13 by 13 case pixel 0, 6 is 6
                // away and is painted, while the corner 0, 0 has squared distance 72 against 42.25
                // and is left out.
                double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (dx * dx + dy * dy <= radius * radius)
                    put(x, y, color);
            }
    }
    // A triangle pointing the way, a third of the smaller side.
    void arrow(const RECT &r, Direction way, uint32_t color) const {
        // Never less than two, so that tiny parts still show a mark. A 17 by 17 arrow button gives
        // 5.
        LONG size = std::max<LONG>(std::min(r.right - r.left, r.bottom - r.top) / 3, 2);
        LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        for (LONG k = 0; k < size; k++) {
            LONG along = k - size / 2;
            // Half the width of each slice: up and left start at the tip and grow, down and right
            // start at the base and shrink. With size 5 an up arrow has rows 1, 3, 5, 7 and 9
            // pixels wide.
            LONG half = (way == kUp || way == kLeft) ? k : size - 1 - k;
            if (way == kUp || way == kDown)
                fill({cx - half, cy + along, cx + half + 1, cy + along + 1}, color);
            else
                fill({cx + along, cy - half, cx + along + 1, cy + half + 1}, color);
        }
    }
    // A tick from the lower left, two pixels thick.
    void check(const RECT &r, uint32_t color) const {
        // The points scale with the box. At 13 by 13 from the origin the tick runs from 2, 6 to 5,
        // 9 and on to 10, 3.
        LONG w = r.right - r.left, h = r.bottom - r.top;
        LONG x0 = r.left + w / 5, y0 = r.top + h / 2;
        LONG x1 = r.left + w * 2 / 5, y1 = r.top + h * 3 / 4;
        LONG x2 = r.left + w * 4 / 5, y2 = r.top + h / 4;
        line(x0, y0, x1, y1, color);
        line(x1, y1, x2, y2, color);
    }
    void line(LONG x0, LONG y0, LONG x1, LONG y1, uint32_t color) const {
        // Stepping along the longer side leaves no gaps whatever the slope.
        LONG steps = std::max(std::labs(x1 - x0), std::labs(y1 - y0));
        for (LONG k = 0; k <= steps; k++) {
            // With no steps both ends coincide; the test avoids dividing by zero and a single
            // block is drawn.
            LONG x = steps == 0 ? x0 : x0 + (x1 - x0) * k / steps;
            LONG y = steps == 0 ? y0 : y0 + (y1 - y0) * k / steps;
            // Each block extends one pixel right of and below its point, so the line reaches that
            // far past its computed end.
            fill({x, y, x + 2, y + 2}, color);
        }
    }

  private:
    // Held by reference, so the pixel description has to outlive the painter. DrawThemeBackground
    // keeps it in a local for the whole call.
    const KvStandinDcPixels &m_pixels;
    RECT m_limit;
};

// Button parts: push button, radio button (dot from state 5), check box
// (tick from state 5, a bar from state 9), group box (its frame only).
void PaintButton(const Painter &paint, int part, int state, const RECT &r) {
    // States come in groups of four: state 7 gives base 3 and mark 1, which is pressed with a
    // mark, and state 9 gives base 1 and mark 2.
    int base = (state - 1) % 4 + 1, mark = (state - 1) / 4;
    // The push button has no mark groups, so its state is used directly and 5 selects the
    // two-pixel border; the other parts look up their base.
    Colors colors = StateColors(part == 1 ? state : base);
    switch (part) {
    case 1: paint.box(r, colors); break;
    case 2:
        // The outline is a full disc in the border colour with a disc one pixel smaller laid over
        // it, so the order matters.
        paint.disc(r, 0, colors.border);
        paint.disc(r, 1, base == 4 ? colors.face : 0xFFFFFFFF);
        if (mark == 1)
            paint.disc(r, 4, base == 4 ? colors.border : 0xFF333333);
        break;
    case 3:
        paint.box(r, {base == 4 ? colors.face : 0xFFFFFFFF, colors.border, 1});
        if (mark == 1)
            paint.check(r, base == 4 ? colors.border : 0xFF333333);
        else if (mark == 2)
            paint.fill({r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}, 0xFF333333);
        break;
    // Nothing is filled, so whatever lies inside the group box stays visible.
    case 4: paint.frame(r, base == 4 ? 0xFFBFBFBF : 0xFFDCDCDC, 1); break;
    }
}

// Scroll-bar arrows: up, down, left, right in states 1-4, 5-8, 9-12,
// 13-16; 17-20 the four with the mouse over the bar.
void PaintScrollbar(const Painter &paint, int part, int state, const RECT &r) {
    switch (part) {
    case 1: {
        // The last four states carry only a direction and borrow the normal base. State 18 points
        // down; state 10 has base 2 and group 2, a hot left arrow.
        bool overBar = state >= 17;
        int base = overBar ? 1 : (state - 1) % 4 + 1;
        Direction way = Direction(overBar ? state - 17 : (state - 1) / 4);
        Colors colors = StateColors(base);
        paint.fill(r, overBar ? 0xFFDADADA : colors.face);
        paint.arrow(r, way, base == 4 ? 0xFFBFBFBF : base == 3 ? 0xFFFFFFFF : 0xFF606060);
        break;
    }
    case 2:
    case 3: {
        const uint32_t kThumb[] = {0xFFCDCDCD, 0xFFA6A6A6, 0xFF606060, 0xFFE8E8E8, 0xFFBDBDBD};
        // Clamping keeps the index inside the table: state 0 uses the first colour and state 9 the
        // last.
        paint.fill(r, kThumb[std::clamp(state, 1, 5) - 1]);
        break;
    }
    case 8:
    case 9: {
        LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // Three one-pixel lines, two pixels apart around the centre; part 9 gets horizontal ones
        // and part 8 vertical ones.
        for (LONG k = -2; k <= 2; k += 2) {
            if (part == 9)
                paint.fill({r.left + 2, cy + k, r.right - 2, cy + k + 1}, 0xFF8A8A8A);
            else
                paint.fill({cx + k, r.top + 2, cx + k + 1, r.bottom - 2}, 0xFF8A8A8A);
        }
        break;
    }
    // Only the track parts 4 to 7 arrive here, as DrawThemeBackground refuses part numbers without
    // a table row.
    default: {
        const uint32_t kTrack[] = {0xFFF0F0F0, 0xFFE4E4E4, 0xFFCFCFCF, 0xFFF7F7F7, 0xFFEBEBEB};
        paint.fill(r, kTrack[std::clamp(state, 1, 5) - 1]);
        break;
    }
    }
}

void PaintArrowButton(const Painter &paint, int state, const RECT &r, Direction way) {
    Colors colors = StateColors(state);
    paint.box(r, colors);
    paint.arrow(r, way, state == 4 ? 0xFFBFBFBF : 0xFF404040);
}

void PaintTab(const Painter &paint, int part, int state, const RECT &r) {
    // The pane looks the same in every state.
    if (part == 9) {
        paint.box(r, {0xFFFFFFFF, 0xFFD9D9D9, 1});
        return;
    }
    Colors colors = StateColors(state);
    // Only the face changes; the border keeps the colour of its state.
    if (part == 5 || state == 3)
        colors.face = 0xFFFFFFFF;
    paint.fill(r, colors.face);
    // No bottom edge: the tab opens onto its pane.
    paint.fill({r.left, r.top, r.right, r.top + 1}, colors.border);
    paint.fill({r.left, r.top, r.left + 1, r.bottom}, colors.border);
    paint.fill({r.right - 1, r.top, r.right, r.bottom}, colors.border);
}

void PaintMenu(const Painter &paint, int part, int state, const RECT &r) {
    switch (part) {
    case 7: paint.fill(r, state == 1 ? 0xFFFFFFFF : 0xFFF0F0F0); break;
    case 8:
    case 14: {
        // Normal, hot, pushed; 4 on the same disabled.
        const uint32_t kItem[] = {0, 0xFFE5F3FF, 0xFFCCE8FF, 0, 0xFFF0F0F0, 0xFFE6E6E6};
        // A zero entry, for states 1 and 4, means that nothing is painted and the menu background
        // shows through.
        uint32_t color = kItem[std::clamp(state, 1, 6) - 1];
        if (color != 0)
            paint.fill(r, color);
        break;
    }
    case 9: paint.fill(r, 0xFFF2F2F2); break;
    case 10: paint.frame(r, 0xFFCCCCCC, 1); break;
    case 11:
        // States 1 and 2 are the tick, enabled and greyed; from 3 on it is a dot, enabled only in
        // state 3.
        if (state <= 2)
            paint.check(r, state == 1 ? 0xFF222222 : 0xFF9D9D9D);
        else
            paint.disc({r.left + 5, r.top + 5, r.right - 5, r.bottom - 5}, 0, state == 3 ? 0xFF222222 : 0xFF9D9D9D);
        break;
    case 12: paint.box(r, {state == 1 ? 0xFFF0F0F0 : 0xFFCCE8FF, state == 1 ? 0xFFDADADA : 0xFF99CCFF, 1}); break;
    case 13: paint.fill(r, 0xFFE8E8E8); break;
    case 15: {
        // One line at mid-height, two pixels short of each side: in a part 20 wide it covers
        // columns 2 to 17.
        LONG y = (r.top + r.bottom) / 2;
        paint.fill({r.left + 2, y, r.right - 2, y + 1}, 0xFFD7D7D7);
        break;
    }
    case 16: paint.arrow(r, kRight, state == 1 ? 0xFF222222 : 0xFF9D9D9D); break;
    }
}

// Picks the painter by class name. A class added to the table also needs a branch here, or its
// parts would draw nothing while the call still succeeds.
void Paint(const Painter &paint, const char *themeClass, int part, int state, const RECT &r) {
    auto is = [themeClass](const char *name) { return strcmp(themeClass, name) == 0; };
    if (is("Button"))
        PaintButton(paint, part, state, r);
    else if (is("Edit") || is("Listview"))
        paint.box(r, {state == 4 || state == 6 ? 0xFFF0F0F0 : 0xFFFFFFFF, StateColors(state).border,
                      state == 5 ? 2 : 1});
    else if (is("Tooltip"))
        paint.box(r, {0xFFFFFFE1, 0xFF767676, 1});
    else if (is("Progress"))
        paint.box(r, part <= 2 ? Colors{0xFFE6E6E6, 0xFFBCBCBC, 1}
                               : Colors{state == 4 ? 0xFFB0B0B0 : 0xFF06B025, state == 4 ? 0xFFB0B0B0 : 0xFF06B025, 1});
    else if (is("Scrollbar"))
        PaintScrollbar(paint, part, state, r);
    else if (is("Spin"))
        PaintArrowButton(paint, state, r, part == 1 ? kUp : part == 2 ? kDown : part == 3 ? kRight : kLeft);
    else if (is("Tab"))
        PaintTab(paint, part, state, r);
    else if (is("Combobox")) {
        // Part 5 is a bordered field without an arrow; parts 1 and 6 are both a plain face with a
        // down arrow.
        if (part == 5)
            paint.box(r, StateColors(state));
        else {
            paint.fill(r, StateColors(state).face);
            paint.arrow(r, kDown, state == 4 ? 0xFFBFBFBF : 0xFF404040);
        }
    } else if (is("Header")) {
        Colors colors = StateColors(state);
        // Only the bottom and right edges are ruled, so neighbouring header cells are separated by
        // a single line.
        paint.fill(r, state == 1 ? 0xFFFFFFFF : colors.face);
        paint.fill({r.left, r.bottom - 1, r.right, r.bottom}, 0xFFE5E5E5);
        paint.fill({r.right - 1, r.top, r.right, r.bottom}, 0xFFE5E5E5);
    } else if (is("Trackbar")) {
        // The two tracks ignore the state; only the thumbs change colour with it.
        if (part <= 2)
            paint.box(r, {0xFFE7EAEA, 0xFFD6D6D6, 1});
        else {
            const uint32_t kThumb[] = {0xFF007AD9, 0xFF171717, 0xFFCCCCCC, 0xFF007AD9, 0xFFCCCCCC};
            paint.fill(r, kThumb[std::clamp(state, 1, 5) - 1]);
        }
    } else if (is("Menu"))
        PaintMenu(paint, part, state, r);
}

} // namespace

// The pixels are asked for last, after the handle, rectangle and part have passed, so a refused
// call paints nothing.
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT *rect, const RECT *clip) {
    const char *themeClass = KvStandinThemeClassOf(theme);
    KvStandinDcPixels pixels;
    if (themeClass == nullptr || rect == nullptr || !KvStandinThemeHasPart(theme, part) ||
        !KvStandinDcPixelsOf(dc, pixels))
        return E_INVALIDARG;
    // The limit is narrowed by the clip, but Paint still receives the full rectangle. Shapes are
    // thus laid out from the whole part, and a partial repaint yields the same pixels as a full
    // one.
    RECT limit = *rect;
    if (clip != nullptr)
        limit = {std::max(limit.left, clip->left), std::max(limit.top, clip->top), std::min(limit.right, clip->right),
                 std::min(limit.bottom, clip->bottom)};
    // When clip and rectangle do not overlap there is nothing to paint, and the call still returns
    // S_OK.
    if (limit.right > limit.left && limit.bottom > limit.top)
        Paint(Painter(pixels, limit), themeClass, part, state, *rect);
    // Only a DC with a window behind it has a surface to report, and the area named is the clipped
    // one, not the whole part.
    if (pixels.window != nullptr)
        KvStandinSurfaceChanged(pixels.window, limit);
    return S_OK;
}
