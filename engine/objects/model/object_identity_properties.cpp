// Identity, name, layer, number and owner properties of every object.
#include <new>

#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"

namespace {

// The object is in its stack's id cache.
constexpr uint8_t kListenerFlagIdCached = 0x80;

// Checks the type before the cast, so callers get null both for an object without a stack and for
// one whose getStack answers something else.
KvStack *StackOf(KvObject *object) {
    KvObject *stack = object->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// Hands the string to the storage without retaining it again, so the reference made by the caller
// moves to whoever reads the storage. On failure only the status is set and the storage is left as
// it was.
void StoreString(KvExecutionContext &context, void *storage, bool made, KvStringRef text) {
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<KvValueRef *>(storage) = text;
}

// The name code alone selects the form; the object itself does the formatting, and a failure there
// becomes an error status in StoreString.
void GetNameForm(KvExecutionContext &context, const KvPropertyTarget &target, void *storage, uint32_t code) {
    KvStringRef text = nullptr;
    bool made = target.object->formatNameProperty(code, text);
    StoreString(context, storage, made, text);
}

// An optional string left unset reads as empty.
void GetOwnerForm(KvExecutionContext &context, const KvPropertyTarget &target, void *storage, uint32_t code) {
    // An object without an owner is not an error: the return below leaves both the storage and the
    // status untouched.
    KvObject *owner = target.object->getParent();
    // A main stack's parent is the dispatcher, which is no owner to scripts.
    if (owner == nullptr || (target.object->getType() == kKvObjectTypeStack && owner->getType() != kKvObjectTypeStack))
        return;
    KvStringRef text = nullptr;
    bool made = owner->formatNameProperty(code, text);
    StoreString(context, storage, made, text);
}

// The card a layer or number is counted on: the one of the part id, or the
// current card for part 0.
KvCard *CardOfPart(KvObject *object, uint32_t partId) {
    KvObject *owner = object->getParent();
    // An object directly on a card is counted on that card even when its stack is showing another
    // one. A part id other than 0 skips this and is looked up in the stack.
    if (owner != nullptr && owner->getType() == kKvObjectTypeCard && partId == 0)
        return static_cast<KvCard *>(owner);
    KvStack *stack = StackOf(object);
    if (stack == nullptr)
        return nullptr;
    if (partId == 0) {
        // The current card may be absent or of another type; both answer null, which callers must
        // handle.
        KvObject *card = stack->getCurrentCard();
        return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
    }
    return stack->getCardById(partId);
}

} // namespace

KvObject *KvObject::getParent() const {
    // The owner is held through a weak handle, so an owner already deleted reads as no parent
    // rather than as a stale pointer.
    return m_owner != nullptr && m_owner->isValid() ? KvObjectHandleGet(m_owner) : nullptr;
}

// Checks come first, then the records that know the object by its old id are updated, then m_id
// changes and the message goes out. The part id is ignored.
void KvObject::setIdProperty(KvExecutionContext &context, uint32_t, uint32_t newId) {
    uint32_t oldId = m_id;
    // Zero, an unchanged id and an object without a parent are ignored silently, with no script
    // error.
    if (newId == 0 || newId == oldId || getParent() == nullptr)
        return;
    KvStack *stack = StackOf(this);
    // When the object is itself the stack, the checks and updates below are skipped and only m_id
    // changes.
    if (stack != nullptr && stack != this) {
        if (stack->isEditingBackground()) {
            context.throwError(kKvScriptErrorIdWhileEditingBackground);
            return;
        }
        // An id above the stack's own raises the stack's id to match and needs no search for
        // duplicates. With a stack id of 1010, a new id of 1020 sets the stack to 1020, while 1005
        // is looked up among the controls and cards and refused if found.
        if (newId > stack->getId()) {
            stack->setId(newId);
        } else if (stack->getControlById(kKvObjectTypeAnyControl, newId, true) != nullptr ||
                   stack->getCardById(newId) != nullptr) {
            context.throwErrorWithNumber(kKvScriptErrorIdInUse, newId);
            return;
        }
        // The owning card refers to its controls and groups by id, so its reference must follow
        // the change from old to new.
        KvObject *owner = getParent();
        if (getType() >= kKvObjectTypeGroup && owner != nullptr && owner->getType() == kKvObjectTypeCard)
            static_cast<KvCard *>(owner)->setReferenceId(oldId, newId);
        // Taken out of the cache while m_id still holds the old id; this has to stay ahead of the
        // assignment below.
        if ((m_listenerFlags & kListenerFlagIdCached) != 0)
            stack->uncacheObjectById(this);
    }
    m_id = newId;
    // Sent last, so a handler that reads the id already gets the new one; the old one reaches it
    // only as the first parameter.
    KvObject::messageWithIntegers2(this, g_idChangedName, int32_t(oldId), int32_t(newId));
}

// Works on a mutable copy so the caller's string stays unchanged. Line feeds become underscores,
// so a name "a", line feed, "b" is stored as "a_b". Any step that fails sets the error status and
// leaves the name alone.
void KvObject::setNameProperty(KvExecutionContext &context, KvStringRef value) {
    KvAutoString text;
    KvAutoName name;
    if (!KvStringMutableCopy(value, text.OutRef()) ||
        !KvStringFindAndReplaceChar(text, '\n', '_', kKvCompareExact) || !KvNameCreate(text, name.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Setting the same name again sends no message, though the redraw below still happens.
    if (!KvNameIsEqualTo(name, m_name, kKvCompareExact)) {
        KvAutoName oldName;
        // Keeps the old name alive past setName, which replaces m_name, so that the message can
        // still carry it.
        oldName.Retain(m_name);
        setName(name);
        KvObject::messageWithValues2(this, g_nameChangedName, KvNameGetString(oldName), KvNameGetString(name));
    }
    redrawIfOpenControl();
}

void KvObjectGetId(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(storage) = target.object->getId();
}

void KvObjectSetId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    target.object->setIdProperty(context, target.partId, *static_cast<uint32_t *>(storage));
}

// This getter and the other id and name getters below differ only in the name code they pass to
// GetNameForm.
void KvObjectGetAbbreviatedId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetNameForm(context, target, storage, kKvNameCodeAbbreviatedId);
}

void KvObjectGetLongId(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetNameForm(context, target, storage, kKvNameCodeLongId);
}

void KvObjectGetName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetNameForm(context, target, storage, kKvNameCodeName);
}

