// The classic resource fork: a header, the resources' data, and the map
// (type list, reference lists, name list, attributes). Parsing bounds every
// count and offset by the fork; formatting lays the fork out in one fixed
// way: data from byte 256 in map order, the map after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KvResourceEntry {
    int16_t id = 0;
    bool hasName = false;
    std::string name; // at most 255 bytes, in the file's own characters
    uint8_t attributes = 0;
    std::vector<uint8_t> data;
};

struct KvResourceTypeList {
    uint32_t type = 0;
    std::vector<KvResourceEntry> resources;
};

struct KvResourceMap {
    uint16_t fileAttributes = 0;
    std::vector<KvResourceTypeList> types;
};

// False when the bytes are no resource fork or are damaged.
bool KvResourceMapParse(const uint8_t *bytes, size_t size, KvResourceMap &r_map);
// Types without resources are left out; false when the map is too large
// for the format's offsets.
bool KvResourceMapFormat(const KvResourceMap &map, std::vector<uint8_t> &r_fork);
