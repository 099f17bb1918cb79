/*
 * Shares one record between all objects that name the same behaviour by object id and stack name,
 * and keeps the records in a chained hash table. Acquiring a use finds or makes the record and
 * links the use into its list; destroying the last use removes and frees the record. A use also
 * owns the use for the next link of its behaviour chain, so a chain is built, copied and destroyed
 * recursively from its first link. The one static table is created by the first acquire, and uses
 * must be destroyed before it is freed.
 */
#include "engine/objects/stacks/behaviour_registry.h"

#include <new>

#include "engine/objects/model/object.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"

KvBehaviourLookup *g_behaviourLookup = nullptr;

// Chained hash table linked through the records themselves. It doubles when there are as many
// records as buckets and halves when it becomes sparse, but never goes below the minimum size.
struct KvParentScriptRegistry {
    KvParentScript **buckets = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;

    static constexpr uint32_t kMinimumSize = 1024;

    // The mask replaces a modulo and works only while the size is a power of two: with 1024
    // buckets, hash 0x12345 selects bucket 0x345.
    uint32_t bucketOf(uint32_t hash) const { return hash & (size - 1); }

    // Moves every record to the bucket its hash selects in a table of the
    // new size; the array already has room for the larger of the two.
    void redistribute(uint32_t newSize) {
        // All records are first gathered into one list using the old size, so none is met twice
        // while being moved. This needs no memory and cannot fail.
        uint32_t oldSize = size;
        KvParentScript *all = nullptr;
        for (uint32_t i = 0; i < oldSize; i++) {
            while (buckets[i] != nullptr) {
                KvParentScript *record = buckets[i];
                buckets[i] = record->m_next;
                record->m_next = all;
                all = record;
            }
        }
        size = newSize;
        while (all != nullptr) {
            KvParentScript *record = all;
            all = record->m_next;
            uint32_t bucket = bucketOf(record->m_hash);
            record->m_next = buckets[bucket];
            buckets[bucket] = record;
        }
    }

    bool insert(KvParentScript *record) {
        if (count == size) {
            // The new array starts zeroed because the old buckets fill only its lower half, and
            // the upper half must read as empty chains. If allocation fails, the table is left as
            // it was.
            KvParentScript **grown = new (std::nothrow) KvParentScript *[size * 2]();
            if (grown == nullptr)
                return false;
            for (uint32_t i = 0; i < size; i++)
                grown[i] = buckets[i];
            delete[] buckets;
            buckets = grown;
            redistribute(size * 2);
        }
        uint32_t bucket = bucketOf(record->m_hash);
        record->m_next = buckets[bucket];
        buckets[bucket] = record;
        count += 1;
        return true;
    }

    KvParentScript *find(uint32_t hash, uint32_t id, KvNameRef stackName) const {
        if (buckets == nullptr)
            return nullptr;
        // The hash and id are compared first, so names are compared only for likely matches. Case
        // is ignored, in step with the caseless key used by HashPair.
        for (KvParentScript *record = buckets[bucketOf(hash)]; record != nullptr; record = record->m_next)
            if (record->m_hash == hash && record->m_objectId == id &&
                KvNameIsEqualToCaseless(record->m_stackName, stackName))
                return record;
        return nullptr;
    }

    // Stops at the first visit that returns false. A visit must not remove or insert records,
    // because the next link is read after it returns.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (uint32_t i = 0; i < size; i++)
            for (KvParentScript *record = buckets[i]; record != nullptr; record = record->m_next)
                if (!visit(record))
                    return;
    }

    void remove(KvParentScript *record) {
        // Walking the address of each link lets the head of a chain and a later record be unlinked
        // in the same way. A record that is not in the table changes nothing.
        KvParentScript **link = &buckets[bucketOf(record->m_hash)];
        while (*link != nullptr && *link != record)
            link = &(*link)->m_next;
        if (*link == nullptr)
            return;
        *link = record->m_next;
        count -= 1;
        // Integer division makes the limit just under 5/16 full: 2048 buckets halve at 639
        // records. Growth to 2048 needed 1024 records, so a count hovering near one limit does not
        // resize the table back and forth.
        if (size > kMinimumSize && (count * 16) / size <= 4) {
            uint32_t half = size / 2;
            // The records move to the lower half before the smaller array is requested. If that
            // allocation fails, the old array stays in use and is still correct for the halved
            // size.
            redistribute(half);
            KvParentScript **shrunk = new (std::nothrow) KvParentScript *[half];
            if (shrunk != nullptr) {
                for (uint32_t i = 0; i < half; i++)
                    shrunk[i] = buckets[i];
                delete[] buckets;
                buckets = shrunk;
            }
        }
    }
};

