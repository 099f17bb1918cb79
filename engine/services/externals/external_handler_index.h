// The externals one owner loaded (a stack, or the capsule through the
// dispatcher) and the sorted index of the handler names they offer: the
// first external offering a name, whatever the case, owns it.
#pragma once

#include <cstdint>

#include "engine/objects/stacks/stack_externals.h"
#include "foundation/kv_base.h"

enum KvEngineStatus : uint32_t;
class KvExternalLibrary;
class KvObject;
struct KvMessageParameter;

struct KvExternalHandlerEntry {
    KvNameRef name;
    uint16_t external;
    uint16_t handler;
};

class KvExternalHandlerIndexImpl final : public KvExternalHandlerIndex {
public:
    KvExternalHandlerIndexImpl() = default;
    ~KvExternalHandlerIndexImpl() override;

    bool load(KvStringRef name) override;
    bool isEmpty() override { return m_handlerCount == 0; }
    KvEngineStatus handle(KvObject *object, uint32_t kind, KvNameRef message,
                          KvMessageParameter *parameters) override;
    bool hasHandler(KvNameRef name, uint32_t kind);
    // The position of the name, or where it would go.
    bool findHandler(KvNameRef name, uint32_t &r_position) const;
    bool listExternals(KvStringRef &r_list) override;
    bool listHandlers(uint32_t kind, KvStringRef &r_list) override;

    // Adds one external's handler (the listing callback's work); false when
    // the name or the array cannot be made.
    bool addHandler(const char *name, uint32_t handler);
    // Appends the external; false when the array cannot grow.
    bool appendExternal(KvExternalLibrary *external);
    // Drops the entries of the external that was to be appended.
    void removeHandlersOf(uint16_t external);

    uint32_t getHandlerCount() const { return m_handlerCount; }
    const KvExternalHandlerEntry &getHandler(uint32_t index) const { return m_handlers[index]; }

private:
    KvExternalLibrary **m_externals = nullptr;
    size_t m_externalCount = 0;
    KvExternalHandlerEntry *m_handlers = nullptr;
    size_t m_handlerCount = 0;
};

// Installs the stacks' index factory, the capsule's loader and its index
// as the dispatcher's external handlers.
void KvExternalsInstall(void);
void KvExternalsCapsuleIndexDestroy(void);
