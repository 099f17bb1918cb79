/*
 * Turns script text into the native values of object properties and back, using constant tables
 * and small sets of callbacks. Enumerations and sets are arrays of tag and number pairs, wrapped
 * in a description that carries a name and a count. The other types supply parse, format and free
 * functions that work on storage handed in by the caller: parse writes a value or, on text it
 * rejects, leaves the storage as it was, format builds a string, and free drops what parse
 * retained. The ink lookup and the UTF-16 conversions stand beside these as plain functions that
 * keep no state.
 */
#include "engine/objects/model/property_types.h"

#include <cstring>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

// The count comes from the array type, so the argument has to be an array and not a pointer. A
// const object at namespace scope would normally have internal linkage; the extern declarations in
// the header, seen first, are what let other sources link to these. The description keeps a
// pointer to the elements, so they need static storage.
#define KV_ENUM_INFO(symbol, name, elements) \
    const KvPropertyEnumInfo symbol = {name, uint32_t(sizeof elements / sizeof elements[0]), elements}

namespace {

// The values are multiples of 512, which puts them in bits 9 and 10: justify (1536) is center and
// right together (512 + 1024). The empty tag shares 0 with left.
const KvPropertyEnumElement kTextAlign[] = {
    {"left", 0, false}, {"", 0, false}, {"center", 512, false}, {"right", 1024, false}, {"justify", 1536, false},
};

// Values run from 0 to 49 in table order, and the same number indexes kInkBlendModes. An ink added
// here needs its mode at the matching position there.
const KvPropertyEnumElement kInkNames[] = {
    {"clear", 0, false},          {"srcAnd", 1, false},        {"srcAndReverse", 2, false},
    {"srcCopy", 3, false},        {"notSrcAnd", 4, false},     {"noop", 5, false},
    {"srcXor", 6, false},         {"srcOr", 7, false},         {"notSrcAndReverse", 8, false},
    {"notSrcXor", 9, false},      {"reverse", 10, false},      {"srcOrReverse", 11, false},
    {"notSrcCopy", 12, false},    {"notSrcOr", 13, false},     {"notSrcOrReverse", 14, false},
    {"set", 15, false},           {"srcBic", 16, false},       {"notSrcBic", 17, false},
    {"blend", 18, false},         {"addpin", 19, false},       {"addOver", 20, false},
    {"subPin", 21, false},        {"transparent", 22, false},  {"addMax", 23, false},
    {"subOver", 24, false},       {"adMin", 25, false},        {"blendClear", 26, false},
    {"blendSrc", 27, false},      {"blendDst", 28, false},     {"blendSrcOver", 29, false},
    {"blendDstOver", 30, false},  {"blendSrcIn", 31, false},   {"blendDstIn", 32, false},
    {"blendSrcOut", 33, false},   {"blendDstOut", 34, false},  {"blendSrcAtop", 35, false},
    {"blendDstAtop", 36, false},  {"blendXor", 37, false},     {"blendPlus", 38, false},
    {"blendMultiply", 39, false}, {"blendScreen", 40, false},  {"blendOverlay", 41, false},
    {"blendDarken", 42, false},   {"blendLighten", 43, false}, {"blendDodge", 44, false},
    {"blendBurn", 45, false},     {"blendHardLight", 46, false}, {"blendSoftLight", 47, false},
    {"blendDifference", 48, false}, {"blendExclusion", 49, false},
};
static_assert(sizeof kInkNames / sizeof kInkNames[0] == 50, "50 inks");

// The library blend mode of each ink, by ink value: the legacy inks pass
// through as 28 + ink (1-15) and 26 + ink (18-25) for the compositor's own
// combiners, which the library draws as source over.
const int32_t kInkBlendModes[] = {
    0,  29, 30, 2,  32, 33, 10, 35, 36, 37, 38, 39, 40, 41, 42, 43, 2,  2,  44, 45, 46, 47, 48, 49, 50,
    51, 0,  52, 53, 2,  6,  3,  7,  4,  8,  5,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 20, 22, 23,
};
// This checks the length, not the order. Modes are found by ink value, so "blendSrcIn" (31)
// depends on its mode, 3, standing at index 31. Inks 3 and 6 lie inside the pass-through range but
// map to library modes instead, 2 and 10.
static_assert(sizeof kInkBlendModes / sizeof kInkBlendModes[0] == sizeof kInkNames / sizeof kInkNames[0],
              "a blend mode for every ink");

// Both encodings are marked exportOnly, unlike the elements of the other tables here.
const KvPropertyEnumElement kEncoding[] = {
    {"native", 0, true},
    {"unicode", 1, true},
};

const KvPropertyEnumElement kListStyle[] = {
    {"", 0, false},          {"disc", 1, false},        {"circle", 2, false},      {"square", 3, false},
    {"decimal", 4, false},   {"lower latin", 5, false}, {"upper latin", 6, false}, {"lower roman", 7, false},
    {"upper roman", 8, false}, {"skip", 9, false},
};

const KvPropertyEnumElement kTheme[] = {
    {"", 0, false},
    {"native", 1, false},
    {"legacy", 2, false},
};

// Table order is not value order: richtext (16) and tooltip (20) come last although their numbers
// fall in the middle. A value must be found by searching and not used as an index, since the
// element at index 16 is scrollbar, whose value is 17.
const KvPropertyEnumElement kControlType[] = {
    {"", 0, false},           {"button", 1, false},       {"checkbox", 2, false},    {"radiobutton", 3, false},
    {"tabbutton", 4, false},  {"tabpane", 5, false},      {"label", 6, false},       {"inputfield", 7, false},
    {"list", 8, false},       {"menu", 9, false},         {"menuitem", 10, false},   {"optionmenu", 11, false},
    {"pulldownmenu", 12, false}, {"combobox", 13, false}, {"popupmenu", 14, false},  {"progressbar", 15, false},
    {"scrollbar", 17, false}, {"slider", 18, false},      {"spinarrows", 19, false}, {"window", 21, false},
    {"messagebox", 22, false}, {"richtext", 16, false},   {"tooltip", 20, false},
};
static_assert(sizeof kControlType / sizeof kControlType[0] == 23, "23 control types");

const KvPropertyEnumElement kScriptStatus[] = {
    {"compiled", 0, false},
    {"uncompiled", 1, false},
    {"warning", 2, false},
    {"error", 3, false},
};

// Keywords match whatever their case, so "Top" and "TOP" both count as "top" for the parsers
// below.
bool WordIs(KvStringRef word, const char *name) {
    return KvStringIsEqualToCString(word, name, kKvCompareCaseless);
}

// --- custom types ----------------------------------------------------------

void LayerParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    // Keywords are tried before numbers, and the storage is written only when one of them matches.
    // Rejected text raises the layer error and leaves the old value in place.
    uint32_t &layer = *static_cast<uint32_t *>(r_storage);
    // Left without a value because it is read only after KvStringToInt32 has succeeded.
    int32_t number;
    if (WordIs(string, "top"))
        layer = 32767;
    else if (WordIs(string, "bottom"))
        layer = 1;
    else if (KvStringToInt32(string, number))
        layer = uint32_t(number);
    else
        context.throwError(kKvScriptErrorBadLayer);
}

