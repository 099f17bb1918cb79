/*
 * Implements getters and setters for script-wide properties, all with one signature: the execution
 * context, a target and untyped storage holding the native value. Some settings live in the
 * context and the rest in globals, and small helpers cast the storage and handle string
 * references. Getters of strings and lists leave a reference in the storage for the caller;
 * setters take or copy the value they need. Failures are reported through the context, either as a
 * status or as a thrown script error. Changes to the traced stack must be followed by an update of
 * the cached handler hook flag, and a change of the recursion limit by an update of the recursion
 * guard.
 */
#include "engine/objects/model/script_settings.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/random.h"
#include "engine/objects/model/object_state.h"
#include "engine/core/recursion_guard.h"
#include "engine/core/value_helpers.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/url_path.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/global_properties.h"
#include "engine/script/exec/interface_dialogs.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"
#include "modules/extensions/loaded_extensions.h"

// The limit as requested, 8 MiB (8 * 1024 * 1024) at first. It is kept apart from
// g_effectiveStackLimit, which is the value the recursion limit is clamped against.
uint32_t g_stackLimit = 8388608;
uint32_t g_effectiveStackLimit = 8388608;
// Owned reference or null; null reads as empty through GiveString.
KvStringRef g_hcImportStat = nullptr;
uint32_t g_runtimeBehaviour = 0;
bool g_traceAbort = false;
uint16_t g_traceDelay = 500;
bool g_traceReturn = true;
// The start value is the largest a uint16_t can hold.
uint16_t g_traceUntil = 65535;
// Null while no stack is traced. KvHandlerRunHooksUpdate tests this pointer, so it has to be
// called after each change.
KvObjectHandle *g_traceStack = nullptr;
// Cached result of two conditions, so code that runs handlers can test a single flag. It goes
// stale unless KvHandlerRunHooksUpdate runs after either condition changes.
bool g_handlerRunHooks = false;
bool g_messageMessages = false;

namespace {

constexpr uint16_t kErrorNoSuchStack = 454;
// Used twice by the clamp: as the smallest recursion limit it aims for, and as the room kept free
// below the effective stack limit.
constexpr uint32_t kMinimumRecursionLimit = 65536;

// The cast is unchecked. The property row that names an accessor must declare a native type
// matching the helper used in it, or the accessor reads and writes the wrong number of bytes.
bool &AsBool(void *storage) {
    return *static_cast<bool *>(storage);
}
int32_t &AsInteger(void *storage) {
    return *static_cast<int32_t *>(storage);
}
uint32_t &AsUnsigned(void *storage) {
    return *static_cast<uint32_t *>(storage);
}
// Assigning through this reference does not release an earlier value, so a getter expects storage
// that owns nothing yet.
KvValueRef &AsValue(void *storage) {
    return *static_cast<KvValueRef *>(storage);
}

// A getter hands out a new reference; a missing value reads as empty.
void GiveString(void *storage, KvStringRef string) {
    // The retain gives the caller a reference of its own, which stays valid if the setting is
    // replaced afterwards.
    AsValue(storage) = KvValueRetain(string != nullptr ? string : kKvEmptyString);
}

void ReplaceOwnedString(KvStringRef &x_global, void *storage) {
    // The new string is retained before the old one is released. If both are the same object, the
    // opposite order could destroy it before it is stored again. The storage keeps its own
    // reference.
    KvStringRef incoming = static_cast<KvStringRef>(KvValueRetain(AsValue(storage)));
    KvValueRelease(x_global);
    x_global = incoming;
}

// The sense is reversed: the option bits mean "insensitive", so a true property clears the bit and
// a false one sets it.
void SetStringOption(KvExecutionContext &context, uint32_t bit, bool sensitive) {
    if (sensitive)
        context.stringOptions &= ~bit;
    else
        context.stringOptions |= bit;
}

void SetFlag(KvExecutionContext &context, uint8_t bit, bool value) {
    if (value)
        context.flags |= bit;
    else
        context.flags &= uint8_t(~bit);
}

void ParseNumberFormat(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    KvNumberFormat &format = *static_cast<KvNumberFormat *>(r_storage);
    // Text that does not parse sets the context's error status and throws no script error. The
    // parser is given the fields themselves, so their contents should not be used after a failure.
    if (!KvNumberFormatParse(string, format.length, format.maximumDecimals, format.minimumDecimals))
        context.status = kKvEngineStatusError;
}

void FormatNumberFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    const KvNumberFormat &format = *static_cast<const KvNumberFormat *>(storage);
    // A null string is the sole sign of failure here; the context is not told.
    if (!KvNumberFormatToString(format.length, format.maximumDecimals, format.minimumDecimals, r_string))
        r_string = nullptr;
}

