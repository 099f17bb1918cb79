/*
 * Starts and stops the library's modules by walking two hand-ordered tables of functions. Start-up
 * goes on only while each initialiser succeeds. Shutdown keeps no record of how far start-up got
 * and runs the whole finaliser table.
 */
#include "foundation/foundation_lifecycle.h"
#include "foundation/module_lifecycle.h"

namespace {

typedef bool (*ModuleInitializer)();
typedef void (*ModuleFinalizer)();

// Each module's constants need those of the modules before it.
const ModuleInitializer kInitializers[] = {
    KvUnicodeModuleInitialize,      KvValueModuleInitialize,  KvStringModuleInitialize,
    KvNameModuleInitialize,         KvErrorModuleInitialize,  KvTypeInfoModuleInitialize,
    KvForeignValueModuleInitialize, KvNumberModuleInitialize, KvArrayModuleInitialize,
    KvListModuleInitialize,         KvSetModuleInitialize,    KvDataModuleInitialize,
    KvRecordModuleInitialize,       KvLocaleModuleInitialize, KvProperListModuleInitialize,
    KvStreamModuleInitialize,       KvJavaModuleInitialize,   KvObjcModuleInitialize,
};

// Close to the initialisation order reversed, with two exceptions: Java and Objc, initialised
// last, are finalised after Unicode, and Value, initialised second, goes last of all. A new module
// has to be placed in each table separately.
const ModuleFinalizer kFinalizers[] = {
    KvStreamModuleFinalize,  KvProperListModuleFinalize, KvLocaleModuleFinalize,       KvRecordModuleFinalize,
    KvDataModuleFinalize,    KvSetModuleFinalize,        KvListModuleFinalize,         KvArrayModuleFinalize,
    KvNumberModuleFinalize,  KvForeignValueModuleFinalize, KvTypeInfoModuleFinalize,   KvErrorModuleFinalize,
    KvNameModuleFinalize,    KvStringModuleFinalize,     KvUnicodeModuleFinalize,      KvJavaModuleFinalize,
    KvObjcModuleFinalize,    KvValueModuleFinalize,
};

} // namespace

bool KvInitialize() {
    for (ModuleInitializer initialize : kInitializers)
        if (!initialize())
            return false;
    return true;
}

void KvFinalize() {
    for (ModuleFinalizer finalize : kFinalizers)
        finalize();
}
