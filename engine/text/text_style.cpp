/*
 * Converts between script text and two packed forms, the style word and the alignment bits. A
 * style text is cut at commas and its items are applied in order to a word that starts as plain,
 * so later items override earlier ones; formatting goes the other way and leaves out what plain
 * already implies. Single styles can also be set and tested by code, where bold, condensed and
 * expanded are values of a field and the others are bits. The name tables serve both directions,
 * their positions being the stored values.
 */
#include "engine/text/text_style.h"

#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

constexpr uint16_t kKvScriptErrorBadTextAlign = 342;

// The position is the value of the weight field, for parsing as for formatting: "medium" must stay
// at 5 and "bold" at 7 to agree with the constants.
const char *const kWeights[] = {"undefined", "ultralight", "extralight", "light",     "semilight",
                                "medium",    "demibold",   "bold",       "extrabold", "ultrabold"};
// Positions are width values in the same way: "condensed" 3, "normal" 5, "expanded" 7.
const char *const kWidths[] = {"undefined", "ultracondensed", "extracondensed", "condensed",     "semicondensed",
                               "normal",    "semiexpanded",   "expanded",       "extraexpanded", "ultraexpanded"};
// Bounds both tables. A four-bit field can also hold 10 to 15, which have no name and must be
// caught before indexing.
constexpr uint16_t kFieldNameCount = 10;

// The single style names and their codes; "group" is the old name of link.
const struct {
    const char *name;
    uint32_t code;
} kStyleNames[] = {
    {"bold", kKvTextStyleCodeBold},
    {"condensed", kKvTextStyleCodeCondensed},
    {"expanded", kKvTextStyleCodeExpanded},
    {"italic", kKvTextStyleCodeItalic},
    {"oblique", kKvTextStyleCodeOblique},
    {"box", kKvTextStyleCodeBox},
    {"threedbox", kKvTextStyleCodeThreeDBox},
    {"underline", kKvTextStyleCodeUnderline},
    {"strikeout", kKvTextStyleCodeStrikeout},
    {"link", kKvTextStyleCodeLink},
    {"group", kKvTextStyleCodeLink},
};

// The bit a code sets, for the codes that are one bit.
uint16_t BitOfCode(uint32_t code) {
    // Bold, condensed and expanded are field values and come out as 0 here, so callers deal with
    // them first.
    switch (code) {
    case kKvTextStyleCodeItalic:
        return kKvTextStyleItalic;
    case kKvTextStyleCodeOblique:
        return kKvTextStyleOblique;
    case kKvTextStyleCodeBox:
        return kKvTextStyleBox;
    case kKvTextStyleCodeThreeDBox:
        return kKvTextStyleThreeDBox;
    case kKvTextStyleCodeUnderline:
        return kKvTextStyleUnderline;
    case kKvTextStyleCodeStrikeout:
        return kKvTextStyleStrikeout;
    case kKvTextStyleCodeLink:
        return kKvTextStyleLink;
    default:
        return 0;
    }
}

// The position is the alignment value shifted down by 9: "right" at 2 is 0x400.
const char *const kAlignNames[] = {"left", "center", "right", "justify"};

bool Is(KvStringRef string, const char *name) {
    return KvStringIsEqualToCString(string, name, kKvCompareCaseless);
}

// The weight is not masked, so a value above 15 would spill into the width. Plain 0x55 with weight
// 7 gives 0x57.
KvTextStyle WithWeight(KvTextStyle style, uint16_t weight) {
    return KvTextStyle((style & ~0x000F) | weight);
}

// Plain 0x55 with width 3 gives 0x35.
KvTextStyle WithWidth(KvTextStyle style, uint16_t width) {
    return KvTextStyle((style & ~0x00F0) | (width << 4));
}

