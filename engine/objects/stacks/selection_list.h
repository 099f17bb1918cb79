// The objects the pointer tool (or a script) has selected: controls of one
// card, or one card or stack. Entries hold weak handles, so a deleted
// object drops out; "selectedObjectChanged" tells scripts of each change.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kv_base.h"

class KvObject;
class KvObjectHandle;

class KvSelectionList {
public:
    KvSelectionList() = default;
    KvSelectionList(const KvSelectionList &) = delete;
    KvSelectionList &operator=(const KvSelectionList &) = delete;
    // Deselects everything without a message.
    ~KvSelectionList();

    // Selecting an object of another stack, or anything after a selected
    // card or stack, first clears the list without a message.
    void add(KvObject *object, bool notify);
    void remove(KvObject *object, bool notify);
    // Nothing while locked; the message goes to the object removed last.
    void clear(bool notify);
    void selectOnly(KvObject *object);
    void moveToFront(KvObject *object);

    // The first selected object that still exists, or none.
    KvObject *getFirst();
    uint32_t count();
    bool contains(KvObject *object);
    // The long ids in selection order, one a line.
    bool getLongIds(KvStringRef &r_ids);
    // False for an empty list or when one object refuses deletion.
    bool canDeleteAll();
    // Controls by their layer on their card, lowest first.
    void sortByLayer();
    // Groups the selected controls (group_grouping.cpp); the selection
    // becomes the new group. Errors 723 (a shared group) and 782 (owners
    // differ) at the line and column give false; a selection that does not
    // start with a control makes no group and gives true.
    bool group(uint16_t line, uint16_t column, KvObject *&r_group);
    // The live objects in selection order (for commands that act on all).
    std::vector<KvObject *> objects();

    // Dragging the selection: the start point (only with something
    // selected), each move (the first control snapped to the grid, the
    // others keeping their distances, locked ones staying), and the end,
    // which records one undo move per object; false when nothing moved.
    void setStartPoint(int32_t x, int32_t y, bool duplicateOnMove);
    void continueMove(int32_t x, int32_t y);
    bool endMove();
    // Copies of the selected controls, bottom first, become the selection;
    // the copy of the object, or none when it was not selected.
    KvObject *duplicate(KvObject *object);
    // Deletes every selected object, each control with an undo record that
    // puts it back; false when nothing is selected or one refuses.
    bool deleteAll();

    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

private:
    void prune();
    // Unlinks and deselects the entry at the index; its object, or none.
    KvObject *take(size_t index);

    bool duplicateForMove(KvObject *first);

    std::vector<KvObjectHandle *> m_entries;
    bool m_locked = false;
    bool m_duplicateOnMove = false;
    int32_t m_startX = 0;
    int32_t m_startY = 0;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
    // Where the first control was when the drag began.
    int32_t m_originX = 0;
    int32_t m_originY = 0;
};

// Made at engine open, deleted at engine close; none before.
extern KvSelectionList *g_selectionList;

// The layer number (1 upwards) of a control among the controls of the card
// it is seen on; 0 when it is on none.
uint32_t KvSelectionLayerOf(KvObject *object);
