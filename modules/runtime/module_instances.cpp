// Instances: libraries and plain modules hand out one shared instance, which
// the module remembers without a reference; widget modules make one per
// request.
#include "foundation/kv_memory.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/handler_values.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/module_instance.h"

namespace {

// The slots go first: a handler value held only there leaves the cache as
// it dies; the values still alive after them lose their instance.
void DestroyInstance(KvScriptInstance *instance) {
    // Releasing a slot can destroy a handler value, which then takes itself out of handlerValues,
    // so that array has to be intact during this loop.
    for (uint32_t i = 0; i < instance->slotCount; ++i)
        KvValueRelease(instance->slots[i]);
    KvMemoryDelete(instance->slots);
    KvScriptOrphanHandlerValues(instance);
    KvMemoryDelete(instance->handlerValues);
    // The pointer is copied out because the instance block is freed before the module's reference
    // is dropped. That release comes last: it may destroy the module, whose sharedInstance is
    // still written below.
    KvScriptModule *module = instance->module;
    // A widget instance never matches here. Once the shared one is gone, the next request builds a
    // new instance with its variables back at their defaults.
    if (module->sharedInstance == instance)
        module->sharedInstance = nullptr;
    KvMemoryDelete(instance);
    KvScriptReleaseModule(module);
}

// Each variable starts at its type's default, or unassigned without one.
void FillSlots(KvScriptInstance *instance) {
    const KvScriptModuleRecord &stored = instance->module->stored;
    for (uint32_t i = 0; i < stored.definitionCount; ++i) {
        if (uint32_t(stored.definitions[i]->kind) != kKvScriptDefinitionKindVariable)
            continue;
        // slotIndex is assigned by validation, so this may run only for a module that linking has
        // made usable.
        auto variable = KvScriptDefinitionAs<KvScriptVariableDefinition>(stored, i);
        KvValueRef initial = KvTypeInfoGetDefault(KvScriptTypeInfoOf(stored, variable->type));
        instance->slots[variable->slotIndex] = initial != nullptr ? KvValueRetain(initial) : nullptr;
    }
}

} // namespace

KV_API bool KvScriptCreateInstanceOfModule(KvScriptModuleRef module, KvScriptInstanceRef &r_instance) {
    if ((module->flags & kKvScriptModuleFlagUsable) == 0)
        return false;
    bool shared = module->stored.moduleKind != kKvScriptModuleKindWidget;
    // While a shared instance lives, each request adds a reference to it: the first caller gets it
    // with a count of 1, a second gets the same object with a count of 2.
    if (shared && module->sharedInstance != nullptr) {
        r_instance = KvScriptRetainInstance(static_cast<KvScriptInstance *>(module->sharedInstance));
        return true;
    }
    // handlerValues and hostPtr are not set below, nor is slots when the module has no variables,
    // so this code counts on KvMemoryNew giving cleared memory.
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvScriptInstance), &block))
        return false;
    auto instance = static_cast<KvScriptInstance *>(block);
    if (module->slotCount != 0 &&
        !KvMemoryNew(sizeof(KvValueRef) * size_t(module->slotCount), reinterpret_cast<void **>(&instance->slots))) {
        // Freeing the block is enough, since the module is not yet retained and nothing else
        // points to the instance.
        KvMemoryDelete(instance);
        return false;
    }
    instance->header.references = 1;
    instance->header.kind = kKvScriptObjectKindInstance;
    instance->module = KvScriptRetainModule(module);
    instance->slotCount = module->slotCount;
    FillSlots(instance);
    // The module keeps this pointer uncounted because the instance retains the module; counting
    // both ways would keep the two alive forever.
    if (shared)
        module->sharedInstance = instance;
    r_instance = instance;
    return true;
}

KV_API KvScriptInstanceRef KvScriptRetainInstance(KvScriptInstanceRef instance) {
    ++instance->header.references;
    return instance;
}

// Null is accepted, which linking and module destruction rely on: a dependency record has no
// instance until it is linked.
KV_API void KvScriptReleaseInstance(KvScriptInstanceRef instance) {
    if (instance == nullptr)
        return;
    if (--instance->header.references == 0)
        DestroyInstance(instance);
}

KV_API KvScriptModuleRef KvScriptGetModuleOfInstance(KvScriptInstanceRef instance) {
    return instance->module;
}

KV_API void KvScriptSetInstanceHostPtr(KvScriptInstanceRef instance, void *host) {
    instance->hostPtr = host;
}

KV_API void *KvScriptGetInstanceHostPtr(KvScriptInstanceRef instance) {
    return instance->hostPtr;
}