// One item of a "textstyle" text; false when it names nothing.
bool ApplyStyleItem(KvStringRef item, KvTextStyle &x_style) {
    // Weight is tried before width, so "undefined", a name in both tables, clears the weight and
    // leaves the width.
    if (KvTextStyleParseWeight(x_style, item) || KvTextStyleParseWidth(x_style, item) ||
        KvTextStyleParseSlant(x_style, item))
        return true;
    // Plain drops whatever the earlier items set: "bold,plain" is plain, while "plain,bold" is
    // bold. Further down, box and threedbox each clear the other, so the later of the two wins.
    if (Is(item, "plain") || Is(item, "mixed"))
        x_style = kKvTextStylePlain;
    else if (Is(item, "box"))
        x_style = KvTextStyle((x_style | kKvTextStyleBox) & ~kKvTextStyleThreeDBox);
    else if (Is(item, "threedbox"))
        x_style = KvTextStyle((x_style | kKvTextStyleThreeDBox) & ~kKvTextStyleBox);
    else if (Is(item, "underline"))
        x_style |= kKvTextStyleUnderline;
    else if (Is(item, "strikeout"))
        x_style |= kKvTextStyleStrikeout;
    else if (Is(item, "group") || Is(item, "link"))
        x_style |= kKvTextStyleLink;
    else
        return false;
    return true;
}

// Items change r_style as they are read, so after a false return it may hold the result of the
// items before the bad one. "bold,italic" goes from 0x55 to 0x57 to 0x157.
bool ParseStyleText(KvExecutionContext &context, KvStringRef string, KvTextStyle &r_style) {
    uint32_t length = KvStringGetLength(string);
    r_style = 0;
    if (length == 0)
        return true;
    // Starting from plain gives medium weight and normal width to a text that names neither.
    r_style = kKvTextStylePlain;
    uint32_t start = 0;
    while (start < length) {
        uint32_t comma;
        if (!KvStringFirstIndexOfChar(string, ',', start, kKvCompareExact, comma))
            comma = length;
        // Blanks are skipped before an item but stay part of it when they follow.
        uint32_t first = start;
        while (first < comma && (KvStringGetCharAtIndex(string, first) == ' ' ||
                                 KvStringGetCharAtIndex(string, first) == '\t'))
            first++;
        KvAutoString item;
        // A failed copy says nothing about the text, so it sets the status and raises no style
        // error.
        if (!KvStringCopySubstring(string, KvIndexRange{first, comma - first}, item.OutRef())) {
            context.status = kKvEngineStatusError;
            return false;
        }
        // The hint is the whole text, not the item that failed.
        if (!ApplyStyleItem(item, r_style)) {
            context.throwError(kKvScriptErrorBadTextStyle, string);
            return false;
        }
        // A comma that ends the text ends the list.
        start = comma + 1;
    }
    return true;
}

} // namespace

uint16_t KvTextStyleGetWeight(KvTextStyle style) {
    return style & 0x000F;
}

uint16_t KvTextStyleGetWidth(KvTextStyle style) {
    return (style >> 4) & 0x000F;
}

const char *KvTextStyleFormatWeight(KvTextStyle style) {
    uint16_t weight = KvTextStyleGetWeight(style);
    return kWeights[weight < kFieldNameCount ? weight : 0];
}

const char *KvTextStyleFormatWidth(KvTextStyle style) {
    uint16_t width = KvTextStyleGetWidth(style);
    return kWidths[width < kFieldNameCount ? width : 0];
}

const char *KvTextStyleFormatSlant(KvTextStyle style) {
    if ((style & kKvTextStyleItalic) != 0)
        return "italic";
    if ((style & kKvTextStyleOblique) != 0)
        return "oblique";
    return "";
}

// The matching position becomes the field: "demibold" stores 6.
bool KvTextStyleParseWeight(KvTextStyle &x_style, KvStringRef string) {
    for (uint16_t i = 0; i < kFieldNameCount; i++) {
        if (Is(string, kWeights[i])) {
            x_style = WithWeight(x_style, i);
            return true;
        }
    }
    return false;
}

bool KvTextStyleParseWidth(KvTextStyle &x_style, KvStringRef string) {
    for (uint16_t i = 0; i < kFieldNameCount; i++) {
        if (Is(string, kWidths[i])) {
            x_style = WithWidth(x_style, i);
            return true;
        }
    }
    return false;
}

bool KvTextStyleParseSlant(KvTextStyle &x_style, KvStringRef string) {
    if (Is(string, "oblique"))
        x_style |= kKvTextStyleOblique;
    else if (Is(string, "italic"))
        x_style |= kKvTextStyleItalic;
    else
        return false;
    return true;
}

// r_code is written only on a match.
bool KvTextStyleParseName(KvExecutionContext &context, KvStringRef string, uint32_t &r_code) {
    for (const auto &row : kStyleNames) {
        if (Is(string, row.name)) {
            r_code = row.code;
            return true;
        }
    }
    context.throwError(kKvScriptErrorBadTextStyle, string);
    return false;
}

