// A PEM certificate bundle read into its certificates' DER bytes and their
// validity periods (100-nanosecond units since 1601). Blocks that do not
// decode are left out; the reader is bounded by its input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KvStandinBundleEntry {
    std::vector<uint8_t> encoded;
    uint64_t notBefore;
    uint64_t notAfter;
};

std::vector<KvStandinBundleEntry> KvStandinReadCertificateBundle(const std::string &text);
