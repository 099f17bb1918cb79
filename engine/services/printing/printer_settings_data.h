// The printer-settings data both players store: a tagged dictionary
// ("QDCT") holding the printer's name and its platform's own records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of the data, by its four-character tag.
struct KvPrinterSettingsEntry {
    uint32_t tag;
    std::vector<uint8_t> bytes;
};

enum : uint32_t {
    kKvPrinterSettingsName = 0x4E4D4541,        // 'NMEA'
    kKvPrinterSettingsMacSettings = 0x4F535853, // 'OSXS'
    kKvPrinterSettingsMacFormat = 0x4F535850,   // 'OSXP'
    kKvPrinterSettingsDevMode = 0x57333241,     // 'W32A'
};

// The entries serialised in the order given; a new block freed with
// KvMemoryDeallocate.
bool KvPrinterSettingsEncode(const std::vector<KvPrinterSettingsEntry> &entries, uint8_t *&r_bytes,
                             uint32_t &r_length);
// The bytes of each tag asked for; false when the data is not a valid
// dictionary or lacks one of them.
bool KvPrinterSettingsDecode(const uint8_t *bytes, uint32_t length, const std::vector<uint32_t> &tags,
                             std::vector<std::vector<uint8_t>> &r_values);

// halvex-mac's data: the name ('NMEA', its terminating zero byte
// included), the print settings and the page format.
bool KvPrinterSettingsDecodeMac(const uint8_t *bytes, uint32_t length, std::string &r_name,
                                std::vector<uint8_t> &r_settings, std::vector<uint8_t> &r_format);
// halvex-win's data: the name (native characters, no terminating zero) and
// the DEVMODEW, which must hold at least its dmSize + dmDriverExtra bytes.
bool KvPrinterSettingsDecodeWindows(const uint8_t *bytes, uint32_t length, std::string &r_name,
                                    std::vector<uint8_t> &r_devmode);
