/*
 * Maintains the ordered list of entries through which a card reaches its controls, and opens,
 * closes, reorders, loads and saves along it. The list is a ring whose head is the lowest layer,
 * so the head's prev() is the topmost entry. An entry keeps an id and, once getObject() has
 * resolved it, a pointer that clearObject() drops again. The focus and mouse fields point at
 * entries of this same ring, so they have to be cleared with forgetEntry, or redirected with
 * replaceReference, when unlinkEntry deletes an entry. Adding or removing a control also tells the
 * layer code, with its neighbours when the stack has a tile cache.
 */
#include "engine/objects/stacks/card.h"

#include "engine/core/stack_file_primitives.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/controls/tooltip.h"

namespace {

// Runs over the entries; the function may delete the one it is given.
template <typename F>
void ForEachEntry(KvCardObjectRef *&x_head, F function) {
    KvCardObjectRef *entry = x_head;
    while (entry != nullptr) {
        // The successor is read first because the function may free the entry. x_head is a
        // reference so that a removed head is followed by the new one: with entries A and B and A
        // deleted, B->next() is B, now the head, and the walk ends instead of circling.
        KvCardObjectRef *next = entry->next() == x_head ? nullptr : entry->next();
        function(entry);
        entry = next;
    }
}

bool IsControlObject(KvObject *object) {
    // Null is treated as type 0, so callers can pass an unresolved entry's object directly.
    uint32_t type = object != nullptr ? object->getType() : 0;
    return type >= kKvObjectTypeGroup && type != kKvObjectTypeCard && type != kKvObjectTypeStack;
}

bool HasTileCache(KvObject *card) {
    // The type is checked before the cast because getStack() is typed as a plain object.
    KvObject *stack = card->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack && static_cast<KvStack *>(stack)->hasTileCache();
}

// The control drawn just below the entry's (the top of a group below).
KvControl *ControlBelow(KvCardObjectRef *entry, KvCardObjectRef *head) {
    // In the ring the head's prev() is the top entry, so without this test the lowest control
    // would report the topmost one as lying below it.
    if (entry == head)
        return nullptr;
    KvObject *object = entry->prev()->getObject();
    return IsControlObject(object) ? static_cast<KvControl *>(object)->topmostDescendant() : nullptr;
}

} // namespace

KvCard::KvCard()
    : m_references(nullptr), m_focused(nullptr), m_previouslyFocused(nullptr), m_mouseEntry(nullptr),
      m_removedEntry(nullptr), m_currentDefaultButton(nullptr), m_savedDefaultButton(nullptr), m_pressed(false),
      m_selectionStarted(false), m_foregroundLayerId(0), m_backgroundLayerId(0) {
    m_flags &= ~kKvObjectFlagShowBorder;
}

KvCard::KvCard(const KvCard &source)
    : KvObject(source), m_references(nullptr), m_focused(nullptr), m_previouslyFocused(nullptr),
      m_mouseEntry(nullptr), m_removedEntry(nullptr), m_currentDefaultButton(nullptr), m_savedDefaultButton(nullptr),
      m_pressed(false), m_selectionStarted(false), m_foregroundLayerId(0), m_backgroundLayerId(0) {
    // ForEachEntry needs a pointer it can bind by reference, which the const source cannot give;
    // the local head serves because nothing is removed here.
    KvCardObjectRef *head = source.m_references;
    ForEachEntry(head, [this](KvCardObjectRef *entry) {
        KvCardObjectRef *copy = new KvCardObjectRef();
        copy->setId(entry->getId());
        copy->attach(this);
        KvDLListAppend(copy, m_references);
    });
}

// Closing comes first since close() still walks the entries to close their controls. Only the
// entries are deleted afterwards, not the controls they point to.
KvCard::~KvCard() {
    while (m_openCount > 0)
        close();
    while (m_references != nullptr) {
        KvCardObjectRef *entry = m_references;
        KvDLListRemove(entry, m_references);
        delete entry;
    }
}

bool KvCard::visit(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    // Part 0 selects every card. A card that does not match returns true, which lets the visit go
    // on to other objects rather than ending it.
    if (part != 0 && part != m_id)
        return true;
    return KvObject::visit(options, part, visitor);
}

