// The registry keeps a mark of its own: the last record's link is null, so
// the link cannot tell whether a record is already on the list.
#include "modules/runtime/builtin_registry.h"

#include "foundation/kv_error.h"
#include "foundation/kv_pickle_names.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_value.h"
#include "modules/runtime/module_record.h"

namespace {

KvScriptBuiltinModule *s_builtinModules = nullptr;

} // namespace

KV_API void KvScriptRegisterBuiltinModule(KvScriptBuiltinModule *record) {
    if (record == nullptr || record->registered)
        return;
    record->registered = true;
    record->next = s_builtinModules;
    s_builtinModules = record;
}

KV_API bool KvScriptForEachBuiltinModule(KvScriptBuiltinModuleCallback callback, void *context) {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module != nullptr && !callback(context, record->module))
            return false;
    return true;
}

bool KvScriptReadBuiltinModules() {
    // The records share most of their names; their bytes last as long as
    // the program.
    KvPickleSharedNameScope sharedNames;
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next) {
        if (record->module != nullptr)
            continue;
        KvStreamRef stream = nullptr;
        if (!KvMemoryInputStreamCreate(record->bytecode, record->size, stream))
            return false;
        KvScriptModuleRef module = nullptr;
        bool read = KvScriptReadModule(stream, module);
        KvValueRelease(stream);
        if (!read)
            return false;
        module->initializer = record->initializer;
        module->finalizer = record->finalizer;
        module->shimTable = record->shimTable;
        record->module = module;
    }
    return true;
}

void KvScriptLinkBuiltinModules() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next)
        if (record->module != nullptr && !KvScriptLinkModule(record->module))
            KvErrorReset();
}

void KvScriptReleaseBuiltinModules() {
    for (KvScriptBuiltinModule *record = s_builtinModules; record != nullptr; record = record->next) {
        KvScriptReleaseModule(record->module);
        record->module = nullptr;
    }
}
