// Plays arbitrary bytes as a vector drawing into a small context: the
// renderer must stop at the first error without reading past the bytes,
// and leave the context as it found it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_drawing_render.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!KvGInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    KvGContextRef context = nullptr;
    if (!KvGContextCreate(16, 16, true, &context))
        return 0;
    KvGPaintRef paint = nullptr;
    KvGPaintCreateWithRGBAColor(0, 0, 1, 1, &paint);
    KvGDrawingRender(context, bytes, uint32_t(size), {0, 0, 16, 16}, {0, 0, 16, 16}, paint);
    KvGAffineTransform t = KvGContextGetDeviceTransform(context);
    if (KvGContextIsValid(context) && (t.a != 1 || t.d != 1 || t.tx != 0 || t.ty != 0))
        abort();
    KvGPaintRelease(paint);
    KvGContextRelease(context);
    return 0;
}
