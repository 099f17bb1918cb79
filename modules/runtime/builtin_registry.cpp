// The registry keeps a mark of its own: the last record's link is null, so
// the link cannot tell whether a record is already on the list.
//
// Records the build checked wait for their first use: their bytes are
// constant and were read back by the build, so the read cannot fail here
// the way a record registered at run time can. Their natives still start
// and stop with the runtime, as other code may rely on what they make.
// When they carry their names, a first use reads and links only what it
// needs: the record asked for by name and the records its dependencies name;
// a walk reads the rest. Each module is listed where reading them all in
// registry order would have put it, so every answer stays that of one read.
#include "modules/runtime/builtin_registry.h"

#include <cstring>
#include <optional>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_pickle_names.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"
#include "modules/runtime/module_list.h"
#include "modules/runtime/module_reader.h"
#include "modules/runtime/module_record.h"
#include "modules/runtime/runtime_errors.h"

namespace {

KvScriptBuiltinModule *s_builtinModules = nullptr;

// How the records waiting for their first use are read: all at once, or by
// name. None while a first use reads and links, so that the reads and links
// themselves do not ask again, and once none waits.
enum class FirstUse { None, ReadAll, ReadByName };
FirstUse s_firstUse = FirstUse::None;
bool s_recordsNamed = false;

bool EveryRecordCheckedByBuild() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (!record->checkedByBuild || record->module != nullptr)
            return false;
    return true;
}

bool EveryRecordCarriesItsNames() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->moduleName == nullptr)
            return false;
    return true;
}

bool MakeName(const char *text, KvNameRef &r_name) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(std::strlen(text)),
                                 kKvTextEncodingUTF8, false, string))
        return false;
    if (KvNameCreateAndRelease(string, r_name))
        return true;
    KvValueRelease(string);
    return false;
}

bool NameRecords() {
    if (s_recordsNamed)
        return true;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->name == nullptr && !MakeName(record->moduleName, record->name))
            return false;
    s_recordsNamed = true;
    return true;
}

bool Waits(const KvScriptBuiltinModule *record) {
    return record->waitsForFirstUse && !record->unreadable;
}

KvScriptBuiltinModule *FindWaiting(KvNameRef name) {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (Waits(record) && KvNameIsEqualToCaseless(record->name, name))
            return record;
    return nullptr;
}

// The record and, through the names beside the bytes, every waiting record
// its dependencies need.
bool Want(KvScriptBuiltinModule *record) {
    if (record->wanted)
        return true;
    record->wanted = true;
    for (uint32_t i = 0; i < record->dependencyCount; ++i) {
        KvNameRef dependency = nullptr;
        if (!MakeName(record->dependencyNames[i], dependency))
            return false;
        KvScriptBuiltinModule *needed = FindWaiting(dependency);
        KvValueRelease(dependency);
        if (needed != nullptr && !Want(needed))
            return false;
    }
    return true;
}

void ClearWanted() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        record->wanted = false;
}

// Read in registry order, each module would be listed just before that of
// the nearest earlier record read.
KvScriptModule *ListedBefore(const KvScriptBuiltinModule *record) {
    KvScriptModule *next = nullptr;
    for (const KvScriptBuiltinModule *at = s_builtinModules; at != record; at = at->next)
        if (at->module != nullptr)
            next = at->module;
    return next;
}

bool ReadRecord(KvScriptBuiltinModule *record, KvScriptModule *next) {
    KvStreamRef stream = nullptr;
    if (!KvMemoryInputStreamCreate(record->bytecode, record->size, stream))
        return false;
    KvScriptModuleRef module = nullptr;
    bool read = KvScriptReadModuleListedBefore(stream, next, module);
    KvValueRelease(stream);
    if (!read)
        return false;
    // An initialiser that ran at start is not run again by linking.
    module->initializer = record->startedAlone ? nullptr : record->initializer;
    module->finalizer = record->finalizer;
    module->shimTable = record->shimTable;
    record->module = module;
    record->waitsForFirstUse = false;
    return true;
}

// The builtin natives make only their own types and values, so the walk's
// order serves as well as the order linking would have met them in.
void StartWaitingNatives() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next) {
        if (!record->waitsForFirstUse || record->initializer == nullptr)
            continue;
        record->startedAlone = record->initializer();
        // As a failed link leaves none; linking tries it again on first use.
        if (!record->startedAlone)
            KvErrorReset();
    }
}

void LinkReadModules() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module != nullptr && !KvScriptLinkModule(record->module))
            KvErrorReset();
}

uint32_t WantedCount() {
    uint32_t count = 0;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        count += record->wanted ? 1 : 0;
    return count;
}

bool SomeRecordWaits() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (Waits(record))
            return true;
    return false;
}

