#include "engine/objects/stacks/stack_lookup.h"

#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/random.h"
#include "engine/core/value_helpers.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

const uint32_t kCacheSizes[40] = {0,       3,       7,        13,       23,       41,        71,        127,
                                  191,     251,     383,      631,      1087,     1723,      2803,      4523,
                                  7351,    11959,   19447,    31231,    50683,    81919,     132607,    214519,
                                  346607,  561109,  907759,   1468927,  2376191,  3845119,   6221311,   10066421,
                                  16287743, 26354171, 42641881, 68996069, 111638519, 180634607, 292272623, 472907251};
const uint32_t kCacheMaxima[40] = {0,        3,        6,        11,       19,        32,        52,       85,
                                   118,      155,      237,      390,      672,       1065,      1732,     2795,
                                   4543,     7391,     12019,    19302,    31324,     50629,     81956,    132580,
                                   214215,   346784,   561026,   907847,   1468567,   2376414,   3844982,  6221390,
                                   10066379, 16287773, 26354132, 42641916, 68996399,  111638327, 180634415, 292272755};

// The slot marker of a removed entry.
KvObjectHandle *const kDeleted = reinterpret_cast<KvObjectHandle *>(uintptr_t(1));

template <typename T>
T *NextIn(T *node, T *head) {
    T *next = static_cast<T *>(node->Next());
    return next == head ? nullptr : next;
}

// A whole number, from a number value or its text.
bool ExpressionToInteger(KvValueRef expression, int32_t &r_value) {
    KvAutoString text;
    return expression != nullptr && KvValueCopyAsString(expression, text.OutRef()) &&
           KvStringToInteger(text, r_value);
}

bool ExpressionToName(KvValueRef expression, KvNameRef &r_name) {
    KvAutoString text;
    return expression != nullptr && KvValueCopyAsString(expression, text.OutRef()) && KvNameCreate(text, r_name);
}

bool NameToInteger(KvNameRef name, int32_t &r_value) {
    return name != nullptr && KvStringToInteger(KvNameGetString(name), r_value);
}

// The zero-based index an ordinal names among count objects; false for
// ordinals that name none.
bool OrdinalIndex(uint32_t ordinal, uint32_t count, uint32_t &r_index) {
    if (ordinal >= kKvOrdinalFirst && ordinal <= kKvOrdinalTenth) {
        r_index = ordinal - kKvOrdinalFirst;
        return true;
    }
    if (count == 0)
        return false;
    switch (ordinal) {
    case kKvOrdinalLast:
        r_index = count - 1;
        return true;
    case kKvOrdinalMiddle:
        r_index = count / 2;
        return true;
    case kKvOrdinalAny:
        r_index = KvRandomInteger(count);
        return true;
    default:
        return false;
    }
}

} // namespace

// --- id cache -------------------------------------------------------------------

uint32_t KvIdCacheHash(uint32_t id) {
    uint32_t b = id ^ (id >> 12) ^ (id >> 20);
    return b ^ ((b ^ (b >> 3)) >> 4);
}

KvIdCache::KvIdCache() : m_sizeIndex(0), m_count(0), m_slots(nullptr) {}

KvIdCache::~KvIdCache() {
    clear();
    delete[] m_slots;
}

uint32_t KvIdCache::getCapacity() const { return kCacheSizes[m_sizeIndex]; }

int64_t KvIdCache::probe(uint32_t id, uint32_t hash, bool findOnly) {
    uint32_t capacity = getCapacity();
    if (capacity == 0)
        return -1;
    int64_t firstFree = -1;
    uint32_t slot = hash % capacity;
    for (uint32_t step = 0; step < capacity; step++, slot = (slot + 1) % capacity) {
        KvObjectHandle *entry = m_slots[slot];
        if (entry == nullptr) {
            if (firstFree < 0)
                firstFree = slot;
            break;
        }
        if (entry == kDeleted) {
            if (firstFree < 0)
                firstFree = slot;
            continue;
        }
        KvObject *object = entry->get();
        if (object == nullptr) {
            entry->release();
            m_slots[slot] = kDeleted;
            m_count -= 1;
            if (firstFree < 0)
                firstFree = slot;
            continue;
        }
        if (object->getId() == id)
            return slot;
    }
    return findOnly ? -1 : firstFree;
}