// Reads the same four bytes as signed, so a layer parsed from "-1" and stored as 4294967295 comes
// back as "-1". The keywords do not survive the round trip: "top" reads back as "32767" and
// "bottom" as "1".
void LayerFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    KvStringFormat(r_string, "%d", *static_cast<const int32_t *>(storage));
}

// Shared by the Layer, TriState, Shadow and TextStyle descriptions, so that the free callback is
// never null. A type whose parse function retains a reference needs its own function, as
// ButtonIconFree shows.
void NothingToFree(KvExecutionContext &, void *) {}

// Stores 0 for false, 1 for true and 2 for mixed. The word "mixed" is tested first, before the
// text is offered to the context's boolean conversion.
void TriStateParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    uint32_t &state = *static_cast<uint32_t *>(r_storage);
    bool flag;
    if (WordIs(string, "mixed"))
        state = 2;
    else if (context.coerceToBool(string, flag))
        state = flag ? 1 : 0;
    else
        context.throwError(kKvScriptErrorBadBooleanOrNumber);
}

// Any value other than 0 and 2 reads as "true", so a state of 5 formats like 1.
void TriStateFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    uint32_t state = *static_cast<const uint32_t *>(storage);
    KvStringCreateWithCString(state == 2 ? "mixed" : (state != 0 ? "true" : "false"), r_string);
}