namespace {

KvParentScriptRegistry s_registry;

// One-at-a-time hash of the id's four bytes and the eight bytes of the
// stack name's caseless key, least significant first.
uint32_t HashPair(uint32_t id, KvNameRef stackName) {
    uint64_t key = uint64_t(KvNameGetCaselessSearchKey(stackName));
    uint8_t bytes[12];
    for (int i = 0; i < 4; i++)
        bytes[i] = uint8_t(id >> (8 * i));
    for (int i = 0; i < 8; i++)
        bytes[4 + i] = uint8_t(key >> (8 * i));
    uint32_t hash = 0;
    for (uint8_t byte : bytes) {
        // Each byte is sign-extended before it is added, so a byte of 0xFF subtracts 1 instead of
        // adding 255.
        hash += uint32_t(int32_t(int8_t(byte)));
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

bool Create() {
    if (s_registry.buckets != nullptr)
        return true;
    s_registry.buckets = new (std::nothrow) KvParentScript *[KvParentScriptRegistry::kMinimumSize]();
    if (s_registry.buckets == nullptr)
        return false;
    s_registry.size = KvParentScriptRegistry::kMinimumSize;
    s_registry.count = 0;
    return true;
}

} // namespace

KvParentScriptUse *KvParentScriptAcquireUse(KvObject *referrer, uint32_t objectId, KvNameRef stackName) {
    if (!Create())
        return nullptr;
    uint32_t hash = HashPair(objectId, stackName);
    KvParentScript *record = s_registry.find(hash, objectId, stackName);
    bool made = record == nullptr;
    if (made) {
        record = new (std::nothrow) KvParentScript();
        if (record == nullptr)
            return nullptr;
        record->m_hash = hash;
        record->m_objectId = objectId;
        // The record keeps its own reference to the name, released when the record is deleted.
        record->m_stackName = static_cast<KvNameRef>(KvValueRetain(stackName));
    }
    KvParentScriptUse *use = new (std::nothrow) KvParentScriptUse();
    // A record without uses is not in the table yet, so it is inserted only once its first use has
    // been allocated. On failure only a record made by this call is deleted; a found one still has
    // other uses.
    if (use == nullptr || (record->m_firstUse == nullptr && !s_registry.insert(record))) {
        delete use;
        if (made) {
            KvValueRelease(record->m_stackName);
            delete record;
        }
        return nullptr;
    }
    use->m_parentScript = record;
    use->m_referrer = referrer;
    // New uses go to the front, which gives listUsers its newest-first order.
    use->m_next = record->m_firstUse;
    if (record->m_firstUse != nullptr)
        record->m_firstUse->m_previous = use;
    else
        record->m_lastUse = use;
    record->m_firstUse = use;
    return use;
}

void KvParentScriptUseDestroy(KvParentScriptUse *use) {
    if (use != nullptr)
        use->destroy();
}

void KvParentScriptUse::destroy() {
    KvParentScript *record = m_parentScript;
    if (m_previous != nullptr)
        m_previous->m_next = m_next;
    else
        record->m_firstUse = m_next;
    if (m_next != nullptr)
        m_next->m_previous = m_previous;
    else
        record->m_lastUse = m_previous;
    // The record lives exactly as long as it has uses, so it must not be touched after this block.
    if (record->m_firstUse == nullptr) {
        s_registry.remove(record);
        if (record->m_object != nullptr)
            record->m_object->setInternalFlags(0, kKvObjectInternalIsBehaviour);
        KvValueRelease(record->m_stackName);
        delete record;
    }
    // The links above belong to this use alone, and the null check in the callee ends the
    // recursion at the top of the chain.
    KvParentScriptUseDestroy(m_superUse);
    delete this;
}

// Adds one link per recursive call, each with the same referrer, until a behaviour is unbound or
// has none of its own. False also results when the chain exceeds the limit.
bool KvParentScriptUse::rebuildChain() {
    // A loop of links (possible in files) would grow the chain for ever.
    static uint32_t s_depth = 0;
    constexpr uint32_t kMaximumChainLength = 64;
    KvParentScriptUseDestroy(m_superUse);
    m_superUse = nullptr;
    KvObject *behaviour = m_parentScript->m_object;
    if (behaviour == nullptr || behaviour->getParentScriptUse() == nullptr)
        return true;
    if (s_depth >= kMaximumChainLength)
        return false;
    KvParentScript *next = behaviour->getParentScriptUse()->getParent();
    KvParentScriptUse *super = KvParentScriptAcquireUse(m_referrer, next->m_objectId, next->m_stackName);
    if (super == nullptr)
        return false;
    s_depth += 1;
    bool built = super->rebuildChain();
    s_depth -= 1;
    if (!built) {
        // Every level destroys its own link on the way back, so a failure deep in the chain leaves
        // no partial chain behind.
        super->destroy();
        return false;
    }
    m_superUse = super;
    return true;
}

// Follows the links that already exist rather than the current behaviours of the bound objects, so
// the copy matches even a chain that has not been rebuilt.
KvParentScriptUse *KvParentScriptUse::clone(KvObject *referrer) {
    KvParentScriptUse *copy =
        KvParentScriptAcquireUse(referrer, m_parentScript->m_objectId, m_parentScript->m_stackName);
    if (copy == nullptr)
        return nullptr;
    if (m_superUse != nullptr) {
        copy->m_superUse = m_superUse->clone(referrer);
        if (copy->m_superUse == nullptr) {
            copy->destroy();
            return nullptr;
        }
    }
    return copy;
}

void KvParentScript::setObject(KvObject *object) {
    if (m_object == object)
        return;
    m_object = object;
    // Any change of binding, to null included, clears the unresolvable mark; setting the same
    // object again keeps it.
    m_unresolvable = 0;
    if (object == nullptr)
        return;
    object->setInternalFlags(kKvObjectInternalIsBehaviour, kKvObjectInternalIsBehaviour);
    KvObject *stack = object->getType() == kKvObjectTypeStack ? object : object->getStack();
    if (stack != nullptr && g_behaviourLookup != nullptr)
        g_behaviourLookup->markHoldsBehaviours(stack);
}

// Each use gets its own link to the next record, because links carry their referrer. On failure,
// uses already visited keep their new chains, the current one has none and the rest keep the old
// ones.
bool KvParentScript::rebindUsers() {
    KvParentScriptUse *behaviourUse = m_object != nullptr ? m_object->getParentScriptUse() : nullptr;
    for (KvParentScriptUse *use = m_firstUse; use != nullptr; use = use->m_next) {
        KvParentScriptUseDestroy(use->m_superUse);
        use->m_superUse = nullptr;
        if (behaviourUse == nullptr)
            continue;
        KvParentScript *next = behaviourUse->getParent();
        KvParentScriptUse *super = KvParentScriptAcquireUse(use->m_referrer, next->m_objectId, next->m_stackName);
        if (super == nullptr)
            return false;
        if (!super->rebuildChain()) {
            super->destroy();
            return false;
        }
        use->m_superUse = super;
    }
    return true;
}

bool KvParentScript::listUsers(KvArrayRef &r_users) {
    KvAuto<KvArrayRef> users;
    if (!KvArrayCreateMutable(users.OutRef()))
        return false;
    int32_t index = 0;
    for (KvParentScriptUse *use = m_firstUse; use != nullptr; use = use->m_next) {
        KvAutoString id;
        KvAuto<KvNameRef> key;
        if (!use->m_referrer->getLongId(id.OutRef()) || !KvNameCreateWithIndex(++index, key.OutRef()) ||
            !KvArrayStoreValue(users, false, key, id))
            return false;
    }
    r_users = users.Take();
    return true;
}

// The table is keyed by id and name, not by object, so this scans the records. The object must not
// be null, since that would match an unbound record.
KvParentScript *KvParentScriptFindByObject(KvObject *object) {
    KvParentScript *found = nullptr;
    s_registry.forEach([&](KvParentScript *record) {
        if (record->m_object != object)
            return true;
        found = record;
        return false;
    });
    return found;
}

void KvParentScriptObjectDeleted(KvObject *object) {
    KvParentScript *record = KvParentScriptFindByObject(object);
    if (record != nullptr)
        record->m_object = nullptr;
}

// Also unbinds records of objects inside the stack. It asks each bound object for its stack, so it
// has to run while those objects still exist.
void KvParentScriptStackDeleted(KvObject *stack) {
    s_registry.forEach([&](KvParentScript *record) {
        KvObject *object = record->m_object;
        if (object != nullptr && (object == stack || object->getStack() == stack))
            record->m_object = nullptr;
        return true;
    });
}

// Frees only the bucket array, as records go with their last use. The null pointer lets a later
// acquire create the table again.
void KvParentScriptRegistryFree(void) {
    delete[] s_registry.buckets;
    s_registry.buckets = nullptr;
    s_registry.size = 0;
    s_registry.count = 0;
}

uint32_t KvParentScriptRegistryCount(void) { return s_registry.count; }
uint32_t KvParentScriptRegistrySize(void) { return s_registry.size; }
