// Reading modules from bytecode, and their references and destruction.
#include <cstring>

#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/builtin_registry.h"
#include "modules/runtime/decoded_handlers.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/module_indices.h"
#include "modules/runtime/module_list.h"
#include "modules/runtime/module_reader.h"
#include "modules/runtime/module_schema.h"
#include "modules/runtime/module_typeinfos.h"
#include "modules/runtime/runtime_errors.h"

namespace {

constexpr uint8_t kMagic0 = 'O';
constexpr uint8_t kMagic1 = 'X';
// Compared for equality, so a module of a lower or higher format version is refused alike. The
// only header accepted is 'O', 'X', 2, 0.
constexpr uint8_t kFormatVersion = 2;

// Sets just the header and counts on KvMemoryNew clearing the rest: a failed read sends the module
// to DestroyModule, which looks at the finalizer, the libraries, the listed flag and the stored
// record.
bool CreateModuleObject(KvScriptModule *&r_module) {
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvScriptModule), &block))
        return false;
    r_module = static_cast<KvScriptModule *>(block);
    r_module->header.references = 1;
    r_module->header.kind = kKvScriptObjectKindModule;
    return true;
}

// Also used for modules whose reading failed, which were never listed. The finalizer runs first,
// while the dependency instances and foreign bindings are still in place.
void DestroyModule(KvScriptModule *module) {
    if (module->finalizer != nullptr)
        module->finalizer();
    for (uint32_t i = 0; i < module->stored.dependencyCount; ++i) {
        // This can be the last reference to the dependency's instance, whose destruction in turn
        // releases the dependency module, so destruction may run down a chain of modules.
        KvScriptReleaseInstance(module->stored.dependencies[i].instance);
        module->stored.dependencies[i].instance = nullptr;
    }
    // Bindings, decoded handlers and typeinfos hang off the stored definitions and types, so they
    // go before the record. Unlinking must also come before it, since list searches read the
    // stored name.
    KvScriptReleaseForeignBindings(module);
    KvScriptReleaseDecodedHandlers(module);
    KvScriptModuleReleaseTypeInfos(module);
    KvScriptModuleListUnlink(module);
    KvValueRelease(module->libraries);
    KvPickleRelease(&kKvScriptModuleRecordSchema, &module->stored);
    KvMemoryDelete(module);
}

// The four bytes are consumed even when they are rejected; the stream is not moved back.
bool ReadHeader(KvStreamRef stream) {
    uint8_t header[4];
    if (!KvStreamRead(stream, header, sizeof header))
        return false;
    if (header[0] != kMagic0 || header[1] != kMagic1)
        return KvScriptThrowGenericError(KvScriptGenericError::NotAModule);
    if (header[2] != kFormatVersion || header[3] != 0)
        return KvScriptThrowGenericError(KvScriptGenericError::FormatNotSupported);
    return true;
}

// An error already pending, such as one raised by the stream, is kept because it says more;
// otherwise a general reading error is raised.
bool FailReading() {
    if (KvErrorIsPending())
        return false;
    return KvScriptThrowGenericError(KvScriptGenericError::ErrorReadingModule);
}

bool AppendModule(KvScriptModuleRef *&x_modules, uint32_t &x_count, KvScriptModuleRef module) {
    void *grown = nullptr;
    // The count is widened before adding one, so that with a 64-bit size_t a count of 4294967295
    // does not wrap to 0. The array and count change only once growing has succeeded, so on
    // failure they still describe the modules read so far.
    if (!KvMemoryReallocate(x_modules, sizeof(KvScriptModuleRef) * (size_t(x_count) + 1), &grown))
        return false;
    x_modules = static_cast<KvScriptModuleRef *>(grown);
    x_modules[x_count++] = module;
    return true;
}

