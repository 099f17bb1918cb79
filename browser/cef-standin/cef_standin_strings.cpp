// The string entry points: UTF-16 strings that own their text (or borrow
// it), and their UTF-8 forms; invalid input fails.
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/cef-standin/cef_api.h"
#include "browser/cef-standin/cef_standin_export.h"

namespace {

// Converts between UTF-16 and UTF-8 and manages the string structs that carry the results. Text
// that a struct owns comes from malloc and is released through the struct's dtor; a null dtor
// marks borrowed text. The conversions build their whole result before the target is cleared and
// replaced, so a failed call leaves the old string in place. Targets must therefore be zeroed or
// valid on entry.
void FreeUtf16(char16_t *text) {
    std::free(text);
}

void FreeUtf8(char *text) {
    std::free(text);
}

// Appends the code point's UTF-8; false for a lone surrogate.
bool AppendUtf8(std::string &out, char32_t code) {
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        // U+00E9 takes this branch: its top bits give 0xC3 and its low six bits 0xA9.
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
    return true;
}

bool Utf8ToUtf16(const char *text, size_t length, std::u16string &r_out) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length;) {
        unsigned char lead = bytes[i];
        // The lead byte's high bits give the number of bytes that follow; -1 marks a stray
        // continuation byte or an impossible lead.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        // Fails when the sequence would run past the end. A single byte is given one extra place,
        // so it always passes.
        if (extra < 0 || i + size_t(extra) >= length + (extra == 0 ? 1 : 0))
            return false;
        // The mask keeps the lead's payload bits. For E2 82 AC extra is 2 and the mask 0x0F, so
        // code goes from 0x2 to 0x82 to 0x20AC.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; k++) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, which splits into 0xD83D and 0xDE00.
            r_out.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            r_out.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            r_out.push_back(char16_t(code));
        }
        i += size_t(extra) + 1;
    }
    return true;
}

} // namespace

KV_CEF_STANDIN_EXPORT void cef_string_utf16_clear(cef_string_t *string) {
    if (string == nullptr)
        return;
    if (string->dtor != nullptr && string->str != nullptr)
        string->dtor(string->str);
    *string = {};
}

KV_CEF_STANDIN_EXPORT int cef_string_utf16_set(const char16_t *text, size_t length, cef_string_t *r_string, int copy) {
    if (r_string == nullptr)
        return 0;
    cef_string_t made = {};
    // A copy gets its own terminator and dtor. Otherwise the text is borrowed, and the caller must
    // keep it alive as long as the string is used.
    if (copy) {
        made.str = static_cast<char16_t *>(std::malloc((length + 1) * sizeof(char16_t)));
        if (made.str == nullptr)
            return 0;
        if (length > 0)
            std::memcpy(made.str, text, length * sizeof(char16_t));
        made.str[length] = 0;
        made.dtor = FreeUtf16;
    } else {
        made.str = const_cast<char16_t *>(text);
    }
    made.length = length;
    // Cleared only now, so when copying, text may point into the string being replaced.
    cef_string_utf16_clear(r_string);
    *r_string = made;
    return 1;
}

// Null counts as empty. The order is by UTF-16 code unit, and a prefix sorts first: "ab" against
// "abc" gives -1.
KV_CEF_STANDIN_EXPORT int cef_string_utf16_cmp(const cef_string_t *a, const cef_string_t *b) {
    size_t a_length = a != nullptr ? a->length : 0, b_length = b != nullptr ? b->length : 0;
    for (size_t i = 0; i < a_length && i < b_length; i++) {
        if (a->str[i] != b->str[i])
            return a->str[i] < b->str[i] ? -1 : 1;
    }
    return a_length == b_length ? 0 : a_length < b_length ? -1 : 1;
}

KV_CEF_STANDIN_EXPORT int cef_string_utf8_to_utf16(const char *text, size_t length, cef_string_t *r_string) {
    std::u16string wide;
    if (r_string == nullptr || (length > 0 && text == nullptr) || !Utf8ToUtf16(text, length, wide))
        return 0;
    return cef_string_utf16_set(wide.data(), wide.size(), r_string, 1);
}

KV_CEF_STANDIN_EXPORT int cef_string_utf16_to_utf8(const char16_t *text, size_t length, cef_string_utf8_t *r_string) {
    if (r_string == nullptr || (length > 0 && text == nullptr))
        return 0;
    std::string out;
    for (size_t i = 0; i < length; i++) {
        char32_t code = text[i];
        // Joins a high and a low surrogate, so 0xD83D 0xDE00 becomes 0x1F600. An unpaired one is
        // left as it is, and AppendUtf8 then refuses it.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        if (!AppendUtf8(out, code))
            return 0;
    }
    char *bytes = static_cast<char *>(std::malloc(out.size() + 1));
    if (bytes == nullptr)
        return 0;
    std::memcpy(bytes, out.data(), out.size());
    bytes[out.size()] = 0;
    cef_string_utf8_clear(r_string);
    *r_string = {bytes, out.size(), FreeUtf8};
    return 1;
}

KV_CEF_STANDIN_EXPORT void cef_string_utf8_clear(cef_string_utf8_t *string) {
    if (string == nullptr)
        return;
    if (string->dtor != nullptr && string->str != nullptr)
        string->dtor(string->str);
    *string = {};
}

// Frees the struct as well as its text, so the struct itself must come from malloc; null is
// allowed.
KV_CEF_STANDIN_EXPORT void cef_string_userfree_utf16_free(cef_string_t *string) {
    cef_string_utf16_clear(string);
    std::free(string);
}
