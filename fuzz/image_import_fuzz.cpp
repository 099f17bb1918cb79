// Imports arbitrary bytes as a picture with a mask stream: the first two
// bytes say where the mask's bytes begin. Pictures above the composed-pixel
// budget are skipped, as in the decoder targets.
#include "engine/media/image_import.h"
#include "fuzz/image_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvFuzzImageStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    if (size < 2)
        return 0;
    size_t split = 2 + ((size_t(bytes[0]) << 8 | bytes[1]) % (size - 1));
    if (!KvFuzzImageWithinBudget(bytes + 2, split - 2))
        return 0;
    KvIoHandle *stream = KvIoHandleCreateForReading(bytes + 2, split - 2);
    KvIoHandle *mask = KvIoHandleCreateForReading(bytes + split, size - split);
    KvPoint hot{0, 0};
    KvStringRef name = nullptr;
    KvImageCompressed *record = nullptr;
    KvImageBitmap *bitmap = nullptr;
    if (KvImageImport(stream, mask, hot, name, record, bitmap)) {
        KvImageCompressedFree(record);
        KvImageBitmapFree(bitmap);
        KvValueRelease(name);
    }
    KvIoHandleClose(stream);
    KvIoHandleClose(mask);
    return 0;
}