// The format consists of three numbers, so there is nothing to release, but the description still
// gets a callable function.
void FreeNumberFormat(KvExecutionContext &, void *) {}

// Values are bit numbers in the mask that the permission accessors exchange: disk and network
// together are 1 + 2 = 3. They have to agree with the bit layout of g_securityDisabled.
const KvPropertyEnumElement kSecurityCategories[] = {
    {"disk", 0, false},         {"network", 1, false},      {"process", 2, false},   {"registryRead", 3, false},
    {"registryWrite", 4, false}, {"printing", 5, false},     {"privacy", 6, false},   {"applescript", 7, false},
    {"doalternate", 8, false},   {"external", 9, false},     {"extension", 10, false},
};

const KvPropertyEnumElement kErrorModes[] = {
    {"", 0, false}, {"quiet", 1, false}, {"inline", 2, false}, {"stderr", 3, false}, {"debugger", 4, false},
};

const KvPropertyEnumElement kOutputLineEndings[] = {
    {"lf", 0, false},
    {"cr", 1, false},
    {"crlf", 2, false},
};

// Several tags share a number, so different spellings select the same encoding: "utf-8" and "utf8"
// are both 3, and "linux" means the same as "iso-8859-1".
const KvPropertyEnumElement kOutputTextEncodings[] = {
    {"windows-1252", 0, false}, {"windows", 0, false}, {"native", 0, false},     {"macintosh", 1, false},
    {"macroman", 1, false},     {"mac", 1, false},     {"iso-8859-1", 2, false}, {"linux", 2, false},
    {"utf-8", 3, false},        {"utf8", 3, false},
};

// May return null, which both dialog data accessors check before use.
KvScriptVariable *DialogDataVariable() {
    return KvInterfaceGetDialogDataVariable();
}

} // namespace

// The size tells the caller how much storage the three functions expect; they cast it straight to
// KvNumberFormat.
const KvPropertyCustomInfo kKvEngineNumberFormatCustomInfo = {
    "Engine.NumberFormat", sizeof(KvNumberFormat), ParseNumberFormat, FormatNumberFormat, FreeNumberFormat,
};
const KvPropertySetInfo kKvEngineSecurityCategoriesSetInfo = {
    "Engine.SecurityCategories", sizeof kSecurityCategories / sizeof kSecurityCategories[0], kSecurityCategories,
};
const KvPropertyEnumInfo kKvServerErrorModeEnumInfo = {
    "Server.ErrorMode", sizeof kErrorModes / sizeof kErrorModes[0], kErrorModes,
};
const KvPropertyEnumInfo kKvServerOutputLineEndingsEnumInfo = {
    "Server.OutputLineEndings", sizeof kOutputLineEndings / sizeof kOutputLineEndings[0], kOutputLineEndings,
};
const KvPropertyEnumInfo kKvServerOutputTextEncodingEnumInfo = {
    "Server.OutputTextEncoding", sizeof kOutputTextEncodings / sizeof kOutputTextEncodings[0],
    kOutputTextEncodings,
};

// Puts the globals defined in this source back to their initial values, so the numbers here must
// match the initialisers above. Settings owned elsewhere, such as the recursion limit, the
// security mask and the random seed, are left as they are.
void KvScriptSettingsReset(void) {
    g_stackLimit = 8388608;
    g_effectiveStackLimit = 8388608;
    KvValueRelease(g_hcImportStat);
    // Without this the global would still point at the string just released, and the next read
    // would retain a dead object.
    g_hcImportStat = nullptr;
    g_runtimeBehaviour = 0;
    g_traceAbort = false;
    g_traceDelay = 500;
    g_traceReturn = true;
    g_traceUntil = 65535;
    KvObjectHandleClear(g_traceStack);
    // Has to follow the clearing of the trace stack. The flag is recomputed and not simply set to
    // false, because message notifications may still need the hooks.
    KvHandlerRunHooksUpdate();
    g_messageMessages = false;
}