// The isBoolean member records which of the two readings applied, and ShadowFormat depends on it
// to choose the output form.
void ShadowParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvInterfaceShadow &shadow = *static_cast<KvInterfaceShadow *>(r_storage);
    bool flag;
    int16_t offset;
    // The boolean reading goes first, so text that both conversions accept is stored as a flag and
    // not as an offset.
    if (context.coerceToBool(string, flag)) {
        // The unused member gets a fixed value in both branches: "true" gives {true, true, 0},
        // while an offset of -4 gives {false, false, -4}.
        shadow = KvInterfaceShadow{true, flag, 0};
    } else if (KvStringToInt16(string, offset)) {
        shadow = KvInterfaceShadow{false, false, offset};
    } else {
        context.throwError(kKvScriptErrorBadBooleanOrNumber);
    }
}

void ShadowFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    const KvInterfaceShadow &shadow = *static_cast<const KvInterfaceShadow *>(storage);
    // Only the member that isBoolean selects is read. The 16-bit offset is promoted to int when
    // passed as a variable argument, which is why plain %d suits it.
    if (shadow.isBoolean)
        KvStringCreateWithCString(shadow.flag ? "true" : "false", r_string);
    else
        KvStringFormat(r_string, "%d", shadow.offset);
}

void TextStyleParse(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    // The attribute parser also has an alignment output; it is required by the call and ignored
    // for a style.
    uint16_t align = 0;
    // The result is built in a local and copied out on success, so a failed parse does not disturb
    // the caller's style. No error is raised here: the context is passed on to the attribute
    // parser for that.
    KvTextStyle style;
    if (KvTextAttributeParse(context, kKvTextPropertyStyle, string, align, style))
        *static_cast<KvTextStyle *>(r_storage) = style;
}

void TextStyleFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    // The 0 fills the alignment argument, which plays no part when a style is formatted.
    KvTextAttributeFormat(kKvTextPropertyStyle, 0, *static_cast<const KvTextStyle *>(storage), r_string);
}

} // namespace

// The descriptions stand outside the unnamed namespace because the header declares them extern,
// while the element arrays stay private to this source and are reached through these pointers.
KV_ENUM_INFO(kKvInterfaceTextAlignEnumInfo, "Interface.TextAlign", kTextAlign);
KV_ENUM_INFO(kKvInterfaceInkNamesEnumInfo, "Interface.InkNames", kInkNames);
KV_ENUM_INFO(kKvInterfaceEncodingEnumInfo, "Interface.Encoding", kEncoding);
KV_ENUM_INFO(kKvInterfaceListStyleEnumInfo, "Interface.ListStyle", kListStyle);
KV_ENUM_INFO(kKvInterfaceThemeEnumInfo, "Interface.Theme", kTheme);
KV_ENUM_INFO(kKvInterfaceControlTypeEnumInfo, "Interface.ControlType", kControlType);
KV_ENUM_INFO(kKvInterfaceScriptStatusEnumInfo, "Interface.ScriptStatus", kScriptStatus);

// The size of 4 is that of the uint32_t that LayerParse writes and LayerFormat reads. Callers
// provide storage of this size, so it has to change together with the two functions.
const KvPropertyCustomInfo kKvInterfaceLayerCustomInfo = {"Interface.Layer", 4, LayerParse, LayerFormat,
                                                          NothingToFree};
const KvPropertyCustomInfo kKvInterfaceTriStateCustomInfo = {"Interface.TriState", 4, TriStateParse, TriStateFormat,
                                                             NothingToFree};
const KvPropertyCustomInfo kKvInterfaceShadowCustomInfo = {"Interface.Shadow", sizeof(KvInterfaceShadow),
                                                           ShadowParse, ShadowFormat, NothingToFree};
const KvPropertyCustomInfo kKvInterfaceTextStyleCustomInfo = {"Interface.TextStyle", sizeof(KvTextStyle),
                                                              TextStyleParse, TextStyleFormat, NothingToFree};

