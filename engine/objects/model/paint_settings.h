// The engine-wide settings of the paint and drawing tools and of new
// graphics: the current tool, the brush, spray and eraser shapes, the brush
// and pen colours and patterns, line size, angles, polygon sides, dashes and
// the grid. Row functions of the engine-wide property table.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"

class KvExecutionContext;

// Errors of these settings.
enum : uint16_t {
    kKvPaintErrorBadDash = 233,
    kKvPaintErrorNoToolImage = 445,
    kKvPaintErrorNoBrushPattern = 447,
    kKvPaintErrorNoPenPattern = 459,
};

// The polygon sides a write stores: at most the display device's maximum
// number of polygon points, at least 3.
uint16_t KvPaintClampPolySides(uint32_t requested, uint16_t maximumPoints);

namespace KvPaintSettings {
void getTool(KvExecutionContext &, const KvPropertyTarget &, void *);
void setTool(KvExecutionContext &, const KvPropertyTarget &, void *);
// Brush, spray and eraser shapes: built-in shapes held from 101.
void getBrush(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSpray(KvExecutionContext &, const KvPropertyTarget &, void *);
void getEraser(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBrush(KvExecutionContext &, const KvPropertyTarget &, void *);
void setSpray(KvExecutionContext &, const KvPropertyTarget &, void *);
void setEraser(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBrushColor(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBrushColor(KvExecutionContext &, const KvPropertyTarget &, void *);
void getPenColor(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPenColor(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBrushPattern(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBrushPattern(KvExecutionContext &, const KvPropertyTarget &, void *);
void getPenPattern(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPenPattern(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPolySides(KvExecutionContext &, const KvPropertyTarget &, void *);
void setStartAngle(KvExecutionContext &, const KvPropertyTarget &, void *);
void setArcAngle(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDashes(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDashes(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvPaintSettings
