// The object property table: the root of every class's chain, with the rows
// of the properties every object has, and the accessors behind the rows of
// identity, names, layer, number, scripts and behaviours.
#pragma once

#include <cstdint>

#include "engine/objects/property_table.h"

// Declared by name alone, since this header only passes it by reference; a source file that uses
// its members has to include the definition itself.
class KvExecutionContext;
// Only the two collecting functions take an object pointer. The accessors have no object
// parameter, so what a call applies to comes in through its KvPropertyTarget.
class KvObject;

// Property ids of the object table that other tables and the engine name.
enum : KvPropertyId {
    // The four forms of the name have consecutive ids in the order plain, short, abbreviated,
    // long, so 217 + 3 = 220 is the long name. The id forms from 221 and the owner forms from 357
    // keep the same order: 357 + 3 = 360 is the long owner.
    kKvPropertyIdName = 217,
    kKvPropertyIdShortName = 218,
    kKvPropertyIdAbbreviatedName = 219,
    kKvPropertyIdLongName = 220,
    kKvPropertyIdId = 221,
    kKvPropertyIdShortId = 222,
    kKvPropertyIdAbbreviatedId = 223,
    kKvPropertyIdLongId = 224,
    kKvPropertyIdAltId = 225,
    kKvPropertyIdNumber = 226,
    // The numbers stop being consecutive here. Since each value is written out, adding an
    // enumerator does not shift those after it. One added without a value takes its predecessor's
    // plus one: placed after the plain owner, 357, it would become 358, which is already the short
    // owner, and the compiler accepts such a duplicate.
    kKvPropertyIdScript = 319,
    kKvPropertyIdOwner = 357,
    kKvPropertyIdShortOwner = 358,
    kKvPropertyIdAbbreviatedOwner = 359,
    kKvPropertyIdLongOwner = 360,
    kKvPropertyIdLayer = 459,
    kKvPropertyIdAvailableHandlers = 615,
    kKvPropertyIdBehavior = 620,
    kKvPropertyIdAvailableVariables = 653,
    kKvPropertyIdScriptStatus = 742,
    kKvPropertyIdScriptDescription = 744,
    kKvPropertyIdBehaviorUses = 745,
};

// Execution errors of the identity and script accessors.
enum : uint16_t {
    // These numbers are a separate space from the property ids, and the two overlap: 360 is the
    // long owner's id above and the running script's error here. Both enums are unscoped and
    // convert silently to integers, so passing one where the other is meant still compiles.
    kKvScriptErrorLayerNoCard = 88,
    kKvScriptErrorIdInUse = 257,
    kKvScriptErrorCantRelayer = 345,
    kKvScriptErrorScriptRunning = 360,
    kKvScriptErrorBadBehavior = 673,
    kKvScriptErrorBehaviorCycle = 678,
    kKvScriptErrorIdWhileEditingBackground = 710,
    // Too large for a byte; the uint16_t base leaves room for codes up to 65535.
    kKvScriptErrorBehaviorRunning = 898,
};

// A const at namespace scope has internal linkage by default in C++, so extern is what makes files
// including this header refer to one shared table. Exactly one source file may define it.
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
// Returns void, unlike the collecting functions above, which answer a bool. A refused write
// therefore cannot show in a result, and a caller must not take the return as proof that the id
// changed.
void KvObjectSetId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The abbreviated and long forms are getters only; the id is written through KvObjectSetId. Names
// have the same shape: four getters and the single setter KvObjectSetName.
void KvObjectGetAbbreviatedId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLongId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetShortName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAbbreviatedName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLongName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAltId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetAltId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// A getter without a setter, whereas the layer just above can also be written.
void KvObjectGetNumber(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The four owner getters match ids 357 to 360 in order, and none has a setter.
void KvObjectGetOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetShortOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAbbreviatedOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetLongOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of scripts, behaviours and script introspection.
void KvObjectGetScript(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Takes the new value from the same kind of untyped storage that the getter fills. The cast inside
// must agree with the type the table row declares, because the compiler cannot check a void
// pointer.
void KvObjectSetScript(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The introspection functions from here on only read, apart from the behaviour pair above that
// sits in the same group.
void KvObjectGetScriptStatus(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetAvailableHandlers(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The effective reading is a function of its own with the plain getter's signature, not a flag
// argument, so the choice between the two is made before the call.
void KvObjectGetEffectiveAvailableHandlers(KvExecutionContext &context, const KvPropertyTarget &target,
                                           void *storage);
void KvObjectGetAvailableVariables(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBehaviorUses(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);

// Accessors of appearance and state.
void KvObjectGetShowBorder(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// The storage pointer is not const even for a setter, because getters and setters share one
// signature; the target is const for both.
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
// Effective variants exist for reading only. Writes go through the plain setter, here
// KvObjectSetVisible, and the same holds for the invisible, cantSelect, theme and themeClass
// groups below.
void KvObjectGetEffectiveVisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetVisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetInvisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveInvisible(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Has the same signature as KvObjectSetVisible, so a table row that names the wrong one of the two
// still compiles. The enabled and disabled pairs below can be mixed up in the same way.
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
void KvObjectGetEffectiveCantSelect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetCantSelect(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetBlendLevel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetBlendLevel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetTheme(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
// Theme and theme class each have the same three functions: a plain getter, an effective getter
// and one setter. A change to how one is stored has to reach all three.
void KvObjectGetEffectiveTheme(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetTheme(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetThemeClass(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectGetEffectiveThemeClass(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
void KvObjectSetThemeClass(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