bool KvIdCache::add(KvObject *object) {
    if ((object->getInternalFlags() & kKvObjectInternalIdCached) != 0)
        return true;
    // Past its load limit the table grows before it fills, so probes stay
    // short.
    if (m_count + 1 > kCacheMaxima[m_sizeIndex] && !grow(1))
        return false;
    uint32_t id = object->getId();
    uint32_t hash = KvIdCacheHash(id);
    int64_t slot = probe(id, hash, false);
    if (slot < 0) {
        if (!grow(1))
            return false;
        uint32_t capacity = getCapacity();
        slot = hash % capacity;
        while (m_slots[slot] != nullptr)
            slot = (slot + 1) % capacity;
    }
    object->setInternalFlags(kKvObjectInternalIdCached, kKvObjectInternalIdCached);
    m_slots[slot] = object->getHandle()->retain();
    m_count += 1;
    return true;
}

void KvIdCache::remove(KvObject *object) {
    if ((object->getInternalFlags() & kKvObjectInternalIdCached) == 0)
        return;
    object->setInternalFlags(0, kKvObjectInternalIdCached);
    int64_t slot = probe(object->getId(), KvIdCacheHash(object->getId()), true);
    if (slot < 0)
        return;
    m_slots[slot]->release();
    m_slots[slot] = kDeleted;
    m_count -= 1;
}

KvObject *KvIdCache::lookup(uint32_t id) {
    int64_t slot = probe(id, KvIdCacheHash(id), true);
    return slot < 0 ? nullptr : m_slots[slot]->get();
}

bool KvIdCache::grow(int32_t extra) {
    uint32_t needed = m_count + uint32_t(extra < 0 ? 0 : extra);
    uint32_t index = 0;
    while (index < 40 && kCacheMaxima[index] < needed)
        index++;
    if (index >= 40)
        return false;
    uint32_t capacity = kCacheSizes[index];
    KvObjectHandle **slots = new (std::nothrow) KvObjectHandle *[capacity]();
    if (slots == nullptr)
        return false;
    uint32_t count = 0;
    for (uint32_t i = 0; i < getCapacity(); i++) {
        KvObjectHandle *entry = m_slots[i];
        if (entry == nullptr || entry == kDeleted)
            continue;
        KvObject *object = entry->get();
        if (object == nullptr) {
            entry->release();
            continue;
        }
        uint32_t slot = KvIdCacheHash(object->getId()) % capacity;
        while (slots[slot] != nullptr)
            slot = (slot + 1) % capacity;
        slots[slot] = entry;
        count++;
    }
    delete[] m_slots;
    m_slots = slots;
    m_sizeIndex = index;
    m_count = count;
    return true;
}

void KvIdCache::clear() {
    for (uint32_t i = 0; i < getCapacity(); i++) {
        KvObjectHandle *entry = m_slots[i];
        if (entry != nullptr && entry != kDeleted) {
            KvObject *object = entry->get();
            if (object != nullptr)
                object->setInternalFlags(0, kKvObjectInternalIdCached);
            entry->release();
        }
        m_slots[i] = nullptr;
    }
    m_count = 0;
}

void KvStack::cacheObjectById(KvObject *object) {
    if (m_idCache == nullptr) {
        m_idCache = new (std::nothrow) KvIdCache();
        if (m_idCache == nullptr)
            return;
        if (!m_idCache->grow(1)) {
            delete m_idCache;
            m_idCache = nullptr;
            return;
        }
    }
    m_idCache->add(object);
}

void KvStack::uncacheObjectById(KvObject *object) {
    if (m_idCache != nullptr)
        m_idCache->remove(object);
}

KvObject *KvStack::lookupCachedObject(uint32_t id) { return m_idCache != nullptr ? m_idCache->lookup(id) : nullptr; }

// --- counting -------------------------------------------------------------------

void KvStack::countObjects(uint32_t type, uint32_t part, KvObject *upTo, uint32_t &r_count) {
    r_count = 0;
    switch (type) {
    case kKvObjectTypeStack:
        for (KvStack *stack = m_substacks; stack != nullptr; stack = NextIn(stack, m_substacks)) {
            r_count++;
            if (stack == upTo)
                return;
        }
        return;
    case kKvObjectTypeAudioClip:
    case kKvObjectTypeVideoClip: {
        KvObject *head = type == kKvObjectTypeAudioClip ? m_audioClips : m_videoClips;
        for (KvObject *clip = head; clip != nullptr; clip = NextIn(clip, head))
            r_count++;
        return;
    }
    case kKvObjectTypeCard:
        for (KvCard *card = m_cards; card != nullptr; card = NextIn(card, m_cards)) {
            if (!passesFilter(card))
                continue;
            r_count++;
            if (card == upTo)
                return;
        }
        return;
    case kKvObjectTypeBackground:
        for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
            if (control->getType() != kKvObjectTypeGroup)
                continue;
            r_count++;
            if (control == upTo)
                return;
        }
        return;
    default: {
        KvCard *card = static_cast<KvCard *>(getCurrentCard());
        if (card != nullptr)
            card->countChildren(type, upTo, r_count, part);
        return;
    }
    }
}

