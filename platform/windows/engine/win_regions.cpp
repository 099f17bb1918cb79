/*
 * Converts regions by way of rectangles, the form both the engine and GDI can list. Results are
 * built by starting from an empty region and joining rectangles in, one by one for engine regions
 * and in batches for a raster's alpha. Clipping goes through the first conversion, then rewrites
 * the rectangles from logical to device units. GDI regions made on the way are deleted by the
 * function that made them, while a returned region belongs to the caller.
 */
#include "platform/windows/engine/win_regions.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/windows/standin/win_gdi_printer.h"

namespace {

// Rectangles collected for one ExtCreateRegion, as RGNDATA lays them out.
class RegionBatch {
public:
    RegionBatch() { reset(); }
    // The bounds grow with each rectangle because the region header has to carry them.
    void add(LONG left, LONG top, LONG right, LONG bottom) {
        m_rects.push_back(RECT{left, top, right, bottom});
        m_bounds.left = std::min(m_bounds.left, left);
        m_bounds.top = std::min(m_bounds.top, top);
        m_bounds.right = std::max(m_bounds.right, right);
        m_bounds.bottom = std::max(m_bounds.bottom, bottom);
    }
    size_t count() const { return m_rects.size(); }
    // Joins the batch into the region and starts again; false when GDI fails.
    bool flushInto(HRGN region) {
        // Nothing to join counts as success, so a last flush after an exactly full batch, or for a
        // fully transparent raster, does no harm.
        if (m_rects.empty())
            return true;
        std::vector<char> buffer(sizeof(RGNDATAHEADER) + m_rects.size() * sizeof(RECT));
        RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
        data->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(m_rects.size()), 0, m_bounds};
        std::memcpy(data->Buffer, m_rects.data(), m_rects.size() * sizeof(RECT));
        HRGN part = ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
        bool joined = part != nullptr && CombineRgn(region, region, part, RGN_OR) != ERROR_REGION;
        if (part != nullptr)
            DeleteObject(part);
        // The batch is emptied even when joining failed.
        reset();
        return joined;
    }

private:
    void reset() {
        m_rects.clear();
        constexpr LONG kMax = std::numeric_limits<LONG>::max();
        // The first rectangle replaces the left and top maxima through min. Right and bottom can
        // start at 0 because raster coordinates are not negative.
        m_bounds = RECT{kMax, kMax, 0, 0};
    }
    std::vector<RECT> m_rects;
    RECT m_bounds;
};

constexpr size_t kBatchRectangles = 2000;

} // namespace

bool KvWinGdiRegionFromRegion(KvGRegionRef region, HRGN &r_region) {
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    if (result == nullptr)
        return false;
    // The visitor is passed as a plain function with a context pointer, so it cannot capture; its
    // state travels in this struct.
    struct Join {
        HRGN result;
        bool failed;
    } join{result, false};
    KvGRegionIterate(
        region,
        [](void *context, const KvGIntegerRectangle &rect) -> bool {
            Join &state = *static_cast<Join *>(context);
            // After clamping, the far edge is at most 32767 + 65535 = 98302, so the sums below
            // cannot overflow.
            int32_t x = std::clamp<int32_t>(rect.x, -32768, 32767), y = std::clamp<int32_t>(rect.y, -32768, 32767);
            int32_t width = int32_t(std::min<uint32_t>(rect.width, 65535));
            int32_t height = int32_t(std::min<uint32_t>(rect.height, 65535));
            HRGN part = CreateRectRgn(x, y, x + width, y + height);
            state.failed = part == nullptr || CombineRgn(state.result, state.result, part, RGN_OR) == ERROR_REGION;
            if (part != nullptr)
                DeleteObject(part);
            return !state.failed;
        },
        &join);
    // The outcome is read from the flag the visitor left, and a half-built region is thrown away.
    if (join.failed) {
        DeleteObject(result);
        return false;
    }
    r_region = result;
    return true;
}

