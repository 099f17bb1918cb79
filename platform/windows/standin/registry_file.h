// The per-user registry's file: every root's keys and values, read by a
// bounded reader and written whole.
//
// Form: the line "halvex-registry 1", then one record a line:
//   K <n>\n<n bytes: key path, roots first, "\"-separated, UTF-8>\n
//   V <type> <n> <m>\n<n bytes: value name><m bytes: data>\n
// A V record belongs to the K record before it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct KvRegistryValue {
    std::string name; // as given (UTF-8)
    uint32_t type = 0;
    std::string data; // the bytes as RegSetValueExW took them
};

// Names compare without regard to case (ASCII and Latin letters folded).
std::string KvRegistryFoldName(const std::string &name);

struct KvRegistryKey {
    std::string name;
    std::map<std::string, std::unique_ptr<KvRegistryKey>> subkeys; // by folded name
    std::map<std::string, KvRegistryValue> values;                  // by folded name

    KvRegistryKey *find(const std::string &name) const;
    KvRegistryKey *findOrAdd(const std::string &name);
};

// Parses the file's bytes into the tree (its root holds the root keys);
// false for anything malformed, with the tree left empty.
bool KvRegistryParse(const std::string &bytes, KvRegistryKey &r_root);
std::string KvRegistrySerialize(const KvRegistryKey &root);