// --- cards ----------------------------------------------------------------------

bool KvStack::passesFilter(KvCard *card) {
    return card->matchesFilter(m_backgroundFilter, getStateFlag(kKvStackStateMarkedCardsOnly));
}

uint32_t KvStack::countFilteredCards() {
    uint32_t count;
    countObjects(kKvObjectTypeCard, 0, nullptr, count);
    return count;
}

KvCard *KvStack::makeFirstCard() {
    KvCard *card = new KvCard();
    card->setOwner(this);
    card->setId(newObjectId());
    card->setSize(m_rect.width, m_rect.height);
    KvDLListAppend(card, m_cards);
    m_currentCard = card;
    return card;
}

KvCard *KvStack::getCardByIndex(uint32_t index) {
    for (KvCard *card = m_cards; card != nullptr; card = NextIn(card, m_cards)) {
        if (!passesFilter(card))
            continue;
        if (index == 0)
            return card;
        index--;
    }
    return nullptr;
}

KvCard *KvStack::getCardByNameOnly(KvNameRef name) {
    for (KvCard *card = m_cards; card != nullptr; card = NextIn(card, m_cards))
        if (KvObjectNameMatches(name, card) && passesFilter(card))
            return card;
    return nullptr;
}

KvCard *KvStack::getCard(uint32_t ordinal, KvValueRef expression, uint32_t type) {
    if (type != kKvObjectTypeCard)
        return nullptr;
    if (m_cards == nullptr)
        makeFirstCard();
    KvAutoName name;
    if (ordinal == kKvOrdinalByExpression && ExpressionToName(expression, name.OutRef()) &&
        KvStringIsEqualToCString(KvNameGetString(name), "window", kKvCompareCaseless))
        ordinal = kKvOrdinalThis;

    switch (ordinal) {
    case kKvOrdinalThis:
        return static_cast<KvCard *>(getCurrentCard());
    case kKvOrdinalNext:
    case kKvOrdinalPrevious: {
        KvCard *start = static_cast<KvCard *>(getCurrentCard());
        KvCard *card = start;
        do {
            card = static_cast<KvCard *>(ordinal == kKvOrdinalNext ? card->Next() : card->Prev());
            if (passesFilter(card))
                return card;
        } while (card != start);
        return nullptr;
    }
    case kKvOrdinalById: {
        int32_t id;
        if (!ExpressionToInteger(expression, id))
            return nullptr;
        return findCardById(uint32_t(id));
    }
    case kKvOrdinalByExpression: {
        int32_t number;
        if (ExpressionToInteger(expression, number))
            return number < 1 ? nullptr : getCardByIndex(uint32_t(number - 1));
        return name.Get() != nullptr ? getCardByNameOnly(name) : nullptr;
    }
    default: {
        uint32_t index;
        if (!OrdinalIndex(ordinal, countFilteredCards(), index))
            return nullptr;
        return getCardByIndex(index);
    }
    }
}

KvCard *KvStack::findCardById(uint32_t id) {
    if (m_cards == nullptr)
        makeFirstCard();
    KvCard *current = static_cast<KvCard *>(getCurrentCard());
    if (!isEditingBackground() && current != nullptr && (current->getId() == id || current->getAltId() == id))
        return current;
    for (KvCard *card = m_cards; card != nullptr; card = NextIn(card, m_cards))
        if ((card->getId() == id || card->getAltId() == id) && passesFilter(card))
            return card;
    return nullptr;
}

KvCard *KvStack::getCardByName(KvNameRef name) {
    if (m_cards == nullptr)
        makeFirstCard();
    int32_t number;
    if (NameToInteger(name, number))
        return number < 1 ? nullptr : getCardByIndex(uint32_t(number - 1));
    return getCardByNameOnly(name);
}

KvCard *KvStack::getCardById(uint32_t id) {
    for (KvCard *card = m_cards; card != nullptr; card = NextIn(card, m_cards))
        if (card->getId() == id)
            return card;
    return nullptr;
}

