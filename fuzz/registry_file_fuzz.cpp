// Reads arbitrary bytes as the stand-in registry's file; a tree that reads
// must write back to bytes that read to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/windows/standin/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvRegistryKey root;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!KvRegistryParse(bytes, root))
        return 0;
    std::string written = KvRegistrySerialize(root);
    KvRegistryKey again;
    if (!KvRegistryParse(written, again) || KvRegistrySerialize(again) != written)
        abort();
    return 0;
}
