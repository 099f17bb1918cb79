// Per-card values of controls: a button's hilite on each card, kept in a
// circular list of records keyed by card id (0 is the shared record). Each
// record is written as its tag, a 32-bit card id and, for hilites, one byte.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/io_handle.h"

// Tag of a button's per-card hilite record.
constexpr uint8_t kKvCardDataTagHilite = 9;

class KvCardData : public KvDLListNode {
public:
    explicit KvCardData(uint32_t cardId) : m_cardId(cardId) {}

    uint32_t getCardId() const { return m_cardId; }
    void setCardId(uint32_t id) { m_cardId = id; }
    bool getHilite() const { return m_hilite; }
    void setHilite(bool on) { m_hilite = on; }
    KvCardData *next() const { return static_cast<KvCardData *>(Next()); }

    // Nothing when a filter is given and differs from the record's id; the
    // id is written as 0 under a filter.
    KvIoStatus save(KvIoHandle *handle, uint8_t tag, uint32_t cardFilter) const;
    // The record after its tag.
    KvIoStatus loadHilite(KvIoHandle *handle);

private:
    uint32_t m_cardId;
    bool m_hilite = false;
};

// --- lists of records (a head pointer, null when empty) ---
KvCardData *KvCardDataFind(KvCardData *head, uint32_t cardId);
// A copy of every record; false (nothing made) when memory runs out.
bool KvCardDataCopyList(KvCardData *head, KvCardData *&r_copy);
void KvCardDataDeleteList(KvCardData *&x_head);
// Unlinks the record from the list.
void KvCardDataRemove(KvCardData *record, KvCardData *&x_head);