int32_t KvInkGetBlendMode(uint32_t ink) {
    // One comparison is enough because ink is unsigned. Ink 49 reads the last entry, 23; ink 50
    // takes the fallback.
    return ink < sizeof kInkBlendModes / sizeof kInkBlendModes[0] ? kInkBlendModes[ink] : 2;
}

// --- graphics and their gradients -------------------------------------------

namespace {

const KvPropertyEnumElement kGraphicStyle[] = {
    {"rectangle", 0, false}, {"roundrect", 1, false}, {"polygon", 2, false}, {"curve", 3, false},
    {"oval", 4, false},      {"regular", 5, false},   {"line", 6, false},    {"text", 7, false},
    {"arc", 8, false},
};
const KvPropertyEnumElement kGraphicFillRule[] = {{"none", 0, false}, {"nonzero", 1, false}, {"evenodd", 2, false}};
const KvPropertyEnumElement kGraphicEditMode[] = {
    {"none", 0, false}, {"fillgradient", 1, false}, {"strokegradient", 2, false}, {"polygon", 3, false}};
// Cap values start at 1, so a stored 0 has no tag here, unlike the join styles, which start at 0.
const KvPropertyEnumElement kGraphicCapStyle[] = {{"butt", 1, false}, {"round", 2, false}, {"square", 3, false}};
const KvPropertyEnumElement kGraphicJoinStyle[] = {{"round", 0, false}, {"miter", 1, false}, {"bevel", 2, false}};
// The gradient kinds occupy 3 to 8 and then 9, with no tag for 1 or 2. Both "none" and the text
// "0" stand for 0.
const KvPropertyEnumElement kGradientFillKind[] = {
    {"linear", 3, false}, {"radial", 4, false}, {"conical", 5, false}, {"diamond", 6, false}, {"spiral", 7, false},
    {"xy", 8, false},     {"sqrtxy", 9, false}, {"none", 0, false},    {"0", 0, false},
};
const KvPropertyEnumElement kGradientFillQuality[] = {{"normal", 0, false}, {"good", 1, false}};

} // namespace

KV_ENUM_INFO(kKvInterfaceGraphicStyleEnumInfo, "Interface.GraphicStyle", kGraphicStyle);
KV_ENUM_INFO(kKvInterfaceGraphicFillRuleEnumInfo, "Interface.GraphicFillRule", kGraphicFillRule);
KV_ENUM_INFO(kKvInterfaceGraphicEditModeEnumInfo, "Interface.GraphicEditMode", kGraphicEditMode);
KV_ENUM_INFO(kKvInterfaceGraphicCapStyleEnumInfo, "Interface.GraphicCapStyle", kGraphicCapStyle);
KV_ENUM_INFO(kKvInterfaceGraphicJoinStyleEnumInfo, "Interface.GraphicJoinStyle", kGraphicJoinStyle);
KV_ENUM_INFO(kKvInterfaceGradientFillKindEnumInfo, "Interface.GradientFillKind", kGradientFillKind);
KV_ENUM_INFO(kKvInterfaceGradientFillQualityEnumInfo, "Interface.GradientFillQuality", kGradientFillQuality);

// --- buttons -------------------------------------------------------------------

