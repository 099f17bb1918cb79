// The view of a stack: how its own coordinate space (the card rectangle
// scripts see) maps onto its window — content scale, fullscreen and its
// scale modes, the window rectangle, the visible part and the pending
// redraw region, and the tile cache a stack with accelerated rendering
// draws through (stack_tile_cache.cpp).
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

typedef struct KvTileCache *KvTileCacheRef;

// A scale then a translation: x' = sx * x + tx, y' = sy * y + ty. Every
// transform the view makes is of this form.
struct KvViewTransform {
    double sx = 1.0;
    double sy = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    bool operator==(const KvViewTransform &other) const {
        return sx == other.sx && sy == other.sy && tx == other.tx && ty == other.ty;
    }
    bool operator!=(const KvViewTransform &other) const { return !(*this == other); }
};

// Applies b first, then a.
KvViewTransform KvViewTransformConcat(const KvViewTransform &a, const KvViewTransform &b);
KvViewTransform KvViewTransformInvert(const KvViewTransform &transform);
KvViewTransform KvViewTransformTranslation(double x, double y);
KvViewTransform KvViewTransformScale(double x, double y);
// Each coordinate clamped to -32768..32767.
KvPoint KvViewTransformPoint(const KvViewTransform &transform, const KvPoint &point);
// The bounding box, edges rounded outwards.
KvRectangle KvViewTransformRectEnclosing(const KvViewTransform &transform, const KvRectangle &rect);

// Fullscreen scale modes.
enum : int32_t {
    kKvFullscreenModeNone = 1,
    kKvFullscreenModeExactFit = 2,
    kKvFullscreenModeLetterbox = 3,
    kKvFullscreenModeNoBorder = 4,
    kKvFullscreenModeNoScale = 5,
    kKvFullscreenModeShowAll = 6,
};

// The region waiting to be redrawn, as a bounding rectangle in window space.
struct KvStackView {
    bool fullscreen = false;
    int32_t fullscreenMode = kKvFullscreenModeNone;
    KvRectangle requestedStackRect = {0, 0, 0, 0};
    KvRectangle adjustedStackRect = {0, 0, 0, 0};
    KvRectangle windowRect = {0, 0, 0, 0};
    KvRectangle stackVisibleRect = {0, 0, 0, 0};
    KvViewTransform transform;
    float contentScale = 1.0f;
    float pixelScale = 1.0f;
    KvRectangle updateRegion = {0, 0, 0, 0};
    bool regionPending = false;
    bool windowRectPending = false;
    KvRectangle restoreRect = {0, 0, 0, 0};
    bool deferScreenUpdates = false;
    // Owned; never copied with the view.
    KvTileCacheRef tileCache = nullptr;
    uint32_t sceneryLayerId = 0;
};

// The fit of a stack rectangle into a window rectangle for a fullscreen
// mode; identity for modes that do not scale.
KvViewTransform KvStackViewFitTransform(int32_t mode, const KvRectangle &stack, const KvRectangle &window);
