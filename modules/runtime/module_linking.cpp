// Making a module usable: its dependencies and imports resolved against the
// loaded modules and the builtin records still waiting, its native
// initialiser run, its typeinfos made and its bytecode validated. A failure
// keeps the work done; a retry redoes it.
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "modules/kv_script.h"
#include "modules/runtime/builtin_registry.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/module_list.h"
#include "modules/runtime/module_typeinfos.h"
#include "modules/runtime/runtime_errors.h"

namespace {

// The details are passed as key and value pairs closed by a null.
bool FailImport(const KvScriptModule *module, KvNameRef dependency, KvNameRef definition) {
    return KvScriptThrowGenericError(KvScriptGenericError::ImportNotFound, "name", module->stored.name,
                                     "dependency", dependency, "definition", definition, nullptr);
}

// Finds the import among the dependency's exports, follows a re-export to the real definition,
// compares kinds and only then fills in the import. A failed call leaves the import's resolved
// fields as they were.
bool ResolveImport(KvScriptModule *module, KvScriptModule *dependency, KvScriptImportedDefinition &import) {
    const KvScriptModuleRecord &exporter = dependency->stored;
    int64_t index = KvScriptFindExport(exporter, import.name);
    if (index < 0)
        return FailImport(module, exporter.name, import.name);
    KvScriptModule *resolvedModule = dependency;
    void *resolved = exporter.definitions[index];
    // An external definition is something the exporter itself imports. The exporter was linked
    // before this call, so its own import is already resolved, and one step always reaches the
    // real definition. If C imports from B what B imports from A, C's import records A's module
    // and A's definition, and a module importing it from C gets A's as well.
    if (uint32_t(exporter.definitions[index]->kind) == kKvScriptDefinitionKindExternal) {
        auto external = KvScriptDefinitionAs<KvScriptExternalDefinition>(exporter, uint32_t(index));
        const KvScriptImportedDefinition &through = exporter.importedDefinitions[external->index];
        resolvedModule = through.resolvedModule;
        resolved = through.resolvedDefinition;
    }
    uint32_t actual = uint32_t(static_cast<const KvScriptDefinition *>(resolved)->kind);
    // A foreign handler (6) satisfies an import recorded as a handler (5), but a handler does not
    // satisfy an import recorded as a foreign handler.
    bool accepted = actual == import.kind ||
                    (import.kind == kKvScriptDefinitionKindHandler && actual == kKvScriptDefinitionKindForeignHandler);
    if (!accepted)
        return KvScriptThrowGenericError(
            KvScriptGenericError::ImportKindMismatch, "name", module->stored.name, "dependency", exporter.name,
            "definition", import.name, "expected", KvSTR(KvScriptDefinitionKindName(import.kind)), "actual",
            KvSTR(KvScriptDefinitionKindName(actual)), nullptr);
    import.resolvedModule = resolvedModule;
    import.resolvedDefinition = resolved;
    return true;
}

bool LinkDependency(KvScriptModule *module, uint32_t index) {
    KvScriptDependency &record = module->stored.dependencies[index];
    KvScriptModule *dependency = KvScriptModuleListFind(record.name);
    // A builtin record still waiting for its first use is read now.
    if (dependency == nullptr) {
        // Success does not promise that a module of this name now exists, so the list is searched
        // again and a null result is reported below.
        if (!KvScriptReadBuiltinModuleNamed(record.name))
            return false;
        dependency = KvScriptModuleListFind(record.name);
    }
    if (dependency == nullptr)
        return KvScriptThrowGenericError(KvScriptGenericError::DependencyNotFound, "name", module->stored.name,
                                         "dependency", record.name, nullptr);
    // Widget modules make a new instance per request, so they have no shared instance for a
    // dependency record to hold.
    if (dependency->stored.moduleKind == kKvScriptModuleKindWidget)
        return KvScriptThrowGenericError(KvScriptGenericError::DependsOnWidget, "name", module->stored.name,
                                         "dependency", record.name, nullptr);
    // This recursion links the whole dependency tree depth first. It has to come before the
    // imports, which may pass through the dependency's own resolved imports, and before the
    // instance, which only a usable module can give.
    if (!KvScriptLinkModule(dependency))
        return false;
    // The imports of all dependencies share one table; each pass handles those whose module field
    // names this dependency.
    for (uint32_t i = 0; i < module->stored.importedDefinitionCount; ++i) {
        KvScriptImportedDefinition &import = module->stored.importedDefinitions[i];
        if (import.module == index && !ResolveImport(module, dependency, import))
            return false;
    }
    KvScriptInstanceRef instance = nullptr;
    if (!KvScriptCreateInstanceOfModule(dependency, instance))
        return false;
    // On a retry the record may already hold the shared instance. Taking the new reference before
    // dropping the old one keeps the count above zero, so the instance and its variables survive.
    KvScriptReleaseInstance(record.instance);
    record.instance = instance;
    return true;
}

bool MakeUsable(KvScriptModule *module) {
    for (uint32_t i = 0; i < module->stored.dependencyCount; ++i)
        if (!LinkDependency(module, i))
            return false;
    // When typeinfos or validation fail after this point, a later link attempt calls the
    // initializer again, so it must bear running more than once.
    if (module->initializer != nullptr && !module->initializer())
        return false;
    // Validation looks up handler signatures among the typeinfos, so these are made first.
    return KvScriptModuleMakeTypeInfos(module) && KvScriptValidateModule(module);
}

} // namespace

KV_API bool KvScriptLinkModule(KvScriptModuleRef module) {
    if ((module->flags & kKvScriptModuleFlagUsable) != 0)
        return true;
    // The flag is still set only when linking this module has led back to it. If A depends on B
    // and B on A, linking A links B, which asks for A again and fails here; the failure then
    // passes up through B to A.
    if ((module->flags & kKvScriptModuleFlagLinking) != 0)
        return KvScriptThrowGenericError(KvScriptGenericError::CyclicDependency);
    module->flags |= kKvScriptModuleFlagLinking;
    bool usable = MakeUsable(module);
    // Cleared on failure too, or a retry would be reported as a cyclic dependency.
    module->flags &= uint8_t(~kKvScriptModuleFlagLinking);
    if (usable)
        module->flags |= kKvScriptModuleFlagUsable;
    return usable;
}