KvCard *KvStack::getCardByIdCached(uint32_t id) {
    KvObject *cached = lookupCachedObject(id);
    if (cached != nullptr && cached->getType() == kKvObjectTypeCard)
        return static_cast<KvCard *>(cached);
    KvCard *card = getCardById(id);
    if (card != nullptr)
        cacheObjectById(card);
    return card;
}

void KvStack::appendCard(KvCard *card) {
    card->setOwner(this);
    // A card that is never shown is still printed and snapshot at the
    // stack's size.
    KvRectangle size = getCardRect();
    card->setSize(size.width, size.height);
    if (card->getId() == 0)
        card->setId(newObjectId());
    if (m_cards == nullptr) {
        KvDLListAppend(card, m_cards);
    } else {
        KvCard *current = static_cast<KvCard *>(getCurrentCard());
        KvDLListInsertBefore(card, current->Next());
    }
    setCurrentCard(card);
    card->message(g_newCardName, nullptr);
}

void KvStack::removeCard(KvCard *card) {
    if (g_recentCards != nullptr)
        g_recentCards->removeCard(card);
    if (g_pushedCards != nullptr)
        g_pushedCards->removeCard(card);
    if (getStateFlag(kKvStackStateClosing)) {
        if (m_currentCard == card)
            m_currentCard = NextIn(card, m_cards);
        card->close();
        KvDLListRemove(card, m_cards);
        if (m_cards == nullptr)
            makeFirstCard();
    } else {
        if (getCurrentCard() == card) {
            setCurrentCard(static_cast<KvCard *>(card->Next()));
            if (m_currentCard == card) {
                appendCard(new KvCard());
            }
        }
        KvDLListRemove(card, m_cards);
        changeState(kKvStackStateTitleChanged, kKvStackStateTitleChanged);
    }
    uncacheObjectById(card);
}

void KvStack::setCardPosition(KvCard *card, uint32_t number) {
    KvDLListRemove(card, m_cards);
    KvCard *before = m_cards;
    for (uint32_t position = 1; before != nullptr && position < number; position++)
        before = NextIn(before, m_cards);
    if (m_cards == nullptr || number <= 1)
        KvDLListInsertAtFront(card, m_cards);
    else if (before == nullptr)
        KvDLListAppend(card, m_cards);
    else
        KvDLListInsertBefore(card, before);
    changeState(kKvStackStateTitleChanged, kKvStackStateTitleChanged);
}

// --- backgrounds and controls ---------------------------------------------------

KvControl *KvStack::getBackground(uint32_t ordinal, KvValueRef expression, uint32_t type) {
    if (type != kKvObjectTypeGroup || m_controls == nullptr)
        return nullptr;
    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    switch (ordinal) {
    case kKvOrdinalThis:
        if (isEditingBackground())
            return static_cast<KvControl *>(m_editedBackground);
        return card != nullptr ? static_cast<KvControl *>(card->getFirstBackground()) : nullptr;
    case kKvOrdinalNext:
    case kKvOrdinalPrevious: {
        KvControl *start = isEditingBackground() ? static_cast<KvControl *>(m_editedBackground)
                           : card != nullptr     ? static_cast<KvControl *>(card->getFirstBackground())
                                                 : nullptr;
        if (start == nullptr)
            return nullptr;
        KvControl *control = start;
        do {
            control = static_cast<KvControl *>(ordinal == kKvOrdinalNext ? control->Next() : control->Prev());
            if (control->getType() == kKvObjectTypeGroup)
                return control;
        } while (control != start);
        return nullptr;
    }
    case kKvOrdinalById: {
        int32_t id;
        return ExpressionToInteger(expression, id) ? getBackgroundById(uint32_t(id)) : nullptr;
    }
    case kKvOrdinalByExpression: {
        int32_t number;
        if (ExpressionToInteger(expression, number)) {
            if (number < 1)
                return nullptr;
            uint32_t index = uint32_t(number - 1);
            for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
                KvControl *found = control->findByNumber(kKvObjectTypeGroup, index);
                if (found != nullptr)
                    return found;
            }
            return nullptr;
        }
        KvAutoName name;
        return ExpressionToName(expression, name.OutRef()) ? getBackgroundByName(name) : nullptr;
    }
    default: {
        uint32_t count = 0;
        if (card != nullptr)
            card->countChildren(kKvObjectTypeGroup, nullptr, count);
        uint32_t index;
        if (!OrdinalIndex(ordinal, count, index))
            return nullptr;
        for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
            KvControl *found = control->findByNumber(kKvObjectTypeGroup, index);
            if (found != nullptr)
                return found;
        }
        return nullptr;
    }
    }
}

