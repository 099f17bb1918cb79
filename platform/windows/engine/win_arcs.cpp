/*
 * Turns two angles into the pair of points from which GDI takes the rays that bound an arc or pie,
 * and repeats the drawing on each DC given.
 */
#include "platform/windows/engine/win_arcs.h"

#include <cmath>
#include <initializer_list>

#include "platform/windows/standin/win_gdi_printer.h"

void KvWinDrawArc(HDC dc, HDC second, bool pie, const RECT &given, int start, int end) {
    if (start == end)
        return;
    if (end == start + 360) {
        for (HDC target : {dc, second})
            if (target != nullptr)
                Ellipse(target, given.left, given.top, given.right, given.bottom);
        return;
    }
    RECT box = given;
    // Grown before the centre and size are taken, so that the rays belong to the larger box.
    if (pie)
        box.right++, box.bottom++;
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    int width = box.right - box.left, height = box.bottom - box.top;
    // Points a whole box away from the centre lie on the rays whatever the
    // rounding of the ellipse.
    auto radial = [&](int angle, int &r_x, int &r_y) {
        // For an arc in the box 0,0 to 100,50 the centre is (50, 25): angle 0 gives (150, 25) and
        // angle 90 gives (50, -25), since y grows downwards.
        double radians = angle * M_PI / 180;
        r_x = cx + int(std::cos(radians) * width);
        r_y = cy - int(std::sin(radians) * height);
    };
    int startX, startY, endX, endY;
    radial(start, startX, startY);
    radial(end, endX, endY);
    // A ray from the centre to itself points nowhere.
    if (endY == cy && endX == cx)
        endY++;
    for (HDC target : {dc, second}) {
        if (target == nullptr)
            continue;
        if (pie)
            Pie(target, box.left, box.top, box.right, box.bottom, startX, startY, endX, endY);
        else
            Arc(target, box.left, box.top, box.right, box.bottom, startX, startY, endX, endY);
    }
}
