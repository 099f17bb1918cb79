// The object property table: the root of every class's chain, with the rows
// of the properties every object has, and the accessors behind the rows of
// identity, names, layer, number, scripts and behaviours.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"

// Used by reference and pointer only, so these declarations are enough and the class headers need
// not be included.
class KvExecutionContext;
class KvObject;

// Property ids of the object table that other tables and the engine name.
enum : KvPropertyId {
    // The values 217 to 224 equal the kKvNameCode values of object_names.h, form by form, so an id
    // from this run is also a valid code for formatNameProperty. Renumbering one list alone would
    // break that match.
    kKvPropertyIdName = 217,
    kKvPropertyIdShortName = 218,
    kKvPropertyIdAbbreviatedName = 219,
    kKvPropertyIdLongName = 220,
    kKvPropertyIdId = 221,
    kKvPropertyIdShortId = 222,
    kKvPropertyIdAbbreviatedId = 223,
    kKvPropertyIdLongId = 224,
    // From here on the ids have no counterpart among the name codes; formatNameProperty answers
    // false for 225.
    kKvPropertyIdAltId = 225,
    kKvPropertyIdNumber = 226,
    // The ids stop being consecutive here. Each value is written out, so a new entry needs its own
    // number and can't rely on its place in the list.
    kKvPropertyIdScript = 319,
    // The four owner ids follow the order of the name ids, each 140 higher: 217 and 357 for the
    // plain form, 220 and 360 for the long one.
    kKvPropertyIdOwner = 357,
    kKvPropertyIdShortOwner = 358,
    kKvPropertyIdAbbreviatedOwner = 359,
    kKvPropertyIdLongOwner = 360,
    kKvPropertyIdLayer = 459,
    kKvPropertyIdAvailableHandlers = 615,
    kKvPropertyIdBehavior = 620,
    kKvPropertyIdAvailableVariables = 653,
    // The value 743 between this id and the next is in use as kKvNameCodeLongNameInValue, so it is
    // not free for a new property.
    kKvPropertyIdScriptStatus = 742,
    kKvPropertyIdScriptDescription = 744,
    kKvPropertyIdBehaviorUses = 745,
};

// Execution errors of the identity and script accessors.
enum : uint16_t {
    kKvScriptErrorLayerNoCard = 88,
    kKvScriptErrorIdInUse = 257,
    kKvScriptErrorCantRelayer = 345,
    // Error codes and property ids are separate number ranges that overlap: 360 is also
    // kKvPropertyIdLongOwner. Both enums are unscoped, so the compiler lets one be passed as a
    // plain number where the other is meant.
    kKvScriptErrorScriptRunning = 360,
    kKvScriptErrorBadBehavior = 673,
    kKvScriptErrorBehaviorCycle = 678,
    kKvScriptErrorIdWhileEditingBackground = 710,
    kKvScriptErrorBehaviorRunning = 898,
};

// The extern is needed because a const at namespace scope otherwise has internal linkage. The file
// that defines the table must see this declaration for the two to be the same object.
extern const KvPropertyTable kKvObjectPropertyTable;

// Ids of the objects of a circular list starting at first (all, or those
// passing the card filter of cardId); r_ids is new[] (null when empty).
bool KvObjectCollectIds(KvExecutionContext &context, KvObject *first, bool includeAll, uint32_t cardId,
                        uint32_t &r_count, uint32_t *&r_ids);
// The same walk with short names; r_names is new[] of retained strings.
bool KvObjectCollectShortNames(KvExecutionContext &context, KvObject *first, bool includeAll, uint32_t cardId,
                               uint32_t &r_count, KvStringRef *&r_names);

