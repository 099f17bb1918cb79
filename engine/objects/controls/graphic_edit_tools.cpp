// The gradient and polygon edit tools: handles on the gradient's three
// points or on the vertices, and the drags that move them.
#include "engine/objects/controls/graphic_edit_tools.h"

#include <algorithm>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/controls/graphic.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/predefined_names.h"
#include "engine/drawing/drawing_context.h"
#include "engine/drawing/gradient_fill.h"

namespace {

constexpr uint16_t kModifierShift = 0x1;
constexpr KvInk kInkCopy = 3;

// Holds a coordinate to 16 bits instead of letting it wrap: 40000 becomes 32767, where plain
// narrowing would give -25536.
int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

bool Alive(const KvAutoObjectHandle &self) {
    KvObject *object = self.get();
    return object != nullptr && static_cast<KvControl *>(object)->isLive();
}

// Read at each drag step, so pressing or letting go of Shift takes effect in the middle of a drag.
bool Shift() { return (g_lastModifiers & kModifierShift) != 0; }

// The square centred on a point, shared by drawing, hit tests and redraw areas. With a handle size
// of 7, the point (100, 50) gives the corner (97, 47) and covers x from 97 to 103.
KvRectangle HandleRect(KvPoint point) {
    int64_t side = g_selectionHandleSize;
    return KvRectangle{Clamp16(int64_t(point.x) - side / 2), Clamp16(int64_t(point.y) - side / 2), uint16_t(side),
                       uint16_t(side)};
}

// The right and bottom edges are outside: a handle at x 97 with width 7 takes 103 but not 104.
bool Contains(const KvRectangle &rect, int32_t x, int32_t y) {
    return x >= rect.x && y >= rect.y && x < int32_t(rect.x) + int32_t(rect.width) &&
           y < int32_t(rect.y) + int32_t(rect.height);
}

// An empty first rectangle yields the second unchanged, so a loop can start from {0, 0, 0, 0}
// without pulling the origin into the result. Sizes are capped at 65535 because two distant
// rectangles can span more than 16 bits hold.
KvRectangle Union(const KvRectangle &a, const KvRectangle &b) {
    if (a.width == 0 || a.height == 0)
        return b;
    int32_t left = std::min<int32_t>(a.x, b.x), top = std::min<int32_t>(a.y, b.y);
    int32_t right = std::max<int32_t>(int32_t(a.x) + a.width, int32_t(b.x) + b.width);
    int32_t bottom = std::max<int32_t>(int32_t(a.y) + a.height, int32_t(b.y) + b.height);
    return KvRectangle{int16_t(left), int16_t(top), uint16_t(std::min(right - left, 65535)),
                       uint16_t(std::min(bottom - top, 65535))};
}

// Opacity, ink, a solid 1-pixel pen and the graphic's antialiasing.
void HandlePen(KvDrawingContext *context, KvGraphic *graphic) {
    context->setOpacity(255);
    context->setInk(kInkCopy);
    context->setFillStyle(kKvFillStyleSolid, nullptr, 0, 0);
    context->setLineAttributes(1, kKvLineStyleSolid, kKvCapStyleButt, kKvJoinStyleBevel);
    context->setQuality(graphic->getFlag(kKvGraphicFlagAntialiased) ? kKvQualityAntialiased : 0);
}

void FillHandle(KvDrawingContext *context, KvPoint point) { context->fillArc(HandleRect(point), 0, 360, false); }

// Handles are numbered 0 for from, 1 for to and 2 for via. A press picks one, drags write straight
// into the graphic's gradient, and a release or endDrag sets the number back to -1.
class GradientTool final : public KvGraphicEditTool {
public:
    GradientTool(KvGraphic *graphic, uint32_t mode) : m_graphic(graphic), m_mode(mode) {}

    bool press(int32_t x, int32_t y, uint32_t) override {
        KvGradientFill *gradient = current();
        if (gradient == nullptr)
            return false;
        m_handle = hitHandle(x, y);
        if (m_handle < 0)
            return false;
        // The pair is saved as it stands at the press. Each drag step derives via from it and not
        // from the step before, so truncation does not pile up.
        if (m_handle == 1) {
            gradient->toReference = gradient->to;
            gradient->viaReference = gradient->via;
        }
        // The offset from the handle's centre keeps the point from jumping to the mouse: a press
        // at x 102 on a point at 100 stores 2, and a drag to 112 puts it at 110.
        KvRectangle handle = HandleRect(point(gradient, m_handle));
        m_offsetX = x - (int32_t(handle.x) + handle.width / 2);
        m_offsetY = y - (int32_t(handle.y) + handle.height / 2);
        return true;
    }