KvControl *KvStack::getBackgroundById(uint32_t id) {
    for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
        KvControl *found = control->findById(kKvObjectTypeGroup, id, true);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

KvControl *KvStack::getBackgroundByName(KvNameRef name) {
    int32_t number;
    if (NameToInteger(name, number)) {
        if (number < 1)
            return nullptr;
        uint32_t index = uint32_t(number - 1);
        for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
            KvControl *found = control->findByNumber(kKvObjectTypeGroup, index);
            if (found != nullptr)
                return found;
        }
        return nullptr;
    }
    for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
        KvControl *found = control->findByName(kKvObjectTypeGroup, name);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

KvControl *KvStack::getControlById(uint32_t type, uint32_t id, bool) {
    if (m_controls == nullptr)
        return nullptr;
    KvObject *cached = lookupCachedObject(id);
    if (cached != nullptr) {
        uint32_t cachedType = cached->getType();
        if ((type == kKvObjectTypeAnyControl && cachedType > kKvObjectTypeCard) || cachedType == type)
            return static_cast<KvControl *>(cached);
    }
    // A miss walks the whole list and caches every control on it, so a
    // card opening its references for the first time costs one walk, not
    // one per reference.
    KvControl *found = nullptr;
    for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
        if (found == nullptr)
            found = control->findById(type, id, false);
        cacheObjectById(control);
    }
    if (found != nullptr)
        cacheObjectById(found);
    return found;
}

