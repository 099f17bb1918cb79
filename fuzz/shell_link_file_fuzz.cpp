// Reads arbitrary bytes as the stand-in's shell link file; a link that reads
// must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/windows/standin/shell_link_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvShellLinkFields fields;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (!KvShellLinkParse(bytes, fields))
        return 0;
    if (fields.target.empty() || KvShellLinkSerialize(fields) != bytes)
        abort();
    return 0;
}
