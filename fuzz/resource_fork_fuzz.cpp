// Reads arbitrary bytes as an AppleDouble sidecar and as a resource fork (the
// sidecar's, else the bytes themselves); a map that reads must write back to
// bytes that read to the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/macos/standin/rm_apple_double.h"
#include "platform/macos/standin/rm_resource_map.h"

namespace {

bool SameMaps(const KvResourceMap &left, const KvResourceMap &right) {
    if (left.fileAttributes != right.fileAttributes || left.types.size() != right.types.size())
        return false;
    for (size_t type = 0; type < left.types.size(); type++) {
        const auto &a = left.types[type].resources, &b = right.types[type].resources;
        if (left.types[type].type != right.types[type].type || a.size() != b.size())
            return false;
        for (size_t index = 0; index < a.size(); index++)
            if (a[index].id != b[index].id || a[index].hasName != b[index].hasName || a[index].name != b[index].name ||
                a[index].attributes != b[index].attributes || a[index].data != b[index].data)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvAppleDouble sidecar;
    const uint8_t *fork = data;
    size_t forkSize = size;
    if (KvAppleDoubleParse(data, size, sidecar) == KvAppleDoubleState::kRead) {
        KvAppleDouble again;
        std::vector<uint8_t> written = KvAppleDoubleFormat(sidecar);
        if (KvAppleDoubleParse(written.data(), written.size(), again) != KvAppleDoubleState::kRead ||
            again.resourceFork != sidecar.resourceFork)
            abort();
        fork = sidecar.resourceFork.data();
        forkSize = sidecar.resourceFork.size();
    }
    KvResourceMap map;
    if (!KvResourceMapParse(fork, forkSize, map))
        return 0;
    // Empty types are dropped as the map is written.
    std::erase_if(map.types, [](const KvResourceTypeList &type) { return type.resources.empty(); });
    std::vector<uint8_t> written;
    KvResourceMap again;
    if (KvResourceMapFormat(map, written) &&
        (!KvResourceMapParse(written.data(), written.size(), again) || !SameMaps(map, again)))
        abort();
    return 0;
}
