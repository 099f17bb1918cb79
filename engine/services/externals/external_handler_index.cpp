/*
 * Loads plug-ins for an owner and routes messages to them by name through a sorted array of
 * handler entries. A load first lists the library's handlers under the position the library is
 * about to take, then appends the library, and withdraws the entries if that append fails. Sending
 * a message searches the array and passes the entry's handler number back to the library that gave
 * it. The capsule's index is held by one static source, made at the first load and dropped when it
 * has no handlers; the dispatcher reaches it through globals set at installation.
 */
#include "engine/services/externals/external_handler_index.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/script/core/execution_context.h"
#include "engine/services/externals/external_library.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"

namespace {

// The kind is not stored: the index asks the library for it when it matters.
bool AddHandlerCallback(void *context, uint32_t, const char *name, uint32_t handler) {
    return static_cast<KvExternalHandlerIndexImpl *>(context)->addHandler(name, handler);
}

// The separator goes before a line and not after it, so a list of a and b has one newline between
// them and none at the end.
bool AppendLine(KvStringRef list, KvStringRef text) {
    return (KvStringGetLength(list) == 0 || KvStringAppendNativeChar(list, '\n')) && KvStringAppend(list, text);
}

} // namespace

// Gives back one use of each external, which finalises those without other owners, and the name
// reference each entry holds. The library objects stay in the process-wide list.
KvExternalHandlerIndexImpl::~KvExternalHandlerIndexImpl() {
    for (size_t i = 0; i < m_externalCount; i++)
        KvExternalRelease(m_externals[i]);
    for (size_t i = 0; i < m_handlerCount; i++)
        KvValueRelease(m_handlers[i].name);
    KvMemoryDeallocateArray(m_externals);
    KvMemoryDeallocateArray(m_handlers);
}

// Binary search by caseless key. With keys 10, 20, 30 and 25 sought, the middle 1 moves low to 2,
// the middle 2 moves high to 2, and the answer is false with position 2, where 25 belongs.
bool KvExternalHandlerIndexImpl::findHandler(KvNameRef name, uint32_t &r_position) const {
    uintptr_t key = KvNameGetCaselessSearchKey(name);
    size_t low = 0, high = m_handlerCount;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        uintptr_t other = KvNameGetCaselessSearchKey(m_handlers[middle].name);
        if (key < other) {
            high = middle;
        } else if (key > other) {
            low = middle + 1;
        } else {
            r_position = uint32_t(middle);
            return true;
        }
    }
    r_position = uint32_t(low);
    return false;
}

// A name already taken is a success that changes nothing, so the listing goes on and the earlier
// external keeps the name. False is for failures only, and stops the listing.
bool KvExternalHandlerIndexImpl::addHandler(const char *name, uint32_t handler) {
    KvAutoName interned;
    if (name == nullptr ||
        !KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(name), uint32_t(strlen(name)),
                                     interned.OutRef())) {
        KvErrorReset();
        return false;
    }
    uint32_t position;
    if (findHandler(interned, position))
        return true;
    // A local count goes to the resize, so a failure leaves m_handlerCount as it was.
    size_t count = m_handlerCount;
    if (!KvMemoryResizeArray(count + 1, m_handlers, count)) {
        KvErrorReset();
        return false;
    }
    // Opens a gap at the position: with 5 entries and position 2, entries 2 to 4 move to 3 to 5.
    // The ranges overlap, hence memmove.
    memmove(m_handlers + position + 1, m_handlers + position, (m_handlerCount - position) * sizeof *m_handlers);
    // m_externalCount is the position the library will have once load appends it, so it must not
    // change during the listing. The entry takes over the name's reference.
    m_handlers[position] = {interned.Take(), uint16_t(m_externalCount), uint16_t(handler)};
    m_handlerCount = count;
    return true;
}

// On success the index holds the caller's use of the external; on failure the caller still has to
// release it.
bool KvExternalHandlerIndexImpl::appendExternal(KvExternalLibrary *external) {
    size_t count = m_externalCount;
    if (!KvMemoryResizeArray(count + 1, m_externals, count)) {
        KvErrorReset();
        return false;
    }
    m_externals[m_externalCount] = external;
    m_externalCount = count;
    return true;
}

// Closes the gaps in place, so the remaining entries stay sorted: owners 0, 1, 0, 1 without 1
// become 0, 0. The array keeps its size.
void KvExternalHandlerIndexImpl::removeHandlersOf(uint16_t external) {
    size_t kept = 0;
    for (size_t i = 0; i < m_handlerCount; i++) {
        if (m_handlers[i].external == external)
            KvValueRelease(m_handlers[i].name);
        else
            m_handlers[kept++] = m_handlers[i];
    }
    m_handlerCount = kept;
}

