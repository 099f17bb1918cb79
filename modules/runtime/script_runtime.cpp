// The runtime's start and stop: the engine library, the builtin modules and
// the named errors.
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/builtin_registry.h"
#include "modules/runtime/foreign_call_record.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/runtime_errors.h"

namespace {

KvSLibraryRef s_engineLibrary = nullptr;

} // namespace

KV_API bool KvScriptInitialize(void) {
    // Any address inside the program names it.
    if (!KvSLibraryCreateWithAddress(reinterpret_cast<const void *>(&KvScriptInitialize), s_engineLibrary))
        return false;
    if (!KvScriptReadBuiltinModules() || !KvScriptNamedErrorTypesCreate()) {
        KvScriptFinalize();
        return false;
    }
    KvScriptLinkBuiltinModules();
    // The engine installs its own resolver when it opens.
    KvScriptClearLibraryResolver();
    return true;
}

KV_API void KvScriptFinalize(void) {
    KvScriptReleaseBuiltinModules();
    KvScriptForeignCallArenaRelease();
    KvScriptNamedErrorTypesRelease();
    KvValueRelease(s_engineLibrary);
    s_engineLibrary = nullptr;
}

KV_API KvSLibraryRef KvScriptGetEngineLibrary(void) {
    return s_engineLibrary;
}
