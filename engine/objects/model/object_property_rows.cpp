// The rows of the object property table. A row without a setter is
// read-only.
#include "engine/objects/model/object_properties.h"

#include "engine/objects/model/property_types.h"
#include "engine/script/exec/interface_custom_types.h"

namespace {

// Defines the table that ties numeric property ids to the functions that read and write them on an
// object. Entries go through three macros, which expand to KvPropertyInfo initialisers for a plain
// property, for a plain and effective pair, or for a property addressed by key. A row joins an id
// and its form to a value type, an optional info table describing enum and custom types, a getter
// and a setter. The aliases keep the rows short, and kKvObjectPropertyTable at the end exposes the
// array with its row count. The data is constant; the behaviour lies in the handlers named here.
#define KV_PLAIN(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// Expands to two rows with the same id: the second member is false for the object's own value and
// true for the effective one, and the seventh is true in both to mark that a pair exists. Entry
// 231 gives {231, false, kOptionalUInt32, ...} with a setter and {231, true, kUInt32, ...} without
// one. Both rows share info, so the two types must be able to use the same info table. Handlers
// with several template arguments need their parentheses, because the preprocessor would split
// KvObjectGetPixelOf<0, false> at its comma.
#define KV_PAIR(id, type, info, getter, setter, effectiveType, effectiveGetter, effectiveSetter)                   \
    {id, false, type, info, getter, setter, true, false, 0},                                                       \
        {id, true, effectiveType, info, effectiveGetter, effectiveSetter, true, false, 0}
// Differs from a plain row just in the eighth member, which marks the keyed form. The ids given
// here also have an unkeyed entry, so an id alone does not identify a row: 661 has three, namely
// its own value, its effective value and a kBool row handled by the ByName functions. For 651, 652
// and 653 the keyed and the unkeyed row name the same handlers. The initialisers are positional,
// so a change to the member order of KvPropertyInfo has to be made in all three macros.
#define KV_KEYED(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, true, 0}

// Used where no single value type fits, as for the custom properties of 652, whose values can be
// of different kinds.
constexpr KvPropertyType kAny = kKvPropertyTypeAny;
constexpr KvPropertyType kBool = kKvPropertyTypeBool;
// Signed, because an edge such as left or top can lie at a negative coordinate. The record loader
// reads left and top as signed 16-bit values too.
constexpr KvPropertyType kInt16 = kKvPropertyTypeInt16;
// Widths and heights are unsigned, matching the stored rectangle, whose width and height are read
// as unsigned 16-bit values.
constexpr KvPropertyType kUInt16 = kKvPropertyTypeUInt16;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kRectangle = kKvPropertyTypeRectangle;
constexpr KvPropertyType kPoint = kKvPropertyTypePoint;
constexpr KvPropertyType kArray = kKvPropertyTypeArray;
// The kEnum, kOptionalEnum and kCustom rows are the ones that carry an info table; the other rows
// pass nullptr. A new row of these types needs its table, since the type code alone does not say
// which enum or structure is meant.
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
constexpr KvPropertyType kCustom = kKvPropertyTypeCustom;
// Text height and text size can be unset on the object itself, so their plain rows are optional,
// while their effective rows use kUInt16 and have to produce a number.
constexpr KvPropertyType kOptionalUInt16 = kKvPropertyTypeOptionalUInt16;
// The pixel pairs drop the optional type in the effective row, but the pattern pairs 248 to 255
// keep it there, so an effective pattern may still be absent.
constexpr KvPropertyType kOptionalUInt32 = kKvPropertyTypeOptionalUInt32;
// The owner forms 357 to 360 are optional because an object may have no owner; the record loader
// tests getOwner() for null for the same reason. Text font 298 becomes a plain kString in its
// effective row.
constexpr KvPropertyType kOptionalString = kKvPropertyTypeOptionalString;
constexpr KvPropertyType kOptionalEnum = kKvPropertyTypeOptionalEnum;
constexpr KvPropertyType kLines = kKvPropertyTypeLinesOfString;

// The info constants are untyped so that one member of the row can point at either an enum table
// or a custom type table. The compiler therefore cannot catch a mismatch: pairing kLayer with
// kEnum would build and then have the table read as the wrong structure.
const void *const kLayer = &kKvInterfaceLayerCustomInfo;
const void *const kNamedColor = &kKvInterfaceNamedColorCustomInfo;
const void *const kTextAlign = &kKvInterfaceTextAlignEnumInfo;
const void *const kTextStyle = &kKvInterfaceTextStyleCustomInfo;
const void *const kShadow = &kKvInterfaceShadowCustomInfo;
const void *const kInk = &kKvInterfaceInkNamesEnumInfo;
const void *const kEncoding = &kKvInterfaceEncodingEnumInfo;
// The record loader looks up stored theme names in this same table. Renaming a tag thus changes
// the script-visible name and also makes files that hold the old name load as 0.
const void *const kTheme = &kKvInterfaceThemeEnumInfo;
// Shared with the record loader in the same way as kTheme: the class text of the extension block
// is matched against these tags.
const void *const kThemeClass = &kKvInterfaceControlTypeEnumInfo;
const void *const kScriptStatus = &kKvInterfaceScriptStatusEnumInfo;

// The rows are not sorted by id (224 is followed by 217), so position says nothing about the
// number. Several ids are synonyms and share handlers: 221 and 222 for the id, 289 and 239 for
// colour slot 0, and 275, 286, 151 and 152 for the border width. Changing such a handler changes
// all of its ids. Slot and corner numbers are template arguments, so a wrong number in a copied
// row still compiles. The two rows of 744 have a null getter as well as a null setter, so neither
// pointer can be taken as present on every row.
const KvPropertyInfo kRows[] = {
    KV_PLAIN(221, kUInt32, nullptr, KvObjectGetId, KvObjectSetId),
    KV_PLAIN(222, kUInt32, nullptr, KvObjectGetId, KvObjectSetId),
    KV_PLAIN(223, kString, nullptr, KvObjectGetAbbreviatedId, nullptr),
    KV_PLAIN(224, kString, nullptr, KvObjectGetLongId, nullptr),
    KV_PLAIN(217, kString, nullptr, KvObjectGetName, KvObjectSetName),
    KV_PLAIN(219, kString, nullptr, KvObjectGetAbbreviatedName, nullptr),
    KV_PLAIN(218, kString, nullptr, KvObjectGetShortName, nullptr),
    KV_PLAIN(220, kString, nullptr, KvObjectGetLongName, nullptr),
    KV_PLAIN(225, kUInt32, nullptr, KvObjectGetAltId, KvObjectSetAltId),
    KV_PLAIN(459, kCustom, kLayer, KvObjectGetLayer, KvObjectSetLayer),
    KV_PLAIN(319, kString, nullptr, KvObjectGetScript, KvObjectSetScript),
    KV_PLAIN(620, kOptionalString, nullptr, KvObjectGetBehavior, KvObjectSetBehavior),
    KV_PLAIN(226, kUInt32, nullptr, KvObjectGetNumber, nullptr),
    // Pixels, colours and patterns of the eight slots.
    KV_PAIR(231, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<0, false>), (KvObjectSetPixelOf<0>), kUInt32,
            (KvObjectGetPixelOf<0, true>), nullptr),
    KV_PAIR(232, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<1, false>), (KvObjectSetPixelOf<1>), kUInt32,
            (KvObjectGetPixelOf<1, true>), nullptr),
    KV_PAIR(233, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<2, false>), (KvObjectSetPixelOf<2>), kUInt32,
            (KvObjectGetPixelOf<2, true>), nullptr),
    KV_PAIR(234, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<3, false>), (KvObjectSetPixelOf<3>), kUInt32,
            (KvObjectGetPixelOf<3, true>), nullptr),
    KV_PAIR(235, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<4, false>), (KvObjectSetPixelOf<4>), kUInt32,
            (KvObjectGetPixelOf<4, true>), nullptr),
    KV_PAIR(236, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<5, false>), (KvObjectSetPixelOf<5>), kUInt32,
            (KvObjectGetPixelOf<5, true>), nullptr),
    KV_PAIR(237, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<6, false>), (KvObjectSetPixelOf<6>), kUInt32,
            (KvObjectGetPixelOf<6, true>), nullptr),
    KV_PAIR(238, kOptionalUInt32, nullptr, (KvObjectGetPixelOf<7, false>), (KvObjectSetPixelOf<7>), kUInt32,
            (KvObjectGetPixelOf<7, true>), nullptr),
    KV_PLAIN(291, kAny, nullptr, KvObjectGetNothing, KvObjectSetNothing),
    KV_PLAIN(280, kAny, nullptr, KvObjectGetNothing, KvObjectSetNothing),
    KV_PLAIN(290, kOptionalUInt32, nullptr, KvObjectGetNoPattern, KvObjectSetForegroundPattern),
    KV_PLAIN(279, kOptionalUInt32, nullptr, KvObjectGetNoPattern, KvObjectSetForegroundPattern),
    KV_PAIR(289, kCustom, kNamedColor, (KvObjectGetColorOf<0, false>), (KvObjectSetColorOf<0>), kCustom,
            (KvObjectGetColorOf<0, true>), nullptr),
    KV_PAIR(278, kCustom, kNamedColor, (KvObjectGetColorOf<1, false>), (KvObjectSetColorOf<1>), kCustom,
            (KvObjectGetColorOf<1, true>), nullptr),
    KV_PAIR(239, kCustom, kNamedColor, (KvObjectGetColorOf<0, false>), (KvObjectSetColorOf<0>), kCustom,
            (KvObjectGetColorOf<0, true>), nullptr),
    KV_PAIR(240, kCustom, kNamedColor, (KvObjectGetColorOf<1, false>), (KvObjectSetColorOf<1>), kCustom,
            (KvObjectGetColorOf<1, true>), nullptr),
    KV_PAIR(241, kCustom, kNamedColor, (KvObjectGetColorOf<2, false>), (KvObjectSetColorOf<2>), kCustom,
            (KvObjectGetColorOf<2, true>), nullptr),
    KV_PAIR(242, kCustom, kNamedColor, (KvObjectGetColorOf<3, false>), (KvObjectSetColorOf<3>), kCustom,
            (KvObjectGetColorOf<3, true>), nullptr),
    KV_PAIR(243, kCustom, kNamedColor, (KvObjectGetColorOf<4, false>), (KvObjectSetColorOf<4>), kCustom,
            (KvObjectGetColorOf<4, true>), nullptr),
    KV_PAIR(244, kCustom, kNamedColor, (KvObjectGetColorOf<5, false>), (KvObjectSetColorOf<5>), kCustom,
            (KvObjectGetColorOf<5, true>), nullptr),
    KV_PAIR(245, kCustom, kNamedColor, (KvObjectGetColorOf<6, false>), (KvObjectSetColorOf<6>), kCustom,
            (KvObjectGetColorOf<6, true>), nullptr),
    KV_PAIR(246, kCustom, kNamedColor, (KvObjectGetColorOf<7, false>), (KvObjectSetColorOf<7>), kCustom,
            (KvObjectGetColorOf<7, true>), nullptr),
    KV_PAIR(248, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<0, false>), (KvObjectSetPatternOf<0>),
            kOptionalUInt32, (KvObjectGetPatternOf<0, true>), nullptr),
    KV_PAIR(249, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<1, false>), (KvObjectSetPatternOf<1>),
            kOptionalUInt32, (KvObjectGetPatternOf<1, true>), nullptr),
    KV_PAIR(250, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<2, false>), (KvObjectSetPatternOf<2>),
            kOptionalUInt32, (KvObjectGetPatternOf<2, true>), nullptr),
    KV_PAIR(251, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<3, false>), (KvObjectSetPatternOf<3>),
            kOptionalUInt32, (KvObjectGetPatternOf<3, true>), nullptr),
    KV_PAIR(252, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<4, false>), (KvObjectSetPatternOf<4>),
            kOptionalUInt32, (KvObjectGetPatternOf<4, true>), nullptr),
    KV_PAIR(253, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<5, false>), (KvObjectSetPatternOf<5>),
            kOptionalUInt32, (KvObjectGetPatternOf<5, true>), nullptr),
    KV_PAIR(254, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<6, false>), (KvObjectSetPatternOf<6>),
            kOptionalUInt32, (KvObjectGetPatternOf<6, true>), nullptr),
    KV_PAIR(255, kOptionalUInt32, nullptr, (KvObjectGetPatternOf<7, false>), (KvObjectSetPatternOf<7>),
            kOptionalUInt32, (KvObjectGetPatternOf<7, true>), nullptr),
    KV_PAIR(247, kString, nullptr, (KvObjectFormOf<KvObjectGetColors, false>), KvObjectSetColors, kString,
            (KvObjectFormOf<KvObjectGetColors, true>), nullptr),
    KV_PAIR(256, kString, nullptr, (KvObjectFormOf<KvObjectGetPatterns, false>), KvObjectSetPatterns, kString,
            (KvObjectFormOf<KvObjectGetPatterns, true>), nullptr),
    // Text attributes, state and appearance.
    KV_PLAIN(260, kBool, nullptr, KvObjectGetLockLocation, KvObjectSetLockLocation),
    KV_PAIR(299, kOptionalUInt16, nullptr, KvObjectGetTextHeight, KvObjectSetTextHeight, kUInt16,
            KvObjectGetEffectiveTextHeight, nullptr),
    KV_PAIR(297, kOptionalEnum, kTextAlign, KvObjectGetTextAlign, KvObjectSetTextAlign, kEnum,
            KvObjectGetEffectiveTextAlign, nullptr),
    KV_PAIR(298, kOptionalString, nullptr, KvObjectGetTextFont, KvObjectSetTextFont, kString,
            KvObjectGetEffectiveTextFont, nullptr),
    KV_PAIR(300, kOptionalUInt16, nullptr, KvObjectGetTextSize, KvObjectSetTextSize, kUInt16,
            KvObjectGetEffectiveTextSize, nullptr),
    KV_PAIR(661, kCustom, kTextStyle, KvObjectGetTextStyle, KvObjectSetTextStyle, kCustom,
            KvObjectGetEffectiveTextStyle, nullptr),
    KV_KEYED(661, kBool, nullptr, KvObjectGetTextStyleByName, KvObjectSetTextStyleByName),
    KV_PLAIN(227, kBool, nullptr, KvObjectGetShowBorder, KvObjectSetShowBorder),
    KV_PLAIN(462, kBool, nullptr, KvObjectGetShowFocusBorder, KvObjectSetShowFocusBorder),
    KV_PLAIN(275, kUInt16, nullptr, KvObjectGetBorderWidth, KvObjectSetBorderWidth),
    KV_PLAIN(286, kUInt16, nullptr, KvObjectGetBorderWidth, KvObjectSetBorderWidth),
    KV_PLAIN(151, kUInt16, nullptr, KvObjectGetBorderWidth, KvObjectSetBorderWidth),
    KV_PLAIN(152, kUInt16, nullptr, KvObjectGetBorderWidth, KvObjectSetBorderWidth),
    KV_PLAIN(263, kBool, nullptr, KvObjectGetOpaque, KvObjectSetOpaque),
    KV_PLAIN(283, kBool, nullptr, KvObjectGetOpaque, KvObjectSetOpaque),
    KV_PLAIN(266, kCustom, kShadow, KvObjectGetShadow, KvObjectSetShadow),
    KV_PLAIN(267, kInt16, nullptr, KvObjectGetShadowOffset, KvObjectSetShadowOffset),
    KV_PLAIN(268, kBool, nullptr, KvObjectGetThreeD, KvObjectSetThreeD),
    KV_PAIR(273, kBool, nullptr, KvObjectGetVisible, KvObjectSetVisible, kBool, KvObjectGetEffectiveVisible,
            nullptr),
    KV_PAIR(272, kBool, nullptr, KvObjectGetInvisible, KvObjectSetInvisible, kBool,
            KvObjectGetEffectiveInvisible, nullptr),
    KV_PLAIN(262, kBool, nullptr, KvObjectGetEnabled, KvObjectSetEnabled),
    KV_PLAIN(261, kBool, nullptr, KvObjectGetDisabled, KvObjectSetDisabled),
    KV_PLAIN(276, kBool, nullptr, KvObjectGetSelected, KvObjectSetSelected),
    KV_PLAIN(461, kBool, nullptr, KvObjectGetTraversalOn, KvObjectSetTraversalOn),
    // Owner forms.
    KV_PLAIN(357, kOptionalString, nullptr, KvObjectGetOwner, nullptr),
    KV_PLAIN(358, kOptionalString, nullptr, KvObjectGetShortOwner, nullptr),
    KV_PLAIN(359, kOptionalString, nullptr, KvObjectGetAbbreviatedOwner, nullptr),
    KV_PLAIN(360, kOptionalString, nullptr, KvObjectGetLongOwner, nullptr),
    // The properties array and custom property sets.
    KV_PAIR(365, kArray, nullptr, KvObjectGetProperties, KvObjectSetProperties, kArray,
            KvObjectGetEffectiveProperties, nullptr),
    KV_PLAIN(363, kString, nullptr, KvObjectGetCustomPropertySet, KvObjectSetCustomPropertySet),
    KV_PLAIN(364, kLines, nullptr, KvObjectGetCustomPropertySets, KvObjectSetCustomPropertySets),
    KV_PLAIN(292, kEnum, kInk, KvObjectGetInk, KvObjectSetInk),
    KV_PAIR(316, kBool, nullptr, KvObjectGetCantSelect, KvObjectSetCantSelect, kBool,
            KvObjectGetEffectiveCantSelect, nullptr),
    KV_PLAIN(520, kUInt16, nullptr, KvObjectGetBlendLevel, KvObjectSetBlendLevel),
    // Geometry: the effective forms are writable too.
    KV_PAIR(259, kPoint, nullptr, (KvObjectCornerOf<KvObjectGetCorner, 4, false>), (KvObjectCornerOf<KvObjectSetCorner, 4, false>),
            kPoint, (KvObjectCornerOf<KvObjectGetCorner, 4, true>), (KvObjectCornerOf<KvObjectSetCorner, 4, true>)),
    KV_PAIR(264, kRectangle, nullptr, (KvObjectFormOf<KvObjectGetRectangle, false>), (KvObjectFormOf<KvObjectSetRectangle, false>),
            kRectangle, (KvObjectFormOf<KvObjectGetRectangle, true>), (KvObjectFormOf<KvObjectSetRectangle, true>)),
    KV_PAIR(274, kUInt16, nullptr, (KvObjectFormOf<KvObjectGetWidth, false>), (KvObjectFormOf<KvObjectSetWidth, false>),
            kUInt16, (KvObjectFormOf<KvObjectGetWidth, true>), (KvObjectFormOf<KvObjectSetWidth, true>)),
    KV_PAIR(257, kUInt16, nullptr, (KvObjectFormOf<KvObjectGetHeight, false>), (KvObjectFormOf<KvObjectSetHeight, false>),
            kUInt16, (KvObjectFormOf<KvObjectGetHeight, true>), (KvObjectFormOf<KvObjectSetHeight, true>)),
    KV_PAIR(258, kInt16, nullptr, (KvObjectFormOf<KvObjectGetLeft, false>), (KvObjectFormOf<KvObjectSetLeft, false>),
            kInt16, (KvObjectFormOf<KvObjectGetLeft, true>), (KvObjectFormOf<KvObjectSetLeft, true>)),
    KV_PAIR(265, kInt16, nullptr, (KvObjectFormOf<KvObjectGetRight, false>), (KvObjectFormOf<KvObjectSetRight, false>),
            kInt16, (KvObjectFormOf<KvObjectGetRight, true>), (KvObjectFormOf<KvObjectSetRight, true>)),
    KV_PAIR(228, kInt16, nullptr, (KvObjectFormOf<KvObjectGetBottom, false>), (KvObjectFormOf<KvObjectSetBottom, false>),
            kInt16, (KvObjectFormOf<KvObjectGetBottom, true>), (KvObjectFormOf<KvObjectSetBottom, true>)),
    KV_PAIR(269, kInt16, nullptr, (KvObjectFormOf<KvObjectGetTop, false>), (KvObjectFormOf<KvObjectSetTop, false>),
            kInt16, (KvObjectFormOf<KvObjectGetTop, true>), (KvObjectFormOf<KvObjectSetTop, true>)),
    KV_PAIR(270, kPoint, nullptr, (KvObjectCornerOf<KvObjectGetCorner, 0, false>), (KvObjectCornerOf<KvObjectSetCorner, 0, false>),
            kPoint, (KvObjectCornerOf<KvObjectGetCorner, 0, true>), (KvObjectCornerOf<KvObjectSetCorner, 0, true>)),
    KV_PAIR(271, kPoint, nullptr, (KvObjectCornerOf<KvObjectGetCorner, 1, false>), (KvObjectCornerOf<KvObjectSetCorner, 1, false>),
            kPoint, (KvObjectCornerOf<KvObjectGetCorner, 1, true>), (KvObjectCornerOf<KvObjectSetCorner, 1, true>)),
    KV_PAIR(229, kPoint, nullptr, (KvObjectCornerOf<KvObjectGetCorner, 2, false>), (KvObjectCornerOf<KvObjectSetCorner, 2, false>),
            kPoint, (KvObjectCornerOf<KvObjectGetCorner, 2, true>), (KvObjectCornerOf<KvObjectSetCorner, 2, true>)),
    KV_PAIR(230, kPoint, nullptr, (KvObjectCornerOf<KvObjectGetCorner, 3, false>), (KvObjectCornerOf<KvObjectSetCorner, 3, false>),
            kPoint, (KvObjectCornerOf<KvObjectGetCorner, 3, true>), (KvObjectCornerOf<KvObjectSetCorner, 3, true>)),
    KV_PLAIN(611, kEnum, kEncoding, KvObjectGetEncoding, nullptr),
    // Custom keys and properties.
    KV_KEYED(651, kString, nullptr, KvObjectGetCustomKeys, KvObjectSetCustomKeys),
    KV_PLAIN(651, kString, nullptr, KvObjectGetCustomKeys, KvObjectSetCustomKeys),
    KV_KEYED(652, kAny, nullptr, KvObjectGetCustomProperties, KvObjectSetCustomProperties),
    KV_PLAIN(652, kAny, nullptr, KvObjectGetCustomProperties, KvObjectSetCustomProperties),
    KV_PAIR(740, kEnum, kTheme, KvObjectGetTheme, KvObjectSetTheme, kEnum, KvObjectGetEffectiveTheme, nullptr),
    KV_PAIR(741, kEnum, kThemeClass, KvObjectGetThemeClass, KvObjectSetThemeClass, kEnum,
            KvObjectGetEffectiveThemeClass, nullptr),
    // Script state and introspection.
    KV_PLAIN(742, kEnum, kScriptStatus, KvObjectGetScriptStatus, nullptr),
    KV_PAIR(615, kLines, nullptr, KvObjectGetAvailableHandlers, nullptr, kLines,
            KvObjectGetEffectiveAvailableHandlers, nullptr),
    KV_KEYED(653, kString, nullptr, KvObjectGetAvailableVariables, nullptr),
    KV_PLAIN(653, kString, nullptr, KvObjectGetAvailableVariables, nullptr),
    KV_PAIR(744, kAny, nullptr, nullptr, nullptr, kAny, nullptr, nullptr),
    KV_PLAIN(745, kArray, nullptr, KvObjectGetBehaviorUses, nullptr),
};

#undef KV_PLAIN
#undef KV_PAIR
#undef KV_KEYED

} // namespace

// The count comes from the array itself, so adding a row needs no second edit. It counts expanded
// rows, not macro lines: the eight pixel entries 231 to 238 contribute 16. kRows is private to
// this file and is reached through the pointer stored here. A const object at namespace scope has
// internal linkage unless an earlier declaration says extern, so other files can link to this
// table just as long as such a declaration comes before it.
const KvPropertyTable kKvObjectPropertyTable = {nullptr, uint32_t(sizeof(kRows) / sizeof(kRows[0])), kRows};
