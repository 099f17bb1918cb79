// Image values of the canvas library: made from files, the running
// module's resources, encoded bytes and raw pixels, and read for their
// geometry, metadata, density and pixels.
//
// Calling forms as in kv_canvas_geometry.h: each failure raises the
// library's image error and leaves the out-parameter unwritten.
#pragma once

#include "modules/canvas/kv_canvas.h"

// Absolute, or relative to the default target's stack, then resolved as
// the engine resolves paths; no file there raises ImageRepReferencedError.
KV_API void KvCanvasImageMakeWithPath(KvStringRef path, KvCanvasImageRef &r_image);
// Relative to the resource folder of the running module's extension.
KV_API void KvCanvasImageMakeWithResourceFile(KvStringRef path, KvCanvasImageRef &r_image);
// Drawing data when it begins "OXD", else encoded bytes, decoded only when
// first measured or drawn.
KV_API void KvCanvasImageMakeWithData(KvDataRef data, KvCanvasImageRef &r_image);
// 4 bytes a pixel, not premultiplied: 0 B G R A, 1 R G B A, 2 A B G R,
// 3 A R G B; other formats give transparent black, missing pixels
// 0x01000000. A negative side raises ImageRepPixelsError.
KV_API void KvCanvasImageMakeWithPixels(int32_t width, int32_t height, KvDataRef pixels, KvCanvasImageRef &r_image);
KV_API void KvCanvasImageMakeWithPixelsInFormat(int32_t width, int32_t height, KvDataRef pixels, uint32_t format,
                                                KvCanvasImageRef &r_image);
// [width, height], each rounded and at least 1 (else
// ImageSizeListFormatError); format 3.
KV_API void KvCanvasImageMakeWithPixelsWithSizeAsList(KvProperListRef size, KvDataRef pixels,
                                                      KvCanvasImageRef &r_image);
KV_API void KvCanvasImageGetWidth(KvCanvasImageRef image, uint32_t &r_width);
KV_API void KvCanvasImageGetHeight(KvCanvasImageRef image, uint32_t &r_height);
// {"density": n} when the picture names one, else empty.
KV_API void KvCanvasImageGetMetadata(KvCanvasImageRef image, KvArrayRef &r_metadata);
// 72 when the picture names none.
KV_API void KvCanvasImageGetDensity(KvCanvasImageRef image, double &r_density);
// Frame 0 at scale 1, each pixel alpha, red, green, blue (format 3).
KV_API void KvCanvasImageGetPixels(KvCanvasImageRef image, KvDataRef &r_pixels);
