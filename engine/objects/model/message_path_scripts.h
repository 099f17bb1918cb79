// The objects whose scripts a message to an object may meet, in the order
// it meets them: the front scripts, the object and its owners (past a
// substack to its main stack), the back scripts and the stacks in use, each
// followed by its chain of behaviours. Handler-listing properties read it.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"

class KvObject;
class KvObjectHandle;
class KvScriptListEntry;

// One object of the list, held by handle; skip is for readers that pass
// over entries.
class KvMessagePathScript : public KvDLListNode {
public:
    explicit KvMessagePathScript(KvObject *object);
    ~KvMessagePathScript() override;

    KvMessagePathScript *next() const { return static_cast<KvMessagePathScript *>(Next()); }
    // None once the object was deleted.
    KvObject *getObject() const;

    KvObjectHandle *m_object;
    bool m_skip = false;
};

class KvStackMessagePathScripts {
public:
    KvStackMessagePathScripts() = default;
    KvStackMessagePathScripts(const KvStackMessagePathScripts &) = delete;
    KvStackMessagePathScripts &operator=(const KvStackMessagePathScripts &) = delete;
    ~KvStackMessagePathScripts() { clear(); }

    // Adds the object behind the entries added before, once, and compiles
    // its script. False only when memory runs out.
    bool add(KvObject *object);
    // The object, then its behaviour, that behaviour's behaviour and so on
    // while each is resolved; a chain that comes back to a listed object
    // ends there.
    bool addWithBehaviours(KvObject *object);
    // Every entry of a front or back script list not marked removed, each
    // with its behaviours.
    bool addList(KvScriptListEntry *list);
    bool contains(KvObject *object) const;
    void clear();

    // The first entry added; none while empty.
    KvMessagePathScript *getHead() const { return m_head; }
    uint32_t getCount() const { return m_count; }

private:
    KvMessagePathScript *m_head = nullptr;
    uint32_t m_count = 0;
};

// Fills the empty list with the message path of the object. A failure
// leaves the list empty and gives false.
bool KvCollectMessagePathScripts(KvObject *object, KvStackMessagePathScripts &r_list);
