/*
 * Keeps the selected objects as an ordered list of handles, each holding one reference that is
 * released when its entry goes. A handle can outlast its object, so operations that read through
 * the entries mostly prune dead handles first. Adding selects the object and taking it out
 * deselects it, with a message to the object if the caller wants one. The lock stops only clear,
 * and code that must empty the list regardless lifts it first.
 */
#include "engine/objects/selection_list.h"

#include <algorithm>

#include "engine/objects/card.h"
#include "engine/objects/control.h"
#include "engine/objects/object.h"
#include "engine/objects/object_handle.h"
#include "engine/script/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

KvSelectionList *g_selectionList = nullptr;

namespace {

KvObjectHandle *HandleOf(KvObject *object) {
    KvObjectHandle *handle = object->getHandle();
    return handle != nullptr ? handle->retain() : nullptr;
}

void Notify(KvObject *object) {
    if (object != nullptr && g_selectedObjectChangedName != nullptr)
        KvObject::message(object, g_selectedObjectChangedName, nullptr, true, false, false);
}

KvCard *CardOf(KvObject *object) {
    KvObject *stack = object->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

} // namespace

// Counts the controls on the stack's current card up to the object, then adds one: three controls
// before it give layer 4. Zero means that it has no layer, being null, of a type below group, or
// without a current card.
uint32_t KvSelectionLayerOf(KvObject *object) {
    if (object == nullptr || object->getType() < kKvObjectTypeGroup)
        return 0;
    KvCard *card = CardOf(object);
    if (card == nullptr)
        return 0;
    uint32_t count = 0;
    card->countChildren(kKvObjectTypeAnyControl, object, count);
    return count + 1;
}

KvSelectionList::~KvSelectionList() {
    // A locked list would make clear return at once and leave the handles unreleased.
    m_locked = false;
    clear(false);
}

void KvSelectionList::prune() {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](KvObjectHandle *handle) {
                                       if (handle->isValid())
                                           return false;
                                       handle->release();
                                       return true;
                                   }),
                    m_entries.end());
}

// The entry leaves the list before deselect runs, so code reached from there no longer finds the
// object in it. The index must be in range.
KvObject *KvSelectionList::take(size_t index) {
    KvObjectHandle *handle = m_entries[index];
    m_entries.erase(m_entries.begin() + long(index));
    KvObject *object = handle->get();
    if (object != nullptr)
        object->deselect();
    handle->release();
    return object;
}

void KvSelectionList::add(KvObject *object, bool notify) {
    if (object == nullptr)
        return;
    prune();
    if (contains(object))
        return;
    if (!m_entries.empty()) {
        KvObject *first = m_entries.front()->get();
        // One selection stays within one stack, and a first entry of a type below group is
        // replaced, not extended. After prune the front handle still has its object.
        if (first->getStack() != object->getStack() || first->getType() < kKvObjectTypeGroup) {
            bool locked = m_locked;
            m_locked = false;
            clear(false);
            m_locked = locked;
        }
    }
    KvObjectHandle *handle = HandleOf(object);
    if (handle == nullptr)
        return;
    m_entries.push_back(handle);
    object->select();
    if (notify)
        Notify(object);
}

void KvSelectionList::remove(KvObject *object, bool notify) {
    prune();
    for (size_t index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index]->get() != object)
            continue;
        // The message may run a script that deletes the object, so it is held through a handle and
        // checked again before deselect.
        KvAutoObjectHandle held(object);
        KvObjectHandle *handle = m_entries[index];
        m_entries.erase(m_entries.begin() + long(index));
        if (notify)
            Notify(held.get());
        if (held.get() != nullptr)
            held.get()->deselect();
        handle->release();
        return;
    }
}

// Sends at most one message, to the last object taken out, and only if it still exists once the
// list is empty.
void KvSelectionList::clear(bool notify) {
    if (m_locked)
        return;
    KvObjectHandle *last = nullptr;
    while (!m_entries.empty()) {
        if (last != nullptr)
            last->release();
        last = m_entries.front();
        // take releases the list's reference, so this extra one keeps the handle usable for the
        // message.
        last->retain();
        take(0);
    }
    if (last != nullptr) {
        if (notify && last->isValid())
            Notify(last->get());
        last->release();
    }
}

void KvSelectionList::selectOnly(KvObject *object) {
    clear(false);
    add(object, true);
}

void KvSelectionList::moveToFront(KvObject *object) {
    for (size_t index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index]->get() == object) {
            // Moves one entry and keeps the order of the rest: index 2 of A, B, C, D gives C, A,
            // B, D.
            std::rotate(m_entries.begin(), m_entries.begin() + long(index), m_entries.begin() + long(index) + 1);
            return;
        }
    }
}

KvObject *KvSelectionList::getFirst() {
    prune();
    return m_entries.empty() ? nullptr : m_entries.front()->get();
}

uint32_t KvSelectionList::count() {
    prune();
    return uint32_t(m_entries.size());
}

bool KvSelectionList::contains(KvObject *object) {
    for (KvObjectHandle *handle : m_entries)
        if (handle->get() == object)
            return true;
    return false;
}

std::vector<KvObject *> KvSelectionList::objects() {
    prune();
    std::vector<KvObject *> result;
    for (KvObjectHandle *handle : m_entries)
        result.push_back(handle->get());
    return result;
}

bool KvSelectionList::getLongIds(KvStringRef &r_ids) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    bool first = true;
    for (KvObject *object : objects()) {
        KvAutoString id;
        if (!object->getLongId(id.OutRef()))
            return false;
        if ((!first && !KvStringAppendChar(text, '\n')) || !KvStringAppend(text, id))
            return false;
        first = false;
    }
    return KvStringCopy(text, r_ids);
}

bool KvSelectionList::canDeleteAll() {
    std::vector<KvObject *> all = objects();
    // An empty selection counts as not deletable.
    if (all.empty())
        return false;
    for (KvObject *object : all) {
        // On a group that bit is radioBehavior: a group checks its own
        // cantDelete bit.
        bool flagged = object->getType() != kKvObjectTypeGroup && object->getFlag(kKvObjectFlagCantDelete);
        if (flagged || !object->canDelete())
            return false;
    }
    return true;
}

void KvSelectionList::sortByLayer() {
    prune();
    // Objects with layer 0 come first, and equal layers keep their earlier order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](KvObjectHandle *a, KvObjectHandle *b) {
        return KvSelectionLayerOf(a->get()) < KvSelectionLayerOf(b->get());
    });
}
