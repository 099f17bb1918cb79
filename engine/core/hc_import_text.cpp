// The text side of HyperCard import: bounded reads, the log, and the
// conversions of text, scripts and style words.
#include <cstdarg>
#include <cstdio>

#include "engine/core/hc_import.h"
#include "engine/core/stack_file_charset.h"
#include "engine/text/text_style.h"

// On failure r keeps its old value, as in the other bounded reads, so the result must be tested
// before r is used.
bool KvHyperCardBytes::u8(size_t offset, uint8_t &r) const {
    if (!has(offset, 1))
        return false;
    r = data[offset];
    return true;
}

bool KvHyperCardBytes::u16(size_t offset, uint16_t &r) const {
    if (!has(offset, 2))
        return false;
    // The high byte comes first: 12 34 reads as 0x1234.
    r = uint16_t(data[offset] << 8 | data[offset + 1]);
    return true;
}

bool KvHyperCardBytes::i16(size_t offset, int16_t &r) const {
    uint16_t value;
    if (!u16(offset, value))
        return false;
    r = int16_t(value);
    return true;
}

bool KvHyperCardBytes::u32(size_t offset, uint32_t &r) const {
    if (!has(offset, 4))
        return false;
    // The bytes are widened before the shift because a byte of 0x80 or more, shifted by 24 as an
    // int, would not fit.
    r = uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 | uint32_t(data[offset + 2]) << 8 |
        data[offset + 3];
    return true;
}

// Reads up to a zero byte or the end of the data. In "ab", zero, "cd", offset 0 gives "ab" and
// next 3; offset 3 gives "cd" and next 5, the size, as no zero follows.
std::string KvHyperCardBytes::cString(size_t offset, size_t *r_next) const {
    if (offset >= size) {
        if (r_next != nullptr)
            *r_next = size;
        return std::string();
    }
    size_t end = offset;
    while (end < size && data[end] != 0)
        end++;
    if (r_next != nullptr)
        *r_next = end < size ? end + 1 : size;
    return std::string(reinterpret_cast<const char *>(data + offset), end - offset);
}

void KvHyperCardReader::logLine(const char *format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 characters is cut off.
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // The break goes before each later entry, so the log does not end in an empty line.
    if (!log.empty())
        log += '\n';
    log += line;
}

const KvHyperCardFont *KvHyperCardReader::findFont(int16_t id) const {
    for (const KvHyperCardFont &font : fonts)
        if (font.id == id)
            return &font;
    return nullptr;
}

void KvHyperCardReader::findStyle(int16_t id, std::string &r_font, int16_t &r_size, uint16_t &r_style) const {
    // These defaults are what the caller gets for an unknown id: no font name, size -1 and plain
    // style.
    r_font.clear();
    r_size = -1;
    r_style = kKvTextStylePlain;
    for (const KvHyperCardStyle &style : styles) {
        if (style.id != id)
            continue;
        // A style with font -1, or with a font not in the table, leaves the name empty but still
        // gives its size and style.
        if (style.fontId != -1)
            if (const KvHyperCardFont *font = findFont(style.fontId))
                r_font = font->name;
        r_size = style.size;
        r_style = style.engineStyle;
        return;
    }
}

const KvHyperCardCard *KvHyperCardReader::findBackground(uint32_t id) const {
    for (const KvHyperCardCard &background : backgrounds)
        if (background.id == id)
            return &background;
    return nullptr;
}

// The pointer goes into bitmaps itself, so changes through it change the stored bitmap.
KvHyperCardBitmap *KvHyperCardReader::findBitmap(uint32_t id) {
    for (KvHyperCardBitmap &bitmap : bitmaps)
        if (bitmap.id == id)
            return &bitmap;
    return nullptr;
}

static std::string ConvertBytes(const std::string &text, bool script) {
    bool translate = KvStackFileCharsetNeedsTranslation(1);
    std::string out;
    out.reserve(text.size());
    // The byte must be unsigned, since it is used as an index into the translation table.
    for (unsigned char byte : text) {
        if (script) {
            // In Mac Roman these are the not-equal, less-or-equal, greater-or-equal and not signs,
            // the last of them HyperTalk's line continuation. They are matched before translation,
            // which could change their codes.
            const char *op = byte == 0xAD ? "<>" : byte == 0xB2 ? "<=" : byte == 0xB3 ? ">=" : byte == 0xC2 ? "\\"
                                                                                                             : nullptr;
            if (op != nullptr) {
                out += op;
                continue;
            }
        }
        if (byte == 13)
            out += '\n';
        else
            out += char(translate ? kKvTranslateMacToWindows[byte] : byte);
    }
    return out;
}

std::string KvHyperCardConvertText(const std::string &text) {
    return ConvertBytes(text, false);
}

std::string KvHyperCardConvertScript(const std::string &text) {
    return ConvertBytes(text, true);
}

uint16_t KvHyperCardConvertStyle(uint16_t word) {
    // Must come first: with all its bits set, this word would otherwise turn on bold, italic,
    // underline and link together.
    if (word == 0xFFFF)
        return kKvTextStylePlain;
    // Weight and width share the word, with the width moved up four bits. A word of 0x300 gives
    // bold, normal width and italic.
    uint16_t style = (word & 0x100 ? kKvTextWeightBold : kKvTextWeightMedium) | kKvTextWidthNormal << 4;
    if (word & 0x200)
        style |= kKvTextStyleItalic;
    if (word & 0x400)
        style |= kKvTextStyleUnderline;
    if (word & 0x8000)
        style |= kKvTextStyleLink;
    return style;
}
