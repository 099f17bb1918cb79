// Describing an object's script for module code: whether it parses, its
// handlers with their parameters and lines and, on request, the names each
// declares.
#include <algorithm>
#include <vector>

#include "engine/objects/model/object.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_handler.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"

namespace {

// Indexed by the number getKind returns: kind 1 gives "command", kind 6 "after", and 0 an empty
// name. DescribeHandler checks the kind against the length, 7, as a literal, so a new row here
// needs that bound raised too.
const char *const kHandlerTypes[] = {"", "command", "function", "getprop", "setprop", "before", "after"};

// A null value counts as a failure, so a caller can pass a freshly made value straight in and test
// once for both the making and the storing.
bool Store(KvArrayRef array, const char *key, KvValueRef value) {
    return value != nullptr && KvArrayStoreValue(array, false, KvNAME(key), value);
}

bool StoreNumber(KvArrayRef array, const char *key, uint32_t number) {
    KvAuto<KvNumberRef> value;
    return KvNumberCreateWithUnsignedInteger(number, value.OutRef()) && Store(array, key, value);
}

// Copy is any callable that fills a list and returns false on failure. The names pass through a
// holder of their own, so the list is released on each way out.
template <typename Copy>
bool StoreNames(KvArrayRef array, const char *key, Copy copy) {
    KvAutoProperList names;
    return copy(names.OutRef()) && Store(array, key, names);
}

// Builds the entry in a local holder and sets r_entry only at the end; when a step fails, the
// half-built array goes with the holder and the caller sees just false.
bool DescribeHandler(const KvScriptHandler *handler, bool includeAll, KvArrayRef &r_entry) {
    KvAutoArray entry;
    uint32_t kind = handler->getKind();
    // The first step that fails ends the chain. A kind past the table, such as 7, is described
    // with an empty type instead of reading beyond the last row.
    if (!KvArrayCreateMutable(entry.OutRef()) ||
        !Store(entry, "type", KvSTR(kind < 7 ? kHandlerTypes[kind] : "")) ||
        !Store(entry, "is_private", handler->isPrivate() ? kKvTrue : kKvFalse) ||
        !StoreNames(entry, "parameters", [&](KvProperListRef &r) { return handler->copyParameterNames(r); }) ||
        !StoreNumber(entry, "start_line", handler->getFirstLine()) ||
        !StoreNumber(entry, "end_line", handler->getLastLine()))
        return false;
    if (includeAll &&
        (!StoreNames(entry, "globals", [&](KvProperListRef &r) { return handler->copyGlobalNames(r); }) ||
         !StoreNames(entry, "locals", [&](KvProperListRef &r) { return handler->copyLocalNames(r); }) ||
         !StoreNames(entry, "constants", [&](KvProperListRef &r) { return handler->copyConstantNames(r); })))
        return false;
    r_entry = entry.Take();
    return true;
}

// The context is the vector in DescribeHandlers. It keeps plain pointers, so the parsed script has
// to outlive it.
bool CollectHandler(void *context, uint32_t, KvScriptHandler *handler) {
    static_cast<std::vector<KvScriptHandler *> *>(context)->push_back(handler);
    return true;
}

// In the order of the script text, so that a later handler of a name
// replaces an earlier one.
bool DescribeHandlers(const KvParsedScript *script, bool includeAll, KvArrayRef &r_handlers) {
    std::vector<KvScriptHandler *> handlers;
    KvParsedScriptForEachHandler(script, CollectHandler, &handlers);
    std::stable_sort(handlers.begin(), handlers.end(), [](const KvScriptHandler *a, const KvScriptHandler *b) {
        return a->getFirstLine() < b->getFirstLine();
    });
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    for (const KvScriptHandler *handler : handlers) {
        // Skipped before anything is stored, so a private handler can't displace a public one of
        // the same name unless the caller asked for everything.
        if (handler->isPrivate() && !includeAll)
            continue;
        KvAutoArray entry;
        if (!DescribeHandler(handler, includeAll, entry.OutRef()) ||
            !KvArrayStoreValue(array, false, handler->getName(), entry))
            return false;
    }
    r_handlers = array.Take();
    return true;
}

} // namespace

// Null means a failure. A script that does not parse is an answer instead: an array holding
// "valid" as false and no handlers.
KV_API KvArrayRef KvEngineExecDescribeScriptOfScriptObject(KvCustomValueRef pObject, bool pIncludeAll) {
    KvObject *object = nullptr;
    if (!KvEngineCheckExists(pObject, object))
        return nullptr;
    KvAutoArray description;
    if (!KvArrayCreateMutable(description.OutRef()))
        return nullptr;
    if (!object->parseScript(false, false)) {
        Store(description, "valid", kKvFalse);
        return description.Take();
    }
    // An empty script parses to nothing at all.
    KvParsedScript empty;
    const KvParsedScript *script = object->getHandlers() != nullptr ? object->getHandlers() : &empty;
    KvAutoArray handlers;
    if (!Store(description, "valid", kKvTrue) || !DescribeHandlers(script, pIncludeAll, handlers.OutRef()) ||
        !Store(description, "handlers", handlers))
        return nullptr;
    if (pIncludeAll) {
        KvAutoArray constants;
        if (!script->copyConstants(constants.OutRef()) || !Store(description, "constants", constants) ||
            !StoreNames(description, "locals", [&](KvProperListRef &r) { return script->copyScriptLocalNames(r); }) ||
            !StoreNames(description, "globals", [&](KvProperListRef &r) { return script->copyGlobalNames(r); }))
            return nullptr;
    }
    return description.Take();
}
