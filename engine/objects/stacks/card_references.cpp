/*
 * Ties a stored control id to a live control through two object handles, one for the control and
 * one for the card. load fills in the id alone, and attach must supply the card before a lookup
 * can succeed, because the search goes from the card to its stack. The handle found is kept, so
 * later lookups skip the search until setId or clearObject drops it.
 */
#include "engine/objects/stacks/card_references.h"

#include "engine/core/stack_file_primitives.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"

KvCardObjectRef::KvCardObjectRef() : m_id(0), m_control(nullptr), m_card(nullptr) {}

KvCardObjectRef::~KvCardObjectRef() {
    KvObjectHandleClear(m_card);
    KvObjectHandleClear(m_control);
}

KvIoStatus KvCardObjectRef::load(KvIoHandle *handle) { return KvIoReadUInt32(m_id, handle); }

KvIoStatus KvCardObjectRef::save(KvIoHandle *handle) {
    KvIoStatus status = KvIoWriteUInt8(kKvCardReferenceTag, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(m_id, handle);
    return status;
}

void KvCardObjectRef::attach(KvObject *card) { KvObjectHandleAssign(m_card, card); }

KvObjectHandle *KvCardObjectRef::getObjectHandle() {
    // Tests the handle and not its object, so an entry whose control was deleted keeps its handle
    // and does not search again.
    if (m_control == nullptr) {
        KvObject *card = KvObjectHandleGet(m_card);
        KvObject *stack = card != nullptr ? card->getStack() : nullptr;
        if (stack != nullptr && stack->getType() == kKvObjectTypeStack) {
            KvObject *control =
                static_cast<KvStack *>(stack)->getControlById(kKvObjectTypeAnyControl, m_id, false);
            KvObjectHandleAssign(m_control, control);
        }
    }
    return m_control != nullptr ? m_control->retain() : nullptr;
}

KvObject *KvCardObjectRef::getObject() {
    KvObjectHandle *handle = getObjectHandle();
    if (handle == nullptr)
        return nullptr;
    KvObject *object = handle->get();
    // Gives back the reference getObjectHandle added. The entry still holds its own, and the
    // caller gets a plain pointer that it does not own.
    handle->release();
    return object;
}

void KvCardObjectRef::setObject(KvObject *control) {
    // A null control leaves the old id in place.
    KvObjectHandleAssign(m_control, control);
    if (control != nullptr)
        m_id = control->getId();
}

void KvCardObjectRef::setId(uint32_t id) {
    KvObjectHandleClear(m_control);
    m_id = id;
}

void KvCardObjectRef::clearObject() { KvObjectHandleClear(m_control); }

bool KvCardObjectRef::visit(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    KvObject *control = getObject();
    return control == nullptr || control->visit(options, part, visitor);
}
