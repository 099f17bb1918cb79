/*
 * Chooses the path a module's library name loads from and loads it, preferring a mapping for that
 * module over one for the library alone.
 */
#include "modules/extensions/library_resolver.h"

#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

bool IsMapped(KvStringRef name) {
    KvStringRef path = nullptr;
    return KvLibraryMappingFetch(name, path);
}

} // namespace

bool KvExtensionResolveLibrary(KvScriptModuleRef module, KvStringRef library, KvSLibraryRef &r_library) {
    KvAutoString key, path;
    if (!KvStringFormat(key.OutRef(), "%@/%@", KvNameGetString(KvScriptGetNameOfModule(module)), library)) {
        KvErrorReset();
        return false;
    }
    bool formatted = true;
    // For module "a.b" and library "z", a mapping of "a.b/z" loads "./a.b/z" even when "z" is
    // mapped too.
    if (IsMapped(key))
        formatted = KvStringFormat(path.OutRef(), "./%@", key.Get());
    else if (IsMapped(library))
        formatted = KvStringFormat(path.OutRef(), "./%@", library);
    else
        path.Retain(library);
    if (!formatted) {
        // Formatting errors are cleared, leaving false as the answer.
        KvErrorReset();
        return false;
    }
    r_library = KvLibraryLoad(path);
    return r_library != nullptr;
}