// Accessors of identity, names, layer and number.
void KvObjectGetId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Getters and setters have the same function type, so the compiler cannot notice the two being
// swapped in a row. They return nothing, and storage is untyped: the accessor and its caller must
// agree on what it points to, a getter writing there and a setter reading.
void KvObjectSetId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The id can be set in its plain form only; the abbreviated and long forms are texts built around
// it and have getters alone.
void KvObjectGetAbbreviatedId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLongId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// As with the id, only the plain name has a setter; the short, abbreviated and long names are
// read-only forms.
void KvObjectGetShortName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAbbreviatedName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLongName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAltId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetAltId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The number and the four owner forms below have getters only, while the layer above can also be
// set.
void KvObjectGetNumber(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetShortOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAbbreviatedOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLongOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of scripts, behaviours and script introspection.
void KvObjectGetScript(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetScript(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// From here to the end of the group the accessors only read; in this group the script and the
// behavior have setters.
void KvObjectGetScriptStatus(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAvailableHandlers(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// This effective form is a function of its own with the plain three-argument shape, so a row can
// name it directly. The colour and geometry accessors below take a bool instead and need the
// templates at the end.
void KvObjectGetEffectiveAvailableHandlers(KvExecutionContext &context, const KvPropertyTarget &target,
                                           void *storage);
void KvObjectGetAvailableVariables(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBehaviorUses(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of appearance and state.
void KvObjectGetShowBorder(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetShowBorder(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetShowFocusBorder(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetShowFocusBorder(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBorderWidth(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetBorderWidth(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetOpaque(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetOpaque(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetShadow(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetShadow(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetShadowOffset(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetShadowOffset(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetThreeD(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetThreeD(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetVisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The effective form can be read but has no setter of its own; KvObjectSetVisible is the one
// setter beside the two getters.
void KvObjectGetEffectiveVisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetVisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The opposite word has its own getters and setter, as disabled has beside enabled. A change to
// what one pair reads or writes needs a look at the other, so that the two keep answering
// opposites.
void KvObjectGetInvisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveInvisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetInvisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEnabled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetEnabled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetDisabled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetDisabled(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTraversalOn(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTraversalOn(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetInk(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetInk(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetCantSelect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Follows the pattern of visible: a plain and an effective getter, and one setter. The theme and
// the theme class do the same.
void KvObjectGetEffectiveCantSelect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetCantSelect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBlendLevel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetBlendLevel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTheme(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveTheme(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTheme(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetThemeClass(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveThemeClass(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetThemeClass(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of colours, pixels and patterns of one slot (0..7) and of the
// line lists; the rows bind the slot and the form.
void KvObjectGetColor(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, bool effective,
                      void *storage);
// A setter takes the slot but no effective flag, since that flag only chooses how a value is read.
// This is why the setter templates below have one parameter where the getter templates have two.
void KvObjectSetColor(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, void *storage);
// The slot comes before the flag here, while the corner accessors take the flag first. Numbers and
// bools convert into each other silently, so swapped arguments compile: passing true and then 3
// would mean slot 1 with the effective form.
void KvObjectGetPixel(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, bool effective,
                      void *storage);
void KvObjectSetPixel(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, void *storage);
void KvObjectGetPattern(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, bool effective,
                        void *storage);
void KvObjectSetPattern(KvExecutionContext &context, const KvPropertyTarget &target, uint32_t slot, void *storage);
// The whole-list getters take the flag without a slot, which is the shape KvObjectFormOf binds.
// Their setters have the plain shape and fit a row as they are.
void KvObjectGetColors(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectSetColors(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetPatterns(KvExecutionContext &context, const KvPropertyTarget &target, bool effective,
                         void *storage);
void KvObjectSetPatterns(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// This and the next three have the plain three-argument shape although they stand among the slot
// accessors, so no template is needed to put them in a row.
void KvObjectGetNoPattern(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetForegroundPattern(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetNothing(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetNothing(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of text attributes.
void KvObjectGetTextFont(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Font, size, style, height and alignment each come as three functions: a plain getter, an
// effective getter and one setter. A new text attribute that follows them needs all three.
void KvObjectGetEffectiveTextFont(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTextFont(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTextSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveTextSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTextSize(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTextStyle(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveTextStyle(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTextStyle(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The by-name pair has no effective getter, unlike the style accessors above it.
void KvObjectGetTextStyleByName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTextStyleByName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTextHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveTextHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTextHeight(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTextAlign(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveTextAlign(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTextAlign(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Read-only: the encoding has no setter beside it.
void KvObjectGetEncoding(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of geometry; corners are 0 top left, 1 top right, 2 bottom
// left, 3 bottom right and 4 the location.
void KvObjectGetLeft(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
// These getters share one shape, a bool before storage, so the single template KvObjectFormOf can
// bind any of them to either form.
void KvObjectGetRight(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectGetTop(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectGetBottom(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectGetWidth(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectGetHeight(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
// For 0 to 3 the low bit chooses right over left and the next bit bottom over top: 2 is bottom
// left and 3 is bottom right. The location, 4, stands outside that pattern and needs its own case.
void KvObjectGetCorner(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, uint32_t corner,
                       void *storage);
void KvObjectGetRectangle(KvExecutionContext &context, const KvPropertyTarget &target, bool effective,
                          void *storage);
// Has no effective form, so it keeps the plain shape and goes into a row without a template; its
// setter does too.
void KvObjectGetLockLocation(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Unlike the colour setters, the geometry setters take the flag as well. Their shape is therefore
// the same as that of the getters, and KvObjectFormOf serves for both directions.
void KvObjectSetLeft(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectSetRight(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectSetTop(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectSetBottom(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
// Has the same shape as KvObjectGetCorner, flag first and corner second, so KvObjectCornerOf binds
// either one.
void KvObjectSetCorner(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, uint32_t corner,
                       void *storage);
void KvObjectSetWidth(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectSetHeight(KvExecutionContext &context, const KvPropertyTarget &target, bool effective, void *storage);
void KvObjectSetRectangle(KvExecutionContext &context, const KvPropertyTarget &target, bool effective,
                          void *storage);
void KvObjectSetLockLocation(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of custom property sets (keyed forms name the set).
void KvObjectGetCustomKeys(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetCustomKeys(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetCustomProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetCustomProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The names ending in Set and Sets differ by one letter and have the same type, so a mix-up in a
// row compiles without a warning. The singular and the plural are separate properties, each with
// its own getter and setter.
void KvObjectGetCustomPropertySet(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetCustomPropertySet(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetCustomPropertySets(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetCustomPropertySets(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of the properties array and of "selected".
void KvObjectGetProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The effective form is read-only; KvObjectSetProperties is the only setter for the array.
void KvObjectGetEffectiveProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetSelected(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetSelected(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Templates binding a slot, a form or a corner to the accessors above, for
// the rows of the object table and of the tables that override them.
template <uint32_t kSlot, bool kEffective>
void KvObjectGetColorOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    // Each pair of template arguments makes a separate function of the plain three-argument type,
    // whose address a row can hold. KvObjectGetColorOf<3, true> calls KvObjectGetColor with slot 3
    // and the effective form. The slot is passed on unchecked, so a row must name one from 0 to 7.
    KvObjectGetColor(c, t, kSlot, kEffective, s);
}
// Only the slot is bound, as KvObjectSetColor has no effective flag: KvObjectSetColorOf<3> writes
// the slot that both KvObjectGetColorOf<3, false> and KvObjectGetColorOf<3, true> read.
template <uint32_t kSlot> void KvObjectSetColorOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvObjectSetColor(c, t, kSlot, s);
}
// Slot numbers mean the same for pixels as for colours, so the rows of one slot use the same first
// argument in both templates.
template <uint32_t kSlot, bool kEffective>
void KvObjectGetPixelOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvObjectGetPixel(c, t, kSlot, kEffective, s);
}
template <uint32_t kSlot> void KvObjectSetPixelOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvObjectSetPixel(c, t, kSlot, s);
}
// The template arguments keep the order of the accessor's own parameters, slot and then flag, as
// in the colour and pixel templates.
template <uint32_t kSlot, bool kEffective>
void KvObjectGetPatternOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvObjectGetPattern(c, t, kSlot, kEffective, s);
}
template <uint32_t kSlot> void KvObjectSetPatternOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    KvObjectSetPattern(c, t, kSlot, s);
}
// The accessor itself is a template argument here, so one template covers the sides, the sizes,
// the rectangle and the colour and pattern lists. KvObjectFormOf<KvObjectSetLeft, true> is a
// setter for the effective left; whether the result reads or writes depends only on the accessor
// given.
template <void (*kAccessor)(KvExecutionContext &, const KvPropertyTarget &, bool, void *), bool kEffective>
void KvObjectFormOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    kAccessor(c, t, kEffective, s);
}
// Binds two values, the corner and the form: KvObjectCornerOf<KvObjectGetCorner, 2, false> reads
// the bottom left corner in its plain form.
template <void (*kAccessor)(KvExecutionContext &, const KvPropertyTarget &, bool, uint32_t, void *),
          uint32_t kCorner, bool kEffective>
void KvObjectCornerOf(KvExecutionContext &c, const KvPropertyTarget &t, void *s) {
    // The accessor takes the flag before the corner, the reverse of the template's own order.
    // Exchanging the two would still compile, and corner 2 in the plain form would turn into
    // corner 0 in the effective form.
    kAccessor(c, t, kEffective, kCorner, s);
}
