// The printer-settings data both players store: the entries in the order
// written, and what each player's reader refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/printing/printer_settings_data.h"
#include "foundation/kv_memory.h"

namespace {

// The encoder allocates the buffer and the caller frees it, so the bytes are copied into a vector
// first. The check is an EXPECT because gtest's ASSERT cannot be used in a function that returns a
// value.
std::vector<uint8_t> Encode(const std::vector<KvPrinterSettingsEntry> &entries) {
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(KvPrinterSettingsEncode(entries, bytes, length));
    std::vector<uint8_t> data(bytes, bytes + length);
    KvMemoryDeallocate(bytes);
    return data;
}

// A DEVMODEW of the sizes given, padded to the length.
std::vector<uint8_t> DevMode(uint16_t size, uint16_t extra, size_t length) {
    // The structure's own size sits at bytes 68 and 69 and the driver's extra bytes at 70 and 71,
    // low byte first: a size of 200 is stored as 200, 0. A length under 72 has no room for both
    // fields and stays all zero.
    std::vector<uint8_t> devmode(length, 0);
    if (length >= 72) {
        devmode[68] = uint8_t(size);
        devmode[69] = uint8_t(size >> 8);
        devmode[70] = uint8_t(extra);
        devmode[71] = uint8_t(extra >> 8);
    }
    return devmode;
}

TEST(PrinterSettingsDataTest, EntriesAreWrittenInTheOrderGiven) {
    std::vector<uint8_t> data = Encode({{kKvPrinterSettingsName, {'P', 0}},
                                        {kKvPrinterSettingsMacSettings, {1, 2, 3}},
                                        {kKvPrinterSettingsMacFormat, {4}}});
    // An ASSERT, because the lines below read up to byte 15. The data opens with "QDCT", and the
    // tag of the first entry stands at bytes 12 to 15, which shows that the name was written
    // first.
    ASSERT_GT(data.size(), 16u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "QDCT");
    EXPECT_EQ(std::string(data.begin() + 12, data.begin() + 16), "NMEA");
    std::string name;
    std::vector<uint8_t> settings, format;
    ASSERT_TRUE(KvPrinterSettingsDecodeMac(data.data(), uint32_t(data.size()), name, settings, format));
    // The name was stored as 'P' and a zero byte; the reader uses the zero as the end and leaves
    // it out of the string.
    EXPECT_EQ(name, "P");
    EXPECT_EQ(settings, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(format, (std::vector<uint8_t>{4}));
}

TEST(PrinterSettingsDataTest, MacDataWithoutAnEntryOrANameEndIsRefused) {
    std::string name;
    std::vector<uint8_t> settings, format;
    // The first set lacks the Mac format entry. The second has all three entries, but its name
    // does not end in a zero byte, which alone is enough for the Mac reader to refuse it.
    for (const auto &entries : std::vector<std::vector<KvPrinterSettingsEntry>>{
             {{kKvPrinterSettingsName, {'P', 0}}, {kKvPrinterSettingsMacSettings, {1}}},
             {{kKvPrinterSettingsName, {'P'}}, {kKvPrinterSettingsMacSettings, {1}}, {kKvPrinterSettingsMacFormat, {2}}},
         }) {
        std::vector<uint8_t> data = Encode(entries);
        EXPECT_FALSE(KvPrinterSettingsDecodeMac(data.data(), uint32_t(data.size()), name, settings, format));
    }
}

TEST(PrinterSettingsDataTest, ADevModeShorterThanItsSizesIsRefused) {
    // The two sizes together must not exceed the length: 200 + 20 = 220 is met by 220 and 240
    // bytes but not by 219. A size of 40 is refused although the bytes are there, because it is
    // less than the 72 byte header.
    struct Case {
        const char *name;
        uint16_t size, extra;
        size_t length;
        bool read;
    } cases[] = {
        {"whole", 200, 20, 220, true},
        {"longer than its sizes (kept to them)", 200, 20, 240, true},
        {"missing its driver part", 200, 20, 219, false},
        {"missing part of itself", 200, 0, 150, false},
        {"a size below the header", 40, 0, 72, false},
        {"shorter than the header", 0, 0, 60, false},
    };
    for (const Case &c : cases) {
        // The name has no zero byte at its end here and still reads as "Pr", unlike in the Mac
        // reader.
        std::vector<uint8_t> data =
            Encode({{kKvPrinterSettingsName, {'P', 'r'}}, {kKvPrinterSettingsDevMode, DevMode(c.size, c.extra, c.length)}});
        std::string name;
        std::vector<uint8_t> devmode;
        EXPECT_EQ(KvPrinterSettingsDecodeWindows(data.data(), uint32_t(data.size()), name, devmode), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(name, "Pr");
            // The 240 byte case comes back as 220 bytes: what lies past the two sizes is cut off.
            EXPECT_EQ(devmode.size(), size_t(c.size) + c.extra) << c.name;
        }
    }
}

} // namespace
