/*
 * Converts between the bytes of a resource fork and a list of types, each with its resources.
 * Parsing finds the data area and the map from the header, then walks from the type list to each
 * type's references and on to their names and data. Formatting builds the data, names, type list
 * and references in separate buffers side by side, since each holds offsets into another, and
 * joins them once their sizes are known. All numbers are big-endian, and offsets in the map count
 * from different starting points.
 */
#include "platform/macos/standin/rm_resource_map.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kDataStart = 256;
constexpr size_t kMapHeaderSize = 28;
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kReferenceSize = 12;
// Stands in a reference's name offset for a resource without a name. A real name never gets this
// offset when formatting: its length byte would bring the names to 0x10000 bytes, which is
// refused.
constexpr uint16_t kNoName = 0xFFFF;

// A bounded view of the fork or of its map. The number readers don't check the range, so has()
// must have covered the bytes first.
struct Reader {
    const uint8_t *bytes;
    size_t size;

    // The first test keeps the subtraction from wrapping: with a size of 30, two bytes at 28 fit
    // and three don't.
    bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
    uint16_t u16(size_t at) const { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }
    uint32_t u24(size_t at) const { return uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2]; }
    uint32_t u32(size_t at) const { return uint32_t(bytes[at]) << 24 | u24(at + 1); }
};

void PutU16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
    PutU16(out, uint16_t(value >> 16));
    PutU16(out, uint16_t(value));
}

void SetU16(std::vector<uint8_t> &out, size_t at, uint16_t value) {
    out[at] = uint8_t(value >> 8);
    out[at + 1] = uint8_t(value);
}

void SetU32(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    SetU16(out, at, uint16_t(value >> 16));
    SetU16(out, at + 2, uint16_t(value));
}

// Expects the caller to have checked the reference's 12 bytes. The name is looked up in the map,
// while the data location counts from the start of the fork's data area.
bool ParseReference(const Reader &fork, size_t dataOffset, size_t dataLength, const Reader &map, size_t nameList,
                    size_t at, KvResourceEntry &r_entry) {
    r_entry.id = int16_t(map.u16(at));
    uint16_t nameOffset = map.u16(at + 2);
    r_entry.attributes = map.bytes[at + 4];
    size_t location = map.u24(at + 5);
    if (nameOffset != kNoName) {
        size_t name = nameList + nameOffset;
        // A name is a length byte followed by that many bytes, so the length byte is checked
        // before it is read to check the rest.
        if (!map.has(name, 1) || !map.has(name + 1, map.bytes[name]))
            return false;
        r_entry.hasName = true;
        r_entry.name.assign(reinterpret_cast<const char *>(map.bytes + name + 1), map.bytes[name]);
    }
    // The data starts with its own four-byte length. With a data area of 10 bytes and a location
    // of 2, that leaves at most 10 - 2 - 4 = 4 bytes of contents.
    if (location > dataLength || dataLength - location < 4)
        return false;
    size_t length = fork.u32(dataOffset + location);
    if (length > dataLength - location - 4)
        return false;
    const uint8_t *start = fork.bytes + dataOffset + location + 4;
    r_entry.data.assign(start, start + length);
    return true;
}

} // namespace

// On failure the result may hold the types read so far, so it is of use only when this returns
// true.
bool KvResourceMapParse(const uint8_t *bytes, size_t size, KvResourceMap &r_map) {
    r_map = KvResourceMap();
    Reader fork{bytes, size};
    if (!fork.has(0, kHeaderSize))
        return false;
    size_t dataOffset = fork.u32(0), mapOffset = fork.u32(4), dataLength = fork.u32(8), mapLength = fork.u32(12);
    // The least map length covers the fixed 28 bytes, read just below without further checks, and
    // a type count.
    if (!fork.has(dataOffset, dataLength) || !fork.has(mapOffset, mapLength) || mapLength < kMapHeaderSize + 2)
        return false;
    Reader map{bytes + mapOffset, mapLength};
    r_map.fileAttributes = map.u16(22);
    size_t typeList = map.u16(24), nameList = map.u16(26);
    if (!map.has(typeList, 2) || nameList > mapLength)
        return false;
    // The count is stored less one; 0xFFFF is an empty list.
    size_t typeCount = uint16_t(map.u16(typeList) + 1);
    if (!map.has(typeList + 2, typeCount * kTypeEntrySize))
        return false;
    // Counted over the types together, because several types may point at the same references and
    // each would pass the range check by itself.
    size_t entryCount = 0;
    for (size_t index = 0; index < typeCount; index++) {
        size_t entry = typeList + 2 + index * kTypeEntrySize;
        KvResourceTypeList type;
        type.type = map.u32(entry);
        size_t count = size_t(map.u16(entry + 4)) + 1;
        // Counts from the start of the type list, not of the map.
        size_t references = typeList + map.u16(entry + 6);
        // Every reference takes 12 bytes of the map, so this bounds the walk.
        entryCount += count;
        if (entryCount > mapLength / kReferenceSize || !map.has(references, count * kReferenceSize))
            return false;
        for (size_t reference = 0; reference < count; reference++) {
            KvResourceEntry resource;
            if (!ParseReference(fork, dataOffset, dataLength, map, nameList, references + reference * kReferenceSize,
                                resource))
                return false;
            type.resources.push_back(std::move(resource));
        }
        r_map.types.push_back(std::move(type));
    }
    return true;
}

