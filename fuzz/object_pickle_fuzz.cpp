// Feeds arbitrary bytes to the object pickle reader: block headers, lengths,
// the sections of multi-version blocks and their font tables, over objects
// whose record is a typed value.
#include <cstddef>
#include <cstdint>

#include "foundation/kv_error.h"
#include "fuzz/fuzz_pickle_objects.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzPickleInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvObject *objects = nullptr;
    if (KvObjectPickleReadBytes(data, uint32_t(size), nullptr, objects))
        FuzzPickleDestroy(objects);
    KvErrorRef pending = nullptr;
    if (KvErrorCatch(pending))
        KvValueRelease(pending);
    return 0;
}
