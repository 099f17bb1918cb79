// Reads arbitrary bytes as printer-settings data: the first byte picks the
// reader (0 halvex-mac's whole data, 1 its print settings 'OSXS', 2 its page
// format 'OSXP', 3 halvex-win's data with its DEVMODEW 'W32A'). What reads
// must write back to what reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/services/printing/printer_settings_data.h"
#include "platform/macos/standin/pm_standin.h"

namespace {

// Checks that settings which read are stable once written. The comparison is between the first and
// second writing, not with the input, which may encode the same settings differently. Each step in
// the condition feeds the next, so their order matters. Data that doesn't read is simply passed
// over.
void CheckSettings(const uint8_t *data, size_t size) {
    PMPrintSettings settings = nullptr;
    if (PMPrintSettingsCreateWithDataRepresentation(data, size, settings) != noErr)
        return;
    std::vector<uint8_t> written, again;
    PMPrintSettings reread = nullptr;
    if (PMPrintSettingsCreateDataRepresentation(settings, written, kPMDataFormatXMLDefault) != noErr ||
        PMPrintSettingsCreateWithDataRepresentation(written.data(), written.size(), reread) != noErr ||
        PMPrintSettingsCreateDataRepresentation(reread, again, kPMDataFormatXMLDefault) != noErr || again != written)
        abort();
    PMRelease(settings);
    PMRelease(reread);
}

// Makes the same write, read and write check for a page format, and also demands a usable paper
// size.
void CheckFormat(const uint8_t *data, size_t size) {
    PMPageFormat format = nullptr;
    if (PMPageFormatCreateWithDataRepresentation(data, size, format) != noErr)
        return;
    std::vector<uint8_t> written, again;
    PMPageFormat reread = nullptr;
    PMRect rect;
    // The negated test also catches a NaN edge, which a test for zero or less would let through.
    if (PMGetAdjustedPaperRect(format, rect) != noErr || !(rect.right > 0 && rect.bottom > 0) ||
        PMPageFormatCreateDataRepresentation(format, written, kPMDataFormatXMLDefault) != noErr ||
        PMPageFormatCreateWithDataRepresentation(written.data(), written.size(), reread) != noErr ||
        PMPageFormatCreateDataRepresentation(reread, again, kPMDataFormatXMLDefault) != noErr || again != written)
        abort();
    PMRelease(format);
    PMRelease(reread);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The selector byte must exist, and the cap of 1 MiB keeps the length within 32 bits.
    if (size < 1 || size > 0x100000)
        return 0;
    const uint8_t *bytes = data + 1;
    uint32_t length = uint32_t(size - 1);
    std::string name;
    std::vector<uint8_t> first, second;
    // A first byte of 6 gives 2, the page format reader; 7 gives 3, which falls to the default
    // case.
    switch (data[0] % 4) {
    case 0:
        if (KvPrinterSettingsDecodeMac(bytes, length, name, first, second)) {
            // The decoder hands back the print settings first and the page format second, and each
            // part gets its own check.
            CheckSettings(first.data(), first.size());
            CheckFormat(second.data(), second.size());
        }
        break;
    case 1:
        CheckSettings(bytes, length);
        break;
    case 2:
        CheckFormat(bytes, length);
        break;
    default:
        if (KvPrinterSettingsDecodeWindows(bytes, length, name, first)) {
            // In a DEVMODEW the structure's size is at byte 68 and the driver's extra size at byte
            // 70, both little-endian 16-bit. Bytes DC 00 04 01 give 220 and 260, so the block must
            // be exactly 480 bytes. Reading them relies on the decoder returning at least 72
            // bytes.
            uint32_t declared = first[68] | first[69] << 8, extra = first[70] | first[71] << 8;
            if (first.size() != declared + extra)
                abort();
        }
        break;
    }
    return 0;
}