bool KvWinGdiRegionIterate(HRGN region, const std::function<bool(const KvGIntegerRectangle &)> &visit) {
    // The first call only asks for the size; 0 means failure, since even an empty region has a
    // header.
    DWORD size = GetRegionData(region, 0, nullptr);
    if (size == 0)
        return false;
    std::vector<char> buffer(size);
    RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
    if (GetRegionData(region, size, data) != size)
        return false;
    for (DWORD index = 0; index < data->rdh.nCount; index++) {
        RECT rect;
        std::memcpy(&rect, data->Buffer + size_t(index) * sizeof(RECT), sizeof rect);
        if (!visit(KvGIntegerRectangleMake(rect.left, rect.top, uint32_t(rect.right - rect.left),
                                           uint32_t(rect.bottom - rect.top))))
            break;
    }
    // A visitor that stopped early still gets true, so a caller that needs to know must keep its
    // own flag.
    return true;
}

bool KvWinRegionFromGdiRegion(HRGN region, KvGRegionRef &r_region) {
    KvGRegionRef result = nullptr;
    if (!KvGRegionCreate(&result))
        return false;
    // Records a failed add, which KvWinGdiRegionIterate alone would report as success.
    bool added = true;
    if (!KvWinGdiRegionIterate(region, [&](const KvGIntegerRectangle &rect) {
            added = KvGRegionAddRect(result, rect);
            return added;
        }) ||
        !added) {
        KvGRegionDestroy(result);
        return false;
    }
    r_region = result;
    return true;
}

// Each run becomes a rectangle one row high with an exclusive right edge: alphas 0, 9, 9, 0, 5
// give columns 1 to 3 and 4 to 5. The caller owns the region.
HRGN KvWinRegionFromAlpha(const KvImageBitmap &raster) {
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    if (result == nullptr)
        return nullptr;
    RegionBatch batch;
    for (uint32_t y = 0; y < raster.height; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(raster.data) +
                                                                 size_t(y) * raster.stride);
        for (uint32_t x = 0; x < raster.width;) {
            while (x < raster.width && (row[x] >> 24) == 0)
                x++;
            uint32_t start = x;
            while (x < raster.width && (row[x] >> 24) != 0)
                x++;
            // A row that ends in transparent pixels leaves an empty run, which is not added.
            if (x > start)
                batch.add(LONG(start), LONG(y), LONG(x), LONG(y) + 1);
            // A pass adds at most one rectangle and a flush empties the batch, so the count cannot
            // skip past the limit.
            if (batch.count() == kBatchRectangles && !batch.flushInto(result)) {
                DeleteObject(result);
                return nullptr;
            }
        }
    }
    if (!batch.flushInto(result)) {
        DeleteObject(result);
        return nullptr;
    }
    return result;
}

// SelectClipRgn takes device units, hence the conversion before it.
bool KvWinClipDcToRegion(HDC dc, KvGRegionRef region) {
    HRGN logical = nullptr;
    if (!KvWinGdiRegionFromRegion(region, logical))
        return false;
    DWORD size = GetRegionData(logical, 0, nullptr);
    std::vector<char> buffer(size);
    RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
    bool read = size != 0 && GetRegionData(logical, size, data) == size;
    DeleteObject(logical);
    if (!read)
        return false;
    // Each rectangle is two points; the bounds follow.
    std::vector<POINT> points(size_t(data->rdh.nCount) * 2 + 2);
    // A RECT has the layout of two POINTs, so one LPtoDP call converts everything. Three
    // rectangles make 8 points, with the bounds in the last two.
    std::memcpy(points.data(), data->Buffer, size_t(data->rdh.nCount) * sizeof(RECT));
    std::memcpy(points.data() + points.size() - 2, &data->rdh.rcBound, sizeof(RECT));
    if (!LPtoDP(dc, points.data(), int(points.size())))
        return false;
    std::memcpy(data->Buffer, points.data(), size_t(data->rdh.nCount) * sizeof(RECT));
    std::memcpy(&data->rdh.rcBound, points.data() + points.size() - 2, sizeof(RECT));
    // Only coordinates changed, so the data keeps its size and rectangle count.
    HRGN device = ExtCreateRegion(nullptr, size, data);
    if (device == nullptr)
        return false;
    // SelectClipRgn works on a copy, so the region can be deleted right after.
    bool selected = SelectClipRgn(dc, device) != ERROR_REGION;
    DeleteObject(device);
    return selected;
}