    bool drag(int32_t x, int32_t y) override {
        KvGradientFill *gradient = current();
        if (m_handle < 0)
            return gradient != nullptr && hitHandle(x, y) >= 0;
        // The gradient went while its handle was held.
        if (gradient == nullptr) {
            m_handle = -1;
            return false;
        }
        // Must come before the points change, as the area is computed from them; the second call
        // below covers their new place.
        m_graphic->invalidateEditHandles();
        KvPoint to{Clamp16(int64_t(x) - m_offsetX), Clamp16(int64_t(y) - m_offsetY)};
        if (m_handle == 0) {
            // Taken before from is overwritten. Moving from (10, 10) to (15, 12) carries a to
            // point at (50, 10) to (55, 12); with Shift held only from moves.
            int64_t dx = int64_t(to.x) - gradient->from.x, dy = int64_t(to.y) - gradient->from.y;
            gradient->from = to;
            if (!Shift()) {
                gradient->to = KvPoint{Clamp16(gradient->to.x + dx), Clamp16(gradient->to.y + dy)};
                gradient->via = KvPoint{Clamp16(gradient->via.x + dx), Clamp16(gradient->via.y + dy)};
            }
        } else if (m_handle == 1) {
            gradient->to = to;
            // With Shift, to moves alone and the saved pair is renewed at each step, so letting go
            // of Shift goes on from the present shape and not from the one at the press.
            if (Shift()) {
                gradient->toReference = gradient->to;
                gradient->viaReference = gradient->via;
            } else {
                KvPoint via;
                if (KvGradientToolFollow(gradient->from, gradient->toReference, gradient->viaReference, to, via))
                    gradient->via = via;
            }
        } else {
            gradient->via = to;
        }
        gradient->fromReference.x = kKvGradientFillNoReference;
        m_graphic->invalidateEditHandles();
        m_graphic->redrawAll();
        // Nothing of this tool is touched after the message: a handler may
        // change the edit mode and so delete it.
        KvObject::messageWithIntegers2(m_graphic, g_mouseMoveName, x, y);
        return true;
    }

    bool release(int32_t, int32_t, uint32_t) override {
        if (m_handle < 0)
            return false;
        m_handle = -1;
        return true;
    }

    void drawHandles(KvDrawingContext *context) override {
        KvGradientFill *gradient = current();
        if (g_scriptDragging || gradient == nullptr)
            return;
        HandlePen(context, m_graphic);
        context->setForeground(context->getBlack());
        context->drawLine(gradient->from.x, gradient->from.y, gradient->to.x, gradient->to.y);
        context->drawLine(gradient->from.x, gradient->from.y, gradient->via.x, gradient->via.y);
        context->setForeground(g_selectionHandleColor);
        for (KvPoint p : {gradient->from, gradient->to, gradient->via})
            FillHandle(context, p);
        context->setQuality(0);
    }

    int32_t hitHandle(int32_t x, int32_t y) override {
        KvGradientFill *gradient = current();
        if (gradient == nullptr)
            return -1;
        // The reverse of the drawing order, so where handles overlap the one drawn on top is hit.
        for (int32_t handle : {2, 1, 0})
            if (Contains(HandleRect(point(gradient, handle)), x, y))
                return handle;
        return -1;
    }

    KvRectangle getHandlesRect() override {
        KvGradientFill *gradient = current();
        if (gradient == nullptr)
            return KvRectangle{0, 0, 0, 0};
        return Union(Union(HandleRect(gradient->from), HandleRect(gradient->to)), HandleRect(gradient->via));
    }

    uint32_t getMode() override { return m_mode; }
    void endDrag() override { m_handle = -1; }

private:
    KvGradientFill *current() const {
        return m_mode == kKvGraphicEditModeFillGradient ? m_graphic->fillGradient : m_graphic->strokeGradient;
    }
    static KvPoint point(const KvGradientFill *gradient, int32_t handle) {
        return handle == 0 ? gradient->from : handle == 1 ? gradient->to : gradient->via;
    }

    KvGraphic *m_graphic;
    uint32_t m_mode;
    int32_t m_handle = -1;
    int32_t m_offsetX = 0, m_offsetY = 0;
};

// Vertices lie in runs parted by points whose x is kKvGraphicBreak; these marks get no handle and
// cannot be hit. Dragging the start of a closed run takes its equal end point along, which keeps
// the outline closed.
class PolygonTool final : public KvGraphicEditTool {
public:
    explicit PolygonTool(KvGraphic *graphic) : m_graphic(graphic) {}

