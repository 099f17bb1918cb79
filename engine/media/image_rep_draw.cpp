// Drawing a representation straight into a graphics context, as the
// canvas library does.
#include <algorithm>
#include <cmath>

#include "engine/media/image_rep.h"
#include "graphics/kv_g_drawing_render.h"

// Draws a picture representation into a context: a drawing's bytes are rendered directly, while
// any other kind is locked as a frame chosen for the device density, drawn and unlocked again. A
// failed lock draws nothing.
void KvCachedImageRep::drawInContext(KvGContextRef context, uint32_t index, const KvGRectangle &source,
                                     const KvGRectangle &destination, int32_t filter, KvGPaintRef paint) {
    if (getKind() == kKvImageRepKindDrawing) {
        const uint8_t *bytes = nullptr;
        uint32_t length = 0;
        if (KvImageRepGetBytes(this, bytes, length))
            KvGDrawingRender(context, bytes, length, source, destination, paint);
        return;
    }
    KvGAffineTransform t = KvGContextGetDeviceTransform(context);
    // The larger sum of absolute factors also holds under rotation: a = 0, b = 2, c = -2, d = 0
    // gives a density of 2.
    float density = std::max(std::fabs(t.a) + std::fabs(t.c), std::fabs(t.b) + std::fabs(t.d));
    KvImageDrawableFrame frame{};
    if (!lockFrame(index, density > 0 ? density : 1.0f, frame))
        return;
    KvGRectangle pixels{source.x * frame.x_scale, source.y * frame.y_scale, source.width * frame.x_scale,
                        source.height * frame.y_scale};
    KvGContextDrawRectOfImage(context, frame.image, pixels, destination, filter);
    unlockFrame(index, frame);
}
