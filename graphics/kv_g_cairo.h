// The bridge to the drawing back end, cairo: transforms as cairo matrices
// and paths replayed into a cairo context.
#pragma once

#include <cairo.h>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_path.h"

// xx = a, yx = b, xy = c, yy = d, x0 = tx, y0 = ty.
cairo_matrix_t KvGAffineTransformToCairoMatrix(KvGAffineTransform transform);
KvGAffineTransform KvGAffineTransformFromCairoMatrix(const cairo_matrix_t &matrix);
// Appends the path's sub-paths to the context's current path (quadratics
// raised to cubics); false for an invalid path.
bool KvGPathAppendToCairo(KvGPathRef path, cairo_t *context);

struct KvGImage;
struct KvGMask;
struct KvGRaster;

// A cairo image surface over the image's pixels (RGB24, ARGB32 or A8; the
// caller destroys it). Row bytes cairo cannot take get an aligned copy,
// made anew at each call, so a wrapped image still shows later changes of
// its memory. Null when cairo refuses the size.
cairo_surface_t *KvGImageCreateCairoSurface(KvGImage *image);
// Likewise over a raster's pixels, read as the image made from it would be.
cairo_surface_t *KvGRasterCreateCairoSurface(const KvGRaster &raster);

// Glyphs of a cairo font face at the size, laid on with the context's fill
// (paint, opacity, blend mode) at user-space positions, unhinted; sub-pixel
// colour only on opaque layers. False when the fill cannot be set up (the
// context is then invalid).
bool KvGContextShowCairoGlyphs(KvGContextRef context, cairo_font_face_t *face, double size,
                               const cairo_glyph_t *glyphs, int count);
