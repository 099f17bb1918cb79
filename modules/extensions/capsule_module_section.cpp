/*
 * Loads a module section of a capsule: it reads the body, turns it into modules and registers them
 * with the extensions. The body is either bytecode, which may hold several modules, or the name of
 * one compiled-in module, and its first bytes decide which. Both ways fill the same owning array,
 * released when loading ends, well or not. The first module in it is taken as the main one and
 * gives the name under which a resource folder is looked up. Failures come back as false, and
 * errors pending from the foundation are moved into the engine result.
 */
#include "modules/extensions/capsule_module_section.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/capsule_sections.h"
#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "modules/extensions/loaded_extensions.h"
#include "modules/kv_script.h"

namespace {

// Bytecode starts with these four bytes; a longer body that starts otherwise is read as a module
// name.
const uint8_t kModuleHeader[4] = {'O', 'X', 0x02, 0x00};

bool Fail(const char *message) {
    KvEngineResultSetCString(message);
    return false;
}

bool FailWithPendingError(const char *fallback) {
    // The pending error says more than the fallback, so its message is preferred. It goes into the
    // result before the reset, as the message belongs to the error.
    KvErrorRef error = KvErrorPeek();
    if (error == nullptr)
        return Fail(fallback);
    KvEngineResultSet(KvErrorGetMessage(error));
    KvErrorReset();
    return false;
}

// The folder "<main>/resources" maps to; "./" is the engine's folder.
bool ResourceFolderFor(KvScriptModuleRef main, KvStringRef &r_folder) {
    r_folder = nullptr;
    KvAutoString key;
    if (!KvStringFormat(key.OutRef(), "%@/resources", KvNameGetString(KvScriptGetNameOfModule(main))))
        return false;
    KvStringRef mapping = nullptr;
    // Having no mapping is no failure: the answer is true with a null folder, and false is kept
    // for real errors.
    if (!KvLibraryMappingFetch(key, mapping))
        return true;
    if (!KvStringBeginsWithCString(mapping, "./", kKvCompareExact)) {
        r_folder = static_cast<KvStringRef>(KvValueRetain(mapping));
        return true;
    }
    // The mapping is appended whole, its "./" included: engine folder "/opt/app" and mapping
    // "./lib" give "/opt/app/./lib".
    return KvStringFormat(r_folder, "%@/%@", g_engineFolder != nullptr ? g_engineFolder : kKvEmptyString, mapping);
}

// Owns both the block and a reference to each module in it, so whoever fills it must allocate and
// retain to match. Left empty, it is released as null with count 0.
struct ModuleArray {
    ~ModuleArray() { KvScriptReleaseModuleArray(modules, count); }
    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
};

bool ReadModules(const uint8_t *body, uint32_t length, ModuleArray &r_array) {
    KvAutoStream stream;
    if (!KvMemoryInputStreamCreate(body, length, stream.OutRef()) ||
        !KvScriptCreateModulesFromStream(stream, r_array.modules, r_array.count))
        return FailWithPendingError("out of memory");
    return true;
}

struct BuiltinSearch {
    KvNameRef name;
    KvScriptModuleRef found;
};

// The body names a compiled-in module, compared caselessly; a name that
// matches none is "out of memory", as the capsule's readers expect.
bool FindBuiltinModule(const uint8_t *body, uint32_t length, ModuleArray &r_array) {
    // The name stops at the first zero byte or, without one, fills the body: 10 bytes with a zero
    // at index 7 give a name of 7. The search is bounded by length because the body need not be
    // terminated.
    const void *end = memchr(body, 0, length);
    uint32_t nameLength = end != nullptr ? uint32_t(static_cast<const uint8_t *>(end) - body) : length;
    KvAutoName name;
    if (!KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(body), nameLength, name.OutRef()))
        return FailWithPendingError("out of memory");
    BuiltinSearch search{name, nullptr};
    // The callback captures nothing, so the name and the result travel through the context.
    // Returning false ends the walk at the first match.
    KvScriptForEachBuiltinModule(
        [](void *context, KvScriptModuleRef module) {
            auto *search = static_cast<BuiltinSearch *>(context);
            if (!KvNameIsEqualToCaseless(KvScriptGetNameOfModule(module), search->name))
                return true;
            search->found = module;
            return false;
        },
        &search);
    void *block = nullptr;
    if (search.found == nullptr || !KvMemoryAllocate(sizeof(KvScriptModuleRef), &block))
        return Fail("out of memory");
    r_array.modules = static_cast<KvScriptModuleRef *>(block);
    // Retained because the array releases its modules, and the compiled-in one must survive that.
    r_array.modules[0] = KvScriptRetainModule(search.found);
    r_array.count = 1;
    return true;
}

} // namespace

bool KvCapsuleLoadModuleSection(uint32_t length, KvIoHandle *handle) {
    bool outOfMemory = false;
    uint8_t *body = KvCapsuleReadBody(length, handle, outOfMemory);
    if (body == nullptr)
        return Fail(outOfMemory ? "out of memory" : "failed to read module");
    ModuleArray array;
    // The length is tested first so that memcmp stays inside the body; anything under 4 bytes goes
    // to the bytecode reader.
    bool isBytecode = length < 4 || memcmp(body, kModuleHeader, 4) == 0;
    bool read = isBytecode ? ReadModules(body, length, array) : FindBuiltinModule(body, length, array);
    // Freed before the outcome is tested, so that a failed read does not leak it.
    free(body);
    if (!read)
        return false;
    KvAutoString folder, message;
    // With no modules there is no main one to ask, and the folder stays null.
    if (array.count != 0 && !ResourceFolderFor(array.modules[0], folder.OutRef()))
        return FailWithPendingError("out of memory");
    bool registered = false;
    KvExtensionLoadModules(array.modules, array.count, folder, message.OutRef(), registered);
    // A message means failure whatever the flag says, so it is checked first.
    if (message.Get() != nullptr) {
        KvEngineResultSet(message);
        return false;
    }
    // A project whose main module is not usable does not start without it;
    // the registration left its reason in the result.
    return registered;
}
