// Feeds arbitrary bytes to the BMP loader, as a file and as a bare DIB.
#include "fuzz/image_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvFuzzImageStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    KvFuzzImageLoad(bytes, size, int(kKvImageFormatBmpFile));
    KvFuzzImageLoad(bytes, size, -1);
    return 0;
}
