/*
 * Keeps the selected objects as retained handles, one reference for each entry, so an object
 * deleted elsewhere leaves a dead handle and not a dangling pointer. prune drops such entries, and
 * methods that dereference entries unchecked rely on it having run first. A drag goes through
 * setStartPoint, repeated continueMove calls and endMove, which share the start and last points
 * and finish with undo records. Handlers can run in the middle of several steps, so the loops
 * there hold handles or take the front entry afresh.
 */
#include "engine/objects/stacks/selection_list.h"

#include <algorithm>

#include "engine/core/geometry.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/predefined_names.h"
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

// A result of 0 means no layer: the object is null, is no control, or is not on its stack's
// current card.
uint32_t KvSelectionLayerOf(KvObject *object) {
    if (object == nullptr || object->getType() < kKvObjectTypeGroup)
        return 0;
    KvCard *card = CardOf(object);
    if (card == nullptr)
        return 0;
    // The count takes in the object itself when it is on the card.
    uint32_t count = 0;
    card->countChildren(kKvObjectTypeAnyControl, object, count);
    // The lookup confirms the count: if it came to 3 but layer 3 holds another object, this one is
    // not on the card.
    return card->getObjectByLayer(count) == object ? count : 0;
}

KvSelectionList::~KvSelectionList() {
    // clear does nothing on a locked list, which would leave the handles unreleased.
    m_locked = false;
    clear(false);
}

void KvSelectionList::prune() {
    // remove_if tests each entry exactly once, so releasing inside the test drops one reference
    // per dead handle.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](KvObjectHandle *handle) {
                                       if (handle->isValid())
                                           return false;
                                       handle->release();
                                       return true;
                                   }),
                    m_entries.end());
}

KvObject *KvSelectionList::take(size_t index) {
    KvObjectHandle *handle = m_entries[index];
    // The entry goes before deselect is called, so code run from there finds the list already
    // without it. The reference is held until the end.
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
        // Only the front entry is tested. If it belongs to another stack or is no control, the new
        // object replaces the whole selection; otherwise it joins. The lock is lifted meanwhile,
        // as clear would return at once.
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
        // The message goes out with the entry gone but the object not yet deselected. Its handler
        // may delete the object, hence the second look through held.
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

void KvSelectionList::clear(bool notify) {
    if (m_locked)
        return;
    // Remembers the latest object taken out with a reference of its own, since take releases the
    // list's. A single message then goes to the last one, and only if it is still alive.
    KvObjectHandle *last = nullptr;
    while (!m_entries.empty()) {
        if (last != nullptr)
            last->release();
        last = m_entries.front();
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
            // Entries A B C D with C chosen become C A B D. The front entry is the one a drag
            // snaps to the grid.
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

// The result holds plain pointers, good only until something deletes one of the objects.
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
    // Entries with layer 0 come first, and equal layers keep their order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](KvObjectHandle *a, KvObjectHandle *b) {
        return KvSelectionLayerOf(a->get()) < KvSelectionLayerOf(b->get());
    });
}

