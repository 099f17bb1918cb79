// The edit tools a graphic owns while its "editMode" is on: the gradient
// tool drags the origin, primary and secondary points of the fill or stroke
// gradient; the polygon tool drags the vertices. The graphic hands them its
// presses, drags, releases and the drawing of their handles. A tool holds
// no pointer into the graphic's data: it looks the gradient or the points
// up at each use, since scripts may replace or remove them meanwhile.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

class KvDrawingContext;
class KvGraphic;

enum : uint32_t {
    kKvGraphicEditModeNone = 0,
    kKvGraphicEditModeFillGradient = 1,
    kKvGraphicEditModeStrokeGradient = 2,
    kKvGraphicEditModePolygon = 3,
};

class KvGraphicEditTool {
public:
    virtual ~KvGraphicEditTool() = default;
    // True when the tool took the press.
    virtual bool press(int32_t x, int32_t y, uint32_t button) = 0;
    // True when the point is the tool's business (a drag, or over a handle).
    virtual bool drag(int32_t x, int32_t y) = 0;
    // True when a drag ended.
    virtual bool release(int32_t x, int32_t y, uint32_t button) = 0;
    virtual void drawHandles(KvDrawingContext *context) = 0;
    // The handle under the point, -1 for none.
    virtual int32_t hitHandle(int32_t x, int32_t y) = 0;
    // The rectangle the handles cover (empty without any).
    virtual KvRectangle getHandlesRect() = 0;
    virtual uint32_t getMode() = 0;
    // The data under a running drag went away: the drag ends.
    virtual void endDrag() = 0;
};

// A tool for the mode (1, 2 or 3); null for another mode.
KvGraphicEditTool *KvGraphicEditToolCreate(KvGraphic *graphic, uint32_t mode);

// The secondary point that follows the primary one: the rotation and scale
// about the origin o taking the saved primary p0 to p, applied to the saved
// secondary s0, in 64-bit integers truncating toward zero and held to 16
// bits. False when p0 equals o (nothing to follow).
bool KvGradientToolFollow(KvPoint o, KvPoint p0, KvPoint s0, KvPoint p, KvPoint &r_secondary);
