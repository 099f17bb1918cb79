// The engine's small containers: intrusive circular and singly linked lists,
// sorted range lists, byte buffers, and the tagged chunk list with its
// checksummed serial form. Allocating operations answer false (or status 2)
// when memory runs out and then leave their outputs unchanged.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"

// An element of a circular doubly linked list. A lone node points at itself;
// a list is a head pointer (null when empty) whose previous node is the tail.
class KvDLListNode {
public:
    KvDLListNode() : m_next(this), m_prev(this) {}
    KvDLListNode(const KvDLListNode &) = delete;
    KvDLListNode &operator=(const KvDLListNode &) = delete;
    // Joins the neighbours, so no ring keeps a dangling link.
    virtual ~KvDLListNode() { Unlink(); }

    KvDLListNode *Next() const { return m_next; }
    KvDLListNode *Prev() const { return m_prev; }
    bool IsLone() const { return m_next == this; }

    // Takes the node out of its ring and makes it lone.
    void Unlink() {
        m_prev->m_next = m_next;
        m_next->m_prev = m_prev;
        m_next = m_prev = this;
    }
    // Puts a lone node just before this one.
    void InsertBefore(KvDLListNode *node) {
        node->m_next = this;
        node->m_prev = m_prev;
        m_prev->m_next = node;
        m_prev = node;
    }
    // Joins another ring after this ring's last node.
    void Splice(KvDLListNode *ring) {
        KvDLListNode *tail = m_prev;
        KvDLListNode *other_tail = ring->m_prev;
        tail->m_next = ring;
        ring->m_prev = tail;
        other_tail->m_next = this;
        m_prev = other_tail;
    }

private:
    KvDLListNode *m_next;
    KvDLListNode *m_prev;
};

// Nodes being inserted must be lone.
void KvDLListAppendNode(KvDLListNode *node, KvDLListNode *&x_head);
void KvDLListInsertAtFrontNode(KvDLListNode *node, KvDLListNode *&x_head);
void KvDLListMoveToFrontNode(KvDLListNode *node, KvDLListNode *&x_head);
KvDLListNode *KvDLListRemoveNode(KvDLListNode *node, KvDLListNode *&x_head);

// Typed forms over a head variable of the element type.
template <typename T>
void KvDLListAppend(T *node, T *&x_head) {
    KvDLListNode *head = x_head;
    KvDLListAppendNode(node, head);
    x_head = static_cast<T *>(head);
}
template <typename T>
void KvDLListInsertAtFront(T *node, T *&x_head) {
    KvDLListNode *head = x_head;
    KvDLListInsertAtFrontNode(node, head);
    x_head = static_cast<T *>(head);
}
inline void KvDLListInsertBefore(KvDLListNode *node, KvDLListNode *other) {
    other->InsertBefore(node);
}
template <typename T>
void KvDLListMoveToFront(T *node, T *&x_head) {
    KvDLListNode *head = x_head;
    KvDLListMoveToFrontNode(node, head);
    x_head = static_cast<T *>(head);
}
// When the node is the head the next one becomes it (none when alone).
template <typename T>
T *KvDLListRemove(T *node, T *&x_head) {
    KvDLListNode *head = x_head;
    KvDLListRemoveNode(node, head);
    x_head = static_cast<T *>(head);
    return node;
}
// Ring b follows the last node of ring a.
inline void KvDLListSplice(KvDLListNode *ring_a, KvDLListNode *ring_b) {
    ring_a->Splice(ring_b);
}
// Visits the ring from its head once round; false as soon as a visit
// answers false. The visit may not unlink the node it is given.
template <typename T, typename Visit>
bool KvDLListEach(T *head, Visit visit) {
    T *node = head;
    while (node != nullptr) {
        if (!visit(node))
            return false;
        node = static_cast<T *>(node->Next());
        if (node == head)
            break;
    }
    return true;
}