KvControl *KvStack::getControlByName(uint32_t type, KvNameRef name) {
    for (KvControl *control = m_controls; control != nullptr; control = NextIn(control, m_controls)) {
        KvControl *found = control->findByName(type, name);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

void KvStack::appendControl(KvControl *control) {
    if (control->getOwner() == nullptr)
        control->setOwner(this);
    KvDLListAppend(control, m_controls);
}

void KvStack::removeControl(KvControl *control) {
    uncacheObjectById(control);
    KvDLListRemove(control, m_controls);
}

// --- clips ----------------------------------------------------------------------

KvObject *KvStack::getAVByOrdinal(uint32_t ordinal, KvValueRef expression, uint32_t type) {
    if (type != kKvObjectTypeAudioClip && type != kKvObjectTypeVideoClip)
        return nullptr;
    if (ordinal == kKvOrdinalById) {
        int32_t id;
        return ExpressionToInteger(expression, id) ? findAVById(type, uint32_t(id)) : nullptr;
    }
    if (ordinal == kKvOrdinalByExpression) {
        KvAutoName name;
        return ExpressionToName(expression, name.OutRef()) ? findAVByName(type, name) : nullptr;
    }
    uint32_t count, index;
    countObjects(type, 0, nullptr, count);
    if (!OrdinalIndex(ordinal, count, index))
        return nullptr;
    KvObject *head = type == kKvObjectTypeAudioClip ? m_audioClips : m_videoClips;
    for (KvObject *clip = head; clip != nullptr; clip = NextIn(clip, head), index--)
        if (index == 0)
            return clip;
    return nullptr;
}

KvObject *KvStack::findAVById(uint32_t type, uint32_t id) {
    KvObject *head = type == kKvObjectTypeAudioClip ? m_audioClips : m_videoClips;
    for (KvObject *clip = head; clip != nullptr; clip = NextIn(clip, head))
        if (clip->getId() == id)
            return clip;
    return nullptr;
}

KvObject *KvStack::findAVByName(uint32_t type, KvNameRef name) {
    KvObject *head = type == kKvObjectTypeAudioClip ? m_audioClips : m_videoClips;
    int32_t number;
    if (NameToInteger(name, number)) {
        for (KvObject *clip = head; clip != nullptr; clip = NextIn(clip, head))
            if (--number == 0)
                return clip;
        return nullptr;
    }
    for (KvObject *clip = head; clip != nullptr; clip = NextIn(clip, head))
        if (KvObjectNameMatches(name, clip))
            return clip;
    return nullptr;
}

static void AppendClip(KvStack *stack, KvObject *clip, KvObject *&x_head, KvNameRef message) {
    KvDLListAppend(clip, x_head);
    clip->setId(stack->newObjectId());
    clip->setOwner(stack);
    clip->message(message, nullptr);
}

void KvStack::appendAudioClip(KvObject *clip) { AppendClip(this, clip, m_audioClips, g_newAudioclipName); }
void KvStack::appendVideoClip(KvObject *clip) { AppendClip(this, clip, m_videoClips, g_newVideoclipName); }

void KvStack::removeAudioClip(KvObject *clip) {
    clip->message(g_deleteAudioclipName, nullptr);
    KvDLListRemove(clip, m_audioClips);
}

void KvStack::removeVideoClip(KvObject *clip) {
    clip->message(g_deleteVideoclipName, nullptr);
    KvDLListRemove(clip, m_videoClips);
}

// --- family ---------------------------------------------------------------------

static KvObject *FindInStackById(KvStack *stack, uint32_t type, uint32_t id) {
    if (type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip)
        return stack->findAVById(type, id);
    return stack->getControlById(type, id, false);
}

static KvObject *FindInStackByName(KvStack *stack, uint32_t type, KvNameRef name) {
    if (type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip)
        return stack->findAVByName(type, name);
    return stack->getControlByName(type, name);
}

KvObject *KvStack::findInFamilyById(uint32_t type, uint32_t id) {
    KvStack *main = getMainStack();
    KvObject *found = FindInStackById(main, type, id);
    for (KvStack *stack = main->m_substacks; found == nullptr && stack != nullptr;
         stack = NextIn(stack, main->m_substacks))
        found = FindInStackById(stack, type, id);
    return found;
}

KvObject *KvStack::findInFamilyByName(uint32_t type, KvNameRef name) {
    KvStack *main = getMainStack();
    KvObject *found = FindInStackByName(main, type, name);
    for (KvStack *stack = main->m_substacks; found == nullptr && stack != nullptr;
         stack = NextIn(stack, main->m_substacks))
        found = FindInStackByName(stack, type, name);
    return found;
}

KvObject *KvStack::getObjectById(uint32_t type, uint32_t id) {
    if (id == 0)
        return nullptr;
    KvObject *found = FindInStackById(this, type, id);
    if (found == nullptr)
        found = findInFamilyById(type, id);
    if (found == nullptr && g_dispatcher != nullptr)
        found = g_dispatcher->findObjectById(type, id);
    return found;
}

KvObject *KvStack::getObjectByName(uint32_t type, KvNameRef name) {
    int32_t number;
    if (NameToInteger(name, number) && number > 0) {
        KvObject *byId = getObjectById(type, uint32_t(number));
        if (byId != nullptr)
            return byId;
    }
    KvObject *found = FindInStackByName(this, type, name);
    if (found == nullptr)
        found = findInFamilyByName(type, name);
    // Pictures and clips may come from any open stack, or from a URL.
    bool anyStack =
        type == kKvObjectTypeImage || type == kKvObjectTypeAudioClip || type == kKvObjectTypeVideoClip;
    if (found == nullptr && anyStack && g_dispatcher != nullptr)
        found = g_dispatcher->findImageOrClipByName(type, name);
    return found;
}

// --- stacks ---------------------------------------------------------------------

KvStack *KvStack::findRelatedStackByName(KvNameRef name) {
    if (isRelatedStackNamed(kKvObjectTypeStack, name) != nullptr)
        return this;
    int32_t number;
    bool isNumber = NameToInteger(name, number);
    KvStack *from = this;
    if (!isNumber && getMainStack() != this)
        from = getMainStack();
    if (from != this && from->isRelatedStackNamed(kKvObjectTypeStack, name) != nullptr)
        return from;
    for (KvStack *stack = from->m_substacks; stack != nullptr; stack = NextIn(stack, from->m_substacks)) {
        if (isNumber ? --number == 0 : KvObjectNameMatches(name, stack))
            return stack;
    }
    return nullptr;
}

KvStack *KvStack::findStackByName(KvNameRef name) {
    KvStack *stack = findRelatedStackByName(name);
    if (stack == nullptr && g_dispatcher != nullptr)
        stack = static_cast<KvStack *>(g_dispatcher->findStackByName(name));
    return stack;
}

KvStack *KvStack::findRelatedStackById(uint32_t id) {
    if (id == 0)
        return nullptr;
    if (m_altId == id)
        return this;
    KvStack *main = getMainStack();
    for (KvStack *stack = main->m_substacks; stack != nullptr; stack = NextIn(stack, main->m_substacks))
        if (stack->getAltId() == id)
            return stack;
    return nullptr;
}

KvStack *KvStack::findStackById(uint32_t id) { return findRelatedStackById(id); }