// A builtin record's module is listed where registry order puts it; any
// other module heads the list, and cannot take a name a builtin record
// still waiting for its first use will bring.
bool ReadListed(KvStreamRef stream, bool builtin, KvScriptModule *next, KvScriptModuleRef &r_module) {
    if (!ReadHeader(stream))
        return false;
    KvScriptModule *module = nullptr;
    if (!CreateModuleObject(module))
        return false;
    if (!KvPickleRead(stream, &kKvScriptModuleRecordSchema, &module->stored)) {
        DestroyModule(module);
        return FailReading();
    }
    // Linking and the queries index the stored tables without checking bounds themselves, so no
    // module may be listed before this test has passed.
    if (!KvScriptModuleIndicesAreValid(module->stored)) {
        DestroyModule(module);
        return KvScriptThrowGenericError(KvScriptGenericError::ErrorReadingModule);
    }
    // The list compares names without regard to case, so two modules whose names differ only in
    // case cannot both be loaded.
    bool taken = KvScriptModuleListFind(module->stored.name) != nullptr;
    // The answer arrives in taken, while a false return means that the question itself failed. It
    // is not asked for a builtin module or when the list already has the name.
    if (!taken && !builtin && !KvScriptIsNameOfWaitingBuiltinModule(module->stored.name, taken)) {
        DestroyModule(module);
        return false;
    }
    if (taken) {
        DestroyModule(module);
        return KvScriptThrowGenericError(KvScriptGenericError::AlreadyLoaded);
    }
    if (builtin)
        KvScriptModuleListInsertBefore(module, next);
    else
        KvScriptModuleListPush(module);
    // The list holds no reference, so the one made at creation passes to the caller, and releasing
    // it can destroy the module.
    r_module = module;
    return true;
}

} // namespace

bool KvScriptReadModuleListedBefore(KvStreamRef stream, KvScriptModule *next, KvScriptModuleRef &r_module) {
    return ReadListed(stream, true, next, r_module);
}

KV_API bool KvScriptReadModule(KvStreamRef stream, KvScriptModuleRef &r_module) {
    // The builtin modules come first: in the list, and for the name check.
    return KvScriptReadBuiltinModulesBeforeOthers() && ReadListed(stream, false, nullptr, r_module);
}

// Reads one module from the start of the data; bytes after it are not looked at.
KV_API bool KvScriptCreateModuleFromData(KvDataRef data, KvScriptModuleRef &r_module) {
    KvStreamRef stream = nullptr;
    if (!KvMemoryInputStreamCreate(KvDataGetBytePtr(data), KvDataGetLength(data), stream))
        return false;
    bool read = KvScriptReadModule(stream, r_module);
    KvValueRelease(stream);
    return read;
}

// Reads modules placed back to back until the stream has no more bytes. An empty stream succeeds
// with a null array and a count of 0. On failure the results keep what was read before: if the
// third module is broken, the call returns false with a count of 2, and the caller still has to
// release that array.
KV_API bool KvScriptCreateModulesFromStream(KvStreamRef stream, KvScriptModuleRef *&r_modules, uint32_t &r_count) {
    r_modules = nullptr;
    r_count = 0;
    for (;;) {
        size_t available = 0;
        if (!KvStreamGetAvailableForRead(stream, available))
            return false;
        if (available == 0)
            return true;
        KvScriptModuleRef module = nullptr;
        if (!KvScriptReadModule(stream, module))
            return false;
        if (!AppendModule(r_modules, r_count, module)) {
            // The module did not get into the array, so the caller could never release it.
            KvScriptReleaseModule(module);
            return false;
        }
    }
}

KV_API bool KvScriptCreateModulesFromData(KvDataRef data, KvScriptModuleRef *&r_modules, uint32_t &r_count) {
    KvStreamRef stream = nullptr;
    if (!KvMemoryInputStreamCreate(KvDataGetBytePtr(data), KvDataGetLength(data), stream))
        return false;
    // The result is kept in a variable so that the stream is released whether or not reading
    // succeeded.
    bool read = KvScriptCreateModulesFromStream(stream, r_modules, r_count);
    KvValueRelease(stream);
    return read;
}

// The order of release does not matter: a module that another one was linked against lives on,
// because the instance held by the dependent module retains it.
KV_API void KvScriptReleaseModuleArray(KvScriptModuleRef *modules, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        KvScriptReleaseModule(modules[i]);
    KvMemoryDeallocate(modules);
}

KV_API KvScriptModuleRef KvScriptRetainModule(KvScriptModuleRef module) {
    ++module->header.references;
    return module;
}

KV_API void KvScriptReleaseModule(KvScriptModuleRef module) {
    if (module == nullptr)
        return;
    if (--module->header.references == 0)
        DestroyModule(module);
}

KV_API KvNameRef KvScriptGetNameOfModule(KvScriptModuleRef module) {
    return module->stored.name;
}

// The count includes references held by the module's living instances, not just those of outside
// callers; null gives 0.
KV_API uint32_t KvScriptGetRetainCountOfModule(KvScriptModuleRef module) {
    return module != nullptr ? module->header.references : 0;
}
