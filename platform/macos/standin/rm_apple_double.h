// AppleDouble sidecars: the resource fork and Finder information of
// "dir/name" live in "dir/._name", as macOS writes them to volumes without
// forks. Versions 1 and 2 are read with entries in any order; version 2 is
// written, with the Finder information (entry 9) and the fork (entry 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KvAppleDouble {
    // Entry 9 as read (type, creator, flags ... first); empty when absent.
    std::vector<uint8_t> finderInfo;
    bool hasResourceFork = false;
    std::vector<uint8_t> resourceFork;
};

enum class KvAppleDoubleState { kAbsent, kRead, kDamaged };

// "dir/._name" for "dir/name".
std::string KvAppleDoublePathFor(const std::string &path);

// kDamaged when the bytes are no sidecar or an entry runs past them.
KvAppleDoubleState KvAppleDoubleParse(const uint8_t *bytes, size_t size, KvAppleDouble &r_sidecar);
std::vector<uint8_t> KvAppleDoubleFormat(const KvAppleDouble &sidecar);

// The sidecar of the file at the path; kAbsent when there is none.
KvAppleDoubleState KvAppleDoubleLoad(const std::string &path, KvAppleDouble &r_sidecar);
// Writes the sidecar of the file at the path through a temporary file in
// the same folder, so that an interrupted write leaves the old one whole.
bool KvAppleDoubleStore(const std::string &path, const KvAppleDouble &sidecar);
