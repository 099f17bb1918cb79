/*
 * Converts text between byte encodings and UTF-16 with ICU converters. Charset numbers go through
 * a script table, while the encoding argument of textConvertToUnicode is split by range. Both lead
 * to an encoding number, then to a converter name and the converter itself. Lengths and capacities
 * are in bytes but ICU counts UTF-16 units, hence the halving and doubling. Converters are cached
 * and shared between calls until the finalize function closes them.
 */
#include "mac_text_convert.h"

#include <unicode/ucnv.h>

#include "mac_system.h"
#include "platform/shared/icu_converters.h"

namespace {

// The engine's charset number 0-17 to its script code; 126 is UTF-16.
const uint8_t kKvMacCharsetToScript[18] = {0, 0, 1, 2, 3, 4, 5, 7, 7, 7, 7, 29, 6, 25, 21, 30, 29, 126};
constexpr uint32_t kUnicodeCharset = 17;

// Text encodings (scripts below 0x100, DOS and Windows sets above) that have
// a converter here; the rest convert nothing.
const char *ConverterName(uint32_t encoding) {
    // A null name makes Converter answer null, and the conversions then write nothing. An encoding
    // added to the code page table below has an effect only if it is named here too.
    switch (encoding) {
    case 0: return "macos-0_2-10.2";
    case 1: return "Shift_JIS";
    case 2: return "Big5";
    case 3: return "EUC-KR";
    case 6: return "macos-6_2-10.4";
    case 7: return "macos-7_3-10.2";
    case 25: return "GB2312";
    case 29: return "macos-29-10.2";
    case 0x400: return "ibm-437";
    case 0x41D: return "windows-874";
    case 0x420: return "windows-932";
    case 0x421: return "windows-936";
    case 0x422: return "windows-949";
    case 0x423: return "windows-950";
    case 0x500: return "windows-1252";
    case 0x501: return "windows-1250";
    case 0x502: return "windows-1251";
    case 0x503: return "windows-1253";
    case 0x504: return "windows-1254";
    case 0x505: return "windows-1255";
    case 0x506: return "windows-1256";
    case 0x507: return "windows-1257";
    case 0x508: return "windows-1258";
    default: return nullptr;
    }
}

// Windows code pages in the encoding argument of textConvertToUnicode.
bool WindowsCodePageEncoding(uint32_t codePage, uint32_t &r_encoding) {
    static const struct {
        uint32_t codePage, encoding;
    } kCodePages[] = {
        {437, 0x400},  {850, 0x400},  {874, 0x41D},  {932, 0x420},  {936, 0x421},  {949, 0x422},
        {950, 0x423},  {1250, 0x501}, {1251, 0x502}, {1252, 0x500}, {1253, 0x503}, {1254, 0x504},
        {1255, 0x505}, {1256, 0x506}, {1257, 0x507}, {1258, 0x508}, {1361, 0x510},
    };
    for (const auto &entry : kCodePages) {
        if (entry.codePage == codePage) {
            r_encoding = entry.encoding;
            return true;
        }
    }
    // Code pages from 10000 up carry the script number directly: 10001 gives script 1 and so
    // Shift_JIS. The table is searched first, but none of its entries reaches this range.
    if (codePage >= 10000) {
        r_encoding = codePage - 10000;
        return true;
    }
    return false;
}

UConverter *Converter(uint32_t encoding) {
    const char *name = ConverterName(encoding);
    return name == nullptr ? nullptr : KvPlatformConverterNamed(name);
}

uint32_t ScriptOfCharset(uint32_t charset) {
    // A charset beyond the table is treated as charset 0, which keeps the index in range.
    return kKvMacCharsetToScript[charset <= 17 ? charset : 0];
}

} // namespace

void KvMacTextConvertFinalize(void) {
    KvPlatformConvertersClose();
}

// Converts only when exactly one side is the Unicode charset; any other pair gives 0. Without an
// output buffer it answers an estimate of the bytes needed and converts nothing.
uint32_t KvMacSystem::textConvert(const void *input, uint32_t length, void *output, uint32_t capacity,
                                  uint32_t fromCharset, uint32_t toCharset) {
    if (fromCharset == kUnicodeCharset && toCharset != kUnicodeCharset) {
        // The estimate allows one byte for each UTF-16 unit for charset 0 and four for the others:
        // 10 bytes of input give 5 or 20.
        if (output == nullptr || capacity == 0)
            return toCharset == 0 ? length / 2 : length * 2;
        UConverter *converter = Converter(ScriptOfCharset(toCharset));
        if (converter == nullptr)
            return 0;
        const UChar *source = static_cast<const UChar *>(input);
        char *target = static_cast<char *>(output);
        UErrorCode status = U_ZERO_ERROR;
        // ICU moves target forward as it writes, and the answer is the distance moved. With too
        // small a buffer that is the part that fitted. The true argument says the input is
        // complete, so nothing is held back for a later call.
        ucnv_fromUnicode(converter, &target, target + capacity, &source, source + length / 2, nullptr, true,
                         &status);
        return static_cast<uint32_t>(target - static_cast<char *>(output));
    }
    if (toCharset == kUnicodeCharset && fromCharset != kUnicodeCharset) {
        // Allows one UTF-16 unit, two bytes, for each input byte.
        if (output == nullptr || capacity == 0)
            return length * 2;
        UConverter *converter = Converter(ScriptOfCharset(fromCharset));
        if (converter == nullptr)
            return 0;
        const char *source = static_cast<const char *>(input);
        UChar *target = static_cast<UChar *>(output);
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, target + capacity / 2, &source, source + length, nullptr, true, &status);
        return static_cast<uint32_t>(reinterpret_cast<char *>(target) - static_cast<char *>(output));
    }
    return 0;
}

// An empty input or an encoding without a converter answers true with nothing written. False means
// that ICU reported a failure. x_capacity is read here but not changed.
bool KvMacSystem::textConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                                       uint32_t &x_capacity, uint32_t &r_written) {
    r_written = 0;
    if (length == 0)
        return true;
    uint32_t textEncoding = 0;
    // Two ranges are understood. From 1024 to 65535 the encoding number is offset by 1024, from
    // 65536 up a Windows code page by 65536. So 2304 and 66788 (code page 1252) both become 0x500,
    // windows-1252.
    if (encoding >= 1024 && encoding < 65536)
        textEncoding = encoding - 1024;
    else if (encoding < 65536 || !WindowsCodePageEncoding(encoding - 65536, textEncoding))
        return true;
    UConverter *converter = Converter(textEncoding);
    if (converter == nullptr)
        return true;
    const char *source = static_cast<const char *>(input);
    UChar *target = static_cast<UChar *>(output);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, target + x_capacity / 2, &source, source + length, nullptr, true, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || U_FAILURE(status)) {
        // On failure r_written is not a count of bytes written but a buffer size to offer: 100
        // bytes of input give 400.
        r_written = length * 4;
        return false;
    }
    r_written = static_cast<uint32_t>(reinterpret_cast<char *>(target) - static_cast<char *>(output));
    return true;
}
