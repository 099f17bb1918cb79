// The rows of the engine-wide property table, family by family, in search
// order. Codes are the property keywords' codes; the name beside each is the
// keyword it was written for.
#include "engine/script/global_properties.h"

#include "engine/objects/card_history.h"
#include "engine/script/script_settings.h"

namespace {

using namespace KvScriptSettings;

// Builds the plain kind of row: no effective form, no key. typeInfo stays null unless the value
// type needs a description of its own, as the custom, set and enum rows in the table do. A null
// setter means the row offers no way to write the property, as for "address" or "stacksinuse".
constexpr KvPropertyInfo Row(KvPropertyId id, KvPropertyType type, KvPropertyAccessor getter,
                             KvPropertyAccessor setter, const void *typeInfo = nullptr) {
    // The values are matched to the members of KvPropertyInfo by position, so their order must
    // follow its declaration. Several are bare bools, and swapping two of them would still
    // compile. The second value is the effective flag, and the last two bools are the ones that
    // EffectiveRow and KeyedRow turn on.
    return {id, false, type, typeInfo, getter, setter, false, false, kKvPropertyChunkModeObject};
}

// Differs from Row in the eighth value, which is true here, and in leaving no room for a type
// description. Both accessors are passed as the same KvPropertyAccessor type as in the other rows,
// so that flag is what marks the row as keyed.
constexpr KvPropertyInfo KeyedRow(KvPropertyId id, KvPropertyType type, KvPropertyAccessor getter,
                                  KvPropertyAccessor setter) {
    return {id, false, type, nullptr, getter, setter, false, true, kKvPropertyChunkModeObject};
}

// One of the two rows of a property read plainly or as "the effective".
constexpr KvPropertyInfo EffectiveRow(KvPropertyId id, bool effective, KvPropertyType type,
                                      KvPropertyAccessor getter, KvPropertyAccessor setter) {
    // The seventh value is true for both rows of a pair, and the second tells them apart. For
    // "stacklimit" the plain row has a getter and a setter, while the effective row has its own
    // getter and a null setter, so only the plain form can be set.
    return {id, effective, type, nullptr, getter, setter, true, false, kKvPropertyChunkModeObject};
}

// A row's position is its index in KvGlobalPropertyTableGet, so moving rows changes both the
// search order and the indexes. Codes need not ascend, and a name and code may occur twice when
// the effective flag differs, as 623 does. A setter of ignoreValue is not the same as nullptr: the
// first gives a write a function to reach, the second gives it none.
const KvGlobalPropertyRow kRows[] = {
    // Settings each execution context holds.
    {"casesensitive", Row(9, kKvPropertyTypeBool, getCaseSensitive, setCaseSensitive)},
    {"formsensitive", Row(10, kKvPropertyTypeBool, getFormSensitive, setFormSensitive)},
    {"centurycutoff", Row(11, kKvPropertyTypeInt16, getCenturyCutoff, setCenturyCutoff)},
    {"convertoctals", Row(12, kKvPropertyTypeBool, getConvertOctals, setConvertOctals)},
    {"itemdelimiter", Row(13, kKvPropertyTypeString, getItemDelimiter, setItemDelimiter)},
    {"columndelimiter", Row(14, kKvPropertyTypeString, getColumnDelimiter, setColumnDelimiter)},
    {"linedelimiter", Row(15, kKvPropertyTypeString, getLineDelimiter, setLineDelimiter)},
    {"rowdelimiter", Row(16, kKvPropertyTypeString, getRowDelimiter, setRowDelimiter)},
    {"numberformat",
     Row(17, kKvPropertyTypeCustom, getNumberFormat, setNumberFormat, &kKvEngineNumberFormatCustomInfo)},
    {"wholematches", Row(18, kKvPropertyTypeBool, getWholeMatches, setWholeMatches)},
    {"usesystemdate", Row(19, kKvPropertyTypeBool, getUseSystemDate, setUseSystemDate)},
    {"useunicode", Row(20, kKvPropertyTypeBool, getUseUnicode, setUseUnicode)},

    // Engine-wide script and execution settings.
    {"allowinterrupts", Row(135, kKvPropertyTypeBool, getAllowInterrupts, setAllowInterrupts)},
    {"explicitvariables", Row(136, kKvPropertyTypeBool, getExplicitVariables, setExplicitVariables)},
    {"preservevariables", Row(137, kKvPropertyTypeBool, getPreserveVariables, setPreserveVariables)},
    {"recursionlimit", Row(50, kKvPropertyTypeUInt32, getRecursionLimit, setRecursionLimit)},
    {"stacklimit", EffectiveRow(623, false, kKvPropertyTypeUInt32, getStackLimit, setStackLimit)},
    {"stacklimit", EffectiveRow(623, true, kKvPropertyTypeUInt32, getEffectiveStackLimit, nullptr)},
    {"securemode", Row(145, kKvPropertyTypeBool, getSecureMode, setSecureMode)},
    {"securitycategories",
     Row(622, kKvPropertyTypeSet, getSecurityCategories, nullptr, &kKvEngineSecurityCategoriesSetInfo)},
    {"securitypermissions", Row(621, kKvPropertyTypeSet, getSecurityPermissions, setSecurityPermissions,
                                &kKvEngineSecurityCategoriesSetInfo)},
    {"randomseed", Row(161, kKvPropertyTypeInt32, getRandomSeed, setRandomSeed)},
    {"dialogdata", Row(115, kKvPropertyTypeAny, getDialogData, setDialogData)},
    {"hcimportstat", Row(124, kKvPropertyTypeString, getHcImportStat, setHcImportStat)},
    {"scripttextfont", Row(125, kKvPropertyTypeString, getScriptTextFont, setScriptTextFont)},
    {"scripttextsize", Row(126, kKvPropertyTypeUInt16, getScriptTextSize, setScriptTextSize)},
    {"zorruntimebehaviour", Row(618, kKvPropertyTypeUInt16, getRuntimeBehaviour, setRuntimeBehaviour)},
    {"scriptexecutionerrors", Row(208, kKvPropertyTypeString, getEmptyString, nullptr)},
    {"scriptparsingerrors", Row(209, kKvPropertyTypeString, getEmptyString, nullptr)},
    {"zorlibrarymapping", KeyedRow(746, kKvPropertyTypeString, getLibraryMapping, setLibraryMapping)},
    {"address", Row(213, kKvPropertyTypeString, getAddress, nullptr)},
    {"stacksinuse", Row(214, kKvPropertyTypeString, getStacksInUse, nullptr)},
    {"loadedextensions", Row(735, kKvPropertyTypeProperLinesOfString, getLoadedExtensions, nullptr)},

    // Debugger settings.
    {"traceabort", Row(79, kKvPropertyTypeBool, getTraceAbort, setTraceAbort)},
    {"tracedelay", Row(80, kKvPropertyTypeUInt16, getTraceDelay, setTraceDelay)},
    {"tracereturn", Row(81, kKvPropertyTypeBool, getTraceReturn, setTraceReturn)},
    {"tracestack", Row(82, kKvPropertyTypeString, getTraceStack, setTraceStack)},
    {"traceuntil", Row(83, kKvPropertyTypeUInt16, getTraceUntil, setTraceUntil)},
    {"messagemessages", Row(188, kKvPropertyTypeBool, getMessageMessages, setMessageMessages)},
    {"logmessage", Row(190, kKvPropertyTypeString, getLogMessage, setLogMessage)},

    // Interface settings: the recent cards.
    {"recentcards", Row(330, kKvPropertyTypeString, KvCardHistoryGetRecentCards, nullptr)},
    {"recentnames", Row(331, kKvPropertyTypeString, KvCardHistoryGetRecentNames, nullptr)},

    // Server settings: fixed answers.
    {"errormode", Row(197, kKvPropertyTypeEnum, getErrorMode, ignoreValue, &kKvServerErrorModeEnumInfo)},
    {"outputlineendings",
     Row(203, kKvPropertyTypeEnum, getOutputLineEndings, ignoreValue, &kKvServerOutputLineEndingsEnumInfo)},
    {"outputtextencoding",
     Row(202, kKvPropertyTypeEnum, getOutputTextEncoding, ignoreValue, &kKvServerOutputTextEncodingEnumInfo)},
    {"sessionsavepath", Row(204, kKvPropertyTypeString, getEmptyString, ignoreValue)},
    {"sessionlifetime", Row(205, kKvPropertyTypeUInt32, getZeroUnsigned, ignoreValue)},
    {"sessioncookiename", Row(206, kKvPropertyTypeString, getEmptyString, ignoreValue)},
    {"sessionid", Row(207, kKvPropertyTypeString, getEmptyString, ignoreValue)},
};

} // namespace

// The count is taken from the array itself, so a row can be added or removed without a second
// number to keep in step.
uint32_t KvGlobalPropertyTableCount(void) {
    return sizeof kRows / sizeof kRows[0];
}

// The index must be below KvGlobalPropertyTableCount(), as it is used without a check. With the
// rows above, 0 is "casesensitive", 16 and 17 are the two "stacklimit" rows and 48 is "sessionid".
// The reference points into a static table, so it stays valid and the caller frees nothing.
const KvGlobalPropertyRow &KvGlobalPropertyTableGet(uint32_t index) {
    return kRows[index];
}
