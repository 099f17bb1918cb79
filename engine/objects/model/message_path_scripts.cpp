/*
 * Collects the objects whose scripts a message passes through, in path order and without
 * duplicates. KvCollectMessagePathScripts adds the front scripts, the object and its owners, the
 * back scripts and the stacks in use, each object followed by its behaviours. The result is
 * complete, or empty if memory runs out.
 */
#include "engine/objects/model/message_path_scripts.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"

KvMessagePathScript::KvMessagePathScript(KvObject *object) : m_object(nullptr) {
    KvObjectHandleAssign(m_object, object);
}

KvMessagePathScript::~KvMessagePathScript() { KvObjectHandleClear(m_object); }

KvObject *KvMessagePathScript::getObject() const { return KvObjectHandleGet(m_object); }

bool KvStackMessagePathScripts::contains(KvObject *object) const {
    bool found = false;
    KvDLListEach(m_head, [&](KvMessagePathScript *entry) {
        found = entry->getObject() == object;
        return !found;
    });
    return found;
}

bool KvStackMessagePathScripts::add(KvObject *object) {
    // An object already listed counts as success and keeps its earlier, higher place.
    if (object == nullptr || contains(object))
        return true;
    auto *entry = new (std::nothrow) KvMessagePathScript(object);
    if (entry == nullptr)
        return false;
    // Behind every entry added before, so the list reads in path order.
    KvDLListAppend(entry, m_head);
    m_count++;
    object->parseScript(false, false);
    return true;
}

bool KvStackMessagePathScripts::addWithBehaviours(KvObject *object) {
    if (object == nullptr)
        return true;
    if (!add(object))
        return false;
    // Stopping at a listed behaviour also ends a chain that loops back on itself.
    for (KvObject *behaviour = object->getParentScript(); behaviour != nullptr && !contains(behaviour);
         behaviour = behaviour->getParentScript())
        if (!add(behaviour))
            return false;
    return true;
}

bool KvStackMessagePathScripts::addList(KvScriptListEntry *list) {
    return KvDLListEach(list, [this](KvScriptListEntry *entry) {
        // Entries marked as removed are skipped; true keeps the walk going.
        return entry->m_removed || addWithBehaviours(KvObjectHandleGet(entry->m_object));
    });
}

void KvStackMessagePathScripts::clear() {
    while (m_head != nullptr) {
        KvMessagePathScript *entry = m_head;
        KvDLListRemove(entry, m_head);
        delete entry;
    }
    m_count = 0;
}

bool KvCollectMessagePathScripts(KvObject *object, KvStackMessagePathScripts &r_list) {
    r_list.clear();
    bool made = r_list.addList(g_frontScripts);
    // The dispatcher ends the owner chain and is not listed itself.
    for (KvObject *owner = object; made && owner != nullptr && owner != g_dispatcher; owner = owner->getParent())
        made = r_list.addWithBehaviours(owner);
    made = made && r_list.addList(g_backScripts);
    for (uint16_t i = 0; made && i < g_stacksInUseCount; i++)
        if (g_stacksInUse[i] != object)
            made = r_list.addWithBehaviours(g_stacksInUse[i]);
    // A partial list is dropped, so a caller does not act on half a path.
    if (!made)
        r_list.clear();
    return made;
}
