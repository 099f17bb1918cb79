/*
 * Keeps the linked list of loaded extension modules, from loading to unloading or engine close. A
 * file is read into data, the data becomes a group of modules, the group's names are checked and
 * its main module is linked, instantiated if it is a library, and put at the head of the list.
 * Each record owns its references to the name, folder, module and instance. The library calls
 * follow the list through KvExtensionsFirst and the changed flag, so code that adds or removes a
 * record must set that flag.
 */
#include "modules/extensions/loaded_extensions.h"

#include <new>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "modules/extensions/library_calls.h"

namespace {

KvLoadedExtension *s_first = nullptr;
bool s_changed = false;

// The record must already be out of the list, as nothing is unlinked here.
void DestroyRecord(KvLoadedExtension *record) {
    KvScriptReleaseInstance(record->instance);
    KvScriptReleaseModule(record->module);
    KvValueRelease(record->name);
    KvValueRelease(record->resourceFolder);
    delete record;
}

KvLoadedExtension *FindByModule(KvScriptModuleRef module) {
    for (KvLoadedExtension *record = s_first; record != nullptr; record = record->next)
        if (record->module == module)
            return record;
    return nullptr;
}

// The pending error's message, else the fallback; the error is cleared.
void SetResultFromPendingError(const char *fallback) {
    KvErrorRef error = KvErrorPeek();
    // The message is borrowed from the pending error, so it is passed on before the reset.
    if (error != nullptr)
        KvEngineResultSet(KvErrorGetMessage(error));
    else
        KvEngineResultSetCString(fallback);
    KvErrorReset();
}

// Support modules are named "<main>.<...>", compared caselessly.
bool SupportModulesAreNamedForMain(KvScriptModuleRef *modules, uint32_t count, KvStringRef &r_message) {
    KvStringRef mainName = KvNameGetString(KvScriptGetNameOfModule(modules[0]));
    KvAutoString prefix;
    if (!KvStringFormat(prefix.OutRef(), "%@.", mainName))
        return false;
    // Main "a.chart" gives the prefix "a.chart.": "A.Chart.axis" passes, "a.chartaxis" does not.
    // Index 0 is the main module itself, so the caller must pass at least one.
    for (uint32_t i = 1; i < count; i++) {
        KvStringRef name = KvNameGetString(KvScriptGetNameOfModule(modules[i]));
        if (!KvStringBeginsWith(name, prefix, kKvCompareCaseless, nullptr)) {
            // The comparison also gives false when it fails itself; its own error is then the
            // message.
            KvErrorRef pending = KvErrorPeek();
            if (pending != nullptr) {
                // Retained because the reset drops the error that owns it.
                r_message = static_cast<KvStringRef>(KvValueRetain(KvErrorGetMessage(pending)));
                KvErrorReset();
                return false;
            }
            if (!KvStringFormat(r_message, "failed to load modules: support modules' names did not begin with '%@'",
                                mainName))
                r_message = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace

bool KvExtensionsInitialize(void) {
    // Starting again first empties the list; it must come before the install, since it also
    // removes the library handlers.
    KvExtensionsFinalize();
    // No builtin module is registered here: the builtins are plain modules
    // (kind 0), neither libraries nor widgets.
    return KvExtensionLibraryCallsInstall();
}

void KvExtensionsFinalize(void) {
    while (s_first != nullptr) {
        KvLoadedExtension *record = s_first;
        // The head moves on before the record is deleted, as its next pointer goes with it.
        s_first = record->next;
        DestroyRecord(record);
    }
    s_changed = false;
    // Drops the handler table, whose addresses point at the records just deleted.
    KvExtensionLibraryCallsRemove();
}

bool KvExtensionRegister(KvScriptModuleRef module) {
    if (!KvScriptLinkModule(module)) {
        SetResultFromPendingError("module is not usable");
        return false;
    }
    KvScriptInstanceRef instance = nullptr;
    // Other modules keep a null instance, which later marks them as having no callable handlers.
    if (KvScriptIsModuleALibrary(module) && !KvScriptCreateInstanceOfModule(module, instance)) {
        KvErrorReset();
        KvEngineResultSetCString("could not instantiate module");
        return false;
    }
    KvLoadedExtension *record = new (std::nothrow) KvLoadedExtension{
        s_first, static_cast<KvNameRef>(KvValueRetain(KvScriptGetNameOfModule(module))), nullptr,
        KvScriptRetainModule(module), instance};
    // The initializers do not run when the allocation gives null, so the instance is the one
    // reference to give back.
    if (record == nullptr) {
        KvScriptReleaseInstance(instance);
        KvEngineResultSetCString("out of memory");
        return false;
    }
    s_first = record;
    s_changed = true;
    return true;
}

bool KvExtensionLoadModules(KvScriptModuleRef *modules, uint32_t count, KvStringRef resourceFolder,
                            KvStringRef &r_message, bool &r_registered) {
    // Set before any return, so the caller can test both whatever happens.
    r_message = nullptr;
    r_registered = false;
    if (count == 0) {
        if (!KvStringCreateWithCString("failed to load module", r_message))
            r_message = nullptr;
        return false;
    }
    if (!SupportModulesAreNamedForMain(modules, count, r_message))
        return false;
    // Support modules get no record of their own. True below means the group was accepted, even if
    // this registration failed.
    r_registered = KvExtensionRegister(modules[0]);
    // A folder that cannot be resolved does not undo the load; the module then has none.
    if (r_registered && resourceFolder != nullptr)
        KvExtensionSetResourcePath(modules[0], resourceFolder);
    return true;
}

void KvExtensionLoadFromData(KvExecutionContext &context, KvDataRef data, KvStringRef resourceFolder) {
    context.clearResult();
    if (!KvSecurityCanUseExtensions()) {
        context.storeResultCString("no permission to load module");
        return;
    }
    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
    if (!KvScriptCreateModulesFromData(data, modules, count)) {
        SetResultFromPendingError("failed to load module");
        // The array is released on this path too.
        KvScriptReleaseModuleArray(modules, count);
        return;
    }
    KvStringRef message = nullptr;
    bool registered = false;
    KvExtensionLoadModules(modules, count, resourceFolder, message, registered);
    // A message exists for a refused group; a failed registration has already set the engine
    // result itself.
    if (message != nullptr) {
        context.storeResult(message);
        KvValueRelease(message);
    }
    // Gives up the array's references; a registered module lives on through the one its record
    // retained.
    KvScriptReleaseModuleArray(modules, count);
}

void KvExtensionLoadFromFile(KvExecutionContext &context, KvStringRef path, KvStringRef resourceFolder) {
    context.clearResult();
    KvAutoString resolved;
    KvAutoData data;
    if (!KvSysResolvePathFully(path, resolved.OutRef())) {
        KvErrorReset();
        context.storeResultCString("can't open file");
        return;
    }
    if (!KvSysLoadBinaryFile(resolved, data.OutRef()))
        return;
    KvExtensionLoadFromData(context, data, resourceFolder);
}

void KvExtensionUnload(KvExecutionContext &context, KvStringRef name) {
    context.clearResult();
    // Points at the link that leads to the record, so the head and a later record are unlinked the
    // same way. Of several with the same name, the newest is found.
    KvLoadedExtension **link = &s_first;
    while (*link != nullptr && !KvStringIsEqualTo(KvNameGetString((*link)->name), name, kKvCompareCaseless))
        link = &(*link)->next;
    KvLoadedExtension *record = *link;
    if (record == nullptr) {
        context.storeResultCString("module not loaded");
        return;
    }
    // The record holds one reference and a library's instance a second. A higher count, 3 for a
    // library, means something else still uses the module.
    uint32_t unused = record->instance != nullptr ? 2 : 1;
    if (KvScriptGetRetainCountOfModule(record->module) != unused) {
        context.storeResultCString("module in use");
        return;
    }
    *link = record->next;
    // The handler table may hold this record's address, so it has to be rebuilt before the next
    // lookup.
    s_changed = true;
    DestroyRecord(record);
}

bool KvExtensionListLoaded(KvProperListRef &r_names) {
    KvAutoProperList names;
    if (!KvProperListCreateMutable(names.OutRef()))
        return false;
    for (KvLoadedExtension *record = s_first; record != nullptr; record = record->next)
        if (!KvProperListPushElementOntoBack(names, KvNameGetString(record->name)))
            return false;
    return KvProperListCopyAndRelease(names.Take(), r_names);
}

bool KvExtensionSetResourcePath(KvScriptModuleRef module, KvStringRef path) {
    KvLoadedExtension *record = FindByModule(module);
    KvStringRef resolved = nullptr;
    // Resolved before the old folder is released, so a failure keeps the old one.
    if (record == nullptr || !KvSysResolvePathFully(path, resolved))
        return false;
    KvValueRelease(record->resourceFolder);
    record->resourceFolder = resolved;
    return true;
}

bool KvExtensionGetResourcePath(KvScriptModuleRef module, KvStringRef &r_path) {
    KvLoadedExtension *record = FindByModule(module);
    if (record == nullptr)
        return false;
    // Borrowed from the record: it lasts until the folder is replaced or the module unloaded.
    r_path = record->resourceFolder != nullptr ? record->resourceFolder : kKvEmptyString;
    return true;
}

KvLoadedExtension *KvExtensionsFirst(void) {
    return s_first;
}

// Reading clears the flag, so a caller that gets true must act on it or remember that it is due.
bool KvExtensionsTakeChanged(void) {
    bool changed = s_changed;
    s_changed = false;
    return changed;
}
