#include "platform/windows/standin/win_posix.h"

std::string KvStandinUtf8FromWide(const std::u16string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t index = 0; index < text.size(); index++) {
        uint32_t c = text[index];
        if (c >= 0xD800 && c < 0xDC00 && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
            text[index + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[index + 1] - 0xDC00);
            index++;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string KvStandinUtf8FromWide(const WCHAR *text) {
    return KvStandinUtf8FromWide(std::u16string(text != nullptr ? text : u""));
}

std::u16string KvStandinWideFromUtf8(const std::string &text) {
    std::u16string out;
    out.reserve(text.size());
    size_t index = 0;
    while (index < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[index]);
        uint32_t c = 0xFFFD;
        size_t count = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (count == 0 || index + count > text.size()) {
            index++;
        } else {
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
            c = count == 1 ? lead : lead & (0x7F >> count);
            bool valid = true;
            for (size_t k = 1; k < count; k++) {
                unsigned char next = static_cast<unsigned char>(text[index + k]);
                valid = valid && (next & 0xC0) == 0x80;
                c = (c << 6) | (next & 0x3F);
            }
            // The least value each length may encode; this refuses overlong forms such as C0 80
            // for zero.
            static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            if (!valid || c < kLeast[count] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
                c = 0xFFFD;
                // Skips only the lead byte, so the bytes after it are read afresh: E2 41 42 gives
                // U+FFFD, "A", "B".
                index++;
            } else {
                index += count;
            }
        }
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}
