// How a card counts, numbers and finds the controls it shows, groups and
// their members included, filtered by card or background layer.
#include "engine/core/number_text.h"
#include "engine/core/random.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"

namespace {

constexpr uint32_t kLayerBackground = 45;
constexpr uint32_t kLayerCard = 46;
// Asked for as a whole, it is never limited to one layer.
constexpr uint32_t kTypeNotDefaulted = 51;

// Whether the entry is searched for the type under the layer selector.
bool PassesLayer(KvObject *object, uint32_t type, uint32_t layer) {
    if (object == nullptr || object->getType() < kKvObjectTypeGroup)
        return false;
    if (object->getType() == kKvObjectTypeGroup && type == kKvObjectTypeGroup)
        return true;
    bool background = object->getType() == kKvObjectTypeGroup && !object->getFlag(kKvGroupFlagNotBackground);
    if (layer == kLayerBackground)
        return background;
    if (layer == kLayerCard)
        return !background;
    return true;
}

template <typename Visit> KvControl *EachFiltered(KvCardObjectRef *head, uint32_t type, uint32_t layer, Visit visit) {
    KvCardObjectRef *entry = head;
    while (entry != nullptr) {
        KvObject *object = entry->getObject();
        if (PassesLayer(object, type, layer)) {
            KvControl *found = visit(static_cast<KvControl *>(object));
            if (found != nullptr)
                return found;
        }
        entry = entry->next() == head ? nullptr : entry->next();
    }
    return nullptr;
}

bool TypeMatches(KvObject *object, uint32_t type) {
    return type == kKvObjectTypeAnyControl ? object->getType() > kKvObjectTypeCard : object->getType() == type;
}

KvStack *StackOfCard(KvCard *card) {
    KvObject *owner = card->getOwner();
    return owner != nullptr && owner->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(owner) : nullptr;
}

// The card's entry that holds an object of the stack's id cache; none when
// its owners lead to another card or to the stack.
KvObject *CachedEntryOnCard(KvObject *object, KvCard *card) {
    KvObject *top = object;
    for (uint32_t depth = 0; top->getOwner() != nullptr && depth < 256; depth++) {
        KvObject *owner = top->getOwner();
        uint32_t ownerType = owner->getType();
        if (ownerType == kKvObjectTypeCard || ownerType == kKvObjectTypeStack)
            return owner == card ? top : nullptr;
        top = owner;
    }
    return nullptr;
}

} // namespace

void KvCard::countChildrenInLayer(uint32_t type, uint32_t layer, KvObject *upTo, uint32_t &r_count, bool &r_reached) {
    r_reached = false;
    EachFiltered(m_references, type, layer, [&](KvControl *control) -> KvControl * {
        if (control->countUpTo(type, upTo, r_count)) {
            r_reached = true;
            return control;
        }
        return nullptr;
    });
}

KvControl *KvCard::getNthChild(uint32_t n, uint32_t type, uint32_t layer) {
    if (n == 0)
        return nullptr;
    uint32_t index = n - 1;
    KvControl *found =
        EachFiltered(m_references, type, layer, [&](KvControl *control) { return control->findByNumber(type, index); });
    return found;
}

KvControl *KvCard::getChildByOrdinal(uint32_t ordinal, uint32_t type, uint32_t layer) {
    uint32_t index;
    if (ordinal >= 11 && ordinal <= 20) {
        index = ordinal - 11;
    } else if (ordinal == 21 || ordinal == 24 || ordinal == 25) {
        uint32_t count = 0;
        bool reached = false;
        countChildrenInLayer(type, layer, nullptr, count, reached);
        if (count == 0)
            return nullptr;
        index = ordinal == 21 ? count - 1 : ordinal == 24 ? count / 2 : KvRandomInteger(count);
    } else {
        return nullptr;
    }
    return getNthChild(index + 1, type, layer);
}

KvControl *KvCard::getChildById(uint32_t id, uint32_t type, uint32_t layer) {
    KvStack *stack = StackOfCard(this);
    // The layer filter goes by the entry that holds the cached object, so a
    // background member is no card control.
    KvObject *cached = stack != nullptr ? stack->lookupCachedObject(id) : nullptr;
    KvObject *entry = cached != nullptr ? CachedEntryOnCard(cached, this) : nullptr;
    if (entry != nullptr && TypeMatches(cached, type) && PassesLayer(entry, type, layer))
        return static_cast<KvControl *>(cached);
    KvControl *found = EachFiltered(m_references, type, layer,
                                    [&](KvControl *control) { return control->findById(type, id, true); });
    if (found != nullptr) {
        if (stack != nullptr)
            stack->cacheObjectById(found);
        return found;
    }
    // While a background is edited, the card that was current still names
    // its controls by id.
    if (stack != nullptr && stack->isEditingBackground()) {
        KvObject *current = stack->getSavedCurrentCard();
        if (current != nullptr && current != this && current->getId() == m_id)
            return static_cast<KvCard *>(current)->getChildById(id, type, layer);
    }
    return nullptr;
}

KvControl *KvCard::getChildByName(KvNameRef name, uint32_t type, uint32_t layer) {
    int32_t number = 0;
    if (KvStringToInt32(KvNameGetString(name), number))
        return number > 0 ? getNthChild(uint32_t(number), type, layer) : nullptr;
    return EachFiltered(m_references, type, layer,
                        [&](KvControl *control) { return control->findByName(type, name); });
}

KvControl *KvCard::getChild(uint32_t ordinal, KvStringRef text, uint32_t type, uint32_t layer, bool defaultLayer) {
    if (type <= kKvObjectTypeCard || m_references == nullptr)
        return nullptr;
    // Stacks addressed in the old card/background way find fields in the
    // background and everything else on the card.
    KvStack *stack = StackOfCard(this);
    if (defaultLayer && layer == 0 && type != kKvObjectTypeAnyControl && type != kTypeNotDefaulted &&
        stack != nullptr && stack->getFlag(kKvStackFlagHcAddressing))
        layer = type == kKvObjectTypeField ? kLayerBackground : kLayerCard;
    KvControl *found = nullptr;
    if (ordinal >= 11 && ordinal <= 25) {
        found = getChildByOrdinal(ordinal, type, layer);
    } else if (ordinal == 27) {
        int32_t id = 0;
        if (text != nullptr && KvStringToInt32(text, id))
            found = getChildById(uint32_t(id), type, layer);
    } else if (ordinal == 28 && text != nullptr) {
        KvAutoName name;
        if (KvNameCreate(text, name.OutRef()))
            found = getChildByName(name, type, layer);
    }
    if (found != nullptr && !TypeMatches(found, type))
        found = nullptr;
    if (found != nullptr && found->getOwner() == getStack())
        found->setOwner(this);
    if (m_openCount == 0)
        forgetResolvedControls();
    return found;
}
