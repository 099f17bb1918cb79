// Image values: their constructors over the image representations, and
// what they tell of their picture.
#include <cmath>
#include <cstdint>

#include "engine/media/image_rep.h"
#include "engine/media/image_sources.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "graphics/kv_image_bitmap.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_image.h"
#include "modules/engine/kv_engine_target.h"

namespace {

// The value takes a reference of its own; the caller's is given back.
void MakeWithRep(KvCachedImageRep *rep, KvCanvasImageRef &r_image) {
    // The result is not tested: the release below has to run either way, or a failed creation
    // would leak the representation.
    KvCanvasImageCreateWithImageRep(rep, r_image);
    KvImageRepRelease(rep);
}

// Gives null both for an object without a stack and for one whose getStack answers something else.
// The type test has to come before the cast, which checks nothing itself.
KvStack *StackOf(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// A side rounded half away from zero, when it is a number of at least 1.
bool FetchSide(KvValueRef element, uint32_t &r_side) {
    double number;
    if (!KvCanvasFetchNumber(element, number))
        return false;
    double rounded = std::round(number);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. 0.5
    // rounds to 1 and passes, 0.4 rounds to 0 and fails, and 2.5 gives 3. The upper bound also
    // keeps the conversion to uint32_t in range.
    if (!(rounded >= 1 && rounded <= double(INT32_MAX)))
        return false;
    r_side = uint32_t(rounded);
    return true;
}

void MakeWithPixels(uint32_t width, uint32_t height, KvDataRef pixels, uint32_t format, KvCanvasImageRef &r_image) {
    KvCachedImageRep *rep = nullptr;
    // On failure r_image is left as it was and the pixels error is raised. On success the new
    // representation goes to MakeWithRep, which gives up this function's reference.
    if (!KvImageRepCreateWithPixels(pixels, width, height, format, false, rep)) {
        KvNamedErrorThrow(kKvCanvasImageRepPixelsErrorTypeInfo);
        return;
    }
    MakeWithRep(rep, r_image);
}

// The shared path of the width and height getters: it fetches both sides at once and raises the
// error itself, so its callers need only skip their assignment on false.
bool GetGeometry(KvCanvasImageRef image, uint32_t &r_width, uint32_t &r_height) {
    if (KvCanvasImageGetImageRep(image)->getGeometry(r_width, r_height))
        return true;
    return KvNamedErrorThrow(kKvCanvasImageRepGetGeometryErrorTypeInfo);
}

// Each word most significant byte first (alpha, red, green, blue), the
// rows without padding.
bool CopyPixels(const KvImageBitmap &bitmap, KvDataRef &r_pixels) {
    // Four bytes for each pixel, without the row padding the bitmap may have: 100 by 50 pixels
    // take 20000 bytes whatever the stride.
    size_t length = size_t(bitmap.width) * bitmap.height * 4;
    if (length > UINT32_MAX)
        return KvErrorThrowOutOfMemory();
    uint8_t *bytes = nullptr;
    if (!KvMemoryAllocate(length, reinterpret_cast<void **>(&bytes)))
        return false;
    uint8_t *out = bytes;
    for (uint32_t y = 0; y < bitmap.height; y++) {
        // The stride is in bytes while data points to 32-bit words, hence the division. With a
        // width of 100 and a stride of 416, each row starts 104 words after the last and the final
        // 4 words are skipped.
        const uint32_t *row = bitmap.data + size_t(y) * (bitmap.stride / 4);
        // Shifting takes the bytes by value, so the output order does not depend on the machine's
        // byte order: the word 0x80FF0010 is written as 80, FF, 00, 10.
        for (uint32_t x = 0; x < bitmap.width; x++)
            for (int shift = 24; shift >= 0; shift -= 8)
                *out++ = uint8_t(row[x] >> shift);
    }
    // On success the data object owns the block. On failure it is still ours and must be freed
    // here.
    if (KvDataCreateWithBytesAndRelease(bytes, uint32_t(length), r_pixels))
        return true;
    KvMemoryDeallocate(bytes);
    return false;
}

} // namespace

KV_API void KvCanvasImageMakeWithPath(KvStringRef path, KvCanvasImageRef &r_image) {
    KvObject *target = nullptr;
    // Without a default target there is no object to take a stack from, so no image is made and
    // r_image is not touched.
    if (!KvEngineGetDefaultTarget(target))
        return;
    KvCachedImageRep *rep = nullptr;
    // The path form answers success without a picture when no file is there.
    if (!KvImageRepCreateWithPath(path, StackOf(target), rep) || rep == nullptr) {
        KvNamedErrorThrow(kKvCanvasImageRepReferencedErrorTypeInfo);
        return;
    }
    MakeWithRep(rep, r_image);
}

KV_API void KvCanvasImageMakeWithResourceFile(KvStringRef path, KvCanvasImageRef &r_image) {
    KvCachedImageRep *rep = nullptr;
    // Success with a null representation counts as failure here too, since MakeWithRep needs a
    // real one to wrap and release.
    if (!KvImageRepCreateWithResourceFile(path, rep) || rep == nullptr) {
        KvNamedErrorThrow(kKvCanvasImageRepReferencedErrorTypeInfo);
        return;
    }
    MakeWithRep(rep, r_image);
}

KV_API void KvCanvasImageMakeWithData(KvDataRef data, KvCanvasImageRef &r_image) {
    KvCachedImageRep *rep = nullptr;
    if (!KvImageRepCreateWithData(KvDataGetBytePtr(data), KvDataGetLength(data), rep)) {
        KvNamedErrorThrow(kKvCanvasImageRepDataErrorTypeInfo);
        return;
    }
    MakeWithRep(rep, r_image);
}

KV_API void KvCanvasImageMakeWithPixels(int32_t width, int32_t height, KvDataRef pixels, KvCanvasImageRef &r_image) {
    // Passes the same fixed format as the size list form, so both read the bytes in the same way.
    KvCanvasImageMakeWithPixelsInFormat(width, height, pixels, 3, r_image);
}

// A negative side would be read as a huge unsigned one.
KV_API void KvCanvasImageMakeWithPixelsInFormat(int32_t width, int32_t height, KvDataRef pixels, uint32_t format,
                                                KvCanvasImageRef &r_image) {
    // Zero passes this test and is left for KvImageRepCreateWithPixels to judge, whereas the size
    // list form refuses it in FetchSide.
    if (width < 0 || height < 0) {
        KvNamedErrorThrow(kKvCanvasImageRepPixelsErrorTypeInfo);
        return;
    }
    MakeWithPixels(uint32_t(width), uint32_t(height), pixels, format, r_image);
}

KV_API void KvCanvasImageMakeWithPixelsWithSizeAsList(KvProperListRef size, KvDataRef pixels,
                                                      KvCanvasImageRef &r_image) {
    uint32_t width, height;
    // The length is tested first, so both indices exist when they are fetched. [10.5, 20] gives 11
    // by 20, while [0, 20], [10] and a list holding a non-number raise the size list error.
    if (KvProperListGetLength(size) != 2 || !FetchSide(KvProperListFetchElementAtIndex(size, 0), width) ||
        !FetchSide(KvProperListFetchElementAtIndex(size, 1), height)) {
        KvNamedErrorThrow(kKvCanvasImageSizeListFormatErrorTypeInfo);
        return;
    }
    MakeWithPixels(width, height, pixels, 3, r_image);
}

KV_API void KvCanvasImageGetWidth(KvCanvasImageRef image, uint32_t &r_width) {
    uint32_t width, height;
    if (GetGeometry(image, width, height))
        r_width = width;
}

KV_API void KvCanvasImageGetHeight(KvCanvasImageRef image, uint32_t &r_height) {
    uint32_t width, height;
    if (GetGeometry(image, width, height))
        r_height = height;
}

KV_API void KvCanvasImageGetMetadata(KvCanvasImageRef image, KvArrayRef &r_metadata) {
    if (!KvImageRepGetMetadataArray(KvCanvasImageGetImageRep(image), r_metadata))
        KvNamedErrorThrow(kKvCanvasImageRepGetMetadataErrorTypeInfo);
}

KV_API void KvCanvasImageGetDensity(KvCanvasImageRef image, double &r_density) {
    r_density = KvImageRepGetDensity(KvCanvasImageGetImageRep(image));
}

KV_API void KvCanvasImageGetPixels(KvCanvasImageRef image, KvDataRef &r_pixels) {
    KvCachedImageRep *rep = KvCanvasImageGetImageRep(image);
    KvImageBitmap *bitmap = nullptr;
    // From here on a successful lock has to be matched by the unlock at the end, with the same
    // frame index and bitmap.
    if (!rep->lockBitmapFrame(0, 1.0f, bitmap)) {
        KvNamedErrorThrow(kKvCanvasImageRepLockErrorTypeInfo);
        return;
    }
    // A failed copy still goes on to the unlock. The bytes go into a block of their own, so
    // r_pixels does not depend on the frame staying locked.
    CopyPixels(*bitmap, r_pixels);
    rep->unlockBitmapFrame(0, bitmap);
}
