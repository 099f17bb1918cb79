// The registry keeps a mark of its own: the last record's link is null, so
// the link cannot tell whether a record is already on the list.
//
// Records the build checked wait for their first use: their bytes are
// constant and were read back by the build, so the read cannot fail here
// the way a record registered at run time can. Their natives still start
// and stop with the runtime, as other code may rely on what they make.
#include "modules/runtime/builtin_registry.h"

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_pickle_names.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_value.h"
#include "modules/runtime/module_record.h"
#include "modules/runtime/runtime_errors.h"

namespace {

KvScriptBuiltinModule *s_builtinModules = nullptr;
// Some record waits for its first use; cleared before the records are read,
// so that the reads themselves do not ask again.
bool s_waiting = false;

bool EveryRecordCheckedByBuild() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (!record->checkedByBuild || record->module != nullptr)
            return false;
    return true;
}

bool ReadRecord(KvScriptBuiltinModule *record) {
    KvStreamRef stream = nullptr;
    if (!KvMemoryInputStreamCreate(record->bytecode, record->size, stream))
        return false;
    KvScriptModuleRef module = nullptr;
    bool read = KvScriptReadModule(stream, module);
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
        s_waiting = true;
        return true;
    }
    // The records share most of their names; their bytes last as long as
    // the program.
    KvPickleSharedNameScope sharedNames;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module == nullptr && !ReadRecord(record))
            return false;
    return true;
}

void KvScriptLinkBuiltinModules() {
    if (s_waiting)
        StartWaitingNatives();
    else
        LinkReadModules();
}

bool KvScriptReadWaitingBuiltinModules() {
    if (!s_waiting)
        return true;
    s_waiting = false;
    // An error the asker holds outlives the reads and links.
    KvAutoError held;
    KvErrorCatch(held.OutRef());
    bool read = true;
    {
        KvPickleSharedNameScope sharedNames;
        for (KvScriptBuiltinModule *record = s_builtinModules; read && record != nullptr; record = record->next)
            if (record->waitsForFirstUse)
                read = ReadRecord(record);
    }
    // Linking resets the errors of modules that stay unusable.
    KvAutoError failure;
    if (!read)
        KvErrorCatch(failure.OutRef());
    LinkReadModules();
    if (read) {
        if (held.Get() != nullptr)
            KvErrorThrow(held);
        return true;
    }
    if (failure.Get() != nullptr)
        return KvErrorThrow(failure);
    return KvScriptThrowGenericError(KvScriptGenericError::ErrorReadingModule);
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
        KvScriptReleaseModule(record->module);
        record->module = nullptr;
    }
    s_waiting = false;
}
