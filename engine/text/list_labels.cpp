// List label texts and the number a list paragraph shows.
#include "engine/text/list_labels.h"

#include <cstdio>
#include <cstring>

#include "engine/text/paragraph.h"

namespace {

// Turns a list style and a number into label text, and finds the number by walking back through
// the paragraphs before it. formatListLabel() joins the two: getListNumber() counts, then
// KvListFormatNumber() writes into the caller's buffer and reports where the text lies. The text
// need not begin at the buffer's start nor end in a zero, so callers must go by the start and
// length.
struct RomanStep {
    uint32_t value;
    const char *upper;
    const char *lower;
};

// The values must stay in falling order with the subtractive pairs among them, since the formatter
// takes the largest that fits: 1994 gives M, CM, XC, IV.
const RomanStep kRomanSteps[] = {
    {1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
    {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},   {9, "IX", "ix"},
    {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"},
};

const uint32_t kBullets[] = {0x2022, 0x25E6, 0x25AA};

// The cap also bounds the text: the longest numeral below it, 3888, has 15 letters, well within
// the 32 bytes.
constexpr uint32_t kRomanLimit = 4000;

} // namespace

uint32_t KvListBulletChar(uint32_t style, bool unicode) {
    if (!unicode)
        return 0x95;
    return style >= kKvListStyleDisc && style <= kKvListStyleSquare ? kBullets[style - 1] : kBullets[0];
}

void KvListFormatNumber(uint32_t style, uint32_t number, char *buffer, uint32_t &r_start, uint32_t &r_length) {
    r_start = 0;
    r_length = 0;
    switch (style) {
    case kKvListStyleDecimal:
        r_length = uint32_t(std::snprintf(buffer, 32, "%u.", number));
        return;
    case kKvListStyleLowerLatin:
    case kKvListStyleUpperLatin: {
        // Bijective base 26, built from the right end of the buffer.
        char base = style == kKvListStyleLowerLatin ? 'a' : 'A';
        uint32_t end = 31;
        buffer[end] = '.';
        uint32_t at = end;
        // Taking 1 off first makes 26 a "z" and not a carry. For 28, 27 % 26 gives "b" and 27 / 26
        // leaves 1 for "a": "ab." at start 29. Zero gives the full stop alone.
        for (uint32_t n = number; n > 0; n = (n - 1) / 26)
            buffer[--at] = char(base + (n - 1) % 26);
        r_start = at;
        r_length = 32 - at;
        return;
    }
    case kKvListStyleLowerRoman:
    case kKvListStyleUpperRoman: {
        uint32_t n = number > kRomanLimit ? kRomanLimit : number;
        uint32_t length = 0;
        for (const RomanStep &step : kRomanSteps)
            while (n >= step.value) {
                const char *text = style == kKvListStyleLowerRoman ? step.lower : step.upper;
                size_t size = std::strlen(text);
                std::memcpy(buffer + length, text, size);
                length += uint32_t(size);
                n -= step.value;
            }
        buffer[length++] = '.';
        r_length = length;
        return;
    }
    default:
        return;
    }
}

// A number set on the paragraph itself wins. Otherwise it is 1 plus the items before it in the
// same list; deeper items and skipped ones at the same depth neither count nor end the list. The
// walk excludes stop and ends on coming round to this.
uint32_t KvParagraph::getListNumber(const KvParagraph *stop) const {
    uint16_t own = 0;
    if (getListIndex(own))
        return own;
    uint32_t number = 1;
    uint32_t style = getListStyle();
    uint32_t depth = getListDepth();
    for (const KvParagraph *p = prev(); p != stop && p != this; p = p->prev()) {
        uint32_t pStyle = p->getListStyle();
        uint32_t pDepth = p->getListDepth();
        if (pStyle == kKvListStyleNone)
            break;
        bool passedOver = pDepth > depth || (pStyle == kKvListStyleSkip && pDepth == depth);
        if (!passedOver) {
            if (pStyle != style || pDepth < depth)
                break;
            uint16_t index = 0;
            // A set number closes the count: with 5 two items back and a plain item between, the
            // result is 1 + 1 + 5 = 7.
            if (p->getListIndex(index)) {
                number += index;
                break;
            }
            number += 1;
        }
    }
    return number;
}

void KvParagraph::formatListLabel(const KvParagraph *stop, char *buffer, uint32_t &r_start,
                                  uint32_t &r_length) const {
    KvListFormatNumber(getListStyle(), getListNumber(stop), buffer, r_start, r_length);
}