bool KvCard::visitSelf(KvObjectVisitor *visitor) { return visitor->onCard(this); }

bool KvCard::visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    bool goOn = true;
    ForEachEntry(m_references, [&](KvCardObjectRef *entry) {
        // ForEachEntry cannot be broken off, so once a visitor returns false the remaining entries
        // are passed over without a visit.
        if (goOn)
            goOn = entry->visit(options, part, visitor);
    });
    return goOn;
}

uint32_t KvCard::open() {
    // Runs before anything is opened, so entries whose control is gone are dropped and the rest
    // are resolved afresh.
    checkObjectReferences();
    uint32_t count = KvObject::open();
    ForEachEntry(m_references, [this](KvCardObjectRef *entry) {
        KvObject *control = entry->getObject();
        if (control != nullptr) {
            control->setOwner(this);
            control->open();
        }
    });
    m_savedDefaultButton = m_currentDefaultButton;
    m_focused = m_previouslyFocused = m_mouseEntry = nullptr;
    m_pressed = false;
    return count;
}

// Returns 0 without touching the controls when the card is not open, so an extra close cannot
// close them once too often.
uint32_t KvCard::close() {
    if (m_openCount == 0)
        return 0;
    uint32_t count = KvObject::close();
    ForEachEntry(m_references, [](KvCardObjectRef *entry) {
        KvObject *control = entry->getObject();
        if (control != nullptr)
            control->close();
    });
    // Has to follow the loop above, which needs the controls; the entries keep their ids and
    // resolve again on the next getObject().
    forgetResolvedControls();
    m_currentDefaultButton = m_savedDefaultButton = nullptr;
    if (KvTooltip *tooltip = KvTooltipGet())
        tooltip->forgetCard(this);
    return count;
}

uint32_t KvCard::getThemeControlType() {
    uint32_t type = KvObject::getThemeControlType();
    return type != 0 ? type : 21;
}

// The loop ends only by returning: normally at the first foreign tag, left for the caller to read,
// or on a failed read. Entries appended before a failure stay on the card; only the half-loaded
// one is deleted.
KvIoStatus KvCard::loadReferences(KvIoHandle *handle) {
    for (;;) {
        uint8_t tag;
        KvIoStatus status = KvIoReadUInt8(tag, handle);
        if (status != kKvIoStatusNormal)
            return status;
        if (tag != kKvCardReferenceTag)
            return KvIoHandleSeekCur(handle, -1);
        KvCardObjectRef *entry = new KvCardObjectRef();
        status = entry->load(handle);
        if (status != kKvIoStatusNormal) {
            delete entry;
            return status;
        }
        entry->attach(this);
        KvDLListAppend(entry, m_references);
    }
}

KvIoStatus KvCard::saveReferences(KvIoHandle *handle) {
    KvIoStatus status = kKvIoStatusNormal;
    ForEachEntry(m_references, [&](KvCardObjectRef *entry) {
        // After the first failure no further entry is written, and that first status is the one
        // returned.
        if (status == kKvIoStatusNormal)
            status = entry->save(handle);
    });
    return status;
}

KvCardObjectRef *KvCard::appendControl(KvObject *control) {
    control->setOwner(this);
    KvCardObjectRef *entry = new KvCardObjectRef();
    entry->setObject(control);
    entry->attach(this);
    KvDLListAppend(entry, m_references);
    // The new entry is already linked at the top, so its prev() gives the control below and
    // nothing lies above it.
    if (IsControlObject(control))
        layerAdded(static_cast<KvControl *>(control), HasTileCache(this) ? ControlBelow(entry, m_references) : nullptr,
                   nullptr);
    if (m_openCount > 0)
        control->open();
    return entry;
}

void KvCard::forgetEntry(KvCardObjectRef *entry) {
    if (m_focused == entry)
        m_focused = nullptr;
    if (m_previouslyFocused == entry)
        m_previouslyFocused = nullptr;
    // A press belongs to the control under the mouse, so it is dropped together with the mouse
    // entry.
    if (m_mouseEntry == entry) {
        m_mouseEntry = nullptr;
        m_pressed = false;
    }
}

