/*
 * Turns a tree of keys into length-prefixed text and back. Parsing walks the bytes with one shared
 * offset, which each small reader moves past what it accepts, and hangs values on the key that the
 * latest K record selected. Serializing goes depth first and writes the full path for each key.
 * Lookups use folded names as map keys, while the spelling first given stays in the key itself and
 * is what gets written.
 */
#include "platform/windows/standin/registry_file.h"

#include <cctype>

namespace {

constexpr char kHeader[] = "halvex-registry 1\n";
constexpr size_t kMaxDepth = 512;

// Reads a decimal count up to a space or line feed; bounded by what remains.
bool ReadNumber(const std::string &bytes, size_t &x_at, char terminator, uint64_t &r_number) {
    size_t start = x_at;
    r_number = 0;
    while (x_at < bytes.size() && isdigit(static_cast<unsigned char>(bytes[x_at]))) {
        // Eighteen digits at most: the largest value, 10^18 - 1, fits in 64 bits, so the
        // multiplication below cannot overflow. A nineteenth digit is refused.
        if (x_at - start >= 18)
            return false;
        r_number = r_number * 10 + uint64_t(bytes[x_at] - '0');
        x_at++;
    }
    if (x_at == start || x_at >= bytes.size() || bytes[x_at] != terminator)
        return false;
    x_at++;
    return true;
}

bool ReadBytes(const std::string &bytes, size_t &x_at, uint64_t count, std::string &r_text) {
    // Comparing with the bytes left, rather than adding count to the offset, keeps a huge count
    // from wrapping around. The offset must not be past the end.
    if (count > bytes.size() - x_at)
        return false;
    r_text = bytes.substr(x_at, size_t(count));
    x_at += size_t(count);
    return true;
}

bool Expect(const std::string &bytes, size_t &x_at, char c) {
    if (x_at >= bytes.size() || bytes[x_at] != c)
        return false;
    x_at++;
    return true;
}

// Empty pieces are kept: "A\" gives "A" and "", and an empty path gives a single "". The parser
// depends on this to refuse such paths.
std::vector<std::string> SplitPath(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

void SerializeKey(const KvRegistryKey &key, const std::string &path, std::string &x_out) {
    x_out += "K " + std::to_string(path.size()) + "\n" + path + "\n";
    // Values must go out before the subkeys: written after a child's K record, they would be read
    // back as the child's.
    for (const auto &entry : key.values) {
        const KvRegistryValue &value = entry.second;
        // Type 1, name "ab" and data "xyz" give "V 1 2 3", then "abxyz". The lengths mark the
        // ends, so names and data may hold spaces or line feeds.
        x_out += "V " + std::to_string(value.type) + " " + std::to_string(value.name.size()) + " " +
                 std::to_string(value.data.size()) + "\n" + value.name + value.data + "\n";
    }
    for (const auto &entry : key.subkeys)
        SerializeKey(*entry.second, path + "\\" + entry.second->name, x_out);
}

} // namespace

std::string KvRegistryFoldName(const std::string &name) {
    std::string folded = name;
    for (char &c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

KvRegistryKey *KvRegistryKey::find(const std::string &child) const {
    auto found = subkeys.find(KvRegistryFoldName(child));
    return found == subkeys.end() ? nullptr : found->second.get();
}

KvRegistryKey *KvRegistryKey::findOrAdd(const std::string &child) {
    std::unique_ptr<KvRegistryKey> &slot = subkeys[KvRegistryFoldName(child)];
    if (slot == nullptr) {
        slot = std::make_unique<KvRegistryKey>();
        slot->name = child;
    }
    return slot.get();
}

bool KvRegistryParse(const std::string &bytes, KvRegistryKey &r_root) {
    r_root.subkeys.clear();
    r_root.values.clear();
    size_t at = 0;
    if (bytes.compare(0, sizeof kHeader - 1, kHeader) != 0)
        return false;
    at = sizeof kHeader - 1;
    KvRegistryKey *current = nullptr;
    while (at < bytes.size()) {
        char kind = bytes[at++];
        bool good = Expect(bytes, at, ' ');
        if (good && kind == 'K') {
            uint64_t length;
            std::string path;
            good = ReadNumber(bytes, at, '\n', length) && ReadBytes(bytes, at, length, path) && Expect(bytes, at, '\n');
            std::vector<std::string> parts = good ? SplitPath(path) : std::vector<std::string>();
            good = good && parts.size() <= kMaxDepth;
            // Each path starts again at the root and adds the parents it lacks. A repeated path
            // selects the key already there, with its first spelling.
            current = &r_root;
            for (size_t index = 0; good && index < parts.size(); index++) {
                good = !parts[index].empty();
                if (good)
                    current = current->findOrAdd(parts[index]);
            }
        } else if (good && kind == 'V' && current != nullptr && current != &r_root) {
            uint64_t type, nameLength, dataLength;
            KvRegistryValue value;
            good = ReadNumber(bytes, at, ' ', type) && type <= 0xFFFFFFFFu && ReadNumber(bytes, at, ' ', nameLength) &&
                   ReadNumber(bytes, at, '\n', dataLength) && ReadBytes(bytes, at, nameLength, value.name) &&
                   ReadBytes(bytes, at, dataLength, value.data) && Expect(bytes, at, '\n');
            value.type = uint32_t(type);
            // A second value whose name folds the same replaces the first.
            if (good)
                current->values[KvRegistryFoldName(value.name)] = value;
        } else {
            good = false;
        }
        if (!good) {
            r_root.subkeys.clear();
            r_root.values.clear();
            return false;
        }
    }
    return true;
}

std::string KvRegistrySerialize(const KvRegistryKey &root) {
    std::string out = kHeader;
    for (const auto &entry : root.subkeys)
        SerializeKey(*entry.second, entry.second->name, out);
    return out;
}
