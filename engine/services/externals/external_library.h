// A loaded external plug-in library and the process-wide list of them. A
// library is loaded once per process; owners (stack indexes, the capsule's
// index) count their uses: the first initialises it, the last finalises it.
// Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "foundation/kv_system.h"

enum KvEngineStatus : uint32_t;
class KvObject;
struct KvMessageParameter;

enum : uint32_t { kKvExternalCommand = 1, kKvExternalFunction = 2 };

// Answers false to stop the listing.
typedef bool (*KvExternalListCallback)(void *context, uint32_t kind, const char *name, uint32_t index);

class KvExternalLibrary {
public:
    explicit KvExternalLibrary(KvSLibraryRef library) : m_library(library) {}
    virtual ~KvExternalLibrary();
    KvExternalLibrary(const KvExternalLibrary &) = delete;
    KvExternalLibrary &operator=(const KvExternalLibrary &) = delete;

    virtual const char *getName() = 0;
    virtual uint32_t getHandlerKind(uint32_t index) = 0;
    virtual bool listHandlers(KvExternalListCallback callback, void *context) = 0;
    // Not handled (10) when the handler is not of the kind asked for.
    virtual KvEngineStatus handle(KvObject *object, uint32_t kind, uint32_t index,
                                  KvMessageParameter *parameters) = 0;
    // False when the plug-in cannot be used.
    virtual bool bind() = 0;
    virtual bool initialize() = 0;
    virtual void finalize() = 0;

    KvSLibraryRef getLibrary() const { return m_library; }
    void *lookup(const char *symbol);

    KvExternalLibrary *m_next = nullptr;
    int32_t m_references = 0;

private:
    KvSLibraryRef m_library;
};

// The loaded external with one more owner, or null.
KvExternalLibrary *KvExternalLoad(KvStringRef name);
// Drops one owner; the last one finalises (the library stays loaded).
void KvExternalRelease(KvExternalLibrary *external);
// At engine close: the capsule's index goes, then every external is
// destroyed without being finalised.
void KvExternalsUnloadAll(void);

// The two interfaces (external_xtable.cpp, external_described.cpp).
KvExternalLibrary *KvXtableExternalCreate(KvSLibraryRef library);
KvExternalLibrary *KvDescribedExternalCreate(KvSLibraryRef library);
