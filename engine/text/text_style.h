// The text style word and its vocabulary: weight, width and slant names, the
// single style names, the alignment names, and the "textstyle" and
// "textalign" texts built from them. Bad texts raise errors 342 (alignment)
// and 346 (style) with the text as hint, through the context.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Bits 0-3 weight 0-9 (5 medium, 7 bold), bits 4-7 width 0-9 (5 normal,
// 3 condensed, 7 expanded), then italic, oblique, box, threedbox, underline,
// strikeout and link. 0 means no explicit style.
typedef uint16_t KvTextStyle;
constexpr KvTextStyle kKvTextStylePlain = 0x55;

enum : uint16_t {
    kKvTextStyleItalic = 1u << 8,
    kKvTextStyleOblique = 1u << 9,
    kKvTextStyleBox = 1u << 10,
    kKvTextStyleThreeDBox = 1u << 11,
    kKvTextStyleUnderline = 1u << 12,
    kKvTextStyleStrikeout = 1u << 13,
    kKvTextStyleLink = 1u << 14,
};

constexpr uint16_t kKvTextWeightMedium = 5;
constexpr uint16_t kKvTextWeightBold = 7;
constexpr uint16_t kKvTextWidthCondensed = 3;
constexpr uint16_t kKvTextWidthNormal = 5;
constexpr uint16_t kKvTextWidthExpanded = 7;

// Codes of the single style names ("bold" 1 ... "link" or "group" 10).
enum KvTextStyleCode : uint32_t {
    kKvTextStyleCodeBold = 1,
    kKvTextStyleCodeCondensed,
    kKvTextStyleCodeExpanded,
    kKvTextStyleCodeItalic,
    kKvTextStyleCodeOblique,
    kKvTextStyleCodeBox,
    kKvTextStyleCodeThreeDBox,
    kKvTextStyleCodeUnderline,
    kKvTextStyleCodeStrikeout,
    kKvTextStyleCodeLink,
};

// Paragraph alignment bits (mask 0x600).
enum : uint16_t {
    kKvTextAlignLeft = 0,
    kKvTextAlignCenter = 0x200,
    kKvTextAlignRight = 0x400,
    kKvTextAlignJustify = 0x600,
    kKvTextAlignMask = 0x600,
};

uint16_t KvTextStyleGetWeight(KvTextStyle style);
uint16_t KvTextStyleGetWidth(KvTextStyle style);
// Names of the fields; a value above 9 is "undefined". The slant is
// "italic", else "oblique", else empty.
const char *KvTextStyleFormatWeight(KvTextStyle style);
const char *KvTextStyleFormatWidth(KvTextStyle style);
const char *KvTextStyleFormatSlant(KvTextStyle style);

// Caseless; on a match the field is replaced ("undefined" gives 0).
bool KvTextStyleParseWeight(KvTextStyle &x_style, KvStringRef string);
bool KvTextStyleParseWidth(KvTextStyle &x_style, KvStringRef string);
// Adds the slant bit named, leaving the other as it was.
bool KvTextStyleParseSlant(KvTextStyle &x_style, KvStringRef string);

// A single style name to its code; otherwise error 346.
bool KvTextStyleParseName(KvExecutionContext &context, KvStringRef string, uint32_t &r_code);
// A code outside 1-10 changes nothing and tests false.
void KvTextStyleSetCode(KvTextStyle &x_style, uint32_t code, bool set);
bool KvTextStyleHasCode(KvTextStyle style, uint32_t code);

enum KvTextProperty : uint32_t {
    kKvTextPropertyAlign,
    kKvTextPropertyStyle,
};

// "textalign" replaces the alignment bits of x_align; "textstyle" gives the
// style word (the empty text gives 0). False after raising the error.
bool KvTextAttributeParse(KvExecutionContext &context, KvTextProperty property, KvStringRef string,
                          uint16_t &x_align, KvTextStyle &r_style);
// False only when memory runs out. The style word 0 formats as empty.
bool KvTextAttributeFormat(KvTextProperty property, uint16_t align, KvTextStyle style, KvStringRef &r_value);
