// The stand-in's shell link file: where a link points, read by a bounded
// reader and written whole.
//
// Form: the line "halvex-link 1", then
//   T <n>\n<n bytes: the target, UTF-8>\n
//   F <n>\n<n bytes: the working folder, UTF-8>\n   (only when one is set)
#pragma once

#include <cstddef>
#include <string>

struct KvShellLinkFields {
    std::string target; // UTF-8, never empty in a file
    std::string folder; // UTF-8, empty when none
};

// A link file is never larger than this; a longer one is damaged.
constexpr size_t kKvShellLinkFileLimit = 262144;

// Parses a link file's bytes; false for anything malformed or truncated.
bool KvShellLinkParse(const std::string &bytes, KvShellLinkFields &r_fields);
std::string KvShellLinkSerialize(const KvShellLinkFields &fields);
