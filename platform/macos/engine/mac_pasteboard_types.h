// The engine's raw type strings as pasteboard types: a "tag class:tag"
// string names the type of that tag, and a dynamic type reads back as the
// first of its tags; file URLs read as the paths they name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The type itself without a colon; empty when the tag has no type.
std::string KvMacPasteboardTypeFromString(const std::string &type);
// A dynamic type ("dyn.") as "tag class:tag" of its first tag (MIME type,
// pasteboard type, OSType, file name extension); any other type as it is.
std::string KvMacPasteboardStringFromType(const std::string &type);
// The UTF-8 path of a URL's bytes; false when they are no valid URL.
bool KvMacPathOfUrl(const std::vector<uint8_t> &url, std::vector<uint8_t> &r_path);