// Singly linked lists of any node type whose `next` member links them.
template <typename T>
void KvLinkedListAppend(T *&x_list, T *node) {
    node->next = nullptr;
    T **link = &x_list;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = node;
}
template <typename T>
void KvLinkedListPush(T *&x_list, T *node) {
    node->next = x_list;
    x_list = node;
}
// The list must not be empty.
template <typename T>
T *KvLinkedListPop(T *&x_list) {
    T *head = x_list;
    x_list = head->next;
    head->next = nullptr;
    return head;
}
// Unlinks the node: gives the new head when it was the head, else its
// predecessor, or none when it is not in the list.
template <typename T>
T *KvLinkedListRemove(T *&x_list, T *node) {
    if (x_list == nullptr)
        return nullptr;
    if (x_list == node) {
        x_list = node->next;
        node->next = nullptr;
        return x_list;
    }
    for (T *previous = x_list; previous->next != nullptr; previous = previous->next) {
        if (previous->next == node) {
            previous->next = node->next;
            node->next = nullptr;
            return previous;
        }
    }
    return nullptr;
}

// Inclusive ranges sorted by from, disjoint and not adjacent.
struct KvRange {
    int32_t from;
    int32_t to;
};
// Adds from .. to (from <= to), merging what it overlaps or touches. The
// array is replaced by a new one (freed with KvMemoryDeallocate).
bool KvRangeListInsert(KvRange *&x_ranges, uint32_t &x_count, int32_t from, int32_t to);
bool KvRangeListContains(const KvRange *ranges, uint32_t count, int32_t value);

// Byte buffers held as a block, its allocated size and the used length. A
// full block grows to exactly what the append needs.
bool KvByteBufferAppend(uint8_t *&x_block, uint32_t &x_size, uint32_t &x_used, const void *bytes, uint32_t count);
// Host byte order.
bool KvByteBufferAppendUInt32(uint8_t *&x_block, uint32_t &x_size, uint32_t &x_used, uint32_t value);
// A uint32 count, then the bytes.
bool KvByteBufferAppendBlock(uint8_t *&x_block, uint32_t &x_size, uint32_t &x_used, const void *bytes,
                             uint32_t count);
// Reads at the position and advances it; false when too few bytes remain.
bool KvByteBufferRead(const uint8_t *bytes, uint32_t length, uint32_t &x_position, void *r_out, uint32_t count);
bool KvByteBufferReadUInt32(const uint8_t *bytes, uint32_t length, uint32_t &x_position, uint32_t &r_value);
// A counted block: into the supplied block when there is one (its size must
// be at least the count), else into a new one; a count of 0 gives size 0.
bool KvByteBufferReadBlock(const uint8_t *bytes, uint32_t length, uint32_t &x_position, uint8_t *&x_block,
                           uint32_t &x_size);
// Appends item_size x item_count bytes to a block whose capacity follows
// from its length (4 KiB steps up to 64 KiB, then 64 KiB steps).
KvIoStatus KvGrowableBufferAppend(uint8_t *&x_block, uint32_t &x_length, const void *bytes, uint32_t item_size,
                                  uint32_t item_count);

// Tagged chunks, newest first; each record owns a copy of its data.
struct KvChunkList {
    KvChunkList *next;
    uint32_t id;
    uint8_t *data;
    uint32_t size;
};
// Replaces the data of the chunk with the id, or adds a chunk at the front.
bool KvChunkListSet(KvChunkList *&x_list, uint32_t id, const void *bytes, uint32_t size);
bool KvChunkListGet(KvChunkList *list, uint32_t id, const uint8_t *&r_bytes, uint32_t &r_size);
KvChunkList *KvChunkListFind(KvChunkList *list, uint32_t id);
void KvChunkListDelete(KvChunkList *&x_list);
// Reads a container ("QDCT", its length, the Adler-32 of what follows the
// header, then the padded chunks) into the list; false, leaving the list as
// it was, for any container that is malformed or whose checksum differs.
bool KvChunkListParse(KvChunkList *&x_list, const uint8_t *bytes, uint32_t length);
// The container of the list; a new block freed with KvMemoryDeallocate.
bool KvChunkListSerialize(const KvChunkList *list, uint8_t *&r_bytes, uint32_t &r_length);
// RFC 1950's checksum.
uint32_t KvAdler32(const uint8_t *bytes, uint32_t length);
