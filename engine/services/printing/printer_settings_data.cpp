/*
 * Turns tagged byte strings into one serialised chunk list and back. Encoding fills a temporary
 * list and serialises it; decoding parses the block, looks up each wanted tag and copies its bytes
 * out. The two platform decoders ask for their own tags through the general one and then check the
 * contents. The decoders write their results after the last check has passed, so a failed decode
 * leaves the caller's values as they were.
 */
#include "engine/services/printing/printer_settings_data.h"

#include <cstring>

#include "engine/core/engine_lists.h"

namespace {

// A DEVMODEW: 32 wide characters of device name, two version words, then
// dmSize and dmDriverExtra (little endian).
constexpr uint32_t kDevModeSizeOffset = 68;
// The name takes 32 * 2 = 64 bytes and the version words 4, which puts dmSize at 68 and
// dmDriverExtra at 70; both have been read once 72 bytes are present.
constexpr uint32_t kDevModeHeader = 72;

// Deletes the list on every way out, including the early failures part-way through building or
// reading it.
struct ChunkListHolder {
    KvChunkList *list = nullptr;
    ~ChunkListHolder() { KvChunkListDelete(list); }
};

} // namespace

// Entries A, B, C are set as C, B, A, which leaves A at the head and so first in the serialised
// block.
bool KvPrinterSettingsEncode(const std::vector<KvPrinterSettingsEntry> &entries, uint8_t *&r_bytes,
                             uint32_t &r_length) {
    ChunkListHolder holder;
    // The list keeps its newest chunk first.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (!KvChunkListSet(holder.list, entry->tag, entry->bytes.data(), uint32_t(entry->bytes.size())))
            return false;
    return KvChunkListSerialize(holder.list, r_bytes, r_length);
}

bool KvPrinterSettingsDecode(const uint8_t *bytes, uint32_t length, const std::vector<uint32_t> &tags,
                             std::vector<std::vector<uint8_t>> &r_values) {
    ChunkListHolder holder;
    if (bytes == nullptr || !KvChunkListParse(holder.list, bytes, length))
        return false;
    // Collected apart from r_values, so a missing tag half-way does not leave the caller with some
    // of the values.
    std::vector<std::vector<uint8_t>> values;
    for (uint32_t tag : tags) {
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        if (!KvChunkListGet(holder.list, tag, data, size))
            return false;
        // Copied, because the list is deleted when this call returns.
        values.emplace_back(data, data + size);
    }
    r_values = std::move(values);
    return true;
}

bool KvPrinterSettingsDecodeMac(const uint8_t *bytes, uint32_t length, std::string &r_name,
                                std::vector<uint8_t> &r_settings, std::vector<uint8_t> &r_format) {
    std::vector<std::vector<uint8_t>> values;
    if (!KvPrinterSettingsDecode(bytes, length,
                                 {kKvPrinterSettingsName, kKvPrinterSettingsMacSettings, kKvPrinterSettingsMacFormat},
                                 values))
        return false;
    // The name ends at its zero byte; a name without one is not ours.
    const std::vector<uint8_t> &name = values[0];
    // The search is bounded by the entry's size, so a name lacking its terminator is rejected and
    // not read past its end.
    const void *end = std::memchr(name.data(), 0, name.size());
    if (end == nullptr)
        return false;
    r_name.assign(reinterpret_cast<const char *>(name.data()), static_cast<const uint8_t *>(end) - name.data());
    r_settings = std::move(values[1]);
    r_format = std::move(values[2]);
    return true;
}

bool KvPrinterSettingsDecodeWindows(const uint8_t *bytes, uint32_t length, std::string &r_name,
                                    std::vector<uint8_t> &r_devmode) {
    std::vector<std::vector<uint8_t>> values;
    if (!KvPrinterSettingsDecode(bytes, length, {kKvPrinterSettingsName, kKvPrinterSettingsDevMode}, values))
        return false;
    const std::vector<uint8_t> &devmode = values[1];
    if (devmode.size() < kDevModeHeader)
        return false;
    // Built byte by byte, so the host's byte order does not matter: bytes DC 00 give 220.
    uint32_t size = devmode[kDevModeSizeOffset] | uint32_t(devmode[kDevModeSizeOffset + 1]) << 8;
    uint32_t extra = devmode[kDevModeSizeOffset + 2] | uint32_t(devmode[kDevModeSizeOffset + 3]) << 8;
    // Readers of the structure trust both sizes.
    if (size < kDevModeHeader || devmode.size() < size + extra)
        return false;
    r_name.assign(values[0].begin(), values[0].end());
    // Bytes past the two sizes are dropped: with size 220 and extra 16, an entry of 240 bytes
    // yields 236.
    r_devmode.assign(devmode.begin(), devmode.begin() + size + extra);
    return true;
}
