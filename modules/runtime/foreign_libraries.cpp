// The libraries a module's foreign handlers bind in: one per name and
// module, asked of the engine's resolver or opened as a path.
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"

namespace {

KvScriptLibraryResolver s_resolver = nullptr;

bool OpenLibrary(KvScriptModuleRef module, KvStringRef name, KvSLibraryRef &r_library) {
    bool opened = s_resolver != nullptr ? s_resolver(module, name, r_library) : KvSLibraryCreateWithPath(name, r_library);
    // A library that cannot be had is reported by the binder, once.
    if (!opened)
        KvErrorReset();
    return opened;
}

} // namespace

KV_API void KvScriptSetLibraryResolver(KvScriptLibraryResolver resolver) {
    s_resolver = resolver;
}

void KvScriptClearLibraryResolver() {
    s_resolver = nullptr;
}

KV_API bool KvScriptLoadLibraryForModule(KvScriptModuleRef module, KvStringRef name, KvSLibraryRef &r_library) {
    if (KvStringIsEmpty(name)) {
        r_library = KvScriptGetEngineLibrary();
        return r_library != nullptr;
    }
    KvAutoName key;
    if (!KvNameCreate(name, key.OutRef())) {
        KvErrorReset();
        return false;
    }
    KvValueRef cached = nullptr;
    if (module->libraries != nullptr && KvArrayFetchValue(module->libraries, false, key, cached)) {
        r_library = static_cast<KvSLibraryRef>(cached);
        return true;
    }
    if (module->libraries == nullptr && !KvArrayCreateMutable(module->libraries)) {
        KvErrorReset();
        return false;
    }
    KvAuto<KvSLibraryRef> library;
    if (!OpenLibrary(module, name, library.OutRef()))
        return false;
    if (!KvArrayStoreValue(module->libraries, false, key, library)) {
        KvErrorReset();
        return false;
    }
    r_library = library;
    return true;
}