void KvHandlerRunHooksUpdate(void) {
    // Handlers need the hooks when messages are being reported or a stack is being traced; one of
    // the two is enough.
    g_handlerRunHooks = g_messageNotifications || g_traceStack != nullptr;
}

// Raises the request to three times the stack already in use and to 65536, then cuts it to the
// ceiling. With 100000 bytes in use and a limit of 8388608, a request of 1000 becomes 300000, and
// one of 10000000 becomes 8388608 - 65536 = 8323072.
uint32_t KvScriptSettingsClampRecursionLimit(uint32_t requested, uint32_t stackInUse) {
    uint64_t limit = requested;
    // Done in 64 bits because three times a large 32-bit count would wrap and produce a floor that
    // is too low.
    uint64_t floor = uint64_t(stackInUse) * 3;
    if (limit < floor)
        limit = floor;
    if (limit < kMinimumRecursionLimit)
        limit = kMinimumRecursionLimit;
    // The comparison keeps the unsigned subtraction from wrapping. An effective limit of 65536 or
    // less gives a ceiling of 0, and so a result of 0.
    uint64_t ceiling = g_effectiveStackLimit > kMinimumRecursionLimit ? g_effectiveStackLimit - kMinimumRecursionLimit
                                                                      : 0;
    // Applied last, so the ceiling wins when it conflicts with the floor: with 3000000 bytes in
    // use the floor is 9000000, yet the result is 8323072.
    if (limit > ceiling)
        limit = ceiling;
    return uint32_t(limit);
}

uint32_t KvScriptSettingsStackInUse(void) {
    // With no base recorded the use counts as zero, and the clamp falls back on its fixed minimum.
    if (g_nativeStackBase == 0)
        return 0;
    // The address of this local stands in for the current stack position, so the result is an
    // estimate. It is meaningful only on the stack that g_nativeStackBase belongs to.
    char here;
    uintptr_t position = reinterpret_cast<uintptr_t>(&here);
    // Takes the distance in either direction, so it works whether the stack grows down or up and
    // never wraps below zero.
    uintptr_t used = g_nativeStackBase > position ? g_nativeStackBase - position : position - g_nativeStackBase;
    // Saturates, since a plain cast of a distance over 32 bits would keep the low bits and could
    // look small.
    return used > UINT32_MAX ? UINT32_MAX : uint32_t(used);
}

namespace KvScriptSettings {

void getCaseSensitive(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // True when the caseless bit is clear, mirroring SetStringOption.
    AsBool(storage) = (context.stringOptions & kKvStringOptionCaseless) == 0;
}
void setCaseSensitive(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SetStringOption(context, kKvStringOptionCaseless, AsBool(storage));
}
void getFormSensitive(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = (context.stringOptions & kKvStringOptionFormInsensitive) == 0;
}
void setFormSensitive(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SetStringOption(context, kKvStringOptionFormInsensitive, AsBool(storage));
}
void getCenturyCutoff(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // The cast to int16_t restores the sign: a cutoff of -1 is stored as 65535 and reads back as
    // -1.
    AsInteger(storage) = int16_t(context.centuryCutoff);
}
void setCenturyCutoff(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Keeps the low 16 bits, so 40000 reads back as -25536.
    context.centuryCutoff = uint16_t(AsInteger(storage));
}
void getConvertOctals(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Comparing with 0 reduces the masked bit to a proper bool whatever its position in the flags.
    AsBool(storage) = (context.flags & kKvContextFlagConvertOctals) != 0;
}
void setConvertOctals(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SetFlag(context, kKvContextFlagConvertOctals, AsBool(storage));
}
void getWholeMatches(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = (context.flags & kKvContextFlagWholeMatches) != 0;
}
void setWholeMatches(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SetFlag(context, kKvContextFlagWholeMatches, AsBool(storage));
}
void getUseSystemDate(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = (context.flags & kKvContextFlagUseSystemDate) != 0;
}
void setUseSystemDate(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SetFlag(context, kKvContextFlagUseSystemDate, AsBool(storage));
}
void getUseUnicode(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = (context.flags & kKvContextFlagUseUnicode) != 0;
}
void setUseUnicode(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    SetFlag(context, kKvContextFlagUseUnicode, AsBool(storage));
}
void getItemDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveString(storage, context.itemDelimiter);
}
void setItemDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Delimiters go through the context's own setter instead of a field assignment, so no
    // reference is retained or released here. The column, row and line delimiters follow the same
    // pattern.
    context.setItemDelimiter(static_cast<KvStringRef>(AsValue(storage)));
}
void getColumnDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveString(storage, context.columnDelimiter);
}
void setColumnDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    context.setColumnDelimiter(static_cast<KvStringRef>(AsValue(storage)));
}
void getRowDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveString(storage, context.rowDelimiter);
}
void setRowDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    context.setRowDelimiter(static_cast<KvStringRef>(AsValue(storage)));
}
void getLineDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveString(storage, context.lineDelimiter);
}
void setLineDelimiter(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    context.setLineDelimiter(static_cast<KvStringRef>(AsValue(storage)));
}
void getNumberFormat(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvNumberFormat &format = *static_cast<KvNumberFormat *>(storage);
    // The names differ on the two sides: length is the context's width, maximumDecimals its
    // trailing count and minimumDecimals its forced count. setNumberFormat must keep the same
    // pairing.
    format.length = context.numberFormatWidth;
    format.maximumDecimals = context.numberFormatTrailing;
    format.minimumDecimals = context.numberFormatForce;
}
void setNumberFormat(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    const KvNumberFormat &format = *static_cast<const KvNumberFormat *>(storage);
    context.numberFormatWidth = format.length;
    context.numberFormatTrailing = format.maximumDecimals;
    context.numberFormatForce = format.minimumDecimals;
}

