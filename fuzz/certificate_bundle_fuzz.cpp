// Reads arbitrary bytes as the stand-in's PEM certificate bundle: every
// entry it keeps holds DER bytes and a validity period in order of reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/windows/standin/certificate_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    for (const KvStandinBundleEntry &entry : KvStandinReadCertificateBundle(text))
        if (entry.encoded.empty() || entry.encoded.size() > size)
            abort();
    return 0;
}