// Reads the wanted records in registry order, as start would have, up to
// the first that cannot be read, then links those read. Read by name, the
// records after a failure still wait and the failed one is not tried
// again; read all at once, none waits any more.
bool ReadAndLinkWanted() {
    FirstUse mode = s_firstUse;
    s_firstUse = FirstUse::None;
    // An error the asker holds outlives the reads and links.
    KvAutoError held;
    KvErrorCatch(held.OutRef());
    bool read = true;
    {
        // The records share most of their names, but a cache big enough to
        // share those of them all costs about what four reads save by it.
        std::optional<KvPickleSharedNameScope> sharedNames;
        if (WantedCount() > 4)
            sharedNames.emplace();
        for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next) {
            if (!record->wanted)
                continue;
            if (read) {
                KvScriptModule *next = mode == FirstUse::ReadByName ? ListedBefore(record) : KvScriptModuleListFirst();
                read = ReadRecord(record, next);
                record->unreadable = !read;
            }
            record->wanted = read;
        }
    }
    // Linking resets the errors of modules that stay unusable.
    KvAutoError failure;
    if (!read)
        KvErrorCatch(failure.OutRef());
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next) {
        if (!record->wanted)
            continue;
        record->wanted = false;
        if (!KvScriptLinkModule(record->module))
            KvErrorReset();
    }
    if (mode == FirstUse::ReadByName && SomeRecordWaits())
        s_firstUse = mode;
    if (read) {
        if (held.Get() != nullptr)
            KvErrorThrow(held);
        return true;
    }
    if (failure.Get() != nullptr)
        return KvErrorThrow(failure);
    return KvScriptThrowGenericError(KvScriptGenericError::ErrorReadingModule);
}

} // namespace

KV_API void KvScriptRegisterBuiltinModule(KvScriptBuiltinModule *record) {
    if (record == nullptr || record->registered)
        return;
    record->registered = true;
    record->next = s_builtinModules;
    s_builtinModules = record;
}

KV_API bool KvScriptForEachBuiltinModule(KvScriptBuiltinModuleCallback callback, void *context) {
    if (!KvScriptReadWaitingBuiltinModules())
        return false;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module != nullptr && !callback(context, record->module))
            return false;
    return true;
}

bool KvScriptReadBuiltinModules() {
    if (s_builtinModules != nullptr && EveryRecordCheckedByBuild()) {
        for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
            record->waitsForFirstUse = true;
        // Read alone, a record's module is listed after every other module;
        // one listed before start would have come after them all.
        bool byName = EveryRecordCarriesItsNames() && KvScriptModuleListFirst() == nullptr;
        s_firstUse = byName ? FirstUse::ReadByName : FirstUse::ReadAll;
        return true;
    }
    // The records share most of their names; their bytes last as long as
    // the program.
    KvPickleSharedNameScope sharedNames;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module == nullptr && !ReadRecord(record, KvScriptModuleListFirst()))
            return false;
    return true;
}

void KvScriptLinkBuiltinModules() {
    if (s_firstUse != FirstUse::None)
        StartWaitingNatives();
    else
        LinkReadModules();
}

bool KvScriptReadWaitingBuiltinModules() {
    if (s_firstUse == FirstUse::None)
        return true;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        record->wanted = Waits(record);
    return ReadAndLinkWanted();
}

bool KvScriptReadBuiltinModuleNamed(KvNameRef name) {
    if (s_firstUse != FirstUse::ReadByName)
        return KvScriptReadWaitingBuiltinModules();
    if (!NameRecords())
        return false;
    KvScriptBuiltinModule *asked = FindWaiting(name);
    if (asked == nullptr)
        return true;
    if (!Want(asked)) {
        ClearWanted();
        return false;
    }
    return ReadAndLinkWanted();
}

bool KvScriptReadBuiltinModulesBeforeOthers() {
    return s_firstUse != FirstUse::ReadAll || KvScriptReadWaitingBuiltinModules();
}

bool KvScriptIsNameOfWaitingBuiltinModule(KvNameRef name, bool &r_waits) {
    r_waits = false;
    if (s_firstUse != FirstUse::ReadByName)
        return true;
    if (!NameRecords())
        return false;
    r_waits = FindWaiting(name) != nullptr;
    return true;
}

bool KvScriptIsBuiltinModule(const KvScriptModule *module) {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module == module)
            return true;
    return false;
}

void KvScriptReleaseBuiltinModules() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next) {
        // A module's finaliser runs when the module goes; one never read
        // still had its initialiser run at start.
        if (record->waitsForFirstUse && record->finalizer != nullptr)
            record->finalizer();
        record->waitsForFirstUse = false;
        record->startedAlone = false;
        record->unreadable = false;
        KvScriptReleaseModule(record->module);
        record->module = nullptr;
        KvValueRelease(record->name);
        record->name = nullptr;
    }
    s_firstUse = FirstUse::None;
    s_recordsNamed = false;
}