void getAllowInterrupts(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Held in a global and not in the context, so the value does not belong to one execution and
    // outlasts it.
    AsBool(storage) = g_allowInterrupts;
}
void setAllowInterrupts(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_allowInterrupts = AsBool(storage);
}
void getExplicitVariables(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = g_explicitVariables;
}
void setExplicitVariables(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_explicitVariables = AsBool(storage);
}
void getPreserveVariables(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = g_preserveVariables;
}
void setPreserveVariables(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_preserveVariables = AsBool(storage);
}
void getRecursionLimit(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_recursionLimit;
}
void setRecursionLimit(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The stored value can differ from the request, and a script reading the property back sees
    // the clamped one. The stack in use is measured at the moment of the call, so the same request
    // may give different results at different depths.
    g_recursionLimit = KvScriptSettingsClampRecursionLimit(AsUnsigned(storage), KvScriptSettingsStackInUse());
    // Comes after the assignment so that the guard is brought up to date with the new limit.
    KvRecursionGuardUpdate();
}
void getStackLimit(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_stackLimit;
}
// The main loop's stack is the process's here; the request is kept for the
// platform layers that make a stack of their own.
void setStackLimit(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Stored without clamping. g_effectiveStackLimit does not change, so neither does the range
    // allowed for the recursion limit.
    g_stackLimit = AsUnsigned(storage);
}
void getEffectiveStackLimit(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_effectiveStackLimit;
}
void getSecureMode(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // True only when all the categories are off, so removing the last permission through
    // setSecurityPermissions makes this true as well.
    AsBool(storage) = (g_securityDisabled & kKvSecurityAllCategories) == kKvSecurityAllCategories;
}
// Security only narrows: any value switches every category off for good.
void setSecureMode(KvExecutionContext &, const KvPropertyTarget &, void *) {
    // The storage is ignored, so setting the property to false has the same effect as setting it
    // to true.
    g_securityDisabled |= kKvSecurityAllCategories;
    g_secureMode = true;
}
void getSecurityCategories(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Lists the categories that exist, whatever is currently permitted; getSecurityPermissions
    // gives the permitted ones.
    AsUnsigned(storage) = kKvSecurityAllCategories;
}
void getSecurityPermissions(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The mask records what is disabled while the property lists what is allowed, hence the
    // complement. The final mask removes the high bits that the complement turns on.
    AsUnsigned(storage) = ~g_securityDisabled & kKvSecurityAllCategories;
}
void setSecurityPermissions(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Combining with OR means a category can be dropped but not regained. If network is already
    // off, assigning disk and network (3) leaves network off, keeps disk as it was and switches
    // off the rest.
    g_securityDisabled |= ~AsUnsigned(storage) & kKvSecurityAllCategories;
}
void getRandomSeed(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsInteger(storage) = g_randomSeed;
}
void setRandomSeed(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_randomSeed = AsInteger(storage);
    // Follows the assignment so that the generator restarts from the new seed. Assigning the same
    // seed again also restarts it.
    KvRandomReseed();
}
void getDialogData(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvScriptVariable *variable = DialogDataVariable();
    // The null test comes first and shares its outcome with a failed copy: an error status and no
    // thrown error.
    if (variable == nullptr || !variable->copyValue(AsValue(storage)))
        context.status = kKvEngineStatusError;
}
void setDialogData(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvScriptVariable *variable = DialogDataVariable();
    if (variable == nullptr || !variable->setValue(AsValue(storage)))
        context.status = kKvEngineStatusError;
}
void getHcImportStat(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveString(storage, g_hcImportStat);
}
void setHcImportStat(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The helper retains the incoming string, so the caller still releases the one in its storage.
    ReplaceOwnedString(g_hcImportStat, storage);
}
void getScriptTextFont(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveString(storage, g_scriptTextFont);
}
void setScriptTextFont(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    ReplaceOwnedString(g_scriptTextFont, storage);
}
void getScriptTextSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_scriptTextSize;
}
void setScriptTextSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Keeps the low 16 bits: 65548 is stored as 12.
    g_scriptTextSize = uint16_t(AsUnsigned(storage));
}
void getRuntimeBehaviour(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_runtimeBehaviour;
}
void setRuntimeBehaviour(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_runtimeBehaviour = AsUnsigned(storage);
}
void getEmptyString(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Null turns into the shared empty string in GiveString, so callers still receive a reference
    // they can release.
    GiveString(storage, nullptr);
}

