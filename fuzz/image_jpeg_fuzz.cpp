// Feeds arbitrary bytes to the JPEG loader: header, then frames.
#include "fuzz/image_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvFuzzImageStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    KvFuzzImageLoad(bytes, size, int(kKvImageFormatSniffJpeg));
    return 0;
}
