// Path values of the canvas library: constructors from shapes, point lists
// and path data, queries, and edits that make changed copies; and the path
// data (SVG path syntax) parser and writer.
//
// Calling forms as for the geometry values (kv_canvas_geometry.h). A
// graphics-library failure makes a constructor give nothing and an edit
// change nothing, without an error of its own. Angles are degrees.
#pragma once

#include <cstdint>

#include "modules/canvas/kv_canvas.h"

KV_API void KvCanvasPathMakeEmpty(KvCanvasPathRef &r_path);
// Parsed path data; a parse error raises SVGPathParseError.
KV_API void KvCanvasPathMakeWithInstructionsAsString(KvStringRef instructions, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithRectangle(KvCanvasRectangleRef rectangle, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithRoundedRectangle(KvCanvasRectangleRef rectangle, float radius, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithRoundedRectangleWithRadii(KvCanvasRectangleRef rectangle, float rx, float ry,
                                                          KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithRoundedRectangleWithRadiiAsList(KvCanvasRectangleRef rectangle, KvProperListRef radii,
                                                                KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithEllipse(KvCanvasPointRef centre, float rx, float ry, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithEllipseWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii,
                                                       KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithCircle(KvCanvasPointRef centre, float radius, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithLine(KvCanvasPointRef start, KvCanvasPointRef end, KvCanvasPathRef &r_path);
// Every element must be a point value (PathPointListFormatError).
KV_API void KvCanvasPathMakeWithPoints(uint8_t close, KvProperListRef points, KvCanvasPathRef &r_path);
// Arcs sweep from the start angle to the end angle; a sector adds a line to
// the centre, and sectors and segments are closed.
KV_API void KvCanvasPathMakeWithArcWithRadius(KvCanvasPointRef centre, float radius, float start, float end,
                                              KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithArcWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii, float start,
                                                   float end, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithSectorWithRadius(KvCanvasPointRef centre, float radius, float start, float end,
                                                 KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithSectorWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii, float start,
                                                      float end, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithSegmentWithRadius(KvCanvasPointRef centre, float radius, float start, float end,
                                                  KvCanvasPathRef &r_path);
KV_API void KvCanvasPathMakeWithSegmentWithRadiiAsList(KvCanvasPointRef centre, KvProperListRef radii, float start,
                                                       float end, KvCanvasPathRef &r_path);

// Sub-paths first to last, counted from 0 at each move-to; indices past the
// path give fewer or none, and first above last gives the empty path.
KV_API void KvCanvasPathGetSubpaths(int32_t first, int32_t last, KvCanvasPathRef path, KvCanvasPathRef &r_path);
KV_API void KvCanvasPathGetSubpath(int32_t index, KvCanvasPathRef path, KvCanvasPathRef &r_path);
// Control points included; the zero rectangle for the empty path.
KV_API void KvCanvasPathGetBoundingBox(KvCanvasPathRef path, KvCanvasRectangleRef &r_rectangle);
// Path data of M, L, C, Q and Z; the empty string for a path without points.
KV_API void KvCanvasPathGetInstructionsAsString(KvCanvasPathRef path, KvStringRef &r_instructions);

KV_API void KvCanvasPathTransform(KvCanvasPathRef &x_path, KvCanvasTransformRef transform);
KV_API void KvCanvasPathScale(KvCanvasPathRef &x_path, float sx, float sy);
KV_API void KvCanvasPathScaleWithList(KvCanvasPathRef &x_path, KvProperListRef scale);
KV_API void KvCanvasPathRotate(KvCanvasPathRef &x_path, float angle);
KV_API void KvCanvasPathTranslate(KvCanvasPathRef &x_path, float tx, float ty);
KV_API void KvCanvasPathTranslateWithList(KvCanvasPathRef &x_path, KvProperListRef translation);
KV_API void KvCanvasPathAddPath(KvCanvasPathRef source, KvCanvasPathRef &x_path);
KV_API void KvCanvasPathMoveTo(KvCanvasPointRef point, KvCanvasPathRef &x_path);
KV_API void KvCanvasPathLineTo(KvCanvasPointRef point, KvCanvasPathRef &x_path);
// A quadratic curve.
KV_API void KvCanvasPathCurveThroughPoint(KvCanvasPointRef control, KvCanvasPointRef end, KvCanvasPathRef &x_path);
// A cubic curve.
KV_API void KvCanvasPathCurveThroughPoints(KvCanvasPointRef control_1, KvCanvasPointRef control_2, KvCanvasPointRef end,
                                           KvCanvasPathRef &x_path);
// A line to a circular corner of the radius at the corner point, the
// corner, then a line on to the end point.
KV_API void KvCanvasPathArcTo(KvCanvasPointRef corner, KvCanvasPointRef end, float radius, KvCanvasPathRef &x_path);
// An elliptical arc from the current point; the library picks the arc.
KV_API void KvCanvasPathEllipticArcToWithRadiiAsList(KvCanvasPointRef end, KvProperListRef radii, float rotation,
                                                     KvCanvasPathRef &x_path);
// An elliptical arc from the current point picked by the two flags; a zero
// radius draws a line.
KV_API void KvCanvasPathEllipticArcToWithFlagsWithRadiiAsList(KvCanvasPointRef end, KvProperListRef radii,
                                                              float rotation, uint8_t largest, uint8_t clockwise,
                                                              KvCanvasPathRef &x_path);
KV_API void KvCanvasPathClosePath(KvCanvasPathRef &x_path);

// The path data parser: reports each command with its numbers to the
// callback, in order; false at the first failure, a parse error raising
// SVGPathParseError and a false callback answer passing through.
enum KvCanvasPathCommand : uint32_t {
    kKvCanvasPathCommandMoveTo = 0,
    kKvCanvasPathCommandMoveToRelative = 1,
    kKvCanvasPathCommandLineTo = 2,
    kKvCanvasPathCommandLineToRelative = 3,
    kKvCanvasPathCommandHorizontalLineTo = 4,
    kKvCanvasPathCommandHorizontalLineToRelative = 5,
    kKvCanvasPathCommandVerticalLineTo = 6,
    kKvCanvasPathCommandVerticalLineToRelative = 7,
    kKvCanvasPathCommandCubicTo = 8,
    kKvCanvasPathCommandCubicToRelative = 9,
    kKvCanvasPathCommandSmoothCubicTo = 10,
    kKvCanvasPathCommandSmoothCubicToRelative = 11,
    kKvCanvasPathCommandQuadraticTo = 12,
    kKvCanvasPathCommandQuadraticToRelative = 13,
    kKvCanvasPathCommandSmoothQuadraticTo = 14,
    kKvCanvasPathCommandSmoothQuadraticToRelative = 15,
    kKvCanvasPathCommandArcTo = 16,
    kKvCanvasPathCommandArcToRelative = 17,
    kKvCanvasPathCommandClose = 18,
};

typedef bool (*KvCanvasPathInstructionCallback)(void *context, KvCanvasPathCommand command, const float *parameters,
                                                uint32_t count);
KV_API bool KvCanvasPathParseInstructions(KvStringRef instructions, KvCanvasPathInstructionCallback callback,
                                          void *context);