void getLibraryMapping(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvValueRef entry = nullptr;
    // The order of the tests matters: the map and the index name are checked before they are used
    // in the fetch, and the entry is looked at only after the fetch succeeded. An absent entry and
    // an empty one raise the same error.
    if (g_libraryMappings == nullptr || target.indexName == nullptr ||
        !KvArrayFetchValue(g_libraryMappings, false, target.indexName, entry) || KvValueIsEmpty(entry)) {
        context.throwError(kKvScriptErrorLibraryMapping);
        return;
    }
    // The holder releases the string on an early return; on success Take passes that reference to
    // the storage, so there is no further retain.
    KvAutoString text;
    if (!context.coerceToString(entry, text.OutRef())) {
        context.throwError(kKvScriptErrorLibraryMapping);
        return;
    }
    AsValue(storage) = text.Take();
}

void setLibraryMapping(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The key is turned from a name into a string for the store call, whereas the getter looks it
    // up by name. A target without an index name raises the same error as a failed store.
    if (target.indexName == nullptr ||
        !KvLibraryMappingStore(KvNameGetString(target.indexName), static_cast<KvStringRef>(AsValue(storage))))
        context.throwError(kKvScriptErrorLibraryMapping);
}

void getAddress(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef address = nullptr;
    // A host that has no system interface, or whose interface gives no address, reports "unknown".
    // An error status is set only if that fallback string cannot be created.
    if (g_systemInterface == nullptr || !g_systemInterface->getAddress(address)) {
        if (!KvStringCreateWithCString("unknown", address)) {
            context.status = kKvEngineStatusError;
            return;
        }
    }
    // The new string's reference passes straight to the storage, so it is not retained again.
    AsValue(storage) = address;
}

