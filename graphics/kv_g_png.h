// Debugging aid: any raster, image or mask written as a PNG file to look at.
// Masks come out as opaque grey (white is full coverage).
#pragma once

#include "foundation/kv_base.h"
#include "graphics/kv_g_image.h"

KV_API bool KvGRasterWritePNG(const KvGRaster &raster, const char *file_path);
KV_API bool KvGImageWritePNG(KvGImageRef image, const char *file_path);
KV_API bool KvGMaskWritePNG(const KvGMask &mask, const char *file_path);
