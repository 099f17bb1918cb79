// Rectangle regions over pixman's: the handle owns the region; GDI's kinds
// from its rectangle count; the data as GDI lays it out.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/windows/standin/win_gdi_internal.h"

// Zero rectangles give NULLREGION, one gives SIMPLEREGION, two or more give COMPLEXREGION. The
// cast only satisfies pixman's parameter type, as counting changes nothing in the region.
int KvStandinRegionKind(const pixman_region32_t &region) {
    int count = pixman_region32_n_rects(const_cast<pixman_region32_t *>(&region));
    return count == 0 ? NULLREGION : count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Corners may come in either order: left 30 and right 10 become x1 10 and x2 30, so the width
// handed to pixman as unsigned is 20 and not a wrapped negative. Equal sides give an empty region,
// not a failure.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    pixman_region32_t region;
    // GDI orders the corners.
    int x1 = std::min(left, right), x2 = std::max(left, right);
    int y1 = std::min(top, bottom), y2 = std::max(top, bottom);
    pixman_region32_init_rect(&region, x1, y1, unsigned(x2 - x1), unsigned(y2 - y1));
    // The handle has to be made before the local region is released below.
    HRGN handle = KvStandinRegionFrom(region);
    pixman_region32_fini(&region);
    return handle;
}

// The destination must already be a region handle, since its contents are replaced and no new
// handle is made. The second source is looked at only when the mode is not RGN_COPY, so it may be
// null there.
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode) {
    pixman_region32_t *target = KvStandinRegionOf(destination), *a = KvStandinRegionOf(first),
                      *b = KvStandinRegionOf(second);
    if (target == nullptr || a == nullptr || (mode != RGN_COPY && b == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_REGION;
    }
    // The result is built apart from the destination, so the destination may also be one of the
    // sources without being changed while it is still being read.
    pixman_region32_t result;
    pixman_region32_init(&result);
    bool made = true;
    switch (mode) {
    case RGN_AND: made = pixman_region32_intersect(&result, a, b); break;
    case RGN_OR: made = pixman_region32_union(&result, a, b); break;
    case RGN_DIFF: made = pixman_region32_subtract(&result, a, b); break;
    case RGN_COPY: made = pixman_region32_copy(&result, a); break;
    // Exclusive or is the union less the intersection. Spans 0 to 10 and 5 to 15 of equal height
    // share 5 to 10, which leaves 0 to 5 and 10 to 15: two rectangles, so COMPLEXREGION is
    // returned.
    case RGN_XOR: {
        pixman_region32_t both, either;
        pixman_region32_init(&both);
        pixman_region32_init(&either);
        // The chain stops at the first step that fails, yet both temporaries are initialised
        // beforehand, so releasing them below is right in either case.
        made = pixman_region32_intersect(&both, a, b) && pixman_region32_union(&either, a, b) &&
               pixman_region32_subtract(&result, &either, &both);
        pixman_region32_fini(&both);
        pixman_region32_fini(&either);
        break;
    }
    default: made = false; break;
    }
    // An unknown mode arrives here too, with made false, and leaves the destination as it was.
    if (!made || !pixman_region32_copy(target, &result)) {
        pixman_region32_fini(&result);
        return ERROR_REGION;
    }
    pixman_region32_fini(&result);
    return KvStandinRegionKind(*target);
}

int OffsetRgn(HRGN region, int dx, int dy) {
    pixman_region32_t *target = KvStandinRegionOf(region);
    if (target == nullptr)
        return ERROR_REGION;
    pixman_region32_translate(target, dx, dy);
    return KvStandinRegionKind(*target);
}

int GetRgnBox(HRGN region, RECT *r_box) {
    pixman_region32_t *target = KvStandinRegionOf(region);
    if (target == nullptr || r_box == nullptr)
        return ERROR_REGION;
    // An empty region reports a box of zeros, whatever extents pixman keeps for it.
    if (!pixman_region32_not_empty(target)) {
        *r_box = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    const pixman_box32_t *box = pixman_region32_extents(target);
    *r_box = RECT{box->x1, box->y1, box->x2, box->y2};
    return KvStandinRegionKind(*target);
}

// Callers ask twice: with a null buffer the return is the number of bytes needed, then with a
// buffer of at least that size the data is written and the same number returned. A buffer that is
// too small gets nothing and 0 is returned.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA *r_data) {
    pixman_region32_t *target = KvStandinRegionOf(region);
    if (target == nullptr)
        return 0;
    int count = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(target, &count);
    // The header is followed by one RECT for each rectangle. With a 32-byte header and 16-byte
    // RECTs, two rectangles need 64 bytes.
    DWORD needed = DWORD(sizeof(RGNDATAHEADER) + size_t(count) * sizeof(RECT));
    if (r_data == nullptr)
        return needed;
    if (size < needed)
        return 0;
    r_data->rdh.dwSize = sizeof(RGNDATAHEADER);
    r_data->rdh.iType = RDH_RECTANGLES;
    r_data->rdh.nCount = DWORD(count);
    r_data->rdh.nRgnSize = DWORD(size_t(count) * sizeof(RECT));
    RECT box{0, 0, 0, 0};
    GetRgnBox(region, &box);
    r_data->rdh.rcBound = box;
    for (int index = 0; index < count; index++) {
        RECT rect{boxes[index].x1, boxes[index].y1, boxes[index].x2, boxes[index].y2};
        // Buffer is a plain byte array, so each RECT is copied in as bytes rather than written
        // through a cast pointer.
        std::memcpy(r_data->Buffer + size_t(index) * sizeof(RECT), &rect, sizeof rect);
    }
    return needed;
}

HRGN ExtCreateRegion(const XFORM *transform, DWORD size, const RGNDATA *data) {
    // The header's count is read only as far as the data given holds it.
    if (transform != nullptr || data == nullptr || size < sizeof(RGNDATAHEADER) ||
        data->rdh.dwSize < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES ||
        data->rdh.nCount > (size - data->rdh.dwSize) / sizeof(RECT)) {
        // A transform is refused in the same way as malformed data; only untransformed rectangles
        // are taken.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    pixman_region32_t region;
    pixman_region32_init(&region);
    // The rectangles start where the header's own dwSize says it ends, which may lie beyond
    // sizeof(RGNDATAHEADER).
    const char *rects = reinterpret_cast<const char *>(data) + data->rdh.dwSize;
    for (DWORD index = 0; index < data->rdh.nCount; index++) {
        RECT rect;
        std::memcpy(&rect, rects + size_t(index) * sizeof(RECT), sizeof rect);
        // Rectangles that are empty or inverted cover no pixels. Skipping them also keeps a
        // negative width from turning into a huge unsigned one below.
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            continue;
        pixman_region32_union_rect(&region, &region, rect.left, rect.top, unsigned(rect.right - rect.left),
                                   unsigned(rect.bottom - rect.top));
    }
    HRGN handle = KvStandinRegionFrom(region);
    pixman_region32_fini(&region);
    return handle;
}

// Right and bottom edges lie outside: a region from 0 to 10 contains x 9 but not x 10. A handle
// that gives no region contains no point.
BOOL PtInRegion(HRGN region, int x, int y) {
    pixman_region32_t *target = KvStandinRegionOf(region);
    return target != nullptr && pixman_region32_contains_point(target, x, y, nullptr);
}
