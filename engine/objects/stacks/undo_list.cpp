#include "engine/objects/stacks/undo_list.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/predefined_names.h"

KvUndoList *g_undoList = nullptr;

KvUndoList::~KvUndoList() { clear(); }

void KvUndoList::destroy(Node &node) {
    KvObject *object = node.handle != nullptr ? node.handle->get() : node.owned;
    if (object != nullptr)
        object->freeUndo();
    if (node.handle != nullptr)
        node.handle->release();
    if (node.owner != nullptr)
        node.owner->release();
    // The node is out of the list before its object goes, so the object's
    // removal finds nothing left to unlink; its owner may be gone already.
    if (node.owned != nullptr) {
        node.owned->setOwner(nullptr);
        delete node.owned;
    }
}

void KvUndoList::holdOwner(Node &node) {
    if (node.owner != nullptr)
        node.owner->release();
    node.owner = nullptr;
    KvObject *owner = node.owned->getOwner();
    if (owner != nullptr && owner->getHandle() != nullptr)
        node.owner = owner->getHandle()->retain();
}

void KvUndoList::holdFor(Node &node, KvObject *object) {
    // A deleted object belongs to its node; once put back it belongs to its
    // card again and the node only follows it.
    if (node.record.kind == kKvUndoKindDeleted && node.owned == nullptr) {
        if (node.handle != nullptr)
            node.handle->release();
        node.handle = nullptr;
        node.owned = object;
        holdOwner(node);
    } else if (node.record.kind != kKvUndoKindDeleted && node.owned != nullptr) {
        node.owned = nullptr;
        if (KvObjectHandle *handle = object->getHandle())
            node.handle = handle->retain();
    }
}

bool KvUndoList::push(KvObject *object, const KvUndoRecord &record) {
    if (object == nullptr)
        return false;
    Node node{nullptr, nullptr, nullptr, record};
    if (record.kind == kKvUndoKindDeleted) {
        node.owned = object;
        holdOwner(node);
    } else if (KvObjectHandle *handle = object->getHandle())
        node.handle = handle->retain();
    m_nodes.push_back(node);
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr)
        return false;
    KvObject *card = stack->getCurrentCard();
    if (card != nullptr && g_undoChangedName != nullptr)
        KvObject::message(card, g_undoChangedName, nullptr, true, false, false);
    return true;
}

void KvUndoList::clear() {
    std::vector<Node> nodes;
    nodes.swap(m_nodes);
    for (Node &node : nodes)
        destroy(node);
}

void KvUndoList::removeObject(KvObject *object) {
    for (size_t index = 0; index < m_nodes.size(); ++index) {
        Node &node = m_nodes[index];
        KvObject *held = node.handle != nullptr ? node.handle->get() : node.owned;
        if (held != object)
            continue;
        Node taken = node;
        m_nodes.erase(m_nodes.begin() + long(index));
        // The caller is destroying the object itself.
        taken.owned = nullptr;
        destroy(taken);
        return;
    }
}

KvObject *KvUndoList::getLastObject() {
    if (m_nodes.empty())
        return nullptr;
    Node &node = m_nodes.front();
    return node.handle != nullptr ? node.handle->get() : node.owned;
}

const KvUndoRecord *KvUndoList::getLastRecord() { return m_nodes.empty() ? nullptr : &m_nodes.front().record; }

bool KvUndoList::undo() {
    if (m_nodes.empty())
        return false;
    std::vector<Node> nodes;
    nodes.swap(m_nodes);
    for (Node &node : nodes) {
        KvObject *object = node.handle != nullptr ? node.handle->get() : node.owned;
        // A deleted object whose card or stack has gone has nowhere to go back to.
        if (object == nullptr || (node.owned != nullptr && (node.owner == nullptr || !node.owner->isValid())))
            continue;
        object->undo(node.record);
        holdFor(node, object);
    }
    // Handlers run by the undo may have pushed a new action; it wins.
    if (!m_nodes.empty()) {
        for (Node &node : nodes)
            destroy(node);
        return true;
    }
    m_nodes.assign(nodes.rbegin(), nodes.rend());
    return true;
}
