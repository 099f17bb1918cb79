// Feeds arbitrary bytes to the HyperCard stack reader: the three
// containers, the blocks, the bitmap decoder and the resource fork.
#include <cstdlib>

#include "engine/core/hc_import.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/platform_record.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    KvHyperCardReader reader;
    KvHyperCardReadStack(reader, bytes, size);
    for (const KvHyperCardBitmap &bitmap : reader.bitmaps)
        if ((bitmap.hasImage && bitmap.imageBits.size() != size_t(bitmap.imageRect.height) *
                                                               KvHyperCardRowBytes(bitmap.imageRect.width)) ||
            (bitmap.hasMask && bitmap.maskBits.size() != size_t(bitmap.maskRect.height) *
                                                             KvHyperCardRowBytes(bitmap.maskRect.width)))
            abort();
    KvHyperCardResetPatterns();
    return 0;
}
