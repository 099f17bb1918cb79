// The three containers a HyperCard stack comes in: a bare data fork,
// MacBinary and BinHex 4.0. Each gives the data fork, the resource fork and
// the file's own name.
#include <cstring>

#include "engine/core/hc_import.h"

namespace {

// Files shorter than this are refused, which is what lets the container tests probe fixed offsets
// without a bounds check of their own. The BinHex marker is also looked for only within this many
// bytes.
constexpr size_t kFirstRead = 2048;
constexpr size_t kMacBinaryHeader = 128;

// Compares without a length, so the caller must know that four bytes are there.
bool IsStak(const uint8_t *bytes) {
    return memcmp(bytes, "STAK", 4) == 0;
}

// Reads the data fork's blocks, then the resource fork when there is one.
bool ReadForks(KvHyperCardReader &reader, KvHyperCardBytes data, KvHyperCardBytes resources, bool fromFile) {
    bool sawTail = false;
    if (!KvHyperCardReadBlocks(reader, data, fromFile, sawTail) || !sawTail)
        return false;
    reader.hadResourceFork = resources.size != 0;
    if (resources.size != 0) {
        // The Add functions move these sheet positions on with each icon and cursor, so they must
        // start at the top left before the resources are read.
        reader.iconX = reader.iconY = 0;
        reader.cursorX = reader.cursorY = 0;
        if (!KvHyperCardReadResources(reader, resources))
            return false;
    }
    return KvHyperCardReadPages(reader);
}

bool ReadMacBinary(KvHyperCardReader &reader, KvHyperCardBytes file) {
    // In the 128-byte MacBinary header the file type stands at byte 65.
    if (!IsStak(file.data + 65))
        return false;
    // The name field runs from byte 2 to byte 64, so a larger length byte is cut to 63 to keep the
    // type out of the name.
    uint8_t nameLength = file.data[1];
    reader.fileName = KvHyperCardConvertText(file.sub(2, nameLength < 63 ? nameLength : 63).cString(0));
    uint32_t dataLength, resourceLength;
    // The results go untested because KvHyperCardReadStack has already refused anything shorter
    // than kFirstRead.
    file.u32(83, dataLength);
    file.u32(87, resourceLength);
    if (!file.has(kMacBinaryHeader, dataLength))
        return false;
    // The data fork is padded to a multiple of 128: 300 bytes take up 384, so the resource fork
    // starts at 512. The sum is done in 64 bits because rounding up a length near 4 GiB would wrap
    // in 32.
    uint64_t resourceStart = kMacBinaryHeader + ((uint64_t(dataLength) + 127) & ~uint64_t(127));
    KvHyperCardBytes resources;
    if (resourceLength != 0) {
        if (resourceStart > file.size || !file.has(size_t(resourceStart), resourceLength))
            return false;
        resources = file.sub(size_t(resourceStart), resourceLength);
    }
    return ReadForks(reader, file.sub(kMacBinaryHeader, dataLength), resources, true);
}

bool ReadBinHex(KvHyperCardReader &reader, KvHyperCardBytes file) {
    std::vector<uint8_t> decoded;
    if (!KvHyperCardDecodeBinHex(file.data, file.size, decoded))
        return false;
    // Borrows the storage of decoded, which must stay unchanged until ReadForks returns.
    KvHyperCardBytes all = {decoded.data(), decoded.size()};
    uint8_t nameLength;
    uint32_t dataLength, resourceLength;
    // After the name come a version byte, type, creator, flags and the two lengths. With a 5-byte
    // name the type is at 7, the lengths at 17 and 21, and the data fork at 27, past a 2-byte CRC.
    // The has call for the type must precede IsStak, which reads unbounded.
    if (!all.u8(0, nameLength) || !all.has(1, nameLength) || !all.has(size_t(nameLength) + 2, 4) ||
        !IsStak(decoded.data() + nameLength + 2) || !all.u32(size_t(nameLength) + 12, dataLength) ||
        !all.u32(size_t(nameLength) + 16, resourceLength))
        return false;
    reader.fileName = KvHyperCardConvertText(all.sub(1, nameLength).cString(0));
    size_t dataStart = size_t(nameLength) + 22;
    if (!all.has(dataStart, dataLength))
        return false;
    KvHyperCardBytes resources;
    if (resourceLength != 0) {
        // The data fork's CRC stands between the forks.
        size_t resourceStart = dataStart + dataLength + 2;
        if (!all.has(resourceStart, resourceLength))
            return false;
        resources = all.sub(resourceStart, resourceLength);
    }
    return ReadForks(reader, all.sub(dataStart, dataLength), resources, false);
}

}  // namespace

