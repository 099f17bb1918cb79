// Shared body of the picture decoder targets: the loader of one format over
// the bytes reads its header, then every frame, as an image representation
// would; nothing may crash, leak, hang or allocate past the pixel cap.
// Pictures whose frames hold more pixels than the budget below are legal but
// take seconds to compose under the sanitizers, so only their header is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/io_handle.h"
#include "engine/media/image_loader.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

constexpr uint64_t kFuzzComposedPixelBudget = uint64_t(1) << 22;

inline void KvFuzzImageStart() {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
}

// Whether the picture's header says its frames fit the composed-pixel
// budget; a stream that is no picture of a known format fits.
inline bool KvFuzzImageWithinBudget(const uint8_t *bytes, size_t size) {
    KvIoHandle *stream = KvIoHandleCreateForReading(bytes, size);
    if (stream == nullptr)
        abort();
    KvImageLoader *loader = nullptr;
    bool within = true;
    if (KvImageLoaderCreateForStream(stream, loader)) {
        uint32_t width = 0, height = 0;
        if (loader->getGeometry(width, height))
            within = uint64_t(width) * height * std::max<uint32_t>(loader->getFrameCount(), 1) <=
                     kFuzzComposedPixelBudget;
        delete loader;
    }
    KvIoHandleClose(stream);
    return within;
}

inline void KvFuzzImageLoad(const uint8_t *bytes, size_t size, int format) {
    KvIoHandle *stream = KvIoHandleCreateForReading(bytes, size);
    if (stream == nullptr)
        abort();
    KvImageLoader *loader = nullptr;
    bool made = format < 0 ? KvImageLoaderCreateForDib(stream, loader)
                           : KvImageLoaderCreate(stream, KvImageFormat(format), loader);
    if (made) {
        uint32_t width = 0, height = 0;
        int32_t x = 0, y = 0;
        KvStringRef name = nullptr;
        KvImageMetadata metadata;
        if (loader->getGeometry(width, height) && loader->getHotSpot(x, y) && loader->getName(name) &&
            loader->getMetadata(metadata)) {
            KvImageFrame *frames = nullptr;
            uint32_t count = 0;
            uint64_t pixels = uint64_t(width) * height * std::max<uint32_t>(loader->getFrameCount(), 1);
            if (pixels <= kFuzzComposedPixelBudget && loader->takeFrames(frames, count))
                KvImageFramesFree(frames, count);
        }
        if (name != nullptr)
            KvValueRelease(name);
        delete loader;
    }
    KvIoHandleClose(stream);
}
