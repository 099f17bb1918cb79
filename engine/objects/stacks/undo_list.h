// The records of the last editing action, so that it can be undone: every
// action clears the list and pushes one record per object it changed.
// Undoing asks each object to undo its record and reverses the list, so a
// second undo redoes.
#pragma once

#include <cstdint>
#include <vector>

class KvObject;
class KvObjectHandle;

enum : uint32_t {
    kKvUndoKindMove = 0,
    kKvUndoKindResize = 1,
    kKvUndoKindDeleted = 2,
    // A deleted control put back, to be deleted again.
    kKvUndoKindReinserted = 3,
};

// The kind leads every record; the rest is the object's own business.
struct KvUndoRecord {
    uint32_t kind;
    int16_t dx;
    int16_t dy;
    int16_t layer;
    int16_t rect[4]; // left, top, width, height
};

class KvUndoList {
public:
    KvUndoList() = default;
    KvUndoList(const KvUndoList &) = delete;
    KvUndoList &operator=(const KvUndoList &) = delete;
    ~KvUndoList();

    // Appends the record (a kind 2 record hands over the deleted object)
    // and sends "undoChanged" to the default stack's current card; false
    // when there is no default stack to tell.
    bool push(KvObject *object, const KvUndoRecord &record);
    void clear();
    // Drops the object's node first, so a later undo does not touch it.
    void removeObject(KvObject *object);
    // The first record of the last action and its object, or none.
    KvObject *getLastObject();
    const KvUndoRecord *getLastRecord();
    // False for an empty list.
    bool undo();
    bool isEmpty() const { return m_nodes.empty(); }

private:
    struct Node {
        KvObjectHandle *handle;
        KvObject *owned; // a deleted object held for its undo
        KvObjectHandle *owner; // what owned it, which may go first
        KvUndoRecord record;
    };
    void destroy(Node &node);
    // A held deleted object remembers its owner by handle.
    void holdOwner(Node &node);
    // Who holds the node's object follows its record's kind.
    void holdFor(Node &node, KvObject *object);

    std::vector<Node> m_nodes;
};

// Made at engine open with the selection list; none before.
extern KvUndoList *g_undoList;
