// Pages as the page program reads them: any bytes are scanned for their
// scripts and frames, and serialised, without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/page-standin/program/page_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvPageDocument document("http://127.0.0.1/", std::string(reinterpret_cast<const char *>(data), size));
    // Half the inputs also build and serialise the tree.
    if (size % 2 == 0)
        document.outerHTML();
    return 0;
}
