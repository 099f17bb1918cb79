// The module list as an intrusive doubly linked list, so that unlinking is
// constant time whatever the module's place.
#include "modules/runtime/module_list.h"

#include "foundation/kv_name.h"

namespace {

KvScriptModule *s_firstModule = nullptr;

} // namespace

void KvScriptModuleListPush(KvScriptModule *module) {
    module->previousLoaded = nullptr;
    module->nextLoaded = s_firstModule;
    if (s_firstModule != nullptr)
        s_firstModule->previousLoaded = module;
    s_firstModule = module;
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
    module->nextLoaded = module->previousLoaded = nullptr;
    module->listed = false;
}

KvScriptModule *KvScriptModuleListFind(KvNameRef name) {
    for (KvScriptModule *module = s_firstModule; module != nullptr; module = module->nextLoaded)
        if (KvNameIsEqualToCaseless(module->stored.name, name))
            return module;
    return nullptr;
}

KV_API bool KvScriptLookupModule(KvNameRef name, KvScriptModuleRef &r_module) {
    KvScriptModule *module = KvScriptModuleListFind(name);
    if (module == nullptr)
        return false;
    r_module = module;
    return true;
}

KV_API KvScriptModuleRef KvScriptGetFirstLoadedModule(void) {
    return s_firstModule;
}

KV_API KvScriptModuleRef KvScriptGetNextLoadedModule(KvScriptModuleRef module) {
    return module != nullptr ? module->nextLoaded : nullptr;
}