    bool press(int32_t x, int32_t y, uint32_t) override {
        m_paired = -1;
        m_index = hitHandle(x, y);
        if (m_index < 0)
            return false;
        const KvPoint *points = m_graphic->points;
        uint32_t count = m_graphic->pointCount;
        m_offsetX = x - points[m_index].x;
        m_offsetY = y - points[m_index].y;
        bool startsRun = m_index == 0 || points[m_index - 1].x == kKvGraphicBreak;
        if (startsRun) {
            uint32_t end = uint32_t(m_index);
            while (end + 1 < count && points[end + 1].x != kKvGraphicBreak)
                end++;
            // For the points A, B, C, A, a press on index 0 walks end up to 3. The two match, so 3
            // becomes the held vertex and 0 its pair. A run of one point has no pair.
            if (end != uint32_t(m_index) && points[end].x == points[m_index].x && points[end].y == points[m_index].y) {
                m_paired = m_index;
                m_index = int32_t(end);
            }
        }
        return true;
    }

    bool drag(int32_t x, int32_t y) override {
        if (m_index < 0)
            return hitHandle(x, y) >= 0;
        KvAutoObjectHandle self(m_graphic);
        int16_t px = Clamp16(int64_t(x) - m_offsetX), py = Clamp16(int64_t(y) - m_offsetY);
        int32_t paired = m_paired;
        m_graphic->setPoint(uint32_t(m_index), px, py, paired < 0);
        // The graphic may have gone during the first setPoint, so the handle is asked before the
        // second vertex is set.
        if (paired >= 0 && Alive(self))
            m_graphic->setPoint(uint32_t(paired), px, py, true);
        return true;
    }

    bool release(int32_t, int32_t, uint32_t) override {
        if (m_index < 0)
            return false;
        endDrag();
        return true;
    }

    void drawHandles(KvDrawingContext *context) override {
        if (m_graphic->pointCount == 0 || m_graphic->points == nullptr)
            return;
        HandlePen(context, m_graphic);
        context->setForeground(g_selectionHandleColor);
        for (uint32_t i = 0; i < m_graphic->pointCount; i++)
            if (m_graphic->points[i].x != kKvGraphicBreak)
                FillHandle(context, m_graphic->points[i]);
        context->setQuality(0);
    }

    int32_t hitHandle(int32_t x, int32_t y) override {
        for (uint32_t i = 0; i < m_graphic->pointCount; i++)
            if (m_graphic->points[i].x != kKvGraphicBreak && Contains(HandleRect(m_graphic->points[i]), x, y))
                return int32_t(i);
        return -1;
    }

    KvRectangle getHandlesRect() override {
        KvRectangle rect{0, 0, 0, 0};
        for (uint32_t i = 0; i < m_graphic->pointCount; i++)
            if (m_graphic->points[i].x != kKvGraphicBreak)
                rect = Union(rect, HandleRect(m_graphic->points[i]));
        return rect;
    }

    uint32_t getMode() override { return kKvGraphicEditModePolygon; }
    // Both indexes lose their meaning once the points are replaced, which is when
    // KvGraphic::pointsReplaced calls this.
    void endDrag() override {
        m_index = -1;
        m_paired = -1;
    }

private:
    KvGraphic *m_graphic;
    int32_t m_index = -1;
    int32_t m_paired = -1;
    int32_t m_offsetX = 0, m_offsetY = 0;
};

} // namespace

// Works like a complex product, s0 times p over p0, with vectors taken from o. For o (0, 0), p0
// (10, 0), s0 (0, 5) and p (0, 20), n is 100, dot 0 and cross 200, giving (-10, 0): a quarter turn
// at twice the length.
bool KvGradientToolFollow(KvPoint o, KvPoint p0, KvPoint s0, KvPoint p, KvPoint &r_secondary) {
    int64_t ax = int64_t(p0.x) - o.x, ay = int64_t(p0.y) - o.y;
    int64_t px = int64_t(p.x) - o.x, py = int64_t(p.y) - o.y;
    int64_t sx = int64_t(s0.x) - o.x, sy = int64_t(s0.y) - o.y;
    int64_t n = ax * ax + ay * ay;
    if (n == 0)
        return false;
    // Each factor is below 2^17, so the products stay below 2^53.
    int64_t dot = px * ax + py * ay, cross = py * ax - ay * px;
    // Dividing last truncates just once. When p falls on o, dot and cross are 0 and the secondary
    // point lands on o as well.
    r_secondary = KvPoint{Clamp16(int64_t(o.x) + (dot * sx - cross * sy) / n),
                          Clamp16(int64_t(o.y) + (dot * sy + cross * sx) / n)};
    return true;
}

// The caller owns the tool and deletes it. Null can also mean that memory ran out. Whether the
// gradient exists is not checked here; KvGraphic::setEditMode does that first.
KvGraphicEditTool *KvGraphicEditToolCreate(KvGraphic *graphic, uint32_t mode) {
    switch (mode) {
    case kKvGraphicEditModeFillGradient:
    case kKvGraphicEditModeStrokeGradient: return new (std::nothrow) GradientTool(graphic, mode);
    case kKvGraphicEditModePolygon: return new (std::nothrow) PolygonTool(graphic);
    default: return nullptr;
    }
}