namespace {

// Listed out of value order, with "standard" and the empty tag both 0 and no tag for 2. Numbers
// and positions are unrelated: "menu" is the third element but has value 5.
const KvPropertyEnumElement kButtonStyle[] = {
    {"standard", 0, false},  {"", 0, false},        {"menu", 5, false},      {"popup", 8, false},
    {"checkbox", 3, false},  {"radiobutton", 4, false}, {"roundrect", 1, false}, {"rectangle", 7, false},
    {"oval", 6, false},      {"transparent", 9, false}, {"shadow", 10, false},   {"opaque", 11, false},
};
// Values jump from 1 to 7, so 2 to 6 have no tag; the empty tag for 0 stands last.
const KvPropertyEnumElement kButtonMenuMode[] = {
    {"tabbed", 1, false},  {"pulldown", 7, false}, {"popup", 8, false}, {"option", 9, false},
    {"cascade", 10, false}, {"combobox", 11, false}, {"", 0, false},
};
const KvPropertyEnumElement kButtonGravity[] = {
    {"", 0, false},           {"left", 1, false},         {"right", 3, false},     {"bottom", 4, false},
    {"top", 2, false},        {"topLeft", 5, false},      {"topRight", 6, false},  {"bottomLeft", 7, false},
    {"bottomRight", 8, false}, {"center", 9, false},      {"resize", 10, false},   {"resizeAspect", 11, false},
    {"resizeAspectFill", 12, false},
};
// These are bit numbers, not masks, because the table is published as a set. Shift and command
// together make (1 << 0) + (1 << 4) = 17. Bit 3 has no tag.
const KvPropertyEnumElement kAcceleratorModifiers[] = {
    {"shift", 0, false}, {"control", 1, false}, {"command", 4, false}, {"alt", 2, false}, {"option", 5, false},
};

// Accepts any text. "12" gives id 12 with no name, while "-5" and "logo" become names, since a
// negative number fails the second half of the test.
void ButtonIconParse(KvExecutionContext &, KvStringRef string, void *r_storage) {
    KvInterfaceButtonIcon &icon = *static_cast<KvInterfaceButtonIcon *>(r_storage);
    int32_t number = 0;
    // Overwrites whatever was there without releasing it, so storage that still holds a name must
    // go through ButtonIconFree first. It also guarantees that exactly one of the two forms is
    // filled in.
    icon = KvInterfaceButtonIcon{0, nullptr};
    if (KvStringToInt32(string, number) && number >= 0)
        icon.id = uint32_t(number);
    else
        icon.name = static_cast<KvStringRef>(KvValueRetain(string));
}

void ButtonIconFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    KvStringFormat(r_string, "%d", int(static_cast<const KvInterfaceButtonIcon *>(storage)->id));
}

void ButtonIconFree(KvExecutionContext &, void *storage) {
    KvInterfaceButtonIcon &icon = *static_cast<KvInterfaceButtonIcon *>(storage);
    // An icon given by id has no name, so there is nothing to release.
    if (icon.name != nullptr)
        KvValueRelease(icon.name);
    // Cleared so that freeing the same storage twice does not release the name twice.
    icon.name = nullptr;
}

} // namespace

KV_ENUM_INFO(kKvInterfaceButtonStyleEnumInfo, "Interface.ButtonStyle", kButtonStyle);
KV_ENUM_INFO(kKvInterfaceButtonMenuModeEnumInfo, "Interface.ButtonMenuMode", kButtonMenuMode);
KV_ENUM_INFO(kKvInterfaceButtonGravityEnumInfo, "Interface.ButtonGravity", kButtonGravity);
// KvPropertySetInfo is a typedef of the enumeration description, which is why the same macro can
// define a set.
KV_ENUM_INFO(kKvInterfaceAcceleratorModifiersSetInfo, "Interface.AcceleratorModifiers", kAcceleratorModifiers);
const KvPropertyCustomInfo kKvInterfaceButtonIconCustomInfo = {"Interface.ButtonIcon", sizeof(KvInterfaceButtonIcon),
                                                               ButtonIconParse, ButtonIconFormat, ButtonIconFree};

bool KvPropertyTextToUtf16(KvStringRef text, KvDataRef &r_data) {
    // Null text is treated as empty and produces data of zero bytes. The length counts UTF-16
    // units, so a character outside the basic plane counts as two.
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    std::vector<KvUnichar> units(length);
    if (length > 0)
        KvStringGetChars(text, KvIndexRange{0, length}, units.data());
    return KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(units.data()), uint32_t(length * sizeof(KvUnichar)),
                                 r_data);
}

bool KvPropertyUtf16ToText(KvDataRef data, KvStringRef &r_text) {
    // Integer division drops a trailing odd byte: five bytes give two units. Null data gives empty
    // text.
    uint32_t count = data != nullptr ? KvDataGetLength(data) / uint32_t(sizeof(KvUnichar)) : 0;
    std::vector<KvUnichar> units(count);
    // Skipped when empty because an empty vector may return a null pointer, which memcpy must not
    // be given even for zero bytes. Copying into the vector also avoids reading units straight
    // from a byte pointer that may not be aligned for them.
    if (count > 0)
        memcpy(units.data(), KvDataGetBytePtr(data), count * sizeof(KvUnichar));
    return KvStringCreateWithChars(units.data(), count, r_text);
}