void KvObjectSetName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The string in the storage is only borrowed here; setNameProperty makes its own copy.
    target.object->setNameProperty(context, *static_cast<KvStringRef *>(storage));
}

void KvObjectGetShortName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetNameForm(context, target, storage, kKvNameCodeShortName);
}

void KvObjectGetAbbreviatedName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetNameForm(context, target, storage, kKvNameCodeAbbreviatedName);
}

void KvObjectGetLongName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetNameForm(context, target, storage, kKvNameCodeLongName);
}

void KvObjectGetAltId(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<uint32_t *>(storage) = target.object->getAltId();
}

void KvObjectSetAltId(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // Only the low 16 bits are kept, without an error for larger values: 65537 is stored as 1.
    target.object->setAltId(uint16_t(*static_cast<uint32_t *>(storage) & 0xffff));
}

void KvObjectGetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    int32_t &layer = *static_cast<int32_t *>(storage);
    // Stays 0 for an object without a parent, which is not an error; a parent without a usable
    // card does raise one.
    layer = 0;
    if (target.object->getParent() == nullptr)
        return;
    KvCard *card = CardOfPart(target.object, target.partId);
    if (card == nullptr) {
        context.throwError(kKvScriptErrorLayerNoCard);
        return;
    }
    uint32_t count = 0;
    // Passing the any-control type makes the layer count across all kinds of control, where the
    // number property counts only the object's own type.
    card->countChildren(kKvObjectTypeAnyControl, target.object, count);
    layer = int32_t(count);
}

void KvObjectSetLayer(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t layer = *static_cast<uint32_t *>(storage);
    KvObject *object = target.object;
    // Unlike reading the layer, setting it on an object without a parent is an error, raised below
    // along with the other failures.
    KvCard *card = object->getParent() != nullptr ? CardOfPart(object, target.partId) : nullptr;
    // The type test must come before the cast to KvControl, since stacks and cards reach this
    // setter's test too. A relayerControl result of 0 means the move was refused.
    if (card == nullptr || object->getType() < kKvObjectTypeGroup ||
        card->relayerControl(static_cast<KvControl *>(object), layer) == 0)
        context.throwError(kKvScriptErrorCantRelayer);
}

void KvObjectGetNumber(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t &number = *static_cast<uint32_t *>(storage);
    number = 0;
    KvObject *object = target.object;
    uint32_t type = object->getType();
    // Types below groups are counted within the stack that owns them, not on a card. If the owner
    // is not a stack the number stays 0.
    if (type < kKvObjectTypeGroup) {
        KvObject *owner = object->getParent();
        if (owner != nullptr && owner->getType() == kKvObjectTypeStack)
            static_cast<KvStack *>(owner)->countObjects(type, 0, object, number);
        return;
    }
    KvCard *card = CardOfPart(object, target.partId);
    // A missing card leaves 0 here and raises no error, unlike the layer property.
    if (card != nullptr)
        card->countChildren(type, object, number);
}

// The owner getters reuse the name codes of the name getters, but format the parent instead of the
// object.
void KvObjectGetOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetOwnerForm(context, target, storage, kKvNameCodeName);
}

void KvObjectGetShortOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetOwnerForm(context, target, storage, kKvNameCodeShortName);
}

void KvObjectGetAbbreviatedOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetOwnerForm(context, target, storage, kKvNameCodeAbbreviatedName);
}

void KvObjectGetLongOwner(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    GetOwnerForm(context, target, storage, kKvNameCodeLongName);
}
