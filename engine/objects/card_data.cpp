/*
 * Writes and reads single per-card records and finds, copies, unlinks and deletes them in their
 * list. The list is circular, so a walk ends when it is back at the head, and deletion takes off
 * the head until the pointer is null. save writes the tag, but loadHilite starts at the card id,
 * so its caller must have read the tag.
 */
#include "engine/objects/card_data.h"

#include <new>

#include "engine/core/stack_file_primitives.h"

KvIoStatus KvCardData::save(KvIoHandle *handle, uint8_t tag, uint32_t cardFilter) const {
    // A record left out counts as success, so a caller saving a whole list can go on.
    if (cardFilter != 0 && cardFilter != m_cardId)
        return kKvIoStatusNormal;
    KvIoStatus status = KvIoWriteUInt8(tag, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt32(cardFilter != 0 ? 0 : m_cardId, handle);
    if (status == kKvIoStatusNormal && tag == kKvCardDataTagHilite)
        status = KvIoWriteUInt8(m_hilite ? 1 : 0, handle);
    return status;
}

KvIoStatus KvCardData::loadHilite(KvIoHandle *handle) {
    uint8_t hilite = 0;
    KvIoStatus status = KvIoReadUInt32(m_cardId, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt8(hilite, handle);
    // If the id cannot be read, hilite is still 0 and the record ends up off.
    m_hilite = hilite != 0;
    return status;
}

KvCardData *KvCardDataFind(KvCardData *head, uint32_t cardId) {
    KvCardData *record = head;
    if (record == nullptr)
        return nullptr;
    do {
        if (record->getCardId() == cardId)
            return record;
        record = record->next();
    } while (record != head);
    return nullptr;
}

bool KvCardDataCopyList(KvCardData *head, KvCardData *&r_copy) {
    KvCardData *copy = nullptr;
    KvCardData *record = head;
    if (record != nullptr) {
        do {
            KvCardData *one = new (std::nothrow) KvCardData(record->getCardId());
            if (one == nullptr) {
                // Frees the partial copy; r_copy is not touched.
                KvCardDataDeleteList(copy);
                return false;
            }
            one->setHilite(record->getHilite());
            KvDLListAppend(one, copy);
            record = record->next();
        } while (record != head);
    }
    r_copy = copy;
    return true;
}

void KvCardDataDeleteList(KvCardData *&x_head) {
    while (x_head != nullptr) {
        KvCardData *record = x_head;
        KvCardDataRemove(record, x_head);
        delete record;
    }
}

void KvCardDataRemove(KvCardData *record, KvCardData *&x_head) {
    // A KvCardData pointer cannot bind to a reference to a base pointer, so the head passes
    // through a local and is cast back.
    KvDLListNode *head = x_head;
    KvDLListRemoveNode(record, head);
    x_head = static_cast<KvCardData *>(head);
}
