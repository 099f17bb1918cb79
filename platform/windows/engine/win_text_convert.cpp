// halvex-win's text conversions: the engine's language codes through their
// languages' ANSI code pages, and text of a Windows code page.
#include <cstdlib>

#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_code_pages.h"

namespace {

// As the source charset, this value makes textConvert read UTF-16 and write bytes; with any other
// source it reads bytes and writes UTF-16.
constexpr uint32_t kUnicodeCharset = 17;

// The language of each engine code, searched in this order.
const struct {
    // Compared with the caller's charset. Two codes may share one language, as 0 and 1 do.
    uint32_t code;
    LCID language;
} kLanguages[] = {{0, 1033},  {1, 1033},  {2, 1041},  {3, 1028},  {5, 1025},  {7, 1049},  {8, 1055},  {9, 1026},
                  {11, 1045}, {10, 1058}, {6, 1037},  {12, 1032}, {4, 1042},  {14, 1054}, {13, 2052}, {17, 1024}};

// The system gives the code page as decimal digits, so "1252" is parsed to 1252. If the lookup
// fails the result is 0, which is CP_ACP, and the conversion uses the system's default ANSI code
// page.
DWORD CodePageOfCharset(uint32_t charset) {
    LCID language = 0;
    for (const auto &entry : kLanguages) {
        if (entry.code == charset) {
            language = entry.language;
            break;
        }
    }
    char text[16];
    if (GetLocaleInfoA(language, LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text) == 0)
        return 0;
    return DWORD(strtoul(text, nullptr, 10));
}

} // namespace

// length and capacity are in bytes on both sides, so they are halved wherever UTF-16 units are
// counted, and the result is in bytes too. A capacity of 0 makes the Windows call return the size
// needed instead of writing. A failed conversion gives 0.
uint32_t KvWinSystem::textConvert(const void *input, uint32_t length, void *output, uint32_t capacity,
                                  uint32_t fromCharset, uint32_t toCharset) {
    if (fromCharset == kUnicodeCharset) {
        DWORD codePage = CodePageOfCharset(toCharset);
        int written = WideCharToMultiByte(codePage, 0, static_cast<LPCWSTR>(input), int(length / 2),
                                          static_cast<char *>(output), int(capacity), nullptr, nullptr);
        return uint32_t(written);
    }
    DWORD codePage = CodePageOfCharset(fromCharset);
    int units = MultiByteToWideChar(codePage, 0, static_cast<const char *>(input), int(length),
                                    static_cast<LPWSTR>(output), int(capacity / 2));
    return uint32_t(units) * 2;
}

bool KvWinSystem::textConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                                       uint32_t &x_capacity, uint32_t &r_written) {
    r_written = 0;
    if (length == 0)
        return true;
    DWORD codePage;
    // Values from 1024 to 65535 are shifted by 8976, so 1024 is code page 10000. From 65536 up the
    // code page is added to 65536, so 66788 is 1252. Below 1024 nothing is converted and the call
    // succeeds with r_written at 0.
    if (encoding < 65536) {
        if (encoding < 1024)
            return true;
        codePage = encoding + 8976;
    } else {
        codePage = encoding - 65536;
    }
    // Windows rejects MB_PRECOMPOSED for UTF-8 with an invalid flags error, so that code page gets
    // no flags.
    DWORD flags = codePage == CP_UTF8 ? 0u : DWORD(MB_PRECOMPOSED);
    int needed = MultiByteToWideChar(codePage, flags, static_cast<const char *>(input), int(length), nullptr, 0);
    // The input is not empty here, so 0 means the conversion failed; it is reported as true with
    // nothing written.
    if (needed == 0)
        return true;
    // Compared in 64 bits so that doubling cannot overflow. When the output is too small nothing
    // is written, and r_written tells the caller how many bytes to provide for the next try.
    if (uint64_t(needed) * 2 > x_capacity) {
        r_written = uint32_t(needed) * 2;
        return false;
    }
    int units = MultiByteToWideChar(codePage, flags, static_cast<const char *>(input), int(length),
                                    static_cast<LPWSTR>(output), int(x_capacity / 2));
    r_written = uint32_t(units) * 2;
    return true;
}