bool KvHyperCardReadStack(KvHyperCardReader &reader, const uint8_t *bytes, size_t size) {
    if (size < kFirstRead)
        return false;
    KvHyperCardBytes file = {bytes, size};
    // Tested first because a bare stack can also begin with a zero byte, as a MacBinary header
    // does.
    if (IsStak(bytes + 4))
        return ReadForks(reader, file, KvHyperCardBytes(), true);
    // Once these zero bytes match, the file is read as MacBinary or refused; BinHex is not tried
    // after it.
    if (bytes[0] == 0 && bytes[74] == 0 && bytes[82] == 0)
        return ReadMacBinary(reader, file);
    if (memmem(bytes, kFirstRead, "BinHex", 6) == nullptr)
        return false;
    return ReadBinHex(reader, file);
}

bool KvHyperCardDecodeBinHex(const uint8_t *bytes, size_t size, std::vector<uint8_t> &r_out) {
    static const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    const uint8_t *mark = static_cast<const uint8_t *>(memmem(bytes, size, "BinHex", 6));
    if (mark == nullptr)
        return false;
    const uint8_t *end = bytes + size;
    // The encoded text lies between the first colon after the marker and the next one.
    const uint8_t *start = static_cast<const uint8_t *>(memchr(mark, ':', size_t(end - mark)));
    if (start == nullptr)
        return false;
    // Six-bit text to bytes.
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    int count = 0;
    const uint8_t *at = start + 1;
    for (; at < end && *at != ':'; at++) {
        if (*at == '\n' || *at == '\r')
            continue;
        // strchr would match a zero byte with the string's terminator and give the value 64, so
        // zero is ruled out first.
        const char *found = *at != 0 ? strchr(kAlphabet, *at) : nullptr;
        if (found == nullptr)
            return false;
        bits = bits << 6 | uint32_t(found - kAlphabet);
        count += 6;
        // Only the low count bits are still waiting. Four characters give three bytes, with 0, 4,
        // 2 and 0 bits left over after each.
        if (count >= 8) {
            count -= 8;
            packed.push_back(uint8_t(bits >> count));
        }
    }
    if (at == end)
        return false;
    // Runs: a byte, 0x90 and a count stand for that many of the byte; 0x90
    // and 0 is one literal 0x90.
    r_out.clear();
    r_out.reserve(packed.size());
    for (size_t i = 0; i < packed.size(); i++) {
        uint8_t byte = packed[i];
        if (byte != 0x90) {
            if (r_out.size() >= kKvHyperCardMaxBinHexBytes)
                return false;
            r_out.push_back(byte);
            continue;
        }
        if (i + 1 >= packed.size())
            return false;
        // The count includes the byte already written, so only run - 1 more are added: 41 90 03
        // gives 41 41 41, and 41 90 00 gives 41 90. After a literal 0x90, a run repeats that 0x90.
        uint8_t run = packed[++i];
        if (run == 0) {
            r_out.push_back(0x90);
            continue;
        }
        if (r_out.empty() || r_out.size() + run > kKvHyperCardMaxBinHexBytes)
            return false;
        r_out.insert(r_out.end(), size_t(run - 1), r_out.back());
    }
    return true;
}
