/*
 * Turns colour text and palette indices into KvColor values of 16 bits a channel.
 * KvColorParseAndName converts the text to native characters, tries it as numbers first, and hands
 * whatever does not begin with an integer to KvColorLookupNameChars. That routine drops white
 * space and folds case before it reads hexadecimal digits or searches the name table. The search
 * is binary, so kKvColorNames must stay sorted in the order CompareCaseless gives. The parsing
 * routines write r_color only when they succeed.
 */
#include "engine/core/colour_names.h"

#include <cstring>

#include "engine/core/number_text.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Multiplying by 257 puts the byte in both halves of the result, so 0x33 becomes 0x3333 and 255
// reaches the full 65535, which a shift by 8 would miss.
constexpr uint16_t Widen(uint8_t component) {
    return static_cast<uint16_t>(component * 257);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Knows lower-case letters only, so the digits must have been folded before; any other character
// gives -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A component of 4, 8, 12 or 16 bits repeated from the top to fill 16.
uint16_t WidenHex(uint32_t value, uint32_t bits) {
    // The first copy sits at the top and the loop adds lower ones, shifting right once a copy no
    // longer fits whole. With 4 bits, 0xA gives 0xA000, then 0xA00, 0xA0 and 0xA, together 0xAAAA.
    // With 12 bits, 0xABC gives 0xABC0 and then its top digit again, 0xABCA. With 16 bits the loop
    // does not run.
    uint32_t wide = value << (16 - bits);
    for (int32_t shift = static_cast<int32_t>(16 - 2 * bits); shift > -static_cast<int32_t>(bits);
         shift -= static_cast<int32_t>(bits))
        wide |= shift >= 0 ? value << shift : value >> -shift;
    return static_cast<uint16_t>(wide);
}

bool ParseHexColor(const char *digits, uint32_t count, KvColor &r_color) {
    // The count leaves out the "#". Three channels of one to four digits each are the lengths
    // accepted.
    if (count != 3 && count != 6 && count != 9 && count != 12)
        return false;
    uint32_t width = count / 3;
    uint32_t components[3];
    for (uint32_t component = 0; component < 3; component++) {
        uint32_t value = 0;
        for (uint32_t index = 0; index < width; index++) {
            int digit = HexDigit(digits[component * width + index]);
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        components[component] = value;
    }
    uint32_t bits = width * 4;
    r_color = {WidenHex(components[0], bits), WidenHex(components[1], bits), WidenHex(components[2], bits)};
    return true;
}

// The left text is bounded by its length and the right one by its terminator. The end of the left
// text reads as '\0', so a prefix sorts before the longer name: "red" against "redder" compares
// '\0' with 'd' and is negative.
int CompareCaseless(const char *left, uint32_t leftLength, const char *right) {
    for (uint32_t index = 0;; index++) {
        char a = index < leftLength ? LowerAscii(left[index]) : '\0';
        char b = LowerAscii(right[index]);
        if (a != b || a == '\0')
            return static_cast<unsigned char>(a) - static_cast<unsigned char>(b);
    }
}

// The native characters of a string; freed with KvMemoryDeallocate.
bool NativeChars(KvStringRef text, KvNativeChar *&r_chars, uint32_t &r_count) {
    return text != nullptr && KvStringConvertToNative(text, r_chars, r_count);
}

// One integer; whether a comma followed it.
bool ParseComponent(KvCharSpan &x_span, int32_t &r_value, bool &r_comma) {
    // The parser advances x_span, so the characters it consumed are found by comparing with this
    // copy. A comma among them is the separator that followed the number.
    KvCharSpan before = x_span;
    bool done = false;
    if (!KvCharsParseInteger(x_span, ',', done, false, false, r_value))
        return false;
    r_comma = memchr(before.chars, ',', before.length - x_span.length) != nullptr;
    return true;
}

} // namespace

bool KvColorLookupNameChars(const char *chars, uint32_t length, KvColor &r_color) {
    char *folded;
    // Folding can only shorten the text, so the input length plus one for the terminator is
    // enough.
    if (!KvMemoryAllocate(length + 1, reinterpret_cast<void **>(&folded)))
        return false;
    uint32_t count = 0;
    // White space is dropped everywhere, not just at the ends, so "Light Blue" is looked up as
    // "lightblue".
    for (uint32_t index = 0; index < length; index++)
        if (!IsWhiteSpace(chars[index]))
            folded[count++] = LowerAscii(chars[index]);
    folded[count] = '\0';

    bool found = false;
    // A leading "#" commits to the hexadecimal form; bad digits fail without a search of the
    // names.
    if (count > 0 && folded[0] == '#') {
        found = ParseHexColor(folded + 1, count - 1, r_color);
    } else {
        uint32_t low = 0;
        uint32_t high = kKvColorNameCount;
        // The candidates are the entries from low up to but not including high; an empty range
        // means the name is unknown.
        while (low < high) {
            uint32_t middle = low + (high - low) / 2;
            int order = CompareCaseless(folded, count, kKvColorNames[middle].name);
            if (order == 0) {
                const KvColorNameEntry &entry = kKvColorNames[middle];
                r_color = {Widen(entry.red), Widen(entry.green), Widen(entry.blue)};
                found = true;
                break;
            }
            if (order < 0)
                high = middle;
            else
                low = middle + 1;
        }
    }
    // Both routes set found instead of returning, so that the folded copy is freed here in either
    // case.
    KvMemoryDeallocate(folded);
    return found;
}

bool KvColorLookupName(KvStringRef text, KvColor &r_color) {
    KvNativeChar *chars;
    uint32_t count;
    if (!NativeChars(text, chars, count))
        return false;
    bool found = KvColorLookupNameChars(chars, count, r_color);
    KvMemoryDeallocate(chars);
    return found;
}

bool KvColorParseAndName(KvStringRef text, KvColor &r_color, KvStringRef *r_name) {
    // Cleared before anything can fail, so the caller gets none for a failure and for the numeric
    // forms.
    if (r_name != nullptr)
        *r_name = nullptr;
    KvNativeChar *chars;
    uint32_t count;
    if (!NativeChars(text, chars, count))
        return false;
    KvCharSpan span = {chars, count};
    int32_t red;
    bool comma;
    bool parsed;
    // Text that starts with an integer is never tried as a name afterwards. When this first parse
    // fails, the lookup below uses chars and count, not the span, and so sees the whole text.
    if (ParseComponent(span, red, comma)) {
        parsed = false;
        if (comma) {
            int32_t green, blue;
            bool second_comma, third_comma;
            // The second number must have a comma after it, the third must not, and nothing may
            // remain: "1,2", "1,2,3," and "1,2,3,4" all fail.
            if (ParseComponent(span, green, second_comma) && second_comma &&
                ParseComponent(span, blue, third_comma) && !third_comma && span.IsEmpty()) {
                r_color = {static_cast<uint16_t>(red * 257), static_cast<uint16_t>(green * 257),
                           static_cast<uint16_t>(blue * 257)};
                parsed = true;
            }
        } else if (span.IsEmpty()) {
            r_color = KvColorIndexPaletteEntry(red);
            parsed = true;
        }
    } else {
        parsed = KvColorLookupNameChars(chars, count, r_color);
        // The new reference belongs to the caller, who must release it.
        if (parsed && r_name != nullptr)
            *r_name = static_cast<KvStringRef>(KvValueRetain(text));
    }
    KvMemoryDeallocate(chars);
    return parsed;
}

bool KvColorParse(KvStringRef text, KvColor &r_color) {
    return KvColorParseAndName(text, r_color, nullptr);
}

bool KvColorListNames(KvStringRef &r_list) {
    KvStringRef list = nullptr;
    if (!KvStringCreateMutable(0, list))
        return false;
    for (uint32_t index = 0; index < kKvColorNameCount; index++) {
        // The separator goes in front of each name but the first, so the list has no trailing
        // newline.
        if (!KvStringAppendFormat(list, index == 0 ? "%s" : "\n%s", kKvColorNames[index].name)) {
            KvValueRelease(list);
            return false;
        }
    }
    return KvStringCopyAndRelease(list, r_list);
}

// Indices 1 to 215 are a 6 by 6 by 6 cube running from white down, blue changing fastest; 216 to
// 255 are ramps of ten in red, green, blue and grey; 256 is black. The cube's own last entry would
// also be black, which is why it stops at 215.
KvColor KvColorIndexPaletteEntry(int32_t index) {
    static const uint8_t kCubeLevels[6] = {255, 204, 153, 102, 51, 0};
    static const uint8_t kRampLevels[10] = {238, 221, 187, 170, 136, 119, 85, 68, 34, 17};
    if (index < 1)
        index = 1;
    if (index > 256)
        index = 256;
    if (index <= 215) {
        // Index 6 gives cube 5, hence levels 0, 0 and 5: red 255, green 255, blue 0.
        uint32_t cube = static_cast<uint32_t>(index - 1);
        return {Widen(kCubeLevels[cube / 36]), Widen(kCubeLevels[cube / 6 % 6]), Widen(kCubeLevels[cube % 6])};
    }
    if (index == 256)
        return {0, 0, 0};
    // Index 230 gives ramp 14: level 4 (136) of ramp 1, a green. The highest ramp value is 39, so
    // the default case is the grey ramp.
    uint32_t ramp = static_cast<uint32_t>(index - 216);
    uint16_t level = Widen(kRampLevels[ramp % 10]);
    switch (ramp / 10) {
    case 0:
        return {level, 0, 0};
    case 1:
        return {0, level, 0};
    case 2:
        return {0, 0, level};
    default:
        return {level, level, level};
    }
}

KvColor KvColorImagePaletteEntry(uint32_t index) {
    static const uint32_t kLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                      0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static const uint32_t kHigh[10] = {0xFFF6F0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                       0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    uint32_t rgb;
    if (index < 10) {
        rgb = kLow[index];
    } else if (index < 226) {
        // This cube runs upward from black at index 10 to white at 225, in steps of 0x33. Index 46
        // gives cube 36, which is 0x330000.
        uint32_t cube = index - 10;
        rgb = (cube / 36) * 0x33 << 16 | (cube / 6 % 6) * 0x33 << 8 | (cube % 6) * 0x33;
    } else if (index < 246) {
        // Twenty greys, from 0x10 at index 226 to 0xF4 at 245.
        uint32_t level = 0x10 + 12 * (index - 226);
        rgb = level << 16 | level << 8 | level;
    } else if (index < 256) {
        rgb = kHigh[index - 246];
    } else {
        rgb = 0;
    }
    return {Widen(static_cast<uint8_t>(rgb >> 16)), Widen(static_cast<uint8_t>(rgb >> 8)),
            Widen(static_cast<uint8_t>(rgb))};
}