void KvCard::unlinkEntry(KvCardObjectRef *entry) {
    if (m_removedEntry == entry)
        m_removedEntry = nullptr;
    KvDLListRemove(entry, m_references);
    delete entry;
}

// With clearReferences false, the focus and mouse fields still hold the address of the deleted
// entry, and the caller has to redirect them with replaceReference before they are used.
bool KvCard::removeControl(KvObject *control, bool clearReferences) {
    m_removedEntry = nullptr;
    KvCardObjectRef *entry = findReference(control);
    if (entry == nullptr)
        return false;
    if (clearReferences)
        forgetEntry(entry);
    // Only a tile cache needs the neighbours.
    KvControl *below = nullptr;
    KvControl *above = nullptr;
    // The neighbours must be found before unlinkEntry, which deletes the entry whose links lead to
    // them.
    if (HasTileCache(this)) {
        below = ControlBelow(entry, m_references);
        KvCardObjectRef *next = entry->next() != m_references ? entry->next() : nullptr;
        if (next != nullptr && IsControlObject(next->getObject()))
            above = static_cast<KvControl *>(next->getObject());
    }
    unlinkEntry(entry);
    if (IsControlObject(control))
        layerRemoved(static_cast<KvControl *>(control), below, above);
    if (m_openCount > 0) {
        control->close();
        control->setOwner(getStack());
    }
    return true;
}

// Moves the child directly below the given object, or to the top when that object is null or not
// on this card. A child not on the card is ignored.
void KvCard::relayerChild(KvObject *child, KvObject *before) {
    if (child == before)
        return;
    KvCardObjectRef *entry = findReference(child);
    if (entry == nullptr)
        return;
    KvCardObjectRef *target = before != nullptr ? findReference(before) : nullptr;
    // Already in place, unless the entry is the top one, whose next() is the head only because the
    // list is a ring. With A, B, C, moving C before A finds C->next() == A, yet C still has to
    // move.
    if (target != nullptr && entry->next() == target && entry != m_references->prev())
        return;
    KvDLListRemove(entry, m_references);
    if (target == nullptr || m_references == nullptr)
        KvDLListAppend(entry, m_references);
    else if (target == m_references)
        KvDLListInsertAtFront(entry, m_references);
    else
        KvDLListInsertBefore(entry, target);
    child->layerGeometryChanged();
}

// Unlike removeControl, this also takes the control off the stack's own list, and it neither
// closes the control nor reports the layer change.
void KvCard::removeChild(KvObject *child) {
    KvCardObjectRef *entry = findReference(child);
    if (entry == nullptr)
        return;
    forgetEntry(entry);
    unlinkEntry(entry);
    KvObject *stack = getStack();
    if (stack != nullptr && child->getType() >= kKvObjectTypeGroup)
        static_cast<KvStack *>(stack)->removeControl(static_cast<KvControl *>(child));
}

// Counterpart of removeChild: the control joins the stack's list as well as the card's. It is not
// opened here, even on an open card.
void KvCard::insertChild(KvObject *child, KvObject *before) {
    KvCardObjectRef *entry = new KvCardObjectRef();
    entry->setObject(child);
    entry->attach(this);
    child->setOwner(this);
    KvObject *stack = getStack();
    if (stack != nullptr && child->getType() >= kKvObjectTypeGroup)
        static_cast<KvStack *>(stack)->appendControl(static_cast<KvControl *>(child));
    KvCardObjectRef *target = before != nullptr ? findReference(before) : nullptr;
    if (target == nullptr || m_references == nullptr)
        KvDLListAppend(entry, m_references);
    else if (target == m_references)
        KvDLListInsertAtFront(entry, m_references);
    else
        KvDLListInsertBefore(entry, target);
    child->layerGeometryChanged();
}

void KvCard::checkObjectReferences() {
    forgetResolvedControls();
    ForEachEntry(m_references, [this](KvCardObjectRef *entry) {
        // The pointers were just cleared, so getObject() looks the control up anew and null means
        // it no longer exists. forgetEntry goes first so that no focus or mouse field outlives the
        // entry.
        if (entry->getObject() == nullptr) {
            forgetEntry(entry);
            unlinkEntry(entry);
        }
    });
}

