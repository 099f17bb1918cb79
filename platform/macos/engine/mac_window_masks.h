// Window masks of shaped stack windows: alpha-only images of device pixels
// from the window's top-left, each over bytes of its own.
#pragma once

#include <cstdint>

#include "graphics/kv_image_bitmap.h"
#include "platform/macos/standin/cg_standin.h"

// A copy of an alpha plane (rows of stride bytes); none when it cannot be made.
CGImageRef KvMacWindowMaskCreateFromAlpha(const uint8_t *alpha, uint32_t width, uint32_t height, uint32_t stride);
// Opaque where the bitmap's pixels have any alpha, clear elsewhere.
CGImageRef KvMacWindowMaskCreateFromOpaquePixels(const KvImageBitmap &bitmap);