bool KvResourceMapFormat(const KvResourceMap &map, std::vector<uint8_t> &r_fork) {
    // Types without resources are left out, since a count stored less one can't express zero.
    std::vector<const KvResourceTypeList *> types;
    for (const KvResourceTypeList &type : map.types)
        if (!type.resources.empty())
            types.push_back(&type);

    std::vector<uint8_t> data, names, typeList, references;
    // With two types the references start at 2 + 2 * 8 = 18 from the type list. If the first type
    // has three, the second type's start at 18 + 36 = 54.
    size_t referenceStart = 2 + types.size() * kTypeEntrySize;
    // With no types this wraps to 0xFFFF, which the parser reads as an empty list.
    PutU16(typeList, uint16_t(types.size() - 1));
    for (const KvResourceTypeList *type : types) {
        PutU32(typeList, type->type);
        PutU16(typeList, uint16_t(type->resources.size() - 1));
        PutU16(typeList, uint16_t(referenceStart + references.size()));
        for (const KvResourceEntry &resource : type->resources) {
            PutU16(references, uint16_t(resource.id));
            if (resource.hasName) {
                PutU16(references, uint16_t(names.size()));
                // The length has a single byte, so a longer name is cut to its first 255 bytes.
                size_t length = resource.name.size() < 255 ? resource.name.size() : 255;
                names.push_back(uint8_t(length));
                names.insert(names.end(), resource.name.begin(), resource.name.begin() + length);
            } else {
                PutU16(references, kNoName);
            }
            references.push_back(resource.attributes);
            uint32_t location = uint32_t(data.size());
            references.push_back(uint8_t(location >> 16));
            PutU16(references, uint16_t(location));
            // Fills the last four bytes of the 12-byte reference, which the parser doesn't read.
            PutU32(references, 0);
            PutU32(data, uint32_t(resource.data.size()));
            data.insert(data.end(), resource.data.begin(), resource.data.end());
        }
    }

    size_t mapOffset = kDataStart + data.size();
    // Counts from the start of the map: one type with one resource gives 28 + 10 + 12 = 50. The
    // references lie before this point, so its limit below also covers their offsets, narrowed to
    // 16 bits above.
    size_t nameList = kMapHeaderSize + typeList.size() + references.size();
    size_t mapLength = nameList + names.size();
    // Map offsets are 16 bits, data locations 24.
    if (nameList > 0xFFFF || names.size() > 0xFFFF || data.size() > 0xFFFFFF || types.size() > 0x10000)
        return false;
    std::vector<uint8_t> out(kDataStart, 0);
    SetU32(out, 0, uint32_t(kDataStart));
    SetU32(out, 4, uint32_t(mapOffset));
    SetU32(out, 8, uint32_t(data.size()));
    SetU32(out, 12, uint32_t(mapLength));
    out.insert(out.end(), data.begin(), data.end());
    // The map opens with a copy of the fork's header. It goes through a separate vector because
    // inserting a vector's own elements into itself isn't allowed.
    std::vector<uint8_t> header(out.begin(), out.begin() + kHeaderSize);
    out.insert(out.end(), header.begin(), header.end());
    out.resize(out.size() + 6, 0); // next map handle, file reference
    PutU16(out, map.fileAttributes);
    PutU16(out, uint16_t(kMapHeaderSize));
    PutU16(out, uint16_t(nameList));
    out.insert(out.end(), typeList.begin(), typeList.end());
    out.insert(out.end(), references.begin(), references.end());
    out.insert(out.end(), names.begin(), names.end());
    // Assigned only here, so a map too large to express leaves the caller's bytes as they were.
    r_fork = std::move(out);
    return true;
}
