// Window masks of shaped stack windows.
#include "platform/macos/engine/mac_window_masks.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs when the data provider lets go of the bytes, which is why they have to come from malloc or
// calloc.
void ReleaseMaskBytes(void *, const void *data, size_t) { std::free(const_cast<void *>(data)); }

// The image takes the bytes (malloc'd) whatever happens.
CGImageRef MaskOverBytes(void *bytes, uint32_t width, uint32_t height, uint32_t stride) {
    size_t size = size_t(uint64_t(stride) * height);
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes, size, ReleaseMaskBytes);
    // Without a provider the release callback never runs, so the bytes are freed here.
    if (provider == nullptr) {
        std::free(bytes);
        return nullptr;
    }
    CGImageRef mask = CGImageCreate(width, height, 8, 8, stride, nullptr, kCGImageAlphaOnly, provider, nullptr,
                                    false, kCGRenderingIntentDefault);
    // A made image holds its own reference to the provider. If the image failed, this was the last
    // reference and the release frees the bytes.
    CGDataProviderRelease(provider);
    return mask;
}

} // namespace

CGImageRef KvMacWindowMaskCreateFromAlpha(const uint8_t *alpha, uint32_t width, uint32_t height, uint32_t stride) {
    // The copy reads stride * height bytes, so the last row must have its padding too.
    if (alpha == nullptr || width == 0 || height == 0 || stride < width)
        return nullptr;
    size_t size = size_t(uint64_t(stride) * height);
    void *copy = std::malloc(size);
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, alpha, size);
    return MaskOverBytes(copy, width, height, stride);
}

CGImageRef KvMacWindowMaskCreateFromOpaquePixels(const KvImageBitmap &bitmap) {
    if (bitmap.data == nullptr || bitmap.width == 0 || bitmap.height == 0)
        return nullptr;
    // Rows are rounded up to 4 bytes: a width of 5 gives a stride of 8, and calloc leaves the 3
    // spare bytes clear.
    uint32_t stride = (bitmap.width + 3) & ~3u;
    uint8_t *plane = static_cast<uint8_t *>(std::calloc(1, size_t(uint64_t(stride) * bitmap.height)));
    if (plane == nullptr)
        return nullptr;
    for (uint32_t y = 0; y < bitmap.height; y++) {
        // The bitmap's stride is in bytes, the row pointer in 4-byte pixels.
        const uint32_t *row = bitmap.data + size_t(y) * (bitmap.stride / 4);
        for (uint32_t x = 0; x < bitmap.width; x++)
            plane[size_t(y) * stride + x] = (row[x] >> 24) != 0 ? 255 : 0;
    }
    return MaskOverBytes(plane, bitmap.width, bitmap.height, stride);
}