// Clearing a field style puts the field back to medium or normal whatever it held: clearing bold
// turns a light text medium, and clearing condensed turns an expanded one normal.
void KvTextStyleSetCode(KvTextStyle &x_style, uint32_t code, bool set) {
    switch (code) {
    case kKvTextStyleCodeBold:
        x_style = WithWeight(x_style, set ? kKvTextWeightBold : kKvTextWeightMedium);
        return;
    case kKvTextStyleCodeCondensed:
        x_style = WithWidth(x_style, set ? kKvTextWidthCondensed : kKvTextWidthNormal);
        return;
    case kKvTextStyleCodeExpanded:
        x_style = WithWidth(x_style, set ? kKvTextWidthExpanded : kKvTextWidthNormal);
        return;
    default:
        break;
    }
    // An unknown code gives bit 0, which leaves the word as it is in both directions.
    uint16_t bit = BitOfCode(code);
    x_style = KvTextStyle(set ? (x_style | bit) : (x_style & ~bit));
}

// Field styles must match exactly, so an extrabold text (weight 8) does not test as bold.
bool KvTextStyleHasCode(KvTextStyle style, uint32_t code) {
    switch (code) {
    case kKvTextStyleCodeBold:
        return KvTextStyleGetWeight(style) == kKvTextWeightBold;
    case kKvTextStyleCodeCondensed:
        return KvTextStyleGetWidth(style) == kKvTextWidthCondensed;
    case kKvTextStyleCodeExpanded:
        return KvTextStyleGetWidth(style) == kKvTextWidthExpanded;
    default:
        break;
    }
    uint16_t bit = BitOfCode(code);
    return bit != 0 && (style & bit) != 0;
}

bool KvTextAttributeParse(KvExecutionContext &context, KvTextProperty property, KvStringRef string,
                          uint16_t &x_align, KvTextStyle &r_style) {
    if (property == kKvTextPropertyStyle)
        return ParseStyleText(context, string, r_style);
    // Left is the zero pattern, so clearing finishes the work for "left" and for the empty text. A
    // name that fails below leaves the bits cleared too.
    x_align &= uint16_t(~kKvTextAlignMask);
    if (KvStringGetLength(string) == 0 || Is(string, "left"))
        return true;
    for (uint16_t i = 1; i < 4; i++) {
        if (Is(string, kAlignNames[i])) {
            x_align |= uint16_t(i << 9);
            return true;
        }
    }
    context.throwError(kKvScriptErrorBadTextAlign, string);
    return false;
}

bool KvTextAttributeFormat(KvTextProperty property, uint16_t align, KvTextStyle style, KvStringRef &r_value) {
    if (property == kKvTextPropertyAlign)
        return KvStringCreateWithCString(kAlignNames[(align & kKvTextAlignMask) >> 9], r_value);
    // Plain would add no word below and come out empty, the text that stands for 0.
    if (style == kKvTextStylePlain)
        return KvStringCreateWithCString("plain", r_value);
    // Without this test 0 would read "undefined,undefined", as both its fields differ from plain.
    if (style == 0)
        return KvStringCreateWithCString("", r_value);
    std::string text;
    auto add = [&text](const char *word) {
        if (!text.empty())
            text += ',';
        text += word;
    };
    // Medium and normal are left out because the parser starts from them: 0x157 becomes
    // "bold,italic" and parses back to 0x157.
    if (KvTextStyleGetWeight(style) != kKvTextWeightMedium)
        add(KvTextStyleFormatWeight(style));
    // Both slant bits may be set, yet one word is written, italic before oblique.
    if ((style & (kKvTextStyleItalic | kKvTextStyleOblique)) != 0)
        add(KvTextStyleFormatSlant(style));
    const struct {
        uint16_t bit;
        const char *name;
    } kBits[] = {{kKvTextStyleBox, "box"},
                 {kKvTextStyleThreeDBox, "threedbox"},
                 {kKvTextStyleUnderline, "underline"},
                 {kKvTextStyleStrikeout, "strikeout"},
                 {kKvTextStyleLink, "link"}};
    for (const auto &row : kBits)
        if ((style & row.bit) != 0)
            add(row.name);
    if (KvTextStyleGetWidth(style) != kKvTextWidthNormal)
        add(KvTextStyleFormatWidth(style));
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_value);
}
