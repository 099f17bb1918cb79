// The rows of the stack's property table, chained to the object table.
// Rows without accessors hide object properties a stack does not have.
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/stacks/stack_properties.h"
#include "engine/script/exec/interface_custom_types.h"

namespace {

// Builds the rows that map a property id to its type and accessors; the finished array is then
// wrapped in a table that a stack hands out through getPropertyTable. The macros keep the fields
// in the order the row struct expects. KV_ROW makes a row for the plain value only: the second
// field, which marks an effective row, is false, and so is the seventh, which is true where an id
// has both a plain and an effective row.
#define KV_ROW(id, type, info, getter, setter) {id, false, type, info, getter, setter, false, false, 0}
// Expands to two rows with the same id: the plain one with a setter and the effective one, which
// is read-only. Both share one type and info. An accessor with a comma in its template arguments
// needs parentheses around it, or the preprocessor would split it into two macro arguments.
#define KV_PAIR(id, type, info, getter, setter, effectiveGetter)                                                     \
    {id, false, type, info, getter, setter, true, false, 0}, {id, true, type, info, effectiveGetter, nullptr, true, false, 0}
// The bit is a template argument, so it must be a compile-time constant. kBool may be declared
// further down because a macro body is looked up where it is expanded.
#define KV_FLAG(id, bit) KV_ROW(id, kBool, nullptr, KvStackGetFlag<bit>, KvStackSetFlag<bit>)
// Two ids may name the same bit: 323 and 377 both use 0x8, and 378 and 376 both use 0x4. Setting
// one of such a pair therefore changes what the other reads.
#define KV_DECORATION(id, bit) KV_ROW(id, kBool, nullptr, KvStackGetDecoration<bit>, KvStackSetDecoration<bit>)
// With both accessors null, the type and info are mere fillers. Removing such a row would let the
// object's property of that id show through again.
#define KV_HIDDEN(id) KV_ROW(id, kKvPropertyTypeAny, nullptr, nullptr, nullptr)

// Short names for the types used most in the rows. The type states what storage points to, so a
// kBool row needs accessors that cast storage to bool.
constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kInt32 = kKvPropertyTypeInt32;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;
constexpr KvPropertyType kDouble = kKvPropertyTypeDouble;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
// Used by the plain rows of ids 177 and 159, whose effective rows are kBool.
constexpr KvPropertyType kOptionalBool = kKvPropertyTypeOptionalBool;
constexpr KvPropertyType kCustom = kKvPropertyTypeCustom;
// The info field is an untyped pointer: enum rows put a KvPropertyEnumInfo there and custom rows a
// custom type's info. The compiler cannot notice a mismatch, so type and info have to be changed
// together.
const void *const kNamedColor = &kKvInterfaceNamedColorCustomInfo;

// A value reads as its first name: palette for 4, modal for 5.
const KvPropertyEnumElement kStyleElements[] = {
    {"modeless", 3, false}, {"palette", 4, false}, {"shadow", 4, false},  {"roundrect", 4, false},
    {"modal", 5, false},    {"dialog", 5, false},  {"movable", 5, false}, {"sheet", 6, false},
    {"drawer", 13, true},   {"toplevel", 1, false},
};
// The count comes from the array, so a new style needs just a new element. Order still matters
// where a number repeats: setting shadow stores 4, which reads back as palette, and setting dialog
// stores 5, which reads back as modal.
const KvPropertyEnumInfo kStyleInfo = {"Interface.StackStyle", uint32_t(sizeof(kStyleElements) / sizeof(kStyleElements[0])),
                                       kStyleElements};

// The numbers run from 1 to 6 without repeats, so unlike the styles each mode reads back under the
// name it was set with. There is no name for 0.
const KvPropertyEnumElement kFullscreenModeElements[] = {
    {"", 1, false},         {"exactfit", 2, false}, {"letterbox", 3, false},
    {"noborder", 4, false}, {"noscale", 5, false},  {"showAll", 6, false},
};
const KvPropertyEnumInfo kFullscreenModeInfo = {
    "Interface.StackFullscreenMode", uint32_t(sizeof(kFullscreenModeElements) / sizeof(kFullscreenModeElements[0])),
    kFullscreenModeElements};

// Numbering starts at 0 here, not at 1 as for the fullscreen modes. The row that uses it has no
// setter, so these names are produced and not parsed.
const KvPropertyEnumElement kCharsetElements[] = {{"ISO", 0, false}, {"MacOS", 1, false}};
// The count is written by hand and must be raised along with any new element, or the element would
// be left out.
const KvPropertyEnumInfo kCharsetInfo = {"Interface.Charset", 2, kCharsetElements};

// A null setter makes a property read-only. The ids are in no sorted order, so a search cannot
// rely on one. Ids 177 and 159 are spelled out in full because their plain row is an optional bool
// and their effective row a bool, while KV_PAIR gives both rows one type. When adding an effective
// row, set the seventh field to true in both rows of the id, as the existing pairs do.
const KvPropertyInfo kRows[] = {
    KV_ROW(306, kBool, nullptr, KvStackGetFullscreen, KvStackSetFullscreen),
    KV_ROW(226, kUInt32, nullptr, KvStackGetNumber, nullptr),
    KV_ROW(459, kUInt32, nullptr, KvStackGetLayer, nullptr),
    KV_PAIR(310, kString, nullptr, KvStackGetFileName, KvStackSetFileName, KvStackGetEffectiveFileName),
    KV_ROW(311, kBool, nullptr, KvStackGetSaveCompressed, KvStackSetSaveCompressed),
    KV_FLAG(313, 1u << 16),
    KV_FLAG(315, 1u << 14),
    KV_ROW(460, kEnum, &kStyleInfo, KvStackGetStyle, KvStackSetStyle),
    KV_ROW(317, kBool, nullptr, KvStackGetFlag<kKvStackFlagCantModify>, KvStackSetCantModify),
    KV_FLAG(342, 1u << 29),
    KV_FLAG(343, 1u << 28),
    KV_FLAG(353, 1u << 19),
    KV_FLAG(344, 1u << 15),
    KV_ROW(497, kString, nullptr, KvStackGetLabel, KvStackSetLabel),
    KV_ROW(399, kKvPropertyTypeData, nullptr, KvStackGetUnicodeLabel, KvStackSetUnicodeLabel),
    KV_DECORATION(320, 0x10),
    KV_DECORATION(323, 0x8),
    KV_ROW(321, kBool, nullptr, KvStackGetDraggable, KvStackSetDraggable),
    KV_DECORATION(378, 0x4),
    KV_DECORATION(375, 0x200),
    KV_DECORATION(374, 0x100),
    KV_DECORATION(373, 0x40),
    KV_ROW(266, kBool, nullptr, KvStackGetShadow, KvStackSetShadow),
    KV_ROW(322, kBool, nullptr, KvStackGetFlag<kKvStackFlagResizable>, KvStackSetResizable),
    KV_DECORATION(377, 0x8),
    KV_DECORATION(376, 0x4),
    KV_ROW(324, kUInt32, nullptr, KvStackGetMinWidth, KvStackSetMinWidth),
    KV_ROW(326, kUInt32, nullptr, KvStackGetMaxWidth, KvStackSetMaxWidth),
    KV_ROW(325, kUInt32, nullptr, KvStackGetMinHeight, KvStackSetMinHeight),
    KV_ROW(327, kUInt32, nullptr, KvStackGetMaxHeight, KvStackSetMaxHeight),
    KV_ROW(331, kString, nullptr, KvStackGetRecentNames, nullptr),
    KV_ROW(330, kString, nullptr, KvStackGetRecentCards, nullptr),
    KV_ROW(328, kBool, nullptr, KvStackGetIconic, KvStackSetIconic),
    KV_FLAG(329, 1u << 26),
    KV_ROW(474, kUInt32, nullptr, KvStackGetIcon, KvStackSetIcon),
    KV_ROW(332, kString, nullptr, KvStackGetMainStack, KvStackSetMainStack),
    KV_ROW(333, kString, nullptr, KvStackGetSubstacks, nullptr),
    KV_ROW(335, kString, nullptr, KvStackGetBackgroundNames, nullptr),
    KV_ROW(334, kString, nullptr, KvStackGetBackgroundIds, nullptr),
    KV_ROW(408, kString, nullptr, KvStackGetSharedGroupNames, nullptr),
    KV_ROW(407, kString, nullptr, KvStackGetSharedGroupIds, nullptr),
    KV_ROW(336, kString, nullptr, KvStackGetCardIds, nullptr),
    KV_ROW(337, kString, nullptr, KvStackGetCardNames, nullptr),
    KV_ROW(25, kBool, nullptr, KvStackGetEditBackground, KvStackSetEditBackground),
    KV_ROW(338, kString, nullptr, KvStackGetExternals, KvStackSetExternals),
    KV_ROW(340, kString, nullptr, KvStackGetExternalCommands, nullptr),
    KV_ROW(341, kString, nullptr, KvStackGetExternalFunctions, nullptr),
    KV_ROW(339, kString, nullptr, KvStackGetExternalPackages, nullptr),
    KV_ROW(347, kInt32, nullptr, KvStackGetMode, nullptr),
    KV_FLAG(348, 1u << 20),
    KV_ROW(350, kUInt32, nullptr, KvStackGetWindowId, nullptr),
    KV_ROW(349, kUInt32, nullptr, KvStackGetZero, nullptr),
    KV_FLAG(351, kKvStackFlagHcAddressing),
    KV_ROW(352, kBool, nullptr, KvStackGetFlag<1u << 23>, nullptr),
    KV_ROW(355, kUInt32, nullptr, KvStackGetSize, nullptr),
    KV_ROW(356, kUInt32, nullptr, KvStackGetZero, nullptr),
    KV_ROW(35, kBool, nullptr, KvStackGetLockScreen, KvStackSetLockScreen),
    KV_ROW(27, kString, nullptr, KvStackGetStackFiles, KvStackSetStackFiles),
    KV_ROW(369, kString, nullptr, KvStackGetMenubar, KvStackSetMenubar),
    KV_ROW(148, kBool, nullptr, KvStackGetState<1u << 27>, KvStackSetState<1u << 27>),
    KV_ROW(565, kInt32, nullptr, KvStackGetVScroll, nullptr),
    KV_ROW(370, kEnum, &kCharsetInfo, KvStackGetCharset, nullptr),
    KV_ROW(371, kBool, nullptr, KvStackGetFlag<kKvStackFlagFormatForPrinting>, KvStackSetFormatForPrinting),
    KV_PAIR(174, kCustom, kNamedColor, (KvStackGetLinkColorOf<0, false>), (KvStackSetLinkColorOf<0>),
            (KvStackGetLinkColorOf<0, true>)),
    KV_PAIR(175, kCustom, kNamedColor, (KvStackGetLinkColorOf<1, false>), (KvStackSetLinkColorOf<1>),
            (KvStackGetLinkColorOf<1, true>)),
    KV_PAIR(176, kCustom, kNamedColor, (KvStackGetLinkColorOf<2, false>), (KvStackSetLinkColorOf<2>),
            (KvStackGetLinkColorOf<2, true>)),
    {177, false, kOptionalBool, nullptr, KvStackGetUnderlineLinks, KvStackSetUnderlineLinks, true, false, 0},
    {177, true, kBool, nullptr, KvStackGetEffectiveUnderlineLinks, nullptr, true, false, 0},
    KV_ROW(372, kUInt32, nullptr, KvStackGetWindowShape, KvStackSetWindowShape),
    KV_ROW(379, kInt32, nullptr, KvStackGetScreen, nullptr),
    KV_ROW(383, kString, nullptr, KvStackGetCurrentCard, KvStackSetCurrentCard),
    KV_ROW(384, kBool, nullptr, KvStackGetState2<kKvStackState2ModifiedMark>, KvStackSetWindowState2<kKvStackState2ModifiedMark>),
    KV_ROW(389, kBool, nullptr, KvStackGetAcceleratedRendering, KvStackSetAcceleratedRendering),
    KV_ROW(385, kEnum, &kKvCompositorTypeInfo, KvStackGetCompositorType, KvStackSetCompositorType),
    KV_ROW(386, kKvPropertyTypeOptionalUInt32, nullptr, KvStackGetCompositorCacheLimit, KvStackSetCompositorCacheLimit),
    KV_ROW(387, kKvPropertyTypeOptionalUInt32, nullptr, KvStackGetCompositorTileSize, KvStackSetCompositorTileSize),
    KV_PAIR(630, kBool, nullptr, KvStackGetDeferScreenUpdates, KvStackSetDeferScreenUpdates,
            KvStackGetEffectiveDeferScreenUpdates),
    KV_ROW(48, kBool, nullptr, KvStackGetState2<kKvStackState2IgnoreMouse>, KvStackSetWindowState2<kKvStackState2IgnoreMouse>),
    KV_ROW(354, kString, nullptr, KvStackGetDecorations, KvStackSetDecorations),
    KV_HIDDEN(227),
    KV_HIDDEN(275),
    KV_HIDDEN(262),
    KV_HIDDEN(261),
    KV_HIDDEN(268),
    KV_HIDDEN(260),
    KV_HIDDEN(366),
    KV_HIDDEN(367),
    KV_ROW(307, kEnum, &kFullscreenModeInfo, KvStackGetFullscreenMode, KvStackSetFullscreenMode),
    KV_ROW(308, kDouble, nullptr, KvStackGetScaleFactor, KvStackSetScaleFactor),
    KV_ROW(309, kBool, nullptr, KvStackGetScriptOnly, KvStackSetScriptOnly),
    {159, false, kOptionalBool, nullptr, KvStackGetShowInvisibles, KvStackSetShowInvisibles, true, false, 0},
    {159, true, kBool, nullptr, KvStackGetEffectiveShowInvisibles, nullptr, true, false, 0},
    KV_ROW(144, kString, nullptr, KvStackGetMinStackFileVersion, nullptr),
};

#undef KV_ROW
#undef KV_PAIR
#undef KV_FLAG
#undef KV_DECORATION
#undef KV_HIDDEN

} // namespace

// The first field links to the object's table, which covers ids that have no row here. The extern
// declaration in the header gives this const object external linkage; without it the table would
// be private to this source file.
const KvPropertyTable kKvStackPropertyTable = {&kKvObjectPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                               kRows};

// The same constant table is returned for every stack, so callers do not own it and nothing in it
// may depend on a particular stack; the accessors get that from the target.
const KvPropertyTable *KvStack::getPropertyTable() { return &kKvStackPropertyTable; }
