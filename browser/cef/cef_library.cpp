// The binding and the forwarders. A slot is a relaxed atomic: a second
// binding rewrites the slots while CEF's threads may call forwarders.
#include "browser/cef/cef_library.h"

#include <atomic>
#include <cstring>

#include "browser/cef-standin/cef_api.h"
#include "engine/core/url_path.h"

namespace {

// The entry list is expanded three times: here for the indexes, below for the names, and at the
// end for the forwarders. All follow the same order, so an index fits its name and its slot. The
// macros are undefined after each use because the next one defines them differently.
enum EntryIndex {
#define KV_CEF_ENTRY(name, result, parameters, arguments) k_##name,
#define KV_CEF_STUB(name) k_##name,
    KV_CEF_ENTRY_POINTS
#undef KV_CEF_ENTRY
#undef KV_CEF_STUB
        kEntryCount
};

const char *const kEntryNames[] = {
#define KV_CEF_ENTRY(name, result, parameters, arguments) #name,
#define KV_CEF_STUB(name) #name,
    KV_CEF_ENTRY_POINTS
#undef KV_CEF_ENTRY
#undef KV_CEF_STUB
};
// Stops the build when the entry list gains or loses a name.
static_assert(sizeof kEntryNames / sizeof kEntryNames[0] == 197, "CEF has 197 entry points");

// Null until a first bind. Forwarders don't test for that, so a bind must succeed before any CEF
// call.
std::atomic<void *> s_slots[kEntryCount];
std::atomic<KvSLibraryRef> s_library{nullptr};

void *Slot(EntryIndex index) {
    return s_slots[index].load(std::memory_order_relaxed);
}

} // namespace

// Lets go of the old library first, so a failed bind leaves none bound. One missing symbol is
// enough to fail.
bool KvCefLibraryBind(const char *path) {
    KvCefLibraryUnbind();
    KvSLibraryRef library = path != nullptr ? KvLibraryLoadWithCString(path) : nullptr;
    if (library == nullptr)
        return false;
    s_library.store(library);
    for (int index = 0; index < kEntryCount; index++) {
        void *address = KvLibraryLookupSymbolWithCString(library, kEntryNames[index]);
        if (address == nullptr) {
            KvLibraryUnload(library);
            s_library.store(nullptr);
            return false;
        }
        s_slots[index].store(address, std::memory_order_relaxed);
    }
    return true;
}

bool KvCefLibraryBindDefault() {
    return KvCefLibraryBind("./Externals/CEF/libcef");
}

// The library stays mapped once bound (CEF's threads may still run in it);
// only the handle goes.
void KvCefLibraryUnbind() {
    // The exchange hands the handle to a single caller, so two calls can't unload it twice.
    KvSLibraryRef library = s_library.exchange(nullptr);
    if (library != nullptr)
        KvLibraryUnload(library);
}

void *KvCefLibraryBoundAddress(const char *name) {
    // Unbinding doesn't clear the slots, so the handle decides whether their addresses count as
    // bound.
    if (s_library.load() == nullptr || name == nullptr)
        return nullptr;
    for (int index = 0; index < kEntryCount; index++)
        if (std::strcmp(kEntryNames[index], name) == 0)
            return Slot(EntryIndex(index));
    return nullptr;
}

// The forwarders: each calls the bound address with its arguments.
#define KV_CEF_ENTRY(name, result, parameters, arguments)                                                              \
    extern "C" result name parameters {                                                                                 \
        return reinterpret_cast<result(*) parameters>(Slot(k_##name)) arguments;                                       \
    }
// Stubs have only a name in the list, so they are all defined without parameters.
#define KV_CEF_STUB(name)                                                                                              \
    extern "C" int name(void) { return reinterpret_cast<int (*)(void)>(Slot(k_##name))(); }
KV_CEF_ENTRY_POINTS
#undef KV_CEF_ENTRY
#undef KV_CEF_STUB
