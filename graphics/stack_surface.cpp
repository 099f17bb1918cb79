// The shared composite of the stack surfaces.
#include "graphics/stack_surface.h"

bool KvStackSurfaceCompositeThroughGraphics(KvStackSurface &surface, const KvGRectangle &destination,
                                            KvGImageRef image, const KvGRectangle &source, float opacity,
                                            int32_t blendMode) {
    if (image == nullptr || !(source.width > 0) || !(source.height > 0))
        return true;
    // A source reaching past the image would smear its edge pixels: cut it
    // to the image and the destination in the same proportion.
    KvGRectangle bounds{0, 0, float(KvGImageGetWidth(image)), float(KvGImageGetHeight(image))};
    KvGRectangle inside = KvGRectangleIntersection(source, bounds);
    if (KvGRectangleIsEmpty(inside) || !(inside.width > 0) || !(inside.height > 0))
        return true;
    float sx = destination.width / source.width, sy = destination.height / source.height;
    KvGRectangle target{destination.x + (inside.x - source.x) * sx, destination.y + (inside.y - source.y) * sy,
                        inside.width * sx, inside.height * sy};
    if (!(target.width > 0) || !(target.height > 0))
        return true;
    KvGIntegerRectangle area = KvGRectangleGetIntegerBounds(target);
    KvGContextRef context;
    if (!surface.lockGraphics(area, context))
        return false;
    KvGContextSetBlendMode(context, blendMode);
    KvGContextSetOpacity(context, opacity);
    KvGContextDrawRectOfImage(context, image, inside, target, 0);
    bool drawn = KvGContextIsValid(context);
    surface.unlockGraphics(area, context);
    return drawn;
}
