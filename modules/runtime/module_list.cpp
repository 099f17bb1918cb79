// The module list as an intrusive doubly linked list, so that unlinking is
// constant time whatever the module's place.
#include "modules/runtime/module_list.h"

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "modules/runtime/builtin_registry.h"

namespace {

KvScriptModule *s_firstModule = nullptr;
// Builtin modules read on first use are listed last.
KvScriptModule *s_lastModule = nullptr;

} // namespace

void KvScriptModuleListPush(KvScriptModule *module) {
    KvScriptModuleListInsertBefore(module, s_firstModule);
}

void KvScriptModuleListInsertBefore(KvScriptModule *module, KvScriptModule *next) {
    module->nextLoaded = next;
    module->previousLoaded = next != nullptr ? next->previousLoaded : s_lastModule;
    if (module->previousLoaded != nullptr)
        module->previousLoaded->nextLoaded = module;
    else
        s_firstModule = module;
    if (next != nullptr)
        next->previousLoaded = module;
    else
        s_lastModule = module;
    module->listed = true;
}

void KvScriptModuleListUnlink(KvScriptModule *module) {
    if (!module->listed)
        return;
    if (module->previousLoaded != nullptr)
        module->previousLoaded->nextLoaded = module->nextLoaded;
    else
        s_firstModule = module->nextLoaded;
    if (module->nextLoaded != nullptr)
        module->nextLoaded->previousLoaded = module->previousLoaded;
    else
        s_lastModule = module->previousLoaded;
    module->nextLoaded = module->previousLoaded = nullptr;
    module->listed = false;
}

KvScriptModule *KvScriptModuleListFind(KvNameRef name) {
    for (KvScriptModule *module = s_firstModule; module != nullptr; module = module->nextLoaded)
        if (KvNameIsEqualToCaseless(module->stored.name, name))
            return module;
    return nullptr;
}

KvScriptModule *KvScriptModuleListFirst() {
    return s_firstModule;
}

KV_API bool KvScriptLookupModule(KvNameRef name, KvScriptModuleRef &r_module) {
    if (!KvScriptReadBuiltinModuleNamed(name))
        return false;
    KvScriptModule *module = KvScriptModuleListFind(name);
    if (module == nullptr)
        return false;
    r_module = module;
    return true;
}

// A walk has no way to report: a builtin record that cannot be read is
// left out, as a lookup, a read or the builtin walk would report it.
KV_API KvScriptModuleRef KvScriptGetFirstLoadedModule(void) {
    if (!KvScriptReadWaitingBuiltinModules())
        KvErrorReset();
    return s_firstModule;
}

KV_API KvScriptModuleRef KvScriptGetNextLoadedModule(KvScriptModuleRef module) {
    return module != nullptr ? module->nextLoaded : nullptr;
}