namespace {

int16_t Clamp16(int64_t value) { return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

} // namespace

void KvSelectionList::setStartPoint(int32_t x, int32_t y, bool duplicateOnMove) {
    KvObject *first = getFirst();
    if (first == nullptr)
        return;
    m_duplicateOnMove = duplicateOnMove;
    m_startX = m_lastX = x;
    m_startY = m_lastY = y;
    KvRectangle rect = first->getRect();
    m_originX = rect.x;
    m_originY = rect.y;
}

// The first real movement of a drag that copies: the copies become the
// selection and take the drag over from their sources.
bool KvSelectionList::duplicateForMove(KvObject *first) {
    // Cleared first, so the move that is run again on the copies does not copy once more.
    m_duplicateOnMove = false;
    KvAutoObjectHandle source(first);
    KvObject *copy = duplicate(first);
    if (copy == nullptr)
        return false;
    // continueMove skips objects with this flag, so a copy that kept it would stay put.
    copy->changeFlags(0, kKvObjectFlagLockLocation);
    uint32_t dragging = kKvControlStatePressed | kKvControlStateMoving;
    if (source.isValid())
        source.get()->changeState(0, dragging);
    copy->changeState(dragging, dragging);
    return true;
}

void KvSelectionList::continueMove(int32_t x, int32_t y) {
    // A handler run by a redraw may delete objects: walk handles.
    std::vector<KvObject *> all = objects();
    std::vector<KvAutoObjectHandle *> held;
    held.reserve(all.size());
    for (KvObject *object : all)
        held.push_back(new KvAutoObjectHandle(object));
    bool first = true;
    bool duplicated = false;
    for (KvAutoObjectHandle *handle : held) {
        KvObject *object = handle->get();
        if (object == nullptr || object->getType() < kKvObjectTypeGroup) {
            // If the front entry is gone or is no control, no other takes its part and the rest
            // follow the pointer unsnapped.
            first = false;
            continue;
        }
        KvControl *control = static_cast<KvControl *>(object);
        KvRectangle rect = control->getRect();
        int64_t left = int64_t(rect.x) + x - m_lastX;
        int64_t top = int64_t(rect.y) + y - m_lastY;
        if (first) {
            first = false;
            int16_t snappedLeft = Clamp16(left);
            int16_t snappedTop = Clamp16(top);
            KvSnapToGrid(snappedLeft);
            KvSnapToGrid(snappedTop);
            // Copies are made only once the snapped position differs, so a press without real
            // movement makes none.
            if (m_duplicateOnMove && (snappedLeft != rect.x || snappedTop != rect.y)) {
                duplicated = duplicateForMove(object);
                break;
            }
            // The snapped place is turned back into a pointer position. With start and last x 200,
            // origin 103 and pointer 207, left is 110; if snapping gives 112, x becomes 112 + 200
            // - 103 = 209, and an object at 50 moves to 59. m_lastX then stores 209, so a later
            // pointer at 210 gives 113 before snapping and no rounding builds up.
            left = snappedLeft;
            top = snappedTop;
            // The others keep their distances to the snapped first one.
            x = int32_t(left + m_startX - m_originX);
            y = int32_t(top + m_startY - m_originY);
        }
        if (control->getFlag(kKvObjectFlagLockLocation))
            continue;
        rect.x = Clamp16(left);
        rect.y = Clamp16(top);
        if (rect.x == control->getRect().x && rect.y == control->getRect().y)
            continue;
        control->setRectAndRedraw(rect, false);
        if (handle->get() != nullptr)
            control->signalParentGroupChanged();
    }
    for (KvAutoObjectHandle *handle : held)
        delete handle;
    if (duplicated) {
        // Runs again over the new selection with the same pointer. m_lastX and m_lastY still
        // belong to the previous call, so the copies make the whole step.
        continueMove(x, y);
        return;
    }
    m_lastX = x;
    m_lastY = y;
}

bool KvSelectionList::endMove() {
    prune();
    if (m_entries.empty() || (m_lastX == m_startX && m_lastY == m_startY))
        return false;
    int16_t dx = Clamp16(int64_t(m_lastX) - m_startX);
    int16_t dy = Clamp16(int64_t(m_lastY) - m_startY);
    // Moving the start up to the last point makes a second endMove without further movement return
    // false.
    m_startX = m_lastX;
    m_startY = m_lastY;
    if (g_undoList == nullptr)
        return true;
    g_undoList->clear();
    KvUndoRecord record{kKvUndoKindMove, dx, dy, 0, {0, 0, 0, 0}};
    // Handlers of "undoChanged" may change the selection.
    std::vector<KvObjectHandle *> held;
    for (KvObject *object : objects())
        held.push_back(HandleOf(object));
    for (KvObjectHandle *handle : held) {
        if (handle == nullptr)
            continue;
        if (handle->isValid())
            g_undoList->push(handle->get(), record);
        handle->release();
    }
    return true;
}

KvObject *KvSelectionList::duplicate(KvObject *object) {
    sortByLayer();
    std::vector<KvObjectHandle *> sources;
    // Each source gets a second reference, because clear releases the list's own.
    for (KvObjectHandle *handle : m_entries)
        sources.push_back(handle->retain());
    if (!m_locked)
        clear(false);
    KvObject *result = nullptr;
    for (KvObjectHandle *handle : sources) {
        KvObject *source = handle->get();
        if (source != nullptr && source->getType() >= kKvObjectTypeGroup) {
            KvControl *copy = static_cast<KvControl *>(source)->clone(true, 0, false);
            if (copy != nullptr) {
                source->deselect();
                add(copy, false);
                // The result stays null when the given object is not in the list or could not be
                // cloned, and Notify then sends nothing.
                if (source == object)
                    result = copy;
            }
        }
        handle->release();
    }
    Notify(result);
    return result;
}

bool KvSelectionList::deleteAll() {
    if (!canDeleteAll())
        return false;
    if (g_undoList != nullptr)
        g_undoList->clear();
    // canDeleteAll has pruned the list and refused an empty one, so the front can be dereferenced.
    // The stack is held because it gets the closing message after the objects are gone.
    KvAutoObjectHandle stack(m_entries.front()->get()->getStack());
    // Delete handlers may change the list, so each round takes the front.
    while (!m_entries.empty()) {
        KvObjectHandle *handle = m_entries.front();
        // Erased before the delete, so an object that refuses is not met again at the front.
        m_entries.erase(m_entries.begin());
        KvObject *object = handle->get();
        if (object == nullptr) {
            handle->release();
            continue;
        }
        bool control = object->getType() >= kKvObjectTypeGroup;
        // Read before the delete, while the object can still be found on its card.
        int16_t layer = int16_t(KvSelectionLayerOf(object));
        // A widget's delete can be undone, so it keeps the module's state.
        bool deleted = object->getType() == kKvObjectTypeWidget ? static_cast<KvWidget *>(object)->deleteKeepingState()
                                                                 : object->deleteObject();
        if (!deleted) {
            if (handle->isValid())
                object->deselect();
            handle->release();
            continue;
        }
        handle->release();
        KvUndoRecord record{kKvUndoKindDeleted, 0, 0, layer, {0, 0, 0, 0}};
        // The undo list takes a deleted control along with its old layer; without that list, or
        // for other types, the object is scheduled for deletion.
        if (control && g_undoList != nullptr)
            g_undoList->push(object, record);
        else
            object->scheduleDeletion();
    }
    Notify(stack.get());
    return true;
}
