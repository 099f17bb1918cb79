// What an image gives out: its clipboard data, a device-independent bitmap
// of its display pixels, and the window shape a stack takes from it.
#include <cstdlib>
#include <cstring>

#include "engine/core/screen.h"
#include "engine/media/image.h"
#include "engine/media/image_rep.h"
#include "foundation/kv_data.h"
#include "foundation/kv_value.h"

namespace {

// Three exports read the image through a locked KvImageBitmap and unlock it once their result is
// built, on failure as well as success. Encoded data skips the lock when the rep already holds
// compressed bytes, and is otherwise made as PNG. The bitmap block is assembled by hand, with the
// two small writers here laying down each number low byte first whatever the host's byte order.
// Results are handed over through reference parameters, so a window shape belongs to the caller
// until KvImageWindowShapeFree.
void Put32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = uint8_t(value >> (8 * i));
}

void Put16(uint8_t *at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Windows versions above 5.0 take the 108-byte header with an alpha mask.
constexpr uint32_t kPlatformVersionWithAlpha = 0x50000;

} // namespace

// Accepts a partly built shape, because makeWindowShape calls it when the alpha plane could not be
// allocated. The region goes back to the screen that created it, not to the heap.
void KvImageWindowShapeFree(KvImageWindowShape *shape) {
    if (shape == nullptr)
        return;
    std::free(shape->alpha);
    if (shape->handle != nullptr && g_screen != nullptr)
        g_screen->releaseWindowRegion(shape->handle);
    std::free(shape);
}

bool KvImage::getEncodedData(KvDataRef &r_data) {
    // An image without a rep counts as uncompressed and goes on to the PNG path below.
    uint32_t compression = m_rep != nullptr ? m_rep->getCompression() : 0;
    if (compression != 0) {
        const uint8_t *bytes = nullptr;
        uint32_t length = 0;
        uint32_t kind = m_rep->getKind();
        // A file's bytes are not ours to hand out: nothing then.
        if ((kind != kKvImageRepKindData && kind != kKvImageRepKindDrawing) ||
            !KvImageRepGetBytes(m_rep, bytes, length))
            return false;
        return KvDataCreateWithBytes(bytes, length, r_data);
    }
    KvImageBitmap *bitmap = nullptr;
    if (!lockBitmap(false, true, nullptr, bitmap))
        return false;
    bool done = KvImageBitmapEncodePng(bitmap, r_data);
    unlockBitmap(bitmap);
    return done;
}

bool KvImage::getDibData(uint32_t platformVersion, KvDataRef &r_data) {
    KvImageBitmap *bitmap = nullptr;
    if (!lockBitmap(true, true, nullptr, bitmap))
        return false;
    // Strictly above the limit: 0x50000 itself still gets the 40-byte header and flattened pixels.
    bool v5 = platformVersion > kPlatformVersionWithAlpha;
    uint32_t header = v5 ? 108 : 40;
    uint64_t rows = uint64_t(bitmap->stride) * bitmap->height;
    bool done = false;
    // The sum is made in 64 bits, so a huge bitmap is refused instead of wrapping round to a small
    // block. Zeroed memory lets the header fields not written below stay 0.
    uint8_t *block = header + rows <= UINT32_MAX ? static_cast<uint8_t *>(std::calloc(1, size_t(header + rows)))
                                                 : nullptr;
    if (block != nullptr) {
        Put32(block, header);
        Put32(block + 4, bitmap->width);
        // A negative height marks the rows as running top to bottom, matching the order they are
        // copied in. A height of 2 is stored as 0xFFFFFFFE.
        Put32(block + 8, uint32_t(-int64_t(bitmap->height)));
        Put16(block + 12, 1);
        Put16(block + 14, 32);
        if (v5) {
            Put32(block + 40, 0x00FF0000);
            Put32(block + 44, 0x0000FF00);
            Put32(block + 48, 0x000000FF);
            Put32(block + 52, 0xFF000000);
            Put32(block + 56, 0x57696E20);
        }
        uint8_t *pixels = block + header;
        for (uint32_t y = 0; y < bitmap->height; y++)
            for (uint32_t x = 0; x < bitmap->width; x++) {
                // Stride counts bytes while data is indexed in 32-bit pixels, hence the division
                // by 4.
                uint32_t pixel = bitmap->data[size_t(y) * (bitmap->stride / 4) + x];
                if (!v5) {
                    // Composited over white; 0x010101 marks transparency.
                    uint32_t alpha = pixel >> 24;
                    if (alpha == 0) {
                        pixel = 0x010101;
                    } else {
                        // Adds 255 - alpha to each channel of a premultiplied pixel in one
                        // subtraction, modulo 2^24. Half-transparent red 0x80800000 has alpha
                        // 0x80, and 0x800000 - 0x808080 - 1 leaves 0xFF7F7F after the mask.
                        pixel = (pixel - alpha * 0x010101 - 1) & 0x00FFFFFF;
                        if (pixel == 0x010101)
                            pixel = 0x020202;
                    }
                }
                Put32(pixels + size_t(y) * bitmap->stride + size_t(x) * 4, pixel);
            }
        // On success the block belongs to the data object; on failure it is still ours and is
        // freed here.
        done = KvDataCreateWithBytesAndRelease(block, uint32_t(header + rows), r_data);
        if (!done)
            std::free(block);
    }
    unlockBitmap(bitmap);
    return done;
}

// True with a null r_shape means the picture is opaque and needs no shape, so callers must look at
// both results. False means the lock or an allocation failed.
bool KvImage::makeWindowShape(const KvPoint &size, KvImageWindowShape *&r_shape) {
    r_shape = nullptr;
    KvImageBitmap *bitmap = nullptr;
    if (!lockBitmap(true, true, &size, bitmap))
        return false;
    // A view over a frame says only that it may hold alpha: look.
    KvImageBitmapCheckTransparency(bitmap);
    bool done = true;
    if (bitmap->has_transparency) {
        KvImageWindowShape *shape = static_cast<KvImageWindowShape *>(std::calloc(1, sizeof(KvImageWindowShape)));
        done = shape != nullptr;
        if (done) {
            shape->width = bitmap->width;
            shape->height = bitmap->height;
            if (bitmap->has_alpha) {
                // Rows of the alpha plane are padded to a multiple of 4 bytes: a width of 5 gives
                // 8, a width of 8 stays 8.
                shape->stride = (bitmap->width + 3) & ~3u;
                // The extra byte keeps the request above zero, since calloc may answer a zero-byte
                // request with null, which would be taken for failure here.
                shape->alpha = static_cast<uint8_t *>(std::calloc(1, size_t(shape->stride) * bitmap->height + 1));
                done = shape->alpha != nullptr;
                if (done)
                    KvImageAlphaPlaneFromPixels(bitmap->data, bitmap->stride, shape->alpha, shape->stride,
                                                bitmap->width, bitmap->height);
            } else {
                // Only full transparency: the display makes a region of it.
                shape->flags = 1;
                if (g_screen != nullptr)
                    shape->handle = g_screen->createWindowRegion(bitmap);
            }
            if (done)
                r_shape = shape;
            else
                KvImageWindowShapeFree(shape);
        }
    }
    unlockBitmap(bitmap);
    return done;
}
