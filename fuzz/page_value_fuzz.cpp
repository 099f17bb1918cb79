// The values a page program sends with a page call: any bytes are read or
// refused within the caps, never past the frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/page-standin/page_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string body(reinterpret_cast<const char *>(data), size);
    KvScriptHostReader reader(body);
    uint32_t nodes = 0;
    for (int i = 0; i < 8; i++) {
        KvPageValue value;
        if (!KvPageValueRead(reader, value, nodes))
            break;
    }
    return 0;
}
