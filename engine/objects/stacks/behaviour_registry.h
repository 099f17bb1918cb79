// The behaviour registry: one record per (object id, stack name) that some
// object uses as its behaviour, and the uses binding each object, link by
// link, to its behaviour chain. The pair survives saving and the behaviour
// object being absent; records bind to the object when it resolves.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvObject;
class KvParentScriptUse;

class KvParentScript {
public:
    // Binds the record and marks the object (and its stack) as behaviours.
    void setObject(KvObject *object);
    KvObject *getObject() const { return m_object; }
    uint32_t getObjectId() const { return m_objectId; }
    KvNameRef getStackName() const { return m_stackName; }
    bool isUnresolvable() const { return m_unresolvable != 0; }
    void markUnresolvable() { m_unresolvable = 1; }
    KvParentScriptUse *getFirstUse() const { return m_firstUse; }
    // Rebuilds the chain of every use after the bound object's own
    // behaviour changed; false when memory ran out.
    bool rebindUsers();
    // The long ids of the referring objects keyed 1, 2, ... newest first.
    bool listUsers(KvArrayRef &r_users);

private:
    friend class KvParentScriptUse;
    friend KvParentScriptUse *KvParentScriptAcquireUse(KvObject *, uint32_t, KvNameRef);
    friend void KvParentScriptObjectDeleted(KvObject *);
    friend void KvParentScriptStackDeleted(KvObject *);
    friend KvParentScript *KvParentScriptFindByObject(KvObject *);
    friend void KvParentScriptRegistryFree(void);
    friend struct KvParentScriptRegistry;

    KvParentScript *m_next = nullptr;
    uint32_t m_hash = 0;
    uint32_t m_objectId = 0;
    KvNameRef m_stackName = nullptr;
    KvObject *m_object = nullptr;
    uint32_t m_unresolvable = 0;
    KvParentScriptUse *m_firstUse = nullptr;
    KvParentScriptUse *m_lastUse = nullptr;
};

class KvParentScriptUse {
public:
    KvParentScript *getParent() const { return m_parentScript; }
    KvParentScriptUse *getSuperUse() const { return m_superUse; }
    KvObject *getReferrer() const { return m_referrer; }
    KvParentScriptUse *getNextUse() const { return m_next; }
    // Makes the chain follow the bound object's current behaviour; false,
    // with no chain left, when memory ran out.
    bool rebuildChain();
    // The same chain for a copied object; null when memory ran out.
    KvParentScriptUse *clone(KvObject *referrer);
    // Releases the use and its chain (the record goes with its last use).
    void destroy();

private:
    friend class KvParentScript;
    friend KvParentScriptUse *KvParentScriptAcquireUse(KvObject *, uint32_t, KvNameRef);

    KvParentScriptUse *m_next = nullptr;
    KvParentScriptUse *m_previous = nullptr;
    KvParentScriptUse *m_superUse = nullptr;
    KvParentScript *m_parentScript = nullptr;
    KvObject *m_referrer = nullptr;
};

// A new use of the record for the pair (made when missing); null when
// memory runs out.
KvParentScriptUse *KvParentScriptAcquireUse(KvObject *referrer, uint32_t objectId, KvNameRef stackName);
// Null-safe destroy.
void KvParentScriptUseDestroy(KvParentScriptUse *use);
KvParentScript *KvParentScriptFindByObject(KvObject *object);
// Unbinds records from objects that go away; their uses stay, so the pair
// resolves again once such an object exists again.
void KvParentScriptObjectDeleted(KvObject *object);
void KvParentScriptStackDeleted(KvObject *stack);
void KvParentScriptRegistryFree(void);
// Number of records and of buckets (for the tests).
uint32_t KvParentScriptRegistryCount(void);
uint32_t KvParentScriptRegistrySize(void);

// What resolution needs of stacks, installed by the stack classes; without
// it nothing resolves.
class KvBehaviourLookup {
public:
    // From the object's stack: its own family first, then every stack the
    // dispatcher knows.
    virtual KvObject *findStackByName(KvObject *from, KvNameRef name) = 0;
    // The button with the id in the stack, searching groups.
    virtual KvObject *findButtonById(KvObject *stack, uint32_t id) = 0;
    // Marks the stack as holding behaviours (and its main stack when it is
    // not in the dispatcher's list).
    virtual void markHoldsBehaviours(KvObject *stack) = 0;

protected:
    virtual ~KvBehaviourLookup() = default;
};

extern KvBehaviourLookup *g_behaviourLookup;
