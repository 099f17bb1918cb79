/*
 * Opens plug-in libraries, keeps one object for each in a process-wide list and counts its owners.
 * A load reuses the listed object or picks an interface by the symbol the library exports and
 * binds it; the first owner also initialises it. The last release finalises the plug-in but leaves
 * it listed, so a later load initialises it again. Closing down drops the capsule's index before
 * the objects it points to.
 */
#include "engine/services/externals/external_library.h"

#include "engine/core/url_path.h"
#include "engine/services/externals/external_handler_index.h"
#include "engine/services/externals/external_variables.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

KvExternalLibrary *s_loadedExternals = nullptr;

// Walks the links and not the nodes, so the head needs no case of its own.
void Unlink(KvExternalLibrary *external) {
    for (KvExternalLibrary **link = &s_loadedExternals; *link != nullptr; link = &(*link)->m_next)
        if (*link == external) {
            *link = external->m_next;
            return;
        }
}

// Tries the name as given, then the same name under the current directory.
KvSLibraryRef LoadNamed(KvStringRef name) {
    if (KvSLibraryRef library = KvLibraryLoad(name))
        return library;
    KvAutoString local;
    if (!KvStringFormat(local.OutRef(), "./%@", name)) {
        KvErrorReset();
        return nullptr;
    }
    return KvLibraryLoad(local);
}

} // namespace

// The object owns the library reference it was created with, so deleting it is enough to unload.
KvExternalLibrary::~KvExternalLibrary() {
    KvLibraryUnload(m_library);
}

void *KvExternalLibrary::lookup(const char *symbol) {
    return KvLibraryLookupSymbolWithCString(m_library, symbol);
}

KvExternalLibrary *KvExternalLoad(KvStringRef name) {
    KvSLibraryRef library = LoadNamed(name);
    if (library == nullptr)
        return nullptr;
    KvExternalLibrary *external = nullptr;
    // Compared after loading, because two names can lead to the same library.
    for (KvExternalLibrary *loaded = s_loadedExternals; loaded != nullptr; loaded = loaded->m_next)
        if (KvValueIsEqualTo(loaded->getLibrary(), library)) {
            external = loaded;
            break;
        }
    if (external != nullptr) {
        // The listed object already holds a reference, so the one just taken goes back.
        KvLibraryUnload(library);
    } else {
        // The new interface wins when a library exports both symbols.
        if (KvLibraryLookupSymbolWithCString(library, "KvExternalDescribe") != nullptr)
            external = KvDescribedExternalCreate(library);
        else if (KvLibraryLookupSymbolWithCString(library, "getXtable") != nullptr)
            external = KvXtableExternalCreate(library);
        if (external == nullptr) {
            KvLibraryUnload(library);
            return nullptr;
        }
        external->m_next = s_loadedExternals;
        s_loadedExternals = external;
        // Already linked at this point, so a failed bind must unlink before deleting.
        if (!external->bind()) {
            Unlink(external);
            delete external;
            return nullptr;
        }
    }
    // A refusal leaves the external listed with no owners, and the next load tries again.
    if (external->m_references == 0 && !external->initialize())
        return nullptr;
    external->m_references += 1;
    return external;
}

void KvExternalRelease(KvExternalLibrary *external) {
    external->m_references -= 1;
    if (external->m_references == 0)
        external->finalize();
}

void KvExternalsUnloadAll(void) {
    // Must come first: the index releases its externals and so still touches the objects deleted
    // below.
    KvExternalsCapsuleIndexDestroy();
    while (KvExternalLibrary *external = s_loadedExternals) {
        s_loadedExternals = external->m_next;
        delete external;
    }
    KvExternalResultVariableDestroy();
}