// Newest first: the list keeps the order the stacks were started in.
void getStacksInUse(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvAutoString names;
    if (!KvStringCreateMutable(0, names.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Tests before decrementing, so the unsigned index stops after 0 without wrapping and an empty
    // list runs no steps. Stacks started as A, B, C come out as C, B, A.
    for (uint32_t i = g_stacksInUseCount; i-- > 0;) {
        KvAutoString name;
        // Empty slots and stacks whose short name cannot be obtained are left out, without failing
        // the whole list.
        if (g_stacksInUse[i] == nullptr || !g_stacksInUse[i]->getShortName(name.OutRef()))
            continue;
        // The newline goes in front of a name once the text has content, so there is no leading or
        // trailing separator, even when entries were skipped.
        if ((!KvStringIsEmpty(names) && !KvStringAppendChar(names, '\n')) || !KvStringAppend(names, name)) {
            context.status = kKvEngineStatusError;
            return;
        }
    }
    AsValue(storage) = names.Take();
}

void getLoadedExtensions(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvProperListRef list = nullptr;
    // On success the storage takes over the list reference, so nothing is released here.
    if (!KvExtensionListLoaded(list)) {
        context.status = kKvEngineStatusError;
        return;
    }
    AsValue(storage) = list;
}

void getTraceAbort(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = g_traceAbort;
}
void setTraceAbort(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_traceAbort = AsBool(storage);
}
void getTraceDelay(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_traceDelay;
}
void setTraceDelay(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Narrowed to 16 bits, as in setTraceUntil: a value of 65536 would be stored as 0.
    g_traceDelay = uint16_t(AsUnsigned(storage));
}
void getTraceReturn(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = g_traceReturn;
}
void setTraceReturn(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_traceReturn = AsBool(storage);
}
void getTraceStack(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvObject *stack = KvObjectHandleGet(g_traceStack);
    KvAutoString name;
    // With no stack behind the handle the name stays null and the property reads as empty. A stack
    // that cannot supply its name is a failure instead.
    if (stack != nullptr && !stack->getShortName(name.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // GiveString retains the name for the caller, since the local holder releases its own
    // reference on return.
    GiveString(storage, name);
}
void setTraceStack(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef text = static_cast<KvStringRef>(AsValue(storage));
    // Empty text turns tracing of a stack off. This path returns early, so it needs its own update
    // of the hook flag.
    if (KvStringIsEmpty(text)) {
        KvObjectHandleClear(g_traceStack);
        KvHandlerRunHooksUpdate();
        return;
    }
    KvAutoName name;
    KvObject *stack = nullptr;
    // A failed name creation or an absent dispatcher leaves stack null, and so ends in the same
    // error as an unknown name.
    if (KvNameCreate(text, name.OutRef()) && g_dispatcher != nullptr)
        stack = g_dispatcher->findStackByName(name);
    // Raised before the handle is touched, so a wrong name leaves the previously traced stack in
    // effect.
    if (stack == nullptr) {
        context.throwError(kErrorNoSuchStack);
        return;
    }
    KvObjectHandleAssign(g_traceStack, stack);
    KvHandlerRunHooksUpdate();
}
void getTraceUntil(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsUnsigned(storage) = g_traceUntil;
}
void setTraceUntil(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_traceUntil = uint16_t(AsUnsigned(storage));
}
void getMessageMessages(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    AsBool(storage) = g_messageMessages;
}
void setMessageMessages(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_messageMessages = AsBool(storage);
}
void getLogMessage(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The message is stored as a name, so its string is fetched here; with no name set the
    // property reads as empty.
    GiveString(storage, g_logMessage != nullptr ? KvNameGetString(g_logMessage) : nullptr);
}
void setLogMessage(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvNameRef name = nullptr;
    // The new name is created before the old one is released, so a failure keeps the current
    // message name. On success the global takes over the reference.
    if (!KvNameCreate(static_cast<KvStringRef>(AsValue(storage)), name)) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvValueRelease(g_logMessage);
    g_logMessage = name;
}

void getErrorMode(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // A fixed value, the one with the empty tag in kErrorModes.
    AsUnsigned(storage) = 0;
}
void getOutputLineEndings(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Fixed at 2, which is "crlf" in kOutputLineEndings. Reordering the values there would change
    // what scripts read.
    AsUnsigned(storage) = 2;
}
void getOutputTextEncoding(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Fixed at 0, the number shared by "windows-1252", "windows" and "native".
    AsUnsigned(storage) = 0;
}
void getZeroUnsigned(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Ignores both context and target, so any property with an unsigned native value that should
    // read as 0 can use it.
    AsUnsigned(storage) = 0;
}
// A setter that accepts a value and drops it: the assignment raises no error and changes nothing.
void ignoreValue(KvExecutionContext &, const KvPropertyTarget &, void *) {}

} // namespace KvScriptSettings