KvCardObjectRef *KvCard::findReference(KvObject *control) {
    KvCardObjectRef *found = nullptr;
    ForEachEntry(m_references, [&](KvCardObjectRef *entry) {
        // Comparing ids first avoids resolving entries that cannot match. The pointer must match
        // too, so a different object with the same id is not found.
        if (found == nullptr && entry->getId() == control->getId() && entry->getObject() == control)
            found = entry;
    });
    return found;
}

bool KvCard::hasObjectId(uint32_t id) {
    bool found = false;
    // Works on ids alone, so nothing gets resolved.
    ForEachEntry(m_references, [&](KvCardObjectRef *entry) { found = found || entry->getId() == id; });
    return found;
}

void KvCard::setReferenceId(uint32_t oldId, uint32_t newId) {
    bool done = false;
    ForEachEntry(m_references, [&](KvCardObjectRef *entry) {
        if (!done && entry->getId() == oldId) {
            // The control is fetched while the entry still has its old id. It is set again only if
            // it already carries the new id; otherwise the entry is left with the id alone. Only
            // the first matching entry changes.
            KvObject *control = entry->getObject();
            entry->setId(newId);
            if (control != nullptr && control->getId() == newId)
                entry->setObject(control);
            done = true;
        }
    });
}

// Redirects the focus and mouse fields only; the list and m_pressed stay as they are.
void KvCard::replaceReference(KvCardObjectRef *oldEntry, KvCardObjectRef *newEntry) {
    if (m_focused == oldEntry)
        m_focused = newEntry;
    if (m_previouslyFocused == oldEntry)
        m_previouslyFocused = newEntry;
    if (m_mouseEntry == oldEntry)
        m_mouseEntry = newEntry;
}

void KvCard::forgetReference(KvObject *control) {
    KvCardObjectRef *entry = findReference(control);
    if (entry != nullptr)
        forgetEntry(entry);
}

bool KvCard::matchesFilter(uint32_t backgroundId, bool markedOnly) {
    // A background id of 0 accepts any card, so matchesFilter(0, false) is true for all of them.
    return (!markedOnly || isMarked()) && (backgroundId == 0 || hasObjectId(backgroundId));
}

KvCardObjectRef *KvCard::refreshReferences() {
    ForEachEntry(m_references, [](KvCardObjectRef *entry) {
        // Clearing first forces a fresh lookup. Entries that then resolve to null stay in the
        // list, unlike in checkObjectReferences.
        entry->clearObject();
        entry->getObject();
    });
    return m_references;
}

void KvCard::forgetResolvedControls() {
    ForEachEntry(m_references, [](KvCardObjectRef *entry) { entry->clearObject(); });
}

void KvCard::setSize(uint16_t width, uint16_t height) {
    m_rect = KvRectangle{0, 0, width, height};
    layerGeometryChanged();
}

void KvCard::countChildren(uint32_t type, KvObject *upTo, uint32_t &r_count, uint32_t layer) {
    bool reached = false;
    if (layer != 0) {
        countChildrenInLayer(type, layer, upTo, r_count, reached);
    } else {
        ForEachEntry(m_references, [&](KvCardObjectRef *entry) {
            KvObject *object = entry->getObject();
            // countUpTo returns true once it meets upTo, and later entries are then skipped.
            // r_count is not reset here, so the caller sets its starting value.
            if (!reached && object != nullptr && object->getType() >= kKvObjectTypeGroup)
                reached = static_cast<KvControl *>(object)->countUpTo(type, upTo, r_count);
        });
    }
    // Counting resolves entries; a closed card does not keep those pointers.
    if (m_openCount == 0)
        forgetResolvedControls();
}

KvObject *KvCard::getFirstBackground() {
    KvObject *found = nullptr;
    ForEachEntry(m_references, [&](KvCardObjectRef *entry) {
        KvObject *object = entry->getObject();
        // The first match in list order is the lowest such group; unresolved entries are skipped.
        if (found == nullptr && object != nullptr && object->getType() == kKvObjectTypeGroup &&
            !object->getFlag(kKvGroupFlagNotBackground))
            found = object;
    });
    return found;
}
