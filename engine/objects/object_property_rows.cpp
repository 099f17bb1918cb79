// The rows of the object property table. Rows whose accessors are not
// written yet have none: reading or setting them reports that there is no
// such property to get or set.
#include "engine/objects/object_properties.h"

#include "engine/objects/property_types.h"

namespace {

// One row for a property without an effective form and without a key. After the id comes a flag
// that is true for the effective form, then type, info, getter and setter. The next flag tells
// that the id has both a plain and an effective form, the one after it that the row takes a key,
// and the last field is 0 in each row. The initialisers are positional, so their order must match
// the fields of KvPropertyInfo; two swapped flags would still compile.
#define KV_PLAIN(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// Two rows for one id, the plain form and then the effective one. KV_PAIR(273, ...) becomes {273,
// false, ...} and {273, true, ...}, both with the seventh field true, so either row shows that the
// other exists. The info pointer is given once and goes into both rows, so the two types must be
// able to share it: 297 uses kTextAlign for kOptionalEnum and for kEnum. The expansion has no
// trailing comma; the one after each use in the table supplies it.
#define KV_PAIR(id, type, info, getter, setter, effectiveType, effectiveGetter, effectiveSetter)                   \
    {id, false, type, info, getter, setter, true, false, 0},                                                       \
        {id, true, effectiveType, info, effectiveGetter, effectiveSetter, true, false, 0}
// A row for the form of a property that is read or set with a key. It can share its id with rows
// that take none: 651, 652 and 653 have a keyed and a plain row each, and 661 has a keyed row
// beside its pair, three rows in all. A lookup therefore has to compare the id, the effective flag
// and the key flag, as the id alone does not pick out one row.
#define KV_KEYED(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, true, 0}

constexpr KvPropertyType kAny = kKvPropertyTypeAny;
constexpr KvPropertyType kBool = kKvPropertyTypeBool;
// Signed, from -32768 to 32767, so the shadow offset in row 267 can be negative where the border
// widths, which use kUInt16, cannot.
constexpr KvPropertyType kInt16 = kKvPropertyTypeInt16;
constexpr KvPropertyType kUInt16 = kKvPropertyTypeUInt16;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kRectangle = kKvPropertyTypeRectangle;
constexpr KvPropertyType kPoint = kKvPropertyTypePoint;
constexpr KvPropertyType kArray = kKvPropertyTypeArray;
// The rows with accessors that use this type, 292, 740, 741 and 742, each name an enum info as
// well, because the type alone does not tell which enum is meant.
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
// Says nothing by itself about the layout of the value. The rows with accessors that use it, 459
// and 266, therefore pass a custom info pointer too.
constexpr KvPropertyType kCustom = kKvPropertyTypeCustom;
// Rows 299 and 300 use this for the plain form and kUInt16 for the effective one, so the plain
// value may be absent while the effective value has to be a number.
constexpr KvPropertyType kOptionalUInt16 = kKvPropertyTypeOptionalUInt16;
// Rows 231 to 238 pair this with kUInt32 for the effective form, but 248 to 255 keep it for both
// forms, so there the effective value may be absent too.
constexpr KvPropertyType kOptionalUInt32 = kKvPropertyTypeOptionalUInt32;
constexpr KvPropertyType kOptionalString = kKvPropertyTypeOptionalString;
constexpr KvPropertyType kOptionalEnum = kKvPropertyTypeOptionalEnum;
constexpr KvPropertyType kLines = kKvPropertyTypeLinesOfString;

// These pointers are untyped because the info column holds custom infos and enum infos alike. The
// compiler cannot check that an info fits the type beside it: kEnum next to kLayer would build, so
// the two columns have to be matched by hand.
const void *const kLayer = &kKvInterfaceLayerCustomInfo;
const void *const kTextAlign = &kKvInterfaceTextAlignEnumInfo;
const void *const kTextStyle = &kKvInterfaceTextStyleCustomInfo;
const void *const kShadow = &kKvInterfaceShadowCustomInfo;
const void *const kInk = &kKvInterfaceInkNamesEnumInfo;
const void *const kEncoding = &kKvInterfaceEncodingEnumInfo;
const void *const kTheme = &kKvInterfaceThemeEnumInfo;
const void *const kThemeClass = &kKvInterfaceControlTypeEnumInfo;
const void *const kScriptStatus = &kKvInterfaceScriptStatusEnumInfo;

// A getter with a null setter makes a row read-only, as in 223 and 226. In pairs such as 273 only
// the effective row is read-only: the plain value can be set, the effective one just read. Some
// ids share their accessors, such as 221 with 222, 263 with 283, and 275 with 286, 151 and 152, so
// a change to one of those functions reaches each id that names it. The ids are not in ascending
// order (224 is followed by 217), so a binary search by id would miss rows.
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
    KV_PAIR(231, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(232, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(233, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(234, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(235, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(236, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(237, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PAIR(238, kOptionalUInt32, nullptr, nullptr, nullptr, kUInt32, nullptr, nullptr),
    KV_PLAIN(291, kAny, nullptr, nullptr, nullptr),
    KV_PLAIN(280, kAny, nullptr, nullptr, nullptr),
    KV_PLAIN(290, kOptionalUInt32, nullptr, nullptr, nullptr),
    KV_PLAIN(279, kOptionalUInt32, nullptr, nullptr, nullptr),
    KV_PAIR(289, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(278, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(239, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(240, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(241, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(242, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(243, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(244, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(245, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(246, kCustom, nullptr, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_PAIR(248, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(249, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(250, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(251, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(252, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(253, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(254, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(255, kOptionalUInt32, nullptr, nullptr, nullptr, kOptionalUInt32, nullptr, nullptr),
    KV_PAIR(247, kString, nullptr, nullptr, nullptr, kString, nullptr, nullptr),
    KV_PAIR(256, kString, nullptr, nullptr, nullptr, kString, nullptr, nullptr),
    // Text attributes, state and appearance.
    KV_PLAIN(260, kBool, nullptr, nullptr, nullptr),
    KV_PAIR(299, kOptionalUInt16, nullptr, nullptr, nullptr, kUInt16, nullptr, nullptr),
    KV_PAIR(297, kOptionalEnum, kTextAlign, nullptr, nullptr, kEnum, nullptr, nullptr),
    KV_PAIR(298, kOptionalString, nullptr, nullptr, nullptr, kString, nullptr, nullptr),
    KV_PAIR(300, kOptionalUInt16, nullptr, nullptr, nullptr, kUInt16, nullptr, nullptr),
    KV_PAIR(661, kCustom, kTextStyle, nullptr, nullptr, kCustom, nullptr, nullptr),
    KV_KEYED(661, kBool, nullptr, nullptr, nullptr),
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
    KV_PLAIN(276, kBool, nullptr, nullptr, nullptr),
    KV_PLAIN(461, kBool, nullptr, KvObjectGetTraversalOn, KvObjectSetTraversalOn),
    // Owner forms.
    KV_PLAIN(357, kOptionalString, nullptr, KvObjectGetOwner, nullptr),
    KV_PLAIN(358, kOptionalString, nullptr, KvObjectGetShortOwner, nullptr),
    KV_PLAIN(359, kOptionalString, nullptr, KvObjectGetAbbreviatedOwner, nullptr),
    KV_PLAIN(360, kOptionalString, nullptr, KvObjectGetLongOwner, nullptr),
    // The properties array and custom property sets.
    KV_PAIR(365, kArray, nullptr, nullptr, nullptr, kArray, nullptr, nullptr),
    KV_PLAIN(363, kString, nullptr, nullptr, nullptr),
    KV_PLAIN(364, kLines, nullptr, nullptr, nullptr),
    KV_PLAIN(292, kEnum, kInk, KvObjectGetInk, KvObjectSetInk),
    KV_PAIR(316, kBool, nullptr, KvObjectGetCantSelect, KvObjectSetCantSelect, kBool,
            KvObjectGetEffectiveCantSelect, nullptr),
    KV_PLAIN(520, kUInt16, nullptr, KvObjectGetBlendLevel, KvObjectSetBlendLevel),
    // Geometry: the effective forms are writable too.
    KV_PAIR(259, kPoint, nullptr, nullptr, nullptr, kPoint, nullptr, nullptr),
    KV_PAIR(264, kRectangle, nullptr, nullptr, nullptr, kRectangle, nullptr, nullptr),
    KV_PAIR(274, kUInt16, nullptr, nullptr, nullptr, kUInt16, nullptr, nullptr),
    KV_PAIR(257, kUInt16, nullptr, nullptr, nullptr, kUInt16, nullptr, nullptr),
    KV_PAIR(258, kInt16, nullptr, nullptr, nullptr, kInt16, nullptr, nullptr),
    KV_PAIR(265, kInt16, nullptr, nullptr, nullptr, kInt16, nullptr, nullptr),
    KV_PAIR(228, kInt16, nullptr, nullptr, nullptr, kInt16, nullptr, nullptr),
    KV_PAIR(269, kInt16, nullptr, nullptr, nullptr, kInt16, nullptr, nullptr),
    KV_PAIR(270, kPoint, nullptr, nullptr, nullptr, kPoint, nullptr, nullptr),
    KV_PAIR(271, kPoint, nullptr, nullptr, nullptr, kPoint, nullptr, nullptr),
    KV_PAIR(229, kPoint, nullptr, nullptr, nullptr, kPoint, nullptr, nullptr),
    KV_PAIR(230, kPoint, nullptr, nullptr, nullptr, kPoint, nullptr, nullptr),
    KV_PLAIN(611, kEnum, kEncoding, nullptr, nullptr),
    // Custom keys and properties.
    KV_KEYED(651, kString, nullptr, nullptr, nullptr),
    KV_PLAIN(651, kString, nullptr, nullptr, nullptr),
    KV_KEYED(652, kAny, nullptr, nullptr, nullptr),
    KV_PLAIN(652, kAny, nullptr, nullptr, nullptr),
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

// The count comes from the array, so added rows are included without further edits, and a pair
// counts as two. A const at namespace scope has internal linkage unless an earlier declaration
// makes it extern, so the header's declaration has to be seen before this definition.
const KvPropertyTable kKvObjectPropertyTable = {nullptr, uint32_t(sizeof(kRows) / sizeof(kRows[0])), kRows};