bool KvExternalHandlerIndexImpl::load(KvStringRef name) {
    // Brings one use of the library, which must end up in m_externals or be released here.
    KvExternalLibrary *external = KvExternalLoad(name);
    if (external == nullptr)
        return false;
    // An index keeps at most 65536 externals: the entries hold 16 bits.
    uint16_t position = uint16_t(m_externalCount);
    // The listing's answer is not looked at: entries made before it stopped are kept.
    if (m_externalCount <= UINT16_MAX)
        external->listHandlers(AddHandlerCallback, this);
    // Entries left behind by a failed append would name a position past the end of m_externals.
    if (m_externalCount > UINT16_MAX || !appendExternal(external)) {
        removeHandlersOf(position);
        KvExternalRelease(external);
        return false;
    }
    return true;
}

// The kind is not checked here; the library answers not handled when it differs.
KvEngineStatus KvExternalHandlerIndexImpl::handle(KvObject *object, uint32_t kind, KvNameRef message,
                                                  KvMessageParameter *parameters) {
    uint32_t position;
    if (!findHandler(message, position))
        return kKvEngineStatusNotHandled;
    const KvExternalHandlerEntry &entry = m_handlers[position];
    return m_externals[entry.external]->handle(object, kind, entry.handler, parameters);
}

bool KvExternalHandlerIndexImpl::hasHandler(KvNameRef name, uint32_t kind) {
    uint32_t position;
    return findHandler(name, position) &&
           m_externals[m_handlers[position].external]->getHandlerKind(m_handlers[position].handler) == kind;
}

bool KvExternalHandlerIndexImpl::listExternals(KvStringRef &r_list) {
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (size_t i = 0; i < m_externalCount; i++) {
        KvAutoString name;
        if (!KvStringCreateWithCString(m_externals[i]->getName(), name.OutRef()) || !AppendLine(list, name))
            return false;
    }
    return KvStringCopyAndRelease(list.Take(), r_list);
}

bool KvExternalHandlerIndexImpl::listHandlers(uint32_t kind, KvStringRef &r_list) {
    // The index is sorted by name key, which is an address: list in the
    // externals' own order instead, so the answer is the same every run.
    std::vector<const KvExternalHandlerEntry *> listed;
    // The pointers lead into m_handlers, so nothing may add or remove entries before the list is
    // written.
    for (size_t i = 0; i < m_handlerCount; i++)
        if (m_externals[m_handlers[i].external]->getHandlerKind(m_handlers[i].handler) == kind)
            listed.push_back(&m_handlers[i]);
    // By external, then by handler number: (1,0), (0,2), (0,1) come out as (0,1), (0,2), (1,0).
    std::sort(listed.begin(), listed.end(), [](const KvExternalHandlerEntry *a, const KvExternalHandlerEntry *b) {
        return a->external != b->external ? a->external < b->external : a->handler < b->handler;
    });
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef()))
        return false;
    for (const KvExternalHandlerEntry *entry : listed)
        if (!AppendLine(list, KvNameGetString(entry->name)))
            return false;
    return KvStringCopyAndRelease(list.Take(), r_list);
}

// --- the owners ------------------------------------------------------------------

namespace {

KvExternalHandlerIndex *CreateIndex(void) {
    return new (std::nothrow) KvExternalHandlerIndexImpl();
}

// The capsule's externals, offered messages at the end of their path.
class CapsuleExternals final : public KvMessageHandlerSource {
public:
    bool isLoaded() override { return m_index != nullptr; }
    // Uses the index without a test, so a caller must have seen isLoaded answer true.
    KvEngineStatus handle(uint32_t kind, KvNameRef name, KvMessageParameter *parameters) override {
        return m_index->handle(g_dispatcher, kind, name, parameters);
    }
    bool load(KvStringRef name) {
        if (m_index == nullptr && (m_index = new (std::nothrow) KvExternalHandlerIndexImpl()) == nullptr)
            return false;
        bool loaded = m_index->load(name);
        // Empty means no handlers, not no externals. It covers a failed first load and a library
        // that offers nothing; the latter is released again although the answer stays true.
        if (m_index->isEmpty())
            destroy();
        return loaded;
    }
    // Clearing the pointer makes a second call harmless and lets a later load start a new index.
    void destroy() {
        delete m_index;
        m_index = nullptr;
    }

private:
    KvExternalHandlerIndexImpl *m_index = nullptr;
};

// Has no destructor that frees the index; it goes only through destroy.
CapsuleExternals s_capsuleExternals;

bool LoadCapsuleExternal(KvStringRef name) {
    return s_capsuleExternals.load(name);
}

} // namespace

void KvExternalsInstall(void) {
    g_externalHandlerIndexCreate = CreateIndex;
    g_externalLibraryLoader = LoadCapsuleExternal;
    g_externalHandlers = &s_capsuleExternals;
}

void KvExternalsCapsuleIndexDestroy(void) {
    s_capsuleExternals.destroy();
    // The globals are cleared only while they still lead to this source, so handlers installed by
    // others are left alone.
    if (g_externalHandlers == &s_capsuleExternals) {
        g_externalHandlers = nullptr;
        g_externalLibraryLoader = nullptr;
        g_externalHandlerIndexCreate = nullptr;
    }
}
